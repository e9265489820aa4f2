// SPDX-License-Identifier: MIT
#include "PlainFetch.h"

#include "directory/ListQueries.h"
#include "platform/odbc/Api.h"

#include <algorithm>
#include <chrono>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

using platform::odbc::wide;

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

/// "KEY=value" pairs of a connection text without braces (the ones the bench meets).
QString attribute(const QString &connection, const QString &key)
{
    for (const QString &pair : connection.split(u';')) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals > 0 && pair.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return pair.mid(equals + 1);
    }
    return {};
}

QString profileString(const QString &dataSource, const char *key)
{
    char value[1024] = {};
    SQLGetPrivateProfileString(dataSource.toUtf8().constData(), key, "", value, sizeof value, "odbc.ini");
    return QString::fromUtf8(value);
}

} // namespace

/// Environment, connection and statement, the product's own handles: freed in reverse order,
/// also when the connection fails.
struct WarmSession::Session {
    platform::odbc::Handle<SQL_HANDLE_ENV> env;
    platform::odbc::Handle<SQL_HANDLE_DBC> dbc;
    platform::odbc::Handle<SQL_HANDLE_STMT> stmt;
    bool connected = false;

    explicit Session(const QString &connection) : env(platform::odbc::newEnvironment()), dbc(env.get())
    {
        const QString dataSource = attribute(connection, QStringLiteral("DSN"));
        if (!dataSource.isEmpty()) {
            // As the product connects through a data source: its login and password (which
            // FreeTDS does not read from odbc.ini itself), the database asked for first.
            const QString database = attribute(connection, QStringLiteral("DATABASE"));
            if (!database.isEmpty())
                SQLSetConnectAttrW(dbc.get(), SQL_ATTR_CURRENT_CATALOG, wide(database), SQL_NTS);
            QString login = profileString(dataSource, "UID");
            QString password = profileString(dataSource, "PWD");
            if (!ok(SQLConnectW(dbc.get(), wide(dataSource), SQL_NTS, wide(login), SQL_NTS, wide(password), SQL_NTS)))
                fail("SQLConnect", SQL_HANDLE_DBC, dbc.get());
        } else if (!ok(SQLDriverConnectW(dbc.get(), nullptr, wide(connection), SQL_NTS, nullptr, 0, nullptr,
                                         SQL_DRIVER_NOPROMPT))) {
            fail("SQLDriverConnect", SQL_HANDLE_DBC, dbc.get());
        }
        connected = true;
        newStatement();
    }
    ~Session() { close(); }

    void newStatement()
    {
        stmt.reset();
        stmt = platform::odbc::Handle<SQL_HANDLE_STMT>(dbc.get());
    }

    void close()
    {
        stmt.reset();
        if (connected)
            SQLDisconnect(dbc.get());
        connected = false;
        dbc.reset();
        env.reset();
    }

    /// Binds `values` to the markers and executes; false when `tolerated` is set and the
    /// execution failed (the diagnostics are then dropped).
    bool execute(const QString &sql, const QStringList &values, bool tolerated = false)
    {
        // The bound buffers must stay put until the statement has run.
        std::vector<std::u16string> texts;
        std::vector<SQLLEN> lengths(values.size());
        texts.reserve(values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            texts.push_back(values[i].toStdU16String());
            lengths[i] = SQLLEN(texts[i].size() * sizeof(char16_t));
            if (!ok(SQLBindParameter(stmt.get(), SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                     std::max<SQLULEN>(texts[i].size(), 1), 0, texts[i].data(), lengths[i],
                                     &lengths[i])))
                fail("SQLBindParameter", SQL_HANDLE_STMT, stmt.get());
        }
        const SQLRETURN rc = SQLExecDirectW(stmt.get(), wide(sql), SQL_NTS);
        if (!ok(rc) && rc != SQL_NO_DATA) {
            if (tolerated)
                return false;
            fail("SQLExecDirect", SQL_HANDLE_STMT, stmt.get());
        }
        SQLFreeStmt(stmt.get(), SQL_RESET_PARAMS);
        return true;
    }

    /// Every result that the statement left, read past.
    void finish()
    {
        for (SQLRETURN rc; (rc = SQLMoreResults(stmt.get())) != SQL_NO_DATA;)
            if (!ok(rc))
                fail("SQLMoreResults", SQL_HANDLE_STMT, stmt.get());
    }

    /// The current row's `column` as text (empty for null).
    QString text(SQLUSMALLINT column)
    {
        SQLWCHAR buffer[1024];
        SQLLEN indicator = 0;
        if (!ok(SQLGetData(stmt.get(), column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator)))
            fail("SQLGetData", SQL_HANDLE_STMT, stmt.get());
        return indicator >= 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), indicator / 2)
                              : QString();
    }

    /// Fetches one row, which must be there.
    void requireRow(const char *what)
    {
        if (SQLFetch(stmt.get()) != SQL_SUCCESS)
            throw std::runtime_error(std::string("no row: ") + what);
    }
};

namespace {

using Session = WarmSession::Session;

/// Where the statements of a raw change run: each on a connection of its own, as the product
/// makes them, or all on one warm session.
struct Place {
    const QString *connection = nullptr;
    Session *warm = nullptr;
};

/// The session that one step of a change runs on: the warm one, or a new one kept in `own`.
Session &sessionFor(const Place &place, std::unique_ptr<Session> &own)
{
    if (place.warm) {
        place.warm->newStatement();
        return *place.warm;
    }
    own = std::make_unique<Session>(*place.connection);
    return *own;
}

SQLSMALLINT resultColumns(SQLHSTMT stmt)
{
    SQLSMALLINT columns = 0;
    if (!ok(SQLNumResultCols(stmt, &columns)))
        fail("SQLNumResultCols", SQL_HANDLE_STMT, stmt);
    return columns;
}

void readPerCell(SQLHSTMT stmt, PlainFetch &result, const PlainOptions &options, Clock::time_point start)
{
    SQLWCHAR buffer[1024];
    while (options.maxRows < 0 || result.rows < options.maxRows) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!ok(rc))
            fail("SQLFetch", SQL_HANDLE_STMT, stmt);
        for (SQLUSMALLINT c = 1; c <= result.columns; ++c) {
            SQLLEN indicator = 0;
            // A longer value comes in pieces; each piece lands in the same buffer.
            SQLRETURN got;
            while ((got = SQLGetData(stmt, c, SQL_C_WCHAR, buffer, sizeof buffer, &indicator)) ==
                   SQL_SUCCESS_WITH_INFO) {
            }
            if (!ok(got) && got != SQL_NO_DATA)
                fail("SQLGetData", SQL_HANDLE_STMT, stmt);
            if (indicator > 0)
                result.checksum += quint64(indicator);
            if (options.firstColumn && c == 1)
                *options.firstColumn << QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer),
                                                           std::max<SQLLEN>(indicator, 0) / 2);
        }
        if (++result.rows == 1)
            result.firstRowMs = msSince(start);
    }
}

void readBlocks(SQLHSTMT stmt, PlainFetch &result, const PlainOptions &options, Clock::time_point start)
{
    constexpr SQLULEN rowsPerFetch = 256;
    const SQLSMALLINT columns = SQLSMALLINT(result.columns);
    std::vector<SQLLEN> units(columns);
    for (SQLSMALLINT c = 0; c < columns; ++c) {
        // Each cell holds a value of its column's display size (its most characters as text);
        // values longer than that are cut, which the bench data never has. SQLDescribeCol fails
        // on psqlODBC without a name buffer and looks the table up in the catalog with one.
        SQLLEN size = 0;
        if (!ok(SQLColAttributeW(stmt, SQLUSMALLINT(c + 1), SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &size)))
            size = 0;
        units[c] = size <= 0 ? 256 : std::clamp<SQLLEN>(size + 1, 40, 4001);
    }
    std::vector<std::vector<SQLWCHAR>> text(columns);
    std::vector<std::vector<SQLLEN>> lengths(columns, std::vector<SQLLEN>(rowsPerFetch));
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowsPerFetch), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (SQLSMALLINT c = 0; c < columns; ++c) {
        text[c].resize(rowsPerFetch * units[c]);
        if (!ok(SQLBindCol(stmt, SQLUSMALLINT(c + 1), SQL_C_WCHAR, text[c].data(), units[c] * SQLLEN(sizeof(SQLWCHAR)),
                           lengths[c].data())))
            fail("SQLBindCol", SQL_HANDLE_STMT, stmt);
    }
    while (options.maxRows < 0 || result.rows < options.maxRows) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!ok(rc))
            fail("SQLFetch", SQL_HANDLE_STMT, stmt);
        if (result.rows == 0)
            result.firstRowMs = msSince(start);
        for (SQLSMALLINT c = 0; c < columns; ++c)
            for (SQLULEN r = 0; r < fetched; ++r)
                if (lengths[c][r] > 0)
                    result.checksum += quint64(lengths[c][r]);
        if (options.firstColumn)
            for (SQLULEN r = 0; r < fetched; ++r)
                *options.firstColumn << QString::fromUtf16(
                    reinterpret_cast<const char16_t *>(text[0].data() + r * SQLULEN(units[0])),
                    std::max<SQLLEN>(lengths[0][r], 0) / SQLLEN(sizeof(SQLWCHAR)));
        result.rows += qint64(fetched);
    }
}

// Whether a server has refused the keyset cursor in this process.
bool refusedBefore = false;

void setKeyset(SQLHSTMT stmt)
{
    SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
}

/// The declared parameters of `procedure`, read as the product reads them (one catalog call).
int procedureParameters(Session &session, const QString &procedure)
{
    session.newStatement();
    if (!ok(SQLProcedureColumnsW(session.stmt.get(), nullptr, 0, nullptr, 0, wide(procedure), SQL_NTS, nullptr, 0)))
        fail("SQLProcedureColumns", SQL_HANDLE_STMT, session.stmt.get());
    int rows = 0;
    while (SQLFetch(session.stmt.get()) == SQL_SUCCESS)
        ++rows;
    session.finish(); // read to its end, so that freeing it asks nothing of the server
    session.newStatement();
    if (rows == 0)
        throw std::runtime_error("no parameters of " + procedure.toStdString());
    return rows;
}

/// A query on a connection of its own (or the warm one); its first row's columns. With
/// `keyset`, the cursor is asked for as the product's server-side row sets ask for it
/// (PlainCursor::AsTheProduct).
QStringList queryRow(const Place &place, const QString &sql, const QStringList &values, bool keyset = false)
{
    std::unique_ptr<Session> own;
    Session &session = sessionFor(place, own);
    if (keyset && !refusedBefore) {
        setKeyset(session.stmt.get());
        if (!session.execute(sql, values, true)) {
            // Refused by the server: forward-only on the same connection, and from now on.
            refusedBefore = true;
            session.newStatement();
            session.execute(sql, values);
        }
    } else {
        session.execute(sql, values);
    }
    QStringList row;
    if (SQLFetch(session.stmt.get()) == SQL_SUCCESS) {
        for (SQLUSMALLINT c = 1; c <= resultColumns(session.stmt.get()); ++c)
            row << session.text(c);
    }
    if (place.warm) {
        // Read to the end, as the product reads its look-ups, before the next statement.
        while (ok(SQLFetch(session.stmt.get()))) {
        }
        session.finish();
    }
    return row;
}

/// A procedure call on `session`, a connection of its own: declared parameters read, then the
/// call. The product keeps a change's connection until the ticket wait after it has ended.
void callProcedure(Session &session, const QString &procedure, const QStringList &values)
{
    procedureParameters(session, procedure);
    QString call = QStringLiteral("{call ") + procedure + u'(';
    for (qsizetype i = 0; i < values.size(); ++i)
        call += i ? QStringLiteral(", ?") : QStringLiteral("?");
    session.execute(call + QStringLiteral(")}"), values);
    session.finish();
}

/// The ticket wait with a ticket that the stand-in has completed at once: the removal's
/// connection, one poll (server-side, as the product's poll), the removal.
void rawWait(const Place &place, const QString &ticket)
{
    std::unique_ptr<Session> own;
    Session &removal = sessionFor(place, own);
    const QStringList row = queryRow(
        place, QStringLiteral("SELECT Ticket, result FROM vw_DirectorySyncTicket WHERE Ticket = ?"), {ticket}, true);
    if (row.size() != 2 || row[1].isEmpty())
        throw std::runtime_error("the ticket has no result");
    procedureParameters(removal, QStringLiteral("sp_DeleteDirectorySyncTicket"));
    removal.execute(QStringLiteral("{call sp_DeleteDirectorySyncTicket(?)}"), {row[0]});
    removal.finish();
}

/// The fetch of plainFetch on `session`, from `start`, up to the last row asked for.
PlainFetch fetchOn(Session &session, const QString &sql, const PlainOptions &options, Clock::time_point start)
{
    PlainFetch result;
    result.connectedMs = msSince(start);
    if (options.cursor == PlainCursor::KeysetOrForwardOnly ||
        (options.cursor == PlainCursor::AsTheProduct && !refusedBefore)) {
        setKeyset(session.stmt.get());
        if (!session.execute(sql, options.values, true)) {
            result.keysetRefused = refusedBefore = true;
            session.newStatement();
            session.execute(sql, options.values);
        }
    } else {
        session.execute(sql, options.values);
    }
    result.executedMs = msSince(start);
    result.columns = resultColumns(session.stmt.get());
    if (options.read == PlainRead::Blocks)
        readBlocks(session.stmt.get(), result, options, start);
    else
        readPerCell(session.stmt.get(), result, options, start);
    result.allRowsMs = msSince(start);
    return result;
}

} // namespace

WarmSession::WarmSession(const QString &connection) : session_(std::make_unique<Session>(connection))
{
}

WarmSession::~WarmSession() = default;

PlainFetch plainFetch(const QString &connection, const QString &sql, const PlainOptions &options)
{
    const Clock::time_point start = Clock::now();
    Session session(connection);
    PlainFetch result = fetchOn(session, sql, options, start);
    session.close();
    result.closedMs = msSince(start);
    return result;
}

PlainFetch plainFetch(WarmSession &warm, const QString &sql, const PlainOptions &options)
{
    const Clock::time_point start = Clock::now();
    Session &session = warm.session();
    session.newStatement();
    PlainFetch result = fetchOn(session, sql, options, start);
    session.newStatement(); // the statement freed, as the product's row set frees its own
    result.closedMs = msSince(start);
    return result;
}

void plainExec(const QString &connection, const QString &sql)
{
    Session session(connection);
    session.execute(sql, {});
    session.finish();
}

QStringList plainFirstRow(const QString &connection, const QString &sql)
{
    return queryRow(Place{&connection}, sql, {});
}

namespace {

double createList(const Place &place, const QString &displayName, const QString &administratorId, const QString &ticket)
{
    const Clock::time_point start = Clock::now();
    queryRow(place, QStringLiteral("SELECT Alias, DisplayName FROM vw_DistributionList WHERE DisplayName = ?"),
             {displayName});
    QString alias = displayName;
    alias.replace(u' ', u'_');
    std::unique_ptr<Session> own;
    Session &change = sessionFor(place, own);
    callProcedure(change, QStringLiteral("csp_DistributionListCreate"),
                  {alias, displayName, administratorId, QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                   ticket});
    rawWait(place, ticket);
    return msSince(start);
}

double addMember(const Place &place, const QString &listAlias, const QString &subscriberAlias,
                 const QString &subscriberId, const QString &ticket)
{
    const Clock::time_point start = Clock::now();
    const QStringList subscriber =
        queryRow(place, QStringLiteral("SELECT Alias, DirectoryID FROM vw_Subscriber WHERE SubscriberObjectID = ?"),
                 {subscriberId});
    if (subscriber.size() != 2)
        throw std::runtime_error("no subscriber");
    const QStringList member = queryRow(place, directory::MembershipQuery, {listAlias, subscriberAlias});
    if (!member.isEmpty())
        throw std::runtime_error("already a member");
    const QStringList list = queryRow(
        place,
        QStringLiteral("SELECT Alias, SystemDListObjectID, DirectoryID FROM vw_DistributionList WHERE Alias = ?"),
        {listAlias});
    if (list.size() != 3)
        throw std::runtime_error("no list");
    std::unique_ptr<Session> own;
    Session &change = sessionFor(place, own);
    callProcedure(change, QStringLiteral("csp_SystemDListMemberCreate"),
                  {list[1], list[2], subscriberId, subscriber[1], QStringLiteral("1"), QStringLiteral("1"), ticket});
    rawWait(place, ticket);
    return msSince(start);
}

double deleteList(const Place &place, const QString &listAlias, const QString &ticket)
{
    const Clock::time_point start = Clock::now();
    const QStringList list =
        queryRow(place, QStringLiteral("SELECT SystemDListObjectID, Alias FROM vw_DistributionList WHERE Alias = ?"),
                 {listAlias});
    if (list.size() != 2)
        throw std::runtime_error("no list");
    std::unique_ptr<Session> own;
    Session &change = sessionFor(place, own);
    callProcedure(change, QStringLiteral("csp_DistributionListDelete"),
                  {list[0], QStringLiteral("1"), QStringLiteral("2"), ticket});
    rawWait(place, ticket);
    return msSince(start);
}

} // namespace

double rawCreateList(const QString &connection, const QString &displayName, const QString &administratorId,
                     const QString &ticket)
{
    return createList(Place{&connection}, displayName, administratorId, ticket);
}

double rawAddMember(const QString &connection, const QString &listAlias, const QString &subscriberAlias,
                    const QString &subscriberId, const QString &ticket)
{
    return addMember(Place{&connection}, listAlias, subscriberAlias, subscriberId, ticket);
}

double rawDeleteList(const QString &connection, const QString &listAlias, const QString &ticket)
{
    return deleteList(Place{&connection}, listAlias, ticket);
}

double rawCreateList(WarmSession &warm, const QString &displayName, const QString &administratorId,
                     const QString &ticket)
{
    return createList(Place{nullptr, &warm.session()}, displayName, administratorId, ticket);
}

double rawAddMember(WarmSession &warm, const QString &listAlias, const QString &subscriberAlias,
                    const QString &subscriberId, const QString &ticket)
{
    return addMember(Place{nullptr, &warm.session()}, listAlias, subscriberAlias, subscriberId, ticket);
}

double rawDeleteList(WarmSession &warm, const QString &listAlias, const QString &ticket)
{
    return deleteList(Place{nullptr, &warm.session()}, listAlias, ticket);
}

} // namespace bench
