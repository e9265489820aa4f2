// SPDX-License-Identifier: MIT
// The rows of one query, on a connection of their own.
#pragma once

#include "platform/odbc/Cells.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <memory>
#include <optional>

namespace platform::odbc {
class Connection;
class Statement;
} // namespace platform::odbc

namespace directory {

enum class CursorLocation {
    Server, ///< rows stay behind the server's cursor and are fetched as they are needed
    Client, ///< every row is fetched when the row set opens
    /// As Server, through a forward-only cursor: for a reader that goes through the rows once,
    /// in order, and keeps what it read (a keyset costs a server that builds one for nothing)
    ServerForwardOnly,
};

/// The result of one query.
///
/// Every Open connects with the connection text it is given and binds the values to the
/// query's "?" markers as text; no value is ever written into the SQL. The connection is given
/// up by Close, or when the object is destroyed. Column names are looked up without regard to
/// case. Every operation throws platform::Failure (or OdbcError) as the user should see it.
class RowSet {
public:
    RowSet();
    ~RowSet();
    RowSet(const RowSet &) = delete;
    RowSet &operator=(const RowSet &) = delete;

    /// Only while closed. The location stays as set across Close and Open.
    void setCursorLocation(CursorLocation location);
    CursorLocation cursorLocation() const noexcept { return location_; }

    /// Runs `sql` as a keyset, read-only row set with `values` bound to its markers in order
    /// (forward-only where the location says so).
    /// \throws OdbcError when the connection cannot be made or the server rejects the query;
    ///         the row set then stays closed.
    void Open(const QString &sql, const QStringList &values, const QString &connectionString);
    bool isOpen() const noexcept { return open_; }
    /// \throws Failure when the row set is not open.
    void Close();

    qint64 RecordCount();
    /// True at the end: past the last row, or at once for an empty row set.
    bool Eof(); // EOF is the C library's macro, so the name is spelled this way
    /// \throws Failure (no current row) on an empty row set, which then stays at the end.
    void MoveFirst();
    void MoveNext();

    /// The current row's value of `column`; a null QVariant for null.
    QVariant FieldValue(const QString &column);
    /// The current row's value of `column` as text. \throws Failure for null.
    QString FieldText(const QString &column);
    /// FieldText without its copy: the view holds until the row set next moves or closes.
    QStringView FieldTextView(const QString &column);
    /// For a row set read whole (on the client) whose only column is `column`, with no null in
    /// it: its cells, taken without a copy, after which the row set has no rows. Nothing, and
    /// the row set as it was, otherwise.
    std::optional<platform::odbc::Cells> takeOnlyColumn(const QString &column);
    bool FieldIsNull(const QString &column);

    // For the search grid, which reads the rows by number as the view needs them.
    int columnCount() const;
    QString columnName(int column) const;
    /// Fetches up to and including `row` (from 0); false when there is no such row.
    bool fetchTo(qint64 row);
    /// The text of a fetched cell; nothing for null. The view holds until more rows are fetched.
    std::optional<QStringView> cell(qint64 row, int column) const
    {
        return cells_.at(static_cast<qsizetype>(row * columns_.size() + column));
    }
    qint64 fetchedRows() const noexcept { return fetched_; }
    /// Gives back the memory of the rows before `row`, as far as whole buffers of them go: for a
    /// reader that goes forward once. Their cells read as nothing from then on.
    void releaseRowsBefore(qint64 row) noexcept
    {
        if (row > 0)
            cells_.releaseBefore(static_cast<qsizetype>(row * columns_.size()));
    }
    /// The number of rows when it is known without reading them (-1 otherwise).
    qint64 knownCount() const noexcept { return count_; }
    bool fetchedAll() const noexcept { return allFetched_; }

private:
    void requireOpen() const;
    int columnIndex(const QString &name) const;
    std::optional<QStringView> current(const QString &column);
    /// Reads up to `rows` more rows (at least one); false when there were none.
    bool fetchBlock(qint64 rows);
    void release() noexcept;

    CursorLocation location_ = CursorLocation::Server;
    bool open_ = false;
    std::unique_ptr<platform::odbc::Connection> connection_;
    std::unique_ptr<platform::odbc::Statement> statement_; // kept while rows wait on the server
    QStringList columns_;
    platform::odbc::Cells cells_; // fetched rows, row-major
    qint64 fetched_ = 0;
    qint64 count_ = -1; // exact once known
    bool allFetched_ = false;
    qint64 position_ = 0;
    // The column that was looked up last: a loop asks for the same name row after row.
    mutable QString lastColumnName_;
    mutable int lastColumnIndex_ = -1;
};

} // namespace directory
