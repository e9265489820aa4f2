// SPDX-License-Identifier: MIT
// The search grid's data: a read-only table over an open row set, read as the view needs it.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace directory {
class RowSet;
}

/// Shows every column of every row of a bound row set, under a header of the column names.
/// Rows are read from the server-side cursor only when the view asks for them, so the first
/// ones show before the last one has been read. When the row set knows its count the grid has
/// every row at once and reads a row's cells when it is drawn; otherwise rows arrive in batches
/// as the view scrolls. A row set that fails while being read ends there: the grid shows empty
/// cells for what it could not read.
class RowSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int BatchRows = 256;

    explicit RowSetModel(QObject *parent = nullptr);

    /// Binds `rs` (nullptr unbinds). `headerNames` gives the spelling of the column names to
    /// show where they match the row set's without regard to case.
    void bind(directory::RowSet *rs, const QStringList &headerNames = {});
    bool isBound() const noexcept { return rs_ != nullptr; }

    /// The text of a cell; empty for null, for a row that is not there and when unbound.
    QString cellText(int row, int column) const;
    /// How many rows have been read from the row set so far.
    qint64 readRows() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    directory::RowSet *rs_ = nullptr;
    QStringList headers_;
    int rows_ = 0;
    int columns_ = 0;
    bool exhausted_ = false;
};
