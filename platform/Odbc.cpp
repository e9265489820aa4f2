// SPDX-License-Identifier: MIT
#include "platform/Odbc.h"

#include <algorithm>

namespace platform::odbc {

namespace {

QString describe(const QString &function, const QList<Diagnostic> &records)
{
    // Only the first record reaches the message the user sees; the others stay available in the
    // error's records.
    if (records.isEmpty())
        return function + QStringLiteral(" failed without a diagnostic");
    return records.first().message;
}

// Seconds that a connection attempt or a statement may take before the driver gives up,
// so that an unreachable server ends in a message instead of a window that never answers.
constexpr SQLULEN LoginTimeoutSeconds = 15;
constexpr SQLULEN QueryTimeoutSeconds = 60;

} // namespace

// The Failure base is initialised before the members, so describe() reads both arguments before
// they are moved from.
OdbcError::OdbcError(QString function, QList<Diagnostic> records)
    : Failure(failure::Driver, describe(function, records)), function_(std::move(function)),
      records_(std::move(records))
{
}

QString OdbcError::sqlState() const
{
    // HY000 is ODBC's state for a general error, used here when the driver left no record.
    return records_.isEmpty() ? QStringLiteral("HY000") : records_.first().sqlState;
}

QList<Diagnostic> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QList<Diagnostic> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    // ODBC numbers diagnostic records from 1; the first number without a record ends the loop.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // Holds 1023 units and the terminator. The driver reports the full length of a message, so
        // one of 3000 units is resized to 1023 below, and a negative length to 0.
        std::u16string message(1024, u'\0');
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native,
                                      reinterpret_cast<SQLWCHAR *>(message.data()),
                                      static_cast<SQLSMALLINT>(message.size()), &length);
        if (!succeeded(rc))
            break;
        // A longer message is cut at the buffer: asking for the record again to get the
        // rest is what some drivers answer with garbage.
        message.resize(std::min<std::size_t>(std::max<SQLSMALLINT>(length, 0), message.size() - 1));
        records.append({QString::fromUtf16(reinterpret_cast<const char16_t *>(state), 5), native,
                        QString::fromStdU16String(message).trimmed()});
        if (record == 50)
            break; // a driver that never says SQL_NO_DATA must not keep us here
    }
    return records;
}

// Must follow directly on the call that gave `rc`: another call on the same handle replaces the
// diagnostics read here.
void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char *function)
{
    if (!succeeded(rc))
        throw OdbcError(QString::fromLatin1(function), readDiagnostics(handleType, handle));
}

// ---------------------------------------------------------------------------------------

Connection::Connection(const QString &connectionString) : env_(SQL_NULL_HANDLE)
{
    // The ODBC version has to be set before a connection handle can be allocated from the
    // environment.
    check(SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, env_.get(), "SQLSetEnvAttr");
    dbc_ = Handle<SQL_HANDLE_DBC>(env_.get());
    // Not every driver knows a login timeout; without one it keeps its own.
    SQLSetConnectAttr(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(LoginTimeoutSeconds), 0);
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // SQL_DRIVER_NOPROMPT keeps the driver from asking for anything, so the connection string must
    // be sufficient by itself. The completed string in `out` is not used.
    check(SQLDriverConnectW(dbc_.get(), nullptr, wide(connectionString), SQL_NTS, out, 1024, &outLength,
                            SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc_.get(), "SQLDriverConnect");
    // Set only once the connection stands, so that the destructor does not disconnect one that was
    // never made.
    connected_ = true;
}

Connection::~Connection()
{
    if (connected_)
        SQLDisconnect(dbc_.get()); // nothing to do about a failure here
}

void Connection::disconnect()
{
    if (!connected_)
        return;
    // Cleared before the call, so that a disconnect that fails throws once and the destructor does
    // not try it again.
    connected_ = false;
    check(SQLDisconnect(dbc_.get()), SQL_HANDLE_DBC, dbc_.get(), "SQLDisconnect");
}

// ---------------------------------------------------------------------------------------

void Parameters::text(const QString &value)
{
    // The text is copied, so the caller's string may go before the call. A null QString is sent as
    // empty text; a database null needs null().
    items_.push_back({Item::Kind::Text, value.toStdU16String(), 0, SQL_WVARCHAR, 0});
}

void Parameters::integer(qint32 value)
{
    items_.push_back({Item::Kind::Integer, {}, value, SQL_INTEGER, 0});
}

void Parameters::null(SQLSMALLINT sqlType)
{
    items_.push_back({Item::Kind::Null, {}, 0, sqlType, SQL_NULL_DATA});
}

void Parameters::defaultValue()
{
    // SQL_DEFAULT_PARAM makes the server use the procedure's own default, which is not the same as
    // sending a null.
    items_.push_back({Item::Kind::Default, {}, 0, SQL_WVARCHAR, SQL_DEFAULT_PARAM});
}

// Gives the driver addresses inside `items_`, which it reads only at execution: until then no
// parameter may be added and this object must stay alive. A type in `sqlTypes` takes precedence
// over the item's own; with three items and one type, the second and third keep theirs.
void Parameters::bind(SQLHSTMT stmt, const QList<SQLSMALLINT> &sqlTypes)
{
    SQLUSMALLINT number = 0;
    for (Item &item : items_) {
        ++number;
        const SQLSMALLINT sqlType = number <= sqlTypes.size() ? sqlTypes[number - 1] : item.sqlType;
        SQLRETURN rc;
        switch (item.kind) {
        case Item::Kind::Text:
            // The indicator counts bytes, the column size below counts characters: "abc" gives 6
            // and 3. Empty text declares size 1, while its indicator of 0 carries the true length.
            item.indicator = static_cast<SQLLEN>(item.text.size() * sizeof(char16_t));
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType,
                                  std::max<SQLULEN>(item.text.size(), 1), 0, item.text.data(),
                                  item.indicator, &item.indicator);
            break;
        case Item::Kind::Integer:
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SLONG, sqlType, 0, 0, &item.number, 0,
                                  &item.indicator);
            break;
        case Item::Kind::Null:
        case Item::Kind::Default:
            // No buffer is needed, since the indicator alone tells the driver that it is a null or
            // a default.
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType, 1, 0, nullptr, 0,
                                  &item.indicator);
            break;
        }
        check(rc, SQL_HANDLE_STMT, stmt, "SQLBindParameter");
    }
}

// ---------------------------------------------------------------------------------------

Statement::Statement(const Connection &connection) : stmt_(connection.dbc())
{
    SQLSetStmtAttr(stmt_.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(QueryTimeoutSeconds), 0);
}

void Statement::execute(const QString &sql, Parameters &params, const QList<SQLSMALLINT> &sqlTypes)
{
    params.bind(stmt_.get(), sqlTypes);
    const SQLRETURN rc = SQLExecDirectW(stmt_.get(), wide(sql), SQL_NTS);
    // The diagnostics go with the next call on the handle, so they are read first.
    QList<Diagnostic> failure;
    // SQL_NO_DATA is what an UPDATE or DELETE that touched no row returns, so it does not count as
    // a failure.
    if (!succeeded(rc) && rc != SQL_NO_DATA)
        failure = readDiagnostics(SQL_HANDLE_STMT, stmt_.get());
    // The buffers belong to `params`, which may go before this statement does.
    SQLFreeStmt(stmt_.get(), SQL_RESET_PARAMS);
    if (!succeeded(rc) && rc != SQL_NO_DATA)
        throw OdbcError(QStringLiteral("SQLExecDirect"), std::move(failure));
}

void Statement::execute(const QString &sql)
{
    Parameters none;
    execute(sql, none);
}

SQLSMALLINT Statement::columnCount()
{
    SQLSMALLINT count = 0;
    // The count is 0 for a statement that yields no result set.
    check(SQLNumResultCols(stmt_.get(), &count), SQL_HANDLE_STMT, stmt_.get(), "SQLNumResultCols");
    return count;
}

QString Statement::columnName(SQLUSMALLINT column)
{
    SQLWCHAR name[256];
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    check(SQLDescribeColW(stmt_.get(), column, name, 256, &length, &type, &size, &digits, &nullable),
          SQL_HANDLE_STMT, stmt_.get(), "SQLDescribeCol");
    // The reported length is that of the whole name, which may be longer than the 255 units that
    // fit.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(name), std::clamp<SQLSMALLINT>(length, 0, 255));
}

SQLLEN Statement::rowCount()
{
    // -1 is also ODBC's own answer where the number of rows is not known.
    SQLLEN count = -1;
    check(SQLRowCount(stmt_.get(), &count), SQL_HANDLE_STMT, stmt_.get(), "SQLRowCount");
    return count;
}

bool Statement::fetch()
{
    const SQLRETURN rc = SQLFetch(stmt_.get());
    if (rc == SQL_NO_DATA)
        return false;
    check(rc, SQL_HANDLE_STMT, stmt_.get(), "SQLFetch");
    return true;
}

// Reads a column piece by piece until it is whole. ODBC hands out a column's data once per row, so
// a second call for the same column meets SQL_NO_DATA and gives empty text.
std::optional<QString> Statement::text(SQLUSMALLINT column)
{
    // An earlier call may have left the buffer small, sized for the remainder of a long value.
    if (buffer_.size() < 256)
        buffer_.resize(256);
    QString value = QStringLiteral(""); // empty, not null: null is the caller's nullopt
    for (;;) {
        SQLLEN indicator = 0;
        const SQLLEN bytes = static_cast<SQLLEN>(buffer_.size() * sizeof(char16_t));
        const SQLRETURN rc = SQLGetData(stmt_.get(), column, SQL_C_WCHAR, buffer_.data(), bytes, &indicator);
        if (rc == SQL_NO_DATA) // the previous call returned the last piece
            break;
        check(rc, SQL_HANDLE_STMT, stmt_.get(), "SQLGetData");
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        const qsizetype room = static_cast<qsizetype>(buffer_.size()) - 1; // one unit for the terminator
        // The indicator is the number of bytes still to come before this call, so half of it is
        // the UTF-16 units.
        if (indicator != SQL_NO_TOTAL && indicator / 2 <= room) {
            value.append(QStringView(buffer_.data(), indicator / 2));
            break;
        }
        // Truncated: keep this piece and fetch the rest with a larger buffer.
        value.append(QStringView(buffer_.data(), room));
        // A value of 600 units first gives 255; the buffer becomes 600 - 255 + 1 = 346, and the
        // next call takes the remaining 345 with their terminator. Without a known total the
        // buffer doubles until a piece fits.
        if (indicator != SQL_NO_TOTAL)
            buffer_.resize(static_cast<std::size_t>(indicator / 2 - room + 1));
        else
            buffer_.resize(buffer_.size() * 2);
    }
    return value;
}

void Statement::discardResults() noexcept
{
    SQLFreeStmt(stmt_.get(), SQL_CLOSE);
    // The end of the results and an error both stop the loop, and neither is reported, as noexcept
    // demands.
    while (succeeded(SQLMoreResults(stmt_.get()))) {
    }
}

} // namespace platform::odbc
