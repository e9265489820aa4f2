// SPDX-License-Identifier: MIT
#include "directory/RowSet.h"

#include "platform/Memory.h"
#include "platform/login/Login.h"
#include "platform/odbc/Odbc.h"

#include <QHash>

namespace directory {

using platform::Failure;
namespace failure = platform::failure;
namespace odbc = platform::odbc;

namespace {

// Cells of at least this size are given back to the system when their row set closes.
constexpr std::size_t LargeCellsBytes = 256 * 1024;

[[noreturn]] void fail(qint32 number, const char *description)
{
    throw Failure(number, QString::fromLatin1(description));
}

// Whether the server of each connection text opens a keyset cursor, as found in this run. An
// engine that cannot open one may run the whole query before it says so (at a million
// subscribers the search took three times as long as without the cursor), so the first
// server-side row set of a connection text asks with a one-row query; a server that refuses it
// still gives the rows of a forward-only statement, and its row sets read that way at once.
QHash<QString, bool> &keysetOpens()
{
    static QHash<QString, bool> answers;
    return answers;
}

// Whether a failed keyset open is worth one more try without the cursor: not when the
// connection is gone or the server did not answer in time, which a second try would only repeat.
bool mayBeTheCursor(const odbc::OdbcError &error)
{
    return !error.connectionLost();
}

// Asks the server with a one-row query whether it opens a read-only keyset cursor. A failure
// that is no answer to the question (the connection gone, no answer in time) is thrown.
bool opensKeyset(odbc::Connection &connection)
{
    try {
        odbc::Statement probe(connection);
        probe.setCursor(odbc::Cursor::KeysetReadOnly);
        probe.execute(QStringLiteral("SELECT 1"));
        // Read to its end, so that the session is left clean.
        while (probe.fetch()) {
        }
        probe.endResults();
        return true;
    } catch (const odbc::OdbcError &error) {
        if (!mayBeTheCursor(error))
            throw;
        return false;
    }
}

} // namespace

RowSet::RowSet() = default;

RowSet::~RowSet()
{
    release();
}

void RowSet::setCursorLocation(CursorLocation location)
{
    if (open_)
        fail(failure::OpenRowSet, "Operation is not allowed when the object is open.");
    location_ = location;
}

void RowSet::Open(const QString &sql, const QStringList &values, const QString &connectionString)
{
    if (open_)
        fail(failure::OpenRowSet, "Operation is not allowed when the object is open.");
    try {
        connection_ = platform::login::connect(connectionString);
        auto run = [&](odbc::Cursor cursor) {
            statement_ = std::make_unique<odbc::Statement>(*connection_);
            statement_->setCursor(cursor);
            odbc::Parameters params;
            for (const QString &value : values)
                params.text(value);
            statement_->execute(sql, params);
        };
        bool keyset = location_ == CursorLocation::Server;
        if (keyset) {
            auto known = keysetOpens().constFind(connectionString);
            if (known == keysetOpens().cend())
                known = keysetOpens().insert(connectionString, opensKeyset(*connection_));
            keyset = *known;
        }
        if (!keyset) {
            run(odbc::Cursor::ForwardOnly);
        } else {
            try {
                run(odbc::Cursor::KeysetReadOnly);
            } catch (const odbc::OdbcError &error) {
                if (!mayBeTheCursor(error))
                    throw;
                // Once, on the same connection; a failure now is the query's own.
                run(odbc::Cursor::ForwardOnly);
                keysetOpens().insert(connectionString, false);
            }
        }

        const int columns = statement_->columnCount();
        columns_.clear();
        for (int c = 1; c <= columns; ++c)
            columns_ << statement_->columnName(static_cast<unsigned short>(c));
        cells_.clear();
        fetched_ = 0;
        allFetched_ = false;
        position_ = 0;
        count_ = -1;
        lastColumnIndex_ = -1;
        if (location_ == CursorLocation::Client) {
            while (fetchBlock(odbc::Statement::BlockRows)) {
            }
        } else {
            count_ = statement_->rowCount();
        }
    } catch (...) {
        release();
        throw;
    }
    open_ = true;
}

void RowSet::Close()
{
    requireOpen();
    release();
}

void RowSet::release() noexcept
{
    open_ = false;
    statement_.reset();
    connection_.reset(); // disconnects, ignoring failures
    // A large result still here has been copied out by its reader (a list box takes a column
    // whole where it can, and copies it otherwise): its freed buffers would stay resident for as
    // long as the program runs, since what comes after does not fit in them. The next large read
    // faults its pages in again, which the fills do not show.
    const bool large = cells_.bytes() >= LargeCellsBytes;
    cells_.clear();
    columns_.clear();
    lastColumnIndex_ = -1;
    fetched_ = 0;
    count_ = -1;
    if (large)
        platform::returnFreedMemory();
}

void RowSet::requireOpen() const
{
    if (!open_)
        fail(failure::ClosedRowSet, "Operation is not allowed when the object is closed.");
}

bool RowSet::fetchBlock(qint64 rows)
{
    if (allFetched_)
        return false;
    qsizetype read = 0;
    try {
        read = statement_->fetchRows(cells_,
                                     static_cast<qsizetype>(std::min<qint64>(rows, odbc::Statement::BlockRows)));
    } catch (...) {
        // The whole rows that came before the failure stay.
        fetched_ = static_cast<qint64>(cells_.size() / std::max<qsizetype>(columns_.size(), 1));
        throw;
    }
    if (read == 0) {
        allFetched_ = true;
        count_ = fetched_;
        // Every row is here: the statement has nothing more to give, and nothing is left pending
        // on the session, which is kept for the next connection when the row set closes.
        statement_->endResults();
        statement_.reset();
        return false;
    }
    fetched_ += read;
    return true;
}

bool RowSet::fetchTo(qint64 row)
{
    requireOpen();
    // Exactly the rows asked for, so that a server-side cursor reads no further than it must.
    while (fetched_ <= row) {
        if (!fetchBlock(row - fetched_ + 1))
            return false;
    }
    return true;
}

qint64 RowSet::RecordCount()
{
    requireOpen();
    if (count_ < 0) {
        // The driver did not say: count by reading on.
        while (fetchBlock(odbc::Statement::BlockRows)) {
        }
    }
    return count_;
}

bool RowSet::Eof()
{
    requireOpen();
    return !fetchTo(position_);
}

void RowSet::MoveFirst()
{
    requireOpen();
    position_ = 0;
    if (!fetchTo(0))
        fail(failure::NoCurrentRow,
             "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a "
             "current record.");
}

void RowSet::MoveNext()
{
    if (Eof())
        fail(failure::NoCurrentRow,
             "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a "
             "current record.");
    ++position_;
}

int RowSet::columnIndex(const QString &name) const
{
    if (lastColumnIndex_ >= 0 && name == lastColumnName_)
        return lastColumnIndex_;
    for (int c = 0; c < columns_.size(); ++c) {
        if (columns_[c].compare(name, Qt::CaseInsensitive) == 0) {
            lastColumnName_ = name;
            lastColumnIndex_ = c;
            return c;
        }
    }
    return -1;
}

std::optional<QStringView> RowSet::current(const QString &column)
{
    requireOpen();
    const int index = columnIndex(column);
    if (index < 0)
        fail(failure::ItemNotFound, "Item cannot be found in the collection corresponding to the requested name or "
                                    "ordinal.");
    if (Eof())
        fail(failure::NoCurrentRow,
             "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a "
             "current record.");
    return cell(position_, index);
}

QVariant RowSet::FieldValue(const QString &column)
{
    const std::optional<QStringView> value = current(column);
    return value ? QVariant(value->toString()) : QVariant();
}

QString RowSet::FieldText(const QString &column)
{
    return FieldTextView(column).toString();
}

QStringView RowSet::FieldTextView(const QString &column)
{
    const std::optional<QStringView> value = current(column);
    if (!value)
        fail(failure::InvalidUseOfNull, "Invalid use of Null");
    return *value;
}

std::optional<odbc::Cells> RowSet::takeOnlyColumn(const QString &column)
{
    if (!open_ || !allFetched_ || columns_.size() != 1 || columnIndex(column) != 0 || cells_.hasNull())
        return std::nullopt;
    odbc::Cells taken = std::move(cells_);
    fetched_ = 0;
    count_ = 0;
    position_ = 0;
    return taken;
}

bool RowSet::FieldIsNull(const QString &column)
{
    return !current(column).has_value();
}

int RowSet::columnCount() const
{
    return static_cast<int>(columns_.size());
}

QString RowSet::columnName(int column) const
{
    return columns_.value(column);
}

} // namespace directory
