// SPDX-License-Identifier: MIT
#include "PlainFetch.h"

#include <algorithm>
#include <chrono>
#include <sql.h>
#include <sqlext.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool ok(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

[[noreturn]] void fail(const char *function, SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = {};
    SQLCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::string text = function;
    if (handle && ok(SQLGetDiagRecA(type, handle, 1, state, &native, message, sizeof message, &length)))
        text += std::string(": ") + reinterpret_cast<char *>(state) + " " + reinterpret_cast<char *>(message);
    throw std::runtime_error(text);
}

SQLWCHAR *wide(const QString &text)
{
    return const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(text.utf16()));
}

/// Environment, connection and statement, freed in reverse order.
struct Session {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool connected = false;

    explicit Session(const QString &connection)
    {
        if (!ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
            fail("SQLAllocHandle(ENV)", SQL_HANDLE_ENV, nullptr);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)))
            fail("SQLAllocHandle(DBC)", SQL_HANDLE_ENV, env);
        if (!ok(SQLDriverConnectW(dbc, nullptr, wide(connection), SQL_NTS, nullptr, 0, nullptr,
                                  SQL_DRIVER_NOPROMPT)))
            fail("SQLDriverConnect", SQL_HANDLE_DBC, dbc);
        connected = true;
        if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
            fail("SQLAllocHandle(STMT)", SQL_HANDLE_DBC, dbc);
    }
    ~Session() { close(); }

    void close()
    {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (connected)
            SQLDisconnect(dbc);
        if (dbc)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
        stmt = dbc = env = nullptr;
        connected = false;
    }

    void execute(const QString &sql, const QStringList &values)
    {
        // The bound buffers must stay put until the statement has run.
        std::vector<std::u16string> texts;
        std::vector<SQLLEN> lengths(values.size());
        texts.reserve(values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            texts.push_back(values[i].toStdU16String());
            lengths[i] = SQLLEN(texts[i].size() * sizeof(char16_t));
            if (!ok(SQLBindParameter(stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                     std::max<SQLULEN>(texts[i].size(), 1), 0, texts[i].data(), lengths[i],
                                     &lengths[i])))
                fail("SQLBindParameter", SQL_HANDLE_STMT, stmt);
        }
        const SQLRETURN rc = SQLExecDirectW(stmt, wide(sql), SQL_NTS);
        if (!ok(rc) && rc != SQL_NO_DATA)
            fail("SQLExecDirect", SQL_HANDLE_STMT, stmt);
    }
};

} // namespace

PlainFetch plainFetch(const QString &connection, const QString &sql, const QStringList &values,
                      QStringList *firstColumn)
{
    PlainFetch result;
    const Clock::time_point start = Clock::now();
    Session session(connection);
    result.connectedMs = msSince(start);
    session.execute(sql, values);
    result.executedMs = msSince(start);

    SQLSMALLINT columns = 0;
    if (!ok(SQLNumResultCols(session.stmt, &columns)))
        fail("SQLNumResultCols", SQL_HANDLE_STMT, session.stmt);
    result.columns = columns;
    SQLWCHAR buffer[1024];
    for (;;) {
        const SQLRETURN rc = SQLFetch(session.stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!ok(rc))
            fail("SQLFetch", SQL_HANDLE_STMT, session.stmt);
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            SQLLEN indicator = 0;
            // A longer value comes in pieces; each piece lands in the same buffer.
            SQLRETURN got;
            while ((got = SQLGetData(session.stmt, c, SQL_C_WCHAR, buffer, sizeof buffer, &indicator)) ==
                   SQL_SUCCESS_WITH_INFO) {
            }
            if (!ok(got) && got != SQL_NO_DATA)
                fail("SQLGetData", SQL_HANDLE_STMT, session.stmt);
            if (indicator > 0)
                result.checksum += quint64(indicator);
            if (firstColumn && c == 1)
                *firstColumn << QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer),
                                                   std::max<SQLLEN>(indicator, 0) / 2);
        }
        if (++result.rows == 1)
            result.firstRowMs = msSince(start);
    }
    result.allRowsMs = msSince(start);
    session.close();
    result.closedMs = msSince(start);
    return result;
}

PlainFetch plainFetchBlocks(const QString &connection, const QString &sql)
{
    constexpr SQLULEN rowsPerFetch = 256;
    constexpr SQLLEN cellUnits = 256;
    PlainFetch result;
    const Clock::time_point start = Clock::now();
    Session session(connection);
    result.connectedMs = msSince(start);
    session.execute(sql, {});
    result.executedMs = msSince(start);
    SQLSMALLINT columns = 0;
    if (!ok(SQLNumResultCols(session.stmt, &columns)))
        fail("SQLNumResultCols", SQL_HANDLE_STMT, session.stmt);
    result.columns = columns;
    std::vector<std::vector<SQLWCHAR>> text(columns, std::vector<SQLWCHAR>(rowsPerFetch * cellUnits));
    std::vector<std::vector<SQLLEN>> lengths(columns, std::vector<SQLLEN>(rowsPerFetch));
    SQLULEN fetched = 0;
    SQLSetStmtAttr(session.stmt, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
    SQLSetStmtAttr(session.stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowsPerFetch), 0);
    SQLSetStmtAttr(session.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (SQLSMALLINT c = 0; c < columns; ++c)
        if (!ok(SQLBindCol(session.stmt, SQLUSMALLINT(c + 1), SQL_C_WCHAR, text[c].data(),
                           cellUnits * SQLLEN(sizeof(SQLWCHAR)), lengths[c].data())))
            fail("SQLBindCol", SQL_HANDLE_STMT, session.stmt);
    for (;;) {
        const SQLRETURN rc = SQLFetch(session.stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!ok(rc))
            fail("SQLFetch", SQL_HANDLE_STMT, session.stmt);
        if (result.rows == 0)
            result.firstRowMs = msSince(start);
        for (SQLSMALLINT c = 0; c < columns; ++c)
            for (SQLULEN r = 0; r < fetched; ++r)
                if (lengths[c][r] > 0)
                    result.checksum += quint64(lengths[c][r]);
        result.rows += qint64(fetched);
    }
    result.allRowsMs = msSince(start);
    session.close();
    result.closedMs = msSince(start);
    return result;
}

void plainExec(const QString &connection, const QString &sql)
{
    Session session(connection);
    session.execute(sql, {});
}

QStringList plainFirstRow(const QString &connection, const QString &sql)
{
    Session session(connection);
    session.execute(sql, {});
    SQLSMALLINT columns = 0;
    SQLNumResultCols(session.stmt, &columns);
    QStringList row;
    if (SQLFetch(session.stmt) != SQL_SUCCESS)
        return row;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        SQLWCHAR buffer[1024];
        SQLLEN indicator = 0;
        if (!ok(SQLGetData(session.stmt, c, SQL_C_WCHAR, buffer, sizeof buffer, &indicator)))
            fail("SQLGetData", SQL_HANDLE_STMT, session.stmt);
        row << (indicator >= 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), indicator / 2)
                               : QString());
    }
    return row;
}

} // namespace bench
