// SPDX-License-Identifier: MIT
// The search grid's data: a read-only table over an open row set, read as the view needs it.
#pragma once

#include "platform/Failure.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>

namespace directory {
class RowSet;
class SearchRows;
} // namespace directory

/// Shows every column of every row of a bound row set, under a header of the column names.
/// Rows are read from the server-side cursor only when the view asks for them, so the first
/// ones show before the last one has been read. When the row set knows its count the grid has
/// every row at once and reads a row's cells when it is drawn; otherwise rows arrive in batches
/// as the view scrolls.
///
/// A read that fails is tried once: the grid keeps the failure, shows empty cells for what it
/// could not read and reads no further, so that repainting does not ask a broken cursor again.
/// The failure is handed out once, to the first procedure that reads a cell it could not read
/// (readCell) or asks for it (takeFailure), which reports it.
class RowSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int BatchRows = 256;

    /// What the grid reads of a row set. The grid binds a directory::RowSet through this; a
    /// test may bind rows of its own.
    class Rows {
    public:
        virtual ~Rows() = default;
        virtual int columnCount() const = 0;
        virtual QString columnName(int column) const = 0;
        /// The number of rows when it is known without reading them (-1 otherwise).
        virtual qint64 knownCount() const = 0;
        virtual qint64 fetchedRows() const = 0;
        /// Reads up to and including `row` (from 0); false when there is no such row.
        /// \throws platform::Failure when the rows cannot be read.
        virtual bool fetchTo(qint64 row) = 0;
        /// A cell of a row that has been read; nothing for null. The view holds until the next
        /// fetchTo.
        virtual std::optional<QStringView> cell(qint64 row, int column) const = 0;
    };

    explicit RowSetModel(QObject *parent = nullptr);
    ~RowSetModel() override;

    /// Binds `rs` when it is open (a closed row set unbinds). `headerNames` gives
    /// the spelling of the column names to show where they match the row set's without regard
    /// to case. Binding forgets an earlier failure.
    void bind(directory::RowSet *rs, const QStringList &headerNames = {});
    /// Binds the search's rows when they are open, as a row set.
    void bind(directory::SearchRows *rows, const QStringList &headerNames = {});
    /// Binds rows that the caller keeps alive while they are bound.
    void bind(Rows *rows, const QStringList &headerNames = {});
    void unbind() { bind(static_cast<Rows *>(nullptr)); }
    bool isBound() const noexcept { return rows_ != nullptr; }

    /// The text of a cell as the grid draws it; empty for null, for a row that is not there or
    /// could not be read, and when unbound. Never throws.
    QString cellText(int row, int column) const;
    /// The text of a cell for a procedure that acts on it. \throws platform::Failure when the
    /// row could not be read and that failure has not been handed out yet; after that the
    /// unread row reads as empty.
    QString readCell(int row, int column);
    /// The failure that ended the reading, if it has not been handed out yet.
    std::optional<platform::Failure> takeFailure();
    /// How many rows have been read from the row set so far.
    qint64 readRows() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    /// Whether `row` has been read, reading up to it unless a read has failed before.
    bool reach(int row) const;
    void bindRows(Rows *rows, const QStringList &headerNames);
    /// Binds an adapter of the model's own, or nothing for a null one.
    void bindOwned(std::unique_ptr<Rows> adapter, const QStringList &headerNames);

    std::unique_ptr<Rows> ownRows_; // the adapter of a bound row set
    Rows *rows_ = nullptr;
    QStringList headers_;
    int rowCount_ = 0;
    int columns_ = 0;
    bool exhausted_ = false;
    // The read that failed (mutable: the grid meets it while drawing) and whether a procedure
    // has been given it.
    mutable std::unique_ptr<platform::Failure> failure_;
    bool failureHandedOut_ = false;
};
