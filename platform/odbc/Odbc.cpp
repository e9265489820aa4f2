// SPDX-License-Identifier: MIT
#include "platform/odbc/Odbc.h"

#include "platform/odbc/Api.h"
#include "platform/odbc/Sessions.h"

#include <algorithm>
#include <type_traits>

namespace platform::odbc {

namespace {

QString describe(const QString &function, const QList<Diagnostic> &records)
{
    if (records.isEmpty())
        return function + QStringLiteral(" failed without a diagnostic");
    return records.first().message;
}

// UTF-16 units per cell of a column bound for fetchRows, its terminator included: the declared
// size, but at least room for the text of any number or date, and at most what keeps a block of
// rows small. A value longer than its cell is read again in full.
constexpr SQLULEN MinCellUnits = 40;
constexpr SQLULEN MaxCellUnits = 256;
// The longest column that is bound whole where long values cannot be read again: 4,000
// characters, the longest bounded text column of the server, and its terminator.
constexpr SQLULEN MaxWholeCellUnits = 4001;

const QChar *chars(const char16_t *text)
{
    return reinterpret_cast<const QChar *>(text);
}

} // namespace

OdbcError::OdbcError(QString function, QList<Diagnostic> records, bool connectionLost)
    : Failure(failure::Driver, describe(function, records)), function_(std::move(function)),
      records_(std::move(records)), lost_(connectionLost)
{
}

QString OdbcError::sqlState() const
{
    return records_.isEmpty() ? QStringLiteral("HY000") : records_.first().sqlState;
}

QList<Diagnostic> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QList<Diagnostic> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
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

void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char *function)
{
    if (!succeeded(rc))
        throw OdbcError(QString::fromLatin1(function), readDiagnostics(handleType, handle));
}

// ---------------------------------------------------------------------------------------

bool OdbcError::isLoginRefused() const
{
    return std::any_of(records_.begin(), records_.end(), [](const Diagnostic &d) {
        return d.sqlState == QLatin1String("28000") || d.nativeError == 18456;
    });
}

bool OdbcError::connectionLost() const
{
    // Class 08 is the connection's own (none made, lost); HYT00 and HYT01 a server that did not
    // answer in time.
    const QString state = sqlState();
    return lost_ || state.startsWith(QLatin1String("08")) || state == QLatin1String("HYT00") ||
           state == QLatin1String("HYT01");
}

Handle<SQL_HANDLE_ENV> newEnvironment()
{
    Handle<SQL_HANDLE_ENV> env(SQL_NULL_HANDLE);
    check(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, env.get(), "SQLSetEnvAttr");
    return env;
}

namespace {

constexpr QChar KeySeparator = u'\x1f';

/// The start of the key of every session of the login of `login`, whatever its password.
QString loginPrefix(const Login &login)
{
    return QStringLiteral("dsn") + KeySeparator + login.dataSource + KeySeparator + login.user + KeySeparator;
}

QString keyOf(const Login &login)
{
    // No password goes into the key: its number does (Login::passwordSerial).
    if (login.dataSource.isEmpty())
        return QStringLiteral("text") + KeySeparator + login.connectionText + KeySeparator + login.database;
    return loginPrefix(login) + login.database + KeySeparator + QString::number(login.passwordSerial);
}

/// Makes sure that a new session stands in the database asked for: a data source may name
/// another, and one driver (psqlODBC) takes the database only from it, ignoring the catalog
/// asked for before and after connecting. Where it is another, it is asked for once more, as a
/// change of the session's catalog; where that does not take, the connection fails.
void requireDatabase(Session &session, const Login &login)
{
    if (session.inDatabase())
        return;
    {
        Waiting waiting(session);
        SQLSetConnectAttrW(session.dbc.get(), SQL_ATTR_CURRENT_CATALOG, wide(login.database), SQL_NTS);
    }
    if (session.inDatabase())
        return;
    const QString actual = session.currentCatalog();
    const QString text =
        login.dataSource.isEmpty()
            ? QStringLiteral("The connection is to the database %1, not to %2, and the driver cannot change it.")
                  .arg(actual, login.database)
            : QStringLiteral("The data source %1 connects to the database %2, not to %3, and its driver cannot "
                             "change it: set Database=%3 in the data source.")
                  .arg(login.dataSource, actual, login.database);
    throw OdbcError(QStringLiteral("SQLSetConnectAttr"), {{QStringLiteral("08004"), 0, text}});
}

std::unique_ptr<Session> newSession(const Login &login, const QString &key)
{
    auto session = std::make_unique<Session>();
    session->key = key;
    session->env = newEnvironment();
    session->dbc = Handle<SQL_HANDLE_DBC>(session->env.get());
    session->database = login.database;
    SQLHDBC dbc = session->dbc.get();
    // Not every driver knows a login timeout; without one it keeps its own.
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(SQLULEN(Connection::LoginTimeoutSeconds)), 0);
    {
        // One connect at a time, so that the socket that this one opens is the one that is new
        // when it returns (Session::learnDriver).
        std::lock_guard connecting(connectMutex());
        const SocketList before = SocketList::now();
        if (login.dataSource.isEmpty()) {
            SQLWCHAR out[1024];
            SQLSMALLINT outLength = 0;
            check(SQLDriverConnectW(dbc, nullptr, wide(login.connectionText), SQL_NTS, out, 1024, &outLength,
                                    SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
        } else {
            if (!login.database.isEmpty())
                check(SQLSetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, wide(login.database), SQL_NTS), SQL_HANDLE_DBC,
                      dbc, "SQLSetConnectAttr");
            const bool user = !login.user.isEmpty();
            const SQLRETURN rc = SQLConnectW(dbc, wide(login.dataSource), SQL_NTS, user ? wide(login.user) : nullptr,
                                             user ? SQL_NTS : 0, login.password ? wide(*login.password) : nullptr,
                                             login.password ? static_cast<SQLSMALLINT>(login.password->size()) : 0);
            check(rc, SQL_HANDLE_DBC, dbc, "SQLConnect");
        }
        session->connected = true;
        session->learnDriver(before);
    }
    requireDatabase(*session, login);
    return session;
}

} // namespace

Connection::Connection(const Login &login) : session_(newSession(login, QString()))
{
}

Connection::Connection(std::unique_ptr<Logins> logins) : logins_(std::move(logins))
{
    session();
    releaseIfIdle();
}

Connection::~Connection()
{
    pool::giveBack(std::move(session_));
}

Session &Connection::session()
{
    if (session_)
        return *session_;
    const Login login = logins_->login();
    const QString key = keyOf(login);
    session_ = pool::take(key);
    if (session_)
        return *session_;
    try {
        session_ = newSession(login, key);
    } catch (const OdbcError &error) {
        // A login that the server refuses now keeps no session of its own for later either.
        if (error.isLoginRefused()) {
            logins_->refused();
            if (!login.dataSource.isEmpty())
                pool::closeIdle(loginPrefix(login));
        }
        throw;
    }
    return *session_;
}

void Connection::releaseIfIdle() noexcept
{
    if (logins_ && session_ && session_->openStatements == 0 && !session_->autoCommitOff)
        pool::giveBack(std::move(session_));
}

void Connection::disconnect()
{
    if (!session_ || !session_->connected)
        return;
    session_->connected = false;
    check(SQLDisconnect(session_->dbc.get()), SQL_HANDLE_DBC, session_->dbc.get(), "SQLDisconnect");
}

void Connection::setAutoCommit(bool on)
{
    Session &held = session();
    {
        Waiting waiting(held);
        check(SQLSetConnectAttr(held.dbc.get(), SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
              SQL_HANDLE_DBC, held.dbc.get(), "SQLSetConnectAttr");
    }
    held.autoCommitOff = !on;
    releaseIfIdle();
}

// ---------------------------------------------------------------------------------------

namespace {

SQLSMALLINT declaredType(const ProcedureParameter *declared)
{
    return declared && declared->sqlType ? declared->sqlType : SQL_WVARCHAR;
}

} // namespace

bool ProcedureParameter::isInput() const noexcept
{
    return kind == SQL_PARAM_INPUT || kind == SQL_PARAM_INPUT_OUTPUT;
}

struct Parameters::Item {
    enum class Kind { Text, Integer, Null } kind;
    std::u16string text;
    SQLINTEGER number = 0;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLLEN indicator = 0;
};

Parameters::Parameters() = default;
Parameters::~Parameters() = default;

void Parameters::text(const QString &value, const ProcedureParameter *declared)
{
    items_.push_back({Item::Kind::Text, value.toStdU16String(), 0, declaredType(declared), 0});
}

void Parameters::integer(qint32 value)
{
    items_.push_back({Item::Kind::Integer, {}, value, SQL_INTEGER, 0});
}

void Parameters::null(const ProcedureParameter *declared)
{
    items_.push_back({Item::Kind::Null, {}, 0, declaredType(declared), SQL_NULL_DATA});
}

void Parameters::bind(void *stmt)
{
    SQLUSMALLINT number = 0;
    for (Item &item : items_) {
        ++number;
        const SQLSMALLINT sqlType = item.sqlType;
        SQLRETURN rc = SQL_ERROR;
        switch (item.kind) {
        case Item::Kind::Text:
            item.indicator = static_cast<SQLLEN>(item.text.size() * sizeof(char16_t));
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType,
                                  std::max<SQLULEN>(item.text.size(), 1), 0, item.text.data(), item.indicator,
                                  &item.indicator);
            break;
        case Item::Kind::Integer:
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SLONG, sqlType, 0, 0, &item.number, 0,
                                  &item.indicator);
            break;
        case Item::Kind::Null:
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType, 1, 0, nullptr, 0,
                                  &item.indicator);
            break;
        }
        check(rc, SQL_HANDLE_STMT, stmt, "SQLBindParameter");
    }
}

// ---------------------------------------------------------------------------------------

struct Statement::State {
    struct BoundColumn {
        SQLLEN units = 0; // per cell, the terminator included
        std::unique_ptr<char16_t[]> text;
        std::unique_ptr<SQLLEN[]> lengths;
    };

    explicit State(Connection &on, Session &in) : connection(on), session(in), dbc(in.dbc.get())
    {
        stmt = Handle<SQL_HANDLE_STMT>(dbc);
        ++session.openStatements;
    }
    ~State()
    {
        // Freeing a statement whose results were not read to the end may wait for the server
        // (FreeTDS cancels the rest and waits for the answer), and leaves the session in doubt.
        if (pending) {
            session.unfinished = true;
            Waiting waiting(session);
            stmt.reset();
        }
        // The handle goes before the buffers that its columns are bound to.
        stmt.reset();
        --session.openStatements;
        connection.releaseIfIdle();
    }

    Connection &connection;
    Session &session;
    SQLHDBC dbc;
    Handle<SQL_HANDLE_STMT> stmt;
    /// Results of the last execution may still wait to be read.
    bool pending = false;
    std::u16string buffer;

    // fetchRows' state: whole blocks of rows land in buffers bound per column.
    enum class BlockMode { Undecided, Bound, PerCell } blockMode = BlockMode::Undecided;
    bool readsLongValues = false; // the driver reads a long bound value of a block again
    std::vector<BoundColumn> bound;
    std::unique_ptr<SQLUSMALLINT[]> rowStatus;
    SQLULEN rowsFetched = 0;
    SQLULEN arraySize = 1;
};

Statement::Statement(Connection &connection) : d_(std::make_unique<State>(connection, connection.session()))
{
    SQLSetStmtAttr(d_->stmt.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(QueryTimeoutSeconds)),
                   0);
}

Statement::~Statement() = default;

void Statement::fail(const char *function)
{
    fail(function, readDiagnostics(SQL_HANDLE_STMT, d_->stmt.get()));
}

void Statement::fail(const char *function, QList<Diagnostic> records)
{
    Session &session = d_->session;
    if (session.cut) {
        // The keeper ended the call: the driver's own words are about a connection that was
        // closed under it.
        records.prepend({QStringLiteral("HYT00"), 0,
                         QStringLiteral("Timeout expired: the server did not answer within %1 seconds, and the "
                                        "connection was closed.")
                             .arg(CallLimit.count())});
    }
    const bool lost = session.cut || session.driverSaysDead();
    OdbcError error(QString::fromLatin1(function), std::move(records), lost);
    if (error.connectionLost())
        session.lost = true;
    throw error;
}

void Statement::check(short rc, const char *function)
{
    if (!succeeded(rc))
        fail(function);
}

void Statement::setCursor(Cursor cursor)
{
    const SQLULEN type = cursor == Cursor::KeysetReadOnly ? SQL_CURSOR_KEYSET_DRIVEN : SQL_CURSOR_FORWARD_ONLY;
    SQLSetStmtAttr(d_->stmt.get(), SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
    SQLSetStmtAttr(d_->stmt.get(), SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
}

std::vector<ProcedureParameter> Statement::procedureParameters(const QString &name)
{
    // The catalog function takes the name as a search pattern, in which "_" and "%" match any
    // character: they are escaped with the driver's own escape. SQL_ATTR_METADATA_ID would say
    // "identifier" instead, but one driver ignores it (the server then reads the name as a LIKE
    // pattern) and a strict one refuses it with a null catalog and schema. So the rows are also
    // checked: only those of exactly this procedure count.
    SQLWCHAR escapeText[8] = {};
    SQLSMALLINT escapeBytes = 0;
    QString escape;
    if (succeeded(SQLGetInfoW(d_->dbc, SQL_SEARCH_PATTERN_ESCAPE, escapeText, sizeof escapeText, &escapeBytes)))
        escape = QString::fromUtf16(reinterpret_cast<const char16_t *>(escapeText),
                                    std::clamp<SQLSMALLINT>(escapeBytes / 2, 0, 7));
    QString pattern;
    for (const QChar c : name) {
        if (!escape.isEmpty() && (c == u'_' || c == u'%' || QStringView(&c, 1) == escape))
            pattern += escape;
        pattern += c;
    }
    // A catalog call on a session that the server has dropped crashes one driver (psqlODBC
    // frees its failed catalog query twice): it is never made on one.
    if (!d_->session.usable())
        fail("SQLProcedureColumns",
             {{QStringLiteral("08S01"), 0, QStringLiteral("The connection to the server was lost.")}});
    {
        Waiting waiting(d_->session);
        d_->pending = true;
        check(SQLProcedureColumnsW(d_->stmt.get(), nullptr, 0, nullptr, 0, wide(pattern), SQL_NTS, nullptr, 0),
              "SQLProcedureColumns");
    }

    struct Row {
        int ordinal;
        ProcedureParameter parameter;
    };
    // The same name in another schema is another procedure: the rows by their owner, a catalog
    // and a schema, in the catalog's order.
    using Owner = std::pair<QString, QString>;
    std::vector<std::pair<Owner, std::vector<Row>>> owners;
    while (fetch()) {
        // A server with numbered procedures reports "name;1".
        QString found = text(3).value_or(QString());
        if (const qsizetype semicolon = found.lastIndexOf(u';'); semicolon >= 0)
            found.truncate(semicolon);
        if (found.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const Owner owner{text(1).value_or(QString()), text(2).value_or(QString())};
        auto it = std::find_if(owners.begin(), owners.end(), [&](const auto &o) { return o.first == owner; });
        if (it == owners.end())
            it = owners.insert(owners.end(), {owner, {}});
        ProcedureParameter parameter;
        parameter.name = text(4).value_or(QString());
        parameter.kind = static_cast<SQLSMALLINT>(text(5).value_or(QString()).toInt());
        parameter.sqlType = static_cast<SQLSMALLINT>(text(6).value_or(QString()).toInt());
        it->second.push_back({text(18).value_or(QString()).toInt(), parameter});
    }
    endResults();
    if (owners.empty())
        return {};
    // Where more than one schema has it, the one that a call by the bare name reaches: the user's
    // own schema (which both engines look in first), then the default one, dbo on SQL Server and
    // public on PostgreSQL; the first in the catalog's order where none of them has it.
    auto chosen = owners.begin();
    if (owners.size() > 1) {
        QString user;
        SQLWCHAR userText[256] = {};
        SQLSMALLINT userBytes = 0;
        if (succeeded(SQLGetInfoW(d_->dbc, SQL_USER_NAME, userText, sizeof userText, &userBytes)))
            user = QString::fromUtf16(reinterpret_cast<const char16_t *>(userText),
                                      std::clamp<SQLSMALLINT>(userBytes / 2, 0, 255));
        for (const QString &schema : {user, QStringLiteral("dbo"), QStringLiteral("public")}) {
            const auto it = std::find_if(owners.begin(), owners.end(), [&](const auto &o) {
                return !schema.isEmpty() && o.first.second.compare(schema, Qt::CaseInsensitive) == 0;
            });
            if (it != owners.end()) {
                chosen = it;
                break;
            }
        }
    }
    std::vector<Row> &rows = chosen->second;
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.ordinal < b.ordinal; });
    std::vector<ProcedureParameter> parameters;
    parameters.reserve(rows.size());
    for (Row &row : rows)
        parameters.push_back(std::move(row.parameter));
    return parameters;
}

void Statement::execute(const QString &sql, Parameters &params)
{
    params.bind(d_->stmt.get());
    Waiting waiting(d_->session);
    d_->pending = true;
    const SQLRETURN rc = SQLExecDirectW(d_->stmt.get(), wide(sql), SQL_NTS);
    // The diagnostics go with the next call on the handle, so they are read first.
    QList<Diagnostic> failure;
    if (!succeeded(rc) && rc != SQL_NO_DATA)
        failure = readDiagnostics(SQL_HANDLE_STMT, d_->stmt.get());
    // The buffers belong to `params`, which may go before this statement does.
    SQLFreeStmt(d_->stmt.get(), SQL_RESET_PARAMS);
    if (!succeeded(rc) && rc != SQL_NO_DATA) {
        // Whatever the failed execution left behind is read past, so that the session stays
        // clean for the next connection.
        endResults();
        fail("SQLExecDirect", std::move(failure));
    }
}

void Statement::execute(const QString &sql)
{
    Parameters none;
    execute(sql, none);
}

int Statement::columnCount()
{
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(d_->stmt.get(), &count), "SQLNumResultCols");
    return count;
}

QString Statement::columnName(int column)
{
    // The descriptor's name field, not SQLDescribeCol: asked for the name, psqlODBC (the
    // stand-in's driver) looks every column's base table up in the server's catalog first, one
    // more query for every result that is opened. The name is the same.
    SQLWCHAR name[256];
    SQLSMALLINT bytes = 0;
    check(SQLColAttributeW(d_->stmt.get(), column, SQL_DESC_NAME, name, sizeof name, &bytes, nullptr),
          "SQLColAttribute");
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(name),
                              std::clamp<SQLSMALLINT>(bytes / SQLSMALLINT(sizeof(SQLWCHAR)), 0, 255));
}

qint64 Statement::rowCount() noexcept
{
    SQLLEN count = -1;
    if (!succeeded(SQLRowCount(d_->stmt.get(), &count)))
        return -1;
    return count;
}

bool Statement::fetch()
{
    Waiting waiting(d_->session);
    const SQLRETURN rc = SQLFetch(d_->stmt.get());
    if (rc == SQL_NO_DATA)
        return false;
    check(rc, "SQLFetch");
    return true;
}

std::optional<QString> Statement::text(int column)
{
    if (d_->buffer.size() < 256)
        d_->buffer.resize(256);
    QString value; // grows only for a value that comes in pieces
    for (;;) {
        SQLLEN indicator = 0;
        const SQLLEN bytes = static_cast<SQLLEN>(d_->buffer.size() * sizeof(char16_t));
        SQLRETURN rc;
        {
            // A long value may still be on its way from the server.
            Waiting waiting(d_->session);
            rc = SQLGetData(d_->stmt.get(), column, SQL_C_WCHAR, d_->buffer.data(), bytes, &indicator);
        }
        if (rc == SQL_NO_DATA) // the previous call returned the last piece
            break;
        check(rc, "SQLGetData");
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        const qsizetype room = static_cast<qsizetype>(d_->buffer.size()) - 1; // one unit for the terminator
        if (indicator != SQL_NO_TOTAL && indicator / 2 <= room) {
            // Most values come in one piece: one allocation of their exact size.
            if (value.isNull())
                return QString(chars(d_->buffer.data()), indicator / 2);
            value.append(QStringView(d_->buffer.data(), indicator / 2));
            break;
        }
        // Truncated: keep this piece and fetch the rest with a larger buffer.
        value.append(QStringView(d_->buffer.data(), room));
        if (indicator != SQL_NO_TOTAL)
            d_->buffer.resize(static_cast<std::size_t>(indicator / 2 - room + 1));
        else
            d_->buffer.resize(d_->buffer.size() * 2);
    }
    if (value.isNull())
        value = QStringLiteral(""); // empty, not null: null is the caller's nullopt
    return value;
}

// SQLGetData per cell costs a pass through the driver manager and the driver for every value,
// and that is most of the time of reading a large result: a block of rows in column buffers
// bound once comes with one SQLFetch. Where the driver lets SQLGetData read a bound column of a
// row inside a block (SQL_GD_BOUND, SQL_GD_BLOCK), a cell holds MaxCellUnits and the rare longer
// value is read again in full; elsewhere each cell is as long as its column's declared size, so
// that no value can be longer, and a column without a bounded size is read value by value, as
// fetch() and text() read them.
bool Statement::bindBlock()
{
    SQLUINTEGER extensions = 0;
    constexpr SQLUINTEGER needed = SQL_GD_BLOCK | SQL_GD_BOUND;
    d_->readsLongValues =
        succeeded(SQLGetInfo(d_->dbc, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr)) &&
        (extensions & needed) == needed;
    const SQLSMALLINT columns = columnCount();
    if (columns <= 0)
        return false;
    SQLHSTMT stmt = d_->stmt.get();
    std::vector<SQLLEN> units(static_cast<std::size_t>(columns));
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        // The most characters that a value of the column takes as text: its display size. Not
        // SQLDescribeCol: one driver fails it without a buffer for the name (every column then
        // got the widest cell), and with one it looks the column's table up in the server's
        // catalog, one more query for the statement.
        SQLLEN display = 0;
        const SQLULEN size =
            succeeded(SQLColAttributeW(stmt, c, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display)) && display > 0
                ? SQLULEN(display)
                : 0; // 0: the driver does not know
        if (d_->readsLongValues) {
            units[c - 1] = static_cast<SQLLEN>(size == 0 ? MaxCellUnits
                                                         : std::clamp<SQLULEN>(size + 1, MinCellUnits, MaxCellUnits));
        } else {
            if (size == 0 || size + 1 > MaxWholeCellUnits)
                return false;
            units[c - 1] = static_cast<SQLLEN>(std::max<SQLULEN>(size + 1, MinCellUnits));
        }
    }
    d_->bound.resize(static_cast<std::size_t>(columns));
    bool bound =
        succeeded(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0));
    for (SQLUSMALLINT c = 1; bound && c <= columns; ++c) {
        State::BoundColumn &column = d_->bound[c - 1];
        column.units = units[c - 1];
        column.text.reset(new char16_t[static_cast<std::size_t>(column.units * BlockRows)]);
        column.lengths.reset(new SQLLEN[BlockRows]);
        bound = succeeded(SQLBindCol(stmt, c, SQL_C_WCHAR, column.text.get(), column.units * SQLLEN(sizeof(char16_t)),
                                     column.lengths.get()));
    }
    d_->rowStatus.reset(new SQLUSMALLINT[BlockRows]);
    bound = bound && succeeded(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, d_->rowStatus.get(), 0)) &&
            succeeded(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &d_->rowsFetched, 0));
    if (!bound) {
        // A driver that refuses any of this still reads the values one by one.
        SQLFreeStmt(stmt, SQL_UNBIND);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        d_->bound.clear();
        d_->rowStatus.reset();
    }
    return bound;
}

void Statement::appendRow(Cells &cells, std::size_t row)
{
    for (std::size_t c = 0; c < d_->bound.size(); ++c) {
        const State::BoundColumn &column = d_->bound[c];
        const SQLLEN length = column.lengths[row];
        if (length == SQL_NULL_DATA) {
            cells.appendNull();
        } else if (length >= 0 && length / 2 < column.units) {
            cells.append(QStringView(column.text.get() + row * column.units, length / 2));
        } else if (d_->readsLongValues) {
            // Longer than its cell, or of a length that the driver did not say: position on the
            // row inside the block and read the whole value.
            check(SQLSetPos(d_->stmt.get(), static_cast<SQLSETPOSIROW>(row + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE),
                  "SQLSetPos");
            const std::optional<QString> value = text(static_cast<SQLUSMALLINT>(c + 1));
            if (value)
                cells.append(*value);
            else
                cells.appendNull();
        } else {
            // Longer than the size that the driver declared for its column: the value cannot be
            // read again, and a cut one must never pass for the whole.
            fail("SQLFetch",
                 {{QStringLiteral("01004"), 0,
                   QStringLiteral("A value of column %1 is longer than the column's declared size.").arg(c + 1)}});
        }
    }
}

qsizetype Statement::fetchRows(Cells &cells, qsizetype maxRows)
{
    if (d_->blockMode == State::BlockMode::Undecided)
        d_->blockMode = bindBlock() ? State::BlockMode::Bound : State::BlockMode::PerCell;
    const qsizetype perRow = d_->blockMode == State::BlockMode::Bound ? qsizetype(d_->bound.size())
                                                                      : qsizetype(columnCount());
    const qsizetype before = cells.size();
    qsizetype rows = 0;
    try {
        if (d_->blockMode == State::BlockMode::PerCell) {
            for (; rows < maxRows && fetch(); ++rows) {
                for (SQLUSMALLINT c = 1; c <= perRow; ++c) {
                    if (const std::optional<QString> value = text(c))
                        cells.append(*value);
                    else
                        cells.appendNull();
                }
            }
            return rows;
        }

        SQLHSTMT stmt = d_->stmt.get();
        const auto wanted = static_cast<SQLULEN>(std::clamp<qsizetype>(maxRows, 1, BlockRows));
        if (wanted != d_->arraySize) {
            check(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(wanted), 0),
                  "SQLSetStmtAttr");
            d_->arraySize = wanted;
        }
        d_->rowsFetched = 0;
        SQLRETURN rc;
        {
            Waiting waiting(d_->session);
            rc = SQLFetch(stmt);
        }
        if (rc == SQL_NO_DATA)
            return 0;
        check(rc, "SQLFetch");
        const SQLULEN fetched = std::min(d_->rowsFetched, wanted);
        // A row that failed on its own is reported with the fetch's diagnostics, which reading a
        // long value would clear: they are read first.
        SQLULEN failedRow = fetched;
        for (SQLULEN r = 0; r < fetched && failedRow == fetched; ++r)
            if (d_->rowStatus[r] == SQL_ROW_ERROR)
                failedRow = r;
        QList<Diagnostic> failure;
        if (failedRow < fetched)
            failure = readDiagnostics(SQL_HANDLE_STMT, stmt);
        for (SQLULEN r = 0; r < failedRow && d_->rowStatus[r] != SQL_ROW_NOROW; ++r, ++rows)
            appendRow(cells, r);
        if (failedRow < fetched)
            fail("SQLFetch", std::move(failure));
        return rows;
    } catch (...) {
        cells.truncate(before + rows * perRow); // no half rows
        throw;
    }
}

void Statement::finishResults()
{
    SQLHSTMT stmt = d_->stmt.get();
    Waiting waiting(d_->session);
    for (;;) {
        const SQLRETURN rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA) {
            d_->pending = false;
            return;
        }
        check(rc, "SQLMoreResults");
    }
}

void Statement::endResults() noexcept
{
    SQLHSTMT stmt = d_->stmt.get();
    Waiting waiting(d_->session);
    SQLRETURN rc;
    while (succeeded(rc = SQLMoreResults(stmt))) {
    }
    // Anything but "no more results" leaves the session in doubt: it is not kept.
    if (rc == SQL_NO_DATA)
        d_->pending = false;
}

} // namespace platform::odbc
