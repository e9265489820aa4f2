// SPDX-License-Identifier: MIT
#include "search/RowSetModel.h"

#include "directory/RowSet.h"
#include "directory/SearchRows.h"
#include "platform/Failure.h"

#include <limits>

namespace {

/// A bound row set as the grid reads it.
class RowSetRows final : public RowSetModel::Rows {
public:
    // Keeps a reference only, so the row set must outlive the binding.
    explicit RowSetRows(directory::RowSet &rs) : rs_(rs) {}

    int columnCount() const override { return rs_.columnCount(); }
    QString columnName(int column) const override { return rs_.columnName(column); }
    qint64 knownCount() const override { return rs_.knownCount(); }
    qint64 fetchedRows() const override { return rs_.fetchedRows(); }
    bool fetchTo(qint64 row) override { return rs_.fetchTo(row); }
    std::optional<QStringView> cell(qint64 row, int column) const override { return rs_.cell(row, column); }

private:
    directory::RowSet &rs_;
};

/// The search's rows as the grid reads them.
class SearchRowsRows final : public RowSetModel::Rows {
public:
    explicit SearchRowsRows(directory::SearchRows &rows) : rows_(rows) {}

    int columnCount() const override { return rows_.columnCount(); }
    QString columnName(int column) const override { return rows_.columnName(column); }
    // The count is not known in advance, so bindRows leaves the model unexhausted and the rows
    // arrive through fetchMore.
    qint64 knownCount() const override { return -1; }
    qint64 fetchedRows() const override { return rows_.fetchedRows(); }
    bool fetchTo(qint64 row) override { return rows_.fetchTo(row); }
    std::optional<QStringView> cell(qint64 row, int column) const override { return rows_.cell(row, column); }

private:
    directory::SearchRows &rows_;
};

} // namespace

RowSetModel::RowSetModel(QObject *parent) : QAbstractTableModel(parent)
{
}

RowSetModel::~RowSetModel() = default;

void RowSetModel::bind(directory::RowSet *rs, const QStringList &headerNames)
{
    bindOwned(rs && rs->isOpen() ? std::make_unique<RowSetRows>(*rs) : nullptr, headerNames);
}

void RowSetModel::bind(directory::SearchRows *rows, const QStringList &headerNames)
{
    bindOwned(rows && rows->isOpen() ? std::make_unique<SearchRowsRows>(*rows) : nullptr, headerNames);
}

void RowSetModel::bindOwned(std::unique_ptr<Rows> adapter, const QStringList &headerNames)
{
    // The adapter bound before goes only once the view has let go of it.
    bindRows(adapter.get(), headerNames);
    // Moving the pointer does not move the adapter, so the raw pointer that bindRows stored stays
    // valid.
    ownRows_ = std::move(adapter);
}

void RowSetModel::bind(Rows *rows, const QStringList &headerNames)
{
    bindRows(rows, headerNames);
    // Released last, because until bindRows has run rows_ may still point at this adapter.
    ownRows_.reset();
}

void RowSetModel::bindRows(Rows *rows, const QStringList &headerNames)
{
    beginResetModel();
    rows_ = nullptr;
    headers_.clear();
    rowCount_ = columns_ = 0;
    // With nothing bound there is nothing to fetch; only a bound row set of unknown size clears
    // this.
    exhausted_ = true;
    failure_.reset();
    failureHandedOut_ = false;
    if (rows) {
        rows_ = rows;
        columns_ = rows->columnCount();
        for (int c = 0; c < columns_; ++c) {
            const QString name = rows->columnName(c);
            QString shown = name;
            // The comparison ignores case and the last match wins: a column ALIAS with Alias in
            // the list is headed Alias. Without a match the row set's own spelling stays.
            for (const QString &known : headerNames)
                if (known.compare(name, Qt::CaseInsensitive) == 0)
                    shown = known;
            headers_ << shown;
        }
        exhausted_ = false;
        const qint64 known = rows->knownCount();
        if (known >= 0) {
            rowCount_ = static_cast<int>(std::min<qint64>(known, std::numeric_limits<int>::max()));
            // All rows are announced at once, so fetchMore has no work; reach reads them when a
            // cell is asked for.
            exhausted_ = true;
        }
    }
    endResetModel();
    // The first batch waits until the reset is closed, because row insertion must not be nested in
    // a reset. A failure in it is kept for takeFailure and does not leave bind.
    if (rows_ && !exhausted_)
        fetchMore({});
}

// Callers check rows_ first; it must not be null here.
bool RowSetModel::reach(int row) const
{
    // Tested before the failure, so rows read before a broken read can still be shown.
    if (row < rows_->fetchedRows())
        return true;
    if (failure_)
        return false; // a failed read is not tried again
    try {
        // False without an exception means that the rows ended, and leaves failure_ unset.
        return rows_->fetchTo(row);
    } catch (const platform::Failure &failure) {
        failure_ = std::make_unique<platform::Failure>(failure);
        return false;
    }
}

QString RowSetModel::cellText(int row, int column) const
{
    // reach comes last because it may read from the cursor; the earlier tests keep a null binding
    // or an index out of range from getting that far.
    if (!rows_ || row < 0 || row >= rowCount_ || column < 0 || column >= columns_ || !reach(row))
        return {};
    const std::optional<QStringView> value = rows_->cell(row, column);
    // Copied, since the view holds only until the next fetchTo.
    return value ? value->toString() : QString();
}

QString RowSetModel::readCell(int row, int column)
{
    // The read is attempted here first, so a failure it meets is already stored for the test
    // below. With a known count of 1000 and a read that breaks at row 300, row 299 gives its text,
    // row 300 throws once and then reads as empty.
    const QString text = cellText(row, column);
    if (rows_ && row >= 0 && row < rowCount_ && row >= rows_->fetchedRows()) {
        if (std::optional<platform::Failure> failure = takeFailure())
            throw *failure;
    }
    return text;
}

std::optional<platform::Failure> RowSetModel::takeFailure()
{
    if (!failure_ || failureHandedOut_)
        return std::nullopt;
    // Only the hand-out is marked. failure_ itself stays until the next binding, which keeps reach
    // from trying the cursor again.
    failureHandedOut_ = true;
    return *failure_;
}

qint64 RowSetModel::readRows() const
{
    return rows_ ? rows_->fetchedRows() : 0;
}

int RowSetModel::rowCount(const QModelIndex &parent) const
{
    // A table has no rows beneath a cell, so a valid parent counts none.
    return parent.isValid() ? 0 : rowCount_;
}

int RowSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QVariant RowSetModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return cellText(index.row(), index.column());
}

QVariant RowSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return headers_.value(section);
    return section + 1;
}

bool RowSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && rows_ && !exhausted_;
}

void RowSetModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // The index of the last row of the next batch: 255 from an empty model, 511 after 256 rows.
    // Widening to 64 bits keeps the sum from overflowing near the int limit.
    const qint64 wanted = std::min<qint64>(qint64(rowCount_) + BatchRows, std::numeric_limits<int>::max()) - 1;
    // A read that fails ends the rows here.
    if (!reach(static_cast<int>(wanted)))
        exhausted_ = true;
    // Counts what was really read, so a short last batch still shows. With 300 rows the second
    // call wants row 511, gets false, and inserts 256 to 299. With exactly 256 rows it inserts
    // nothing and only marks the end. The cap keeps a batch to its size when more has been fetched
    // already.
    const int available = static_cast<int>(std::min<qint64>(rows_->fetchedRows(), wanted + 1));
    if (available > rowCount_) {
        beginInsertRows({}, rowCount_, available - 1);
        rowCount_ = available;
        endInsertRows();
    }
}
