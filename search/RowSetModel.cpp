// SPDX-License-Identifier: MIT
#include "search/RowSetModel.h"

#include "directory/RowSet.h"
#include "platform/FailureHandler.h"

#include <limits>

RowSetModel::RowSetModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void RowSetModel::bind(directory::RowSet *rs, const QStringList &headerNames)
{
    beginResetModel();
    rs_ = nullptr;
    headers_.clear();
    rows_ = columns_ = 0;
    exhausted_ = true;
    if (rs && rs->isOpen()) {
        rs_ = rs;
        columns_ = rs->columnCount();
        for (int c = 0; c < columns_; ++c) {
            const QString name = rs->columnName(c);
            QString shown = name;
            for (const QString &known : headerNames)
                if (known.compare(name, Qt::CaseInsensitive) == 0)
                    shown = known;
            headers_ << shown;
        }
        exhausted_ = false;
        const qint64 known = rs->knownCount();
        if (known >= 0) {
            rows_ = static_cast<int>(std::min<qint64>(known, std::numeric_limits<int>::max()));
            exhausted_ = true;
        }
    }
    endResetModel();
    if (rs_ && !exhausted_)
        fetchMore({});
}

QString RowSetModel::cellText(int row, int column) const
{
    if (!rs_ || row < 0 || row >= rows_ || column < 0 || column >= columns_)
        return {};
    // A row is read when it is first asked for; one that cannot be read shows empty.
    bool here = row < rs_->fetchedRows();
    if (!here)
        platform::ignoreFailures([&] { here = rs_->fetchTo(row); });
    if (!here)
        return {};
    const std::optional<QString> &value = rs_->cell(row, column);
    return value ? *value : QString();
}

qint64 RowSetModel::readRows() const
{
    return rs_ ? rs_->fetchedRows() : 0;
}

int RowSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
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
    return !parent.isValid() && rs_ && !exhausted_;
}

void RowSetModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const qint64 wanted = std::min<qint64>(qint64(rows_) + BatchRows, std::numeric_limits<int>::max()) - 1;
    bool more = false;
    // A failure while reading ends the rows here; the search reports nothing.
    if (!platform::ignoreFailures([&] { more = rs_->fetchTo(wanted); }) || !more)
        exhausted_ = true;
    const int available = static_cast<int>(std::min<qint64>(rs_->fetchedRows(), wanted + 1));
    if (available > rows_) {
        beginInsertRows({}, rows_, available - 1);
        rows_ = available;
        endInsertRows();
    }
}
