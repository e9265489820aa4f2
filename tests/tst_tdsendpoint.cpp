// SPDX-License-Identifier: MIT
// The TDS endpoint of the tests, driven by the SQL Server driver that administrators install
// (FreeTDS) through the driver manager: what a login carries, how refusals and silent servers end,
// result sets; and what the driver manager's configuration calls find.
#include "support/TdsEndpoint.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sql.h>
#include <sqlext.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using testsupport::TdsEndpoint;

namespace {

// The same text in two roles: the name of the data source's section in odbc.ini, and the database
// that the login asks for.
const QString Dsn = QStringLiteral("CorvaneDb");
const QString Catalog = QStringLiteral("CorvaneDb");
const QString User = QStringLiteral("pellandor_admin");
const QString PlainPassword = QStringLiteral("Secret1");
// Long enough that a wait that never ends fails the test instead of stopping the suite.
constexpr SQLULEN SafetyTimeoutSeconds = 30;

// Makes no copy: the pointer leads into the string's own buffer and holds only while that string
// lives unchanged. The cast drops const because ODBC declares its input text as writable, and it
// needs SQLWCHAR to be 16 bits wide.
SQLWCHAR *wide(const QString &text)
{
    return const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(text.utf16()));
}

// One ODBC diagnostic record: the five-character SQLSTATE, the server's or driver's own error
// number, and the text.
struct Diagnostic {
    QString state;
    SQLINTEGER native = 0;
    QString message;
};

// Reads the records from number 1 up until the driver manager has no more. Call it straight after
// the failed call, because the next ODBC call on the same handle discards them.
QList<Diagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    QList<Diagnostic> records;
    for (SQLSMALLINT i = 1;; ++i) {
        // Five characters and the terminator. Both buffers start zeroed, so the conversions below
        // find an end.
        SQLWCHAR state[6] = {};
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        Diagnostic d;
        // A message longer than the buffer comes back cut with SQL_SUCCESS_WITH_INFO, which still
        // counts as success, so the record is kept.
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state, &d.native, message, 1024, &length)))
            return records;
        d.state = QString::fromUtf16(reinterpret_cast<const char16_t *>(state));
        d.message = QString::fromUtf16(reinterpret_cast<const char16_t *>(message));
        records << d;
    }
}

// Keeps the order of the records, because tests compare the whole list: the cause first, then the
// driver's own conclusion.
QStringList states(const QList<Diagnostic> &records)
{
    QStringList list;
    for (const Diagnostic &d : records)
        list << d.state;
    return list;
}

// Gives one line for test output, such as "42S02 (208) Invalid object name", with records
// separated by semicolons. The message is filled in last, so a percent sign with a digit in it is
// not taken for a placeholder.
QString describe(const QList<Diagnostic> &records)
{
    QStringList lines;
    for (const Diagnostic &d : records)
        lines << QStringLiteral("%1 (%2) %3").arg(d.state).arg(d.native).arg(d.message);
    return lines.join(QStringLiteral("; "));
}

// Carries the handle type at run time, so one smart pointer type serves environments, connections
// and statements. unique_ptr doesn't call it for a null handle.
struct HandleFree {
    SQLSMALLINT type;
    void operator()(void *handle) const { SQLFreeHandle(type, handle); }
};
using Handle = std::unique_ptr<void, HandleFree>;

/// A connection handle, disconnected and freed when it goes.
class Connection {
public:
    explicit Connection(SQLHENV env) : dbc_(nullptr, HandleFree{SQL_HANDLE_DBC})
    {
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        dbc_.reset(dbc);
    }
    // The body runs before dbc_ is destroyed, so the handle is disconnected by the time it is
    // freed; ODBC refuses to free a connected one. After a failed connect there is nothing to
    // disconnect.
    ~Connection()
    {
        if (connected_)
            SQLDisconnect(dbc_.get());
    }

    SQLHDBC handle() const { return dbc_.get(); }

    // For attributes with an integer value, ODBC takes the number itself in the pointer argument
    // and ignores the length. Timeouts set here have to come before connect().
    void setAttribute(SQLINTEGER attribute, SQLULEN value)
    {
        SQLSetConnectAttrW(dbc_.get(), attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    }

    /// SQLConnect with the catalog set before, as the product's login does.
    SQLRETURN connect(const QString &user, const QString &password, const QString &dsn = Dsn)
    {
        // SQL_NTS: before a connection, the driver manager keeps a wide string that comes with
        // its length as bytes and hands them to the driver's narrow function unconverted
        // (catalogSetBeforeConnecting).
        SQLSetConnectAttrW(dbc_.get(), SQL_ATTR_CURRENT_CATALOG, wide(Catalog), SQL_NTS);
        // Times SQLConnectW alone, so that the timeout tests can report how long the driver really
        // waited.
        QElapsedTimer clock;
        clock.start();
        const SQLRETURN rc = SQLConnectW(dbc_.get(), wide(dsn), SQL_NTS, wide(user), SQL_NTS, wide(password), SQL_NTS);
        seconds = clock.elapsed() / 1000.0;
        connected_ = SQL_SUCCEEDED(rc);
        // Read at once, while the handle still holds the records of the failed connect.
        if (!connected_)
            errors = diagnostics(SQL_HANDLE_DBC, dbc_.get());
        return rc;
    }

    // Filled by a failed connect() and left alone by a successful one.
    QList<Diagnostic> errors;
    double seconds = 0;

private:
    Handle dbc_;
    bool connected_ = false;
};

/// A statement on a connection, with the query timeout bounded.
class Statement {
public:
    // Declare a statement after its connection, so that it is freed first. A silent server would
    // otherwise hold the test forever, hence the timeout on every statement;
    // silentServerTimesOutTheStatement lowers it to 2 seconds.
    explicit Statement(const Connection &connection, SQLULEN queryTimeout = SafetyTimeoutSeconds)
        : stmt_(nullptr, HandleFree{SQL_HANDLE_STMT})
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &stmt);
        stmt_.reset(stmt);
        SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(queryTimeout), 0);
    }

    SQLHSTMT handle() const { return stmt_.get(); }

    // Can run again on the same statement once its cursor is closed or its last run failed. A
    // successful run doesn't clear errors, so look at them only after a failure.
    SQLRETURN execute(const QString &sql)
    {
        QElapsedTimer clock;
        clock.start();
        const SQLRETURN rc = SQLExecDirectW(stmt_.get(), wide(sql), SQL_NTS);
        seconds = clock.elapsed() / 1000.0;
        if (!SQL_SUCCEEDED(rc))
            errors = diagnostics(SQL_HANDLE_STMT, stmt_.get());
        return rc;
    }

    /// Fetches the first column of every row that is left.
    QStringList column()
    {
        QStringList values;
        // A failed fetch ends the loop just as the end of the rows does. It shows as a list that
        // is too short, so callers compare with the full list they expect.
        while (SQL_SUCCEEDED(SQLFetch(stmt_.get())))
            values << cell();
        return values;
    }

    // Reads column 1 of the row fetched last. The buffer's size is passed in bytes, 2048, which
    // leaves room for 1023 UTF-16 units and the terminator; longer values are cut. The longest
    // value in these tests has 300.
    QString cell()
    {
        SQLWCHAR buffer[1024] = {};
        SQLLEN length = 0;
        SQLGetData(stmt_.get(), 1, SQL_C_WCHAR, buffer, sizeof buffer, &length);
        // SQL NULL becomes a null QString, which still compares equal to an empty one.
        return length == SQL_NULL_DATA ? QString() : QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer));
    }

    QList<Diagnostic> errors;
    double seconds = 0;

private:
    Handle stmt_;
};

// Replaces what the file held. When opening fails, QVERIFY2 marks the test as failed and returns
// from this function, not from the test that called it.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(text);
}

// Gives one section of odbc.ini. Driver names the section in odbcinst.ini that leads to the
// driver's library, so both files must use "SQL Server". The section ends with a line break, so
// several can be joined into one file.
QByteArray dataSource(const QString &name, quint16 port, const QByteArray &version, const QByteArray &extra = {})
{
    return "[" + name.toUtf8() + "]\nDriver=SQL Server\nServer=127.0.0.1\nPort=" + QByteArray::number(port) +
           "\nTDS_Version=" + version + "\n" + extra + "\n";
}

// The protocol versions that the driver is tried with: each has a data source of its own.
const char *const Versions[] = {"7.4", "7.3", "7.2", "7.1", "7.0"};

// Version 7.4, for example, gives CorvaneDb_7.4; initTestCase writes a section under the same
// name.
QString versionDsn(const char *version)
{
    return Dsn + QStringLiteral("_") + QLatin1String(version);
}

} // namespace

// One endpoint and one ODBC environment serve the whole run. What the endpoint records adds up
// from test to test, so tests take a count first and compare with that count, or look at the last
// entry.
class TdsEndpointTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void passwordArrivesExactly_data();
    void passwordArrivesExactly();
    void passwordIsCutAt128Characters();
    void catalogSetBeforeConnecting_data();
    void catalogSetBeforeConnecting();
    void loginRecordsWhatTheDriverSends();
    void domainLoginSendsAnSspiBlock();
    void refusedLoginGivesError18456();
    void silentServerTimesOutAtLogin_data();
    void silentServerTimesOutAtLogin();
    void silentServerTimesOutTheStatement();
    void batchGetsTheRows();
    void emptyResultSetHasTheColumn();
    void errorReplyReachesTheStatement();
    void protocolVersions_data();
    void protocolVersions();
    void cancelIsAcknowledged();
    void parametersArriveAsACall();
    void endpointClosesEverySocket();
    void profileLookups_data();
    void profileLookups();

private:
    TdsEndpoint::Login login(const QString &user, const QString &password);

    QTemporaryDir dir_;
    std::unique_ptr<TdsEndpoint> endpoint_;
    Handle env_{nullptr, HandleFree{SQL_HANDLE_ENV}};
    // The login made in initTestCase with an ordinary password. passwordArrivesExactly compares
    // the fields that a password must not change with it.
    std::optional<TdsEndpoint::Login> plain_;
};

void TdsEndpointTest::initTestCase()
{
    // Qt skips all the tests when initTestCase fails, so a missing driver gives this one message
    // instead of a failure in each test.
    QVERIFY2(QFile::exists(QStringLiteral(PL_TDSODBC_DRIVER)),
             "the FreeTDS ODBC driver (Debian package tdsodbc) is not installed: " PL_TDSODBC_DRIVER);
    QVERIFY(dir_.isValid());
    endpoint_ = std::make_unique<TdsEndpoint>();
    // The endpoint has to listen before the data sources are written, since its port goes into
    // each of them.
    QVERIFY(endpoint_->port() != 0);

    // A driver manager of our own: the driver registered under the name the product asks for,
    // and the data source as a user's file. Both are read once per process.
    writeFile(dir_.filePath(QStringLiteral("odbcinst.ini")),
              "[SQL Server]\nDescription=FreeTDS\nDriver=" PL_TDSODBC_DRIVER "\n");
    // The plain data source and those of the single versions lead to the same endpoint; they
    // differ in name and in the protocol version asked for.
    QByteArray sources = dataSource(Dsn, endpoint_->port(), "7.4");
    for (const char *version : Versions)
        sources += dataSource(versionDsn(version), endpoint_->port(), version);
    writeFile(dir_.filePath(QStringLiteral("odbc.ini")), sources);
    // Must come before the first ODBC call of the process, or the driver manager would work with
    // the machine's own files.
    qputenv("ODBCSYSINI", QFile::encodeName(dir_.path()));
    qputenv("ODBCINI", QFile::encodeName(dir_.filePath(QStringLiteral("odbc.ini"))));
    // FreeTDS lets these variables override a data source or lead to another configuration, so one
    // left in the caller's shell could change the server or the version under test.
    for (const char *name : {"TDSVER", "TDSPORT", "TDSHOST", "TDSQUERY", "FREETDS", "FREETDSCONF"})
        qunsetenv(name);

    SQLHENV env = SQL_NULL_HENV;
    QVERIFY(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    env_.reset(env);
    // ODBC wants the version declared before the first connection handle is allocated from the
    // environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);

    plain_ = login(User, PlainPassword);
    // login() gives back an empty record when something went wrong, so this comparison stops the
    // run here.
    QCOMPARE(plain_->password, PlainPassword);
}

// Runs before each test and each data row. The endpoint is shared, so a mode or reply set by one
// test would otherwise still apply in the next.
void TdsEndpointTest::init()
{
    endpoint_->setMode(TdsEndpoint::Mode::Accept);
    endpoint_->setReply(TdsEndpoint::Reply::done());
}

void TdsEndpointTest::cleanupTestCase()
{
    // The ODBC side goes first, while the server it talked to is still there. The tests'
    // connections are locals and have been freed by now, as the environment handle requires.
    env_.reset();
    endpoint_.reset();
}

/// Connects and disconnects; returns what reached the endpoint.
TdsEndpoint::Login TdsEndpointTest::login(const QString &user, const QString &password)
{
    // Earlier tests have left logins in the list, so the new one is recognised by the count going
    // up by one.
    const qsizetype before = endpoint_->logins().size();
    {
        // The inner block disconnects and frees the connection before the list is read.
        Connection connection(env_.get());
        connection.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, SafetyTimeoutSeconds);
        const SQLRETURN rc = connection.connect(user, password);
        if (!SQL_SUCCEEDED(rc))
            qWarning("connect failed: %s", qPrintable(describe(connection.errors)));
    }
    const QList<TdsEndpoint::Login> logins = endpoint_->logins();
    // Two logins count as wrong as well, so a driver that silently tried again would be noticed.
    // The empty record returned here makes the caller's comparisons fail, for instance that of the
    // user name.
    if (logins.size() != before + 1) {
        qWarning("%d logins arrived instead of one", int(logins.size() - before));
        return {};
    }
    return logins.last();
}

// Semicolons, braces and equals signs have a meaning in an ODBC connection string. SQLConnect
// takes the password as an argument of its own, so each of them has to arrive without quoting, and
// blanks must not be trimmed.
void TdsEndpointTest::passwordArrivesExactly_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("semicolon") << QStringLiteral("pa;ss");
    QTest::newRow("closing brace") << QStringLiteral("pa}ss");
    QTest::newRow("closing brace and semicolon") << QStringLiteral("pa};ss");
    QTest::newRow("opening brace") << QStringLiteral("{pass");
    QTest::newRow("equals sign") << QStringLiteral("pa=ss");
    QTest::newRow("leading and trailing blanks") << QStringLiteral("  pass  ");
    QTest::newRow("only blanks") << QStringLiteral("   ");
    QTest::newRow("empty") << QString();
    QTest::newRow("umlauts and euro sign") << QStringLiteral("Grüße€");
    // One character outside the basic plane, which UTF-16 stores as two units, so a conversion
    // unit by unit would break it.
    QTest::newRow("emoji") << QStringLiteral("pa\U0001F511ss");
    QTest::newRow("quotes and backslash") << QStringLiteral("p'a\"s\\s");
    QTest::newRow("120 characters") << QStringLiteral("Ab;}={ 9ü").repeated(12).left(120);
    // Exactly as long as the driver allows, with the euro sign as the last unit. A cut one unit
    // early, or a count in UTF-8 bytes, would lose it.
    QTest::newRow("128 characters") << QStringLiteral("x").repeated(127) + QStringLiteral("€");
}

void TdsEndpointTest::passwordArrivesExactly()
{
    QFETCH(QString, password);
    const TdsEndpoint::Login arrived = login(User, password);
    QCOMPARE(arrived.password, password);
    QCOMPARE(arrived.userName, User);
    QCOMPARE(arrived.database, Catalog);
    // The remaining fields must match the login with the ordinary password. A password that was
    // read as further settings, or that shifted its neighbours, would show here.
    QCOMPARE(arrived.hostName, plain_->hostName);
    QCOMPARE(arrived.appName, plain_->appName);
    QCOMPARE(arrived.serverName, plain_->serverName);
    QCOMPARE(arrived.libraryName, plain_->libraryName);
    QCOMPARE(arrived.language, plain_->language);
    QCOMPARE(arrived.optionFlags2, plain_->optionFlags2);
}

void TdsEndpointTest::passwordIsCutAt128Characters()
{
    // FreeTDS sends at most 128 UTF-16 units of each login field.
    const QString password = QStringLiteral("0123456789").repeated(20);
    // Of the 200 characters, the first 128 arrive, the last of them a 7. The login itself
    // succeeds, so nothing but this comparison reveals the cut.
    QCOMPARE(login(User, password).password, password.left(128));
}

void TdsEndpointTest::catalogSetBeforeConnecting_data()
{
    QTest::addColumn<bool>("wideCall");
    QTest::addColumn<bool>("nullTerminated");
    QTest::addColumn<QString>("arrives");
    QTest::newRow("wide, SQL_NTS") << true << true << Catalog;
    QTest::newRow("narrow, length") << false << false << Catalog;
    // The driver manager keeps the UTF-16 bytes and gives them to the driver as narrow text.
    const QByteArray bytes(reinterpret_cast<const char *>(Catalog.utf16()), Catalog.size() * 2);
    // The 9 UTF-16 units of the name are 18 bytes, and each byte becomes a character: C, zero, o,
    // zero and so on. The array is built with its size, so the zeros are part of the comparison.
    QTest::newRow("wide, length in bytes") << true << false << QString::fromLatin1(bytes);
}

void TdsEndpointTest::catalogSetBeforeConnecting()
{
    QFETCH(bool, wideCall);
    QFETCH(bool, nullTerminated);
    QFETCH(QString, arrives);
    const qsizetype before = endpoint_->logins().size();
    // Uses the bare handle, because Connection::connect() would set the catalog itself, in the one
    // way that it relies on.
    Connection connection(env_.get());
    connection.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, SafetyTimeoutSeconds);
    QByteArray narrow = Catalog.toUtf8();
    // The wide function counts its length in bytes, 18 for this name; the narrow one gets 9.
    if (wideCall)
        SQLSetConnectAttrW(connection.handle(), SQL_ATTR_CURRENT_CATALOG, wide(Catalog),
                           nullTerminated ? SQL_NTS : SQLINTEGER(Catalog.size() * sizeof(SQLWCHAR)));
    else
        SQLSetConnectAttr(connection.handle(), SQL_ATTR_CURRENT_CATALOG, narrow.data(),
                          nullTerminated ? SQL_NTS : SQLINTEGER(narrow.size()));
    const SQLRETURN rc = SQLConnectW(connection.handle(), wide(Dsn), SQL_NTS, wide(User), SQL_NTS, wide(PlainPassword),
                                     SQL_NTS);
    QVERIFY2(SQL_SUCCEEDED(rc), qPrintable(describe(diagnostics(SQL_HANDLE_DBC, connection.handle()))));
    // SQLConnectW was called directly, so the Connection doesn't know that it is connected and
    // won't disconnect by itself. Without this line the handle would be freed while still
    // connected.
    SQLDisconnect(connection.handle());
    const QList<TdsEndpoint::Login> logins = endpoint_->logins();
    QCOMPARE(logins.size(), before + 1);
    QCOMPARE(logins.last().database, arrives);
}

// Looks at the login from initTestCase and makes no connection of its own.
void TdsEndpointTest::loginRecordsWhatTheDriverSends()
{
    const TdsEndpoint::Login &l = *plain_;
    qInfo("tds version 0x%08x, packet size %u, host '%s', app '%s', server '%s', library '%s', language '%s', "
          "flags %02x %02x %02x %02x",
          l.tdsVersion, l.packetSize, qPrintable(l.hostName), qPrintable(l.appName), qPrintable(l.serverName),
          qPrintable(l.libraryName), qPrintable(l.language), l.optionFlags1, l.optionFlags2, l.typeFlags,
          l.optionFlags3);
    // The version the driver asks for with TDS_Version=7.4, the same number that protocolVersions
    // expects for it.
    QCOMPARE(l.tdsVersion, 0x74000004u);
    // The host name is a login field too and falls under the driver's limit of 128 units.
    QCOMPARE(l.hostName, QSysInfo::machineHostName().left(128));
    QCOMPARE(l.serverName, QStringLiteral("127.0.0.1"));
    QCOMPARE(l.language, QStringLiteral("us_english"));
    QVERIFY(l.optionFlags2 & 0x02); // fODBC, which FreeTDS sets for every client
    QVERIFY(!l.integratedSecurity());
    QVERIFY(!l.hasSspi);
    // The record starts with its own length, low byte first: bytes 10 and 01 in hex give 0x0110,
    // or 272. The casts to quint8 keep a byte above 127 from turning negative.
    QCOMPARE(quint32(l.raw.size()), quint32(quint8(l.raw[0])) | quint32(quint8(l.raw[1])) << 8);
    QVERIFY(l.packetSize >= 512);
}

void TdsEndpointTest::domainLoginSendsAnSspiBlock()
{
    // A DOMAIN\\user name makes FreeTDS log in with NTLM: no user name or password, the
    // integrated-security flag, and the negotiation message in the SSPI block.
    const TdsEndpoint::Login arrived = login(QStringLiteral("CORP\\alice"), QStringLiteral("pw"));
    QVERIFY(arrived.integratedSecurity());
    QVERIFY(arrived.hasSspi);
    // The signature ends in a zero byte, so its length of 8 is given; taken as a plain C string it
    // would lose that byte.
    QVERIFY2(arrived.sspi.startsWith(QByteArray("NTLMSSP\0", 8)), arrived.sspi.toHex().constData());
    QCOMPARE(arrived.userName, QString());
    QCOMPARE(arrived.password, QString());
    // The catalog still travels in its own field, next to the SSPI block.
    QCOMPARE(arrived.database, Catalog);
}

void TdsEndpointTest::refusedLoginGivesError18456()
{
    // The endpoint reads the login and then refuses it, so the password sent can still be checked
    // at the end.
    endpoint_->setMode(TdsEndpoint::Mode::Refuse);
    const int before = endpoint_->connectionCount();
    Connection connection(env_.get());
    connection.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, SafetyTimeoutSeconds);
    QCOMPARE(connection.connect(User, QStringLiteral("wrong")), SQLRETURN(SQL_ERROR));
    qInfo("refused after %.2f s: %s", connection.seconds, qPrintable(describe(connection.errors)));
    QVERIFY(!connection.errors.isEmpty());
    // FreeTDS gives 18456 its own SQLSTATE (28000) only once a server has acknowledged a login;
    // a refusal comes before any acknowledgement, so the state is its generic one for a server
    // error above class 10, and the number is what tells a refused login.
    QCOMPARE(states(connection.errors), QStringList({QStringLiteral("42000"), QStringLiteral("08001")}));
    // The first record is the server's error and the second the driver's conclusion that it could
    // not connect, so the number has to be read from the first.
    QCOMPARE(connection.errors.first().native, SQLINTEGER(18456));
    QVERIFY2(connection.errors.first().message.contains(QStringLiteral("Login failed for user '%1'.").arg(User)),
             qPrintable(connection.errors.first().message));
    // One connection means that the driver doesn't try a refused login again.
    QCOMPARE(endpoint_->connectionCount(), before + 1);
    QCOMPARE(endpoint_->logins().last().password, QStringLiteral("wrong"));
}

// Each of the two attributes is set alone, to show that either one is enough to end the wait for a
// server that doesn't answer.
void TdsEndpointTest::silentServerTimesOutAtLogin_data()
{
    QTest::addColumn<int>("attribute");
    QTest::newRow("login timeout") << int(SQL_ATTR_LOGIN_TIMEOUT);
    QTest::newRow("connection timeout") << int(SQL_ATTR_CONNECTION_TIMEOUT);
}

void TdsEndpointTest::silentServerTimesOutAtLogin()
{
    QFETCH(int, attribute);
    endpoint_->setMode(TdsEndpoint::Mode::Silent);
    const int before = endpoint_->connectionCount();
    const qsizetype loginsBefore = endpoint_->logins().size();
    Connection connection(env_.get());
    // The only limit on this connection, and a short one: if the driver ignored the attribute,
    // nothing else here would end the wait.
    connection.setAttribute(attribute, 2);
    QCOMPARE(connection.connect(User, PlainPassword), SQLRETURN(SQL_ERROR));
    qInfo("gave up after %.2f s: %s", connection.seconds, qPrintable(describe(connection.errors)));
    // The driver notes the timeout, then that the connection failed.
    QCOMPARE(states(connection.errors), QStringList({QStringLiteral("HYT00"), QStringLiteral("08001")}));
    // The TCP connection was made but no login was recorded, so the wait ended before the login
    // and not through a refused connection.
    QCOMPARE(endpoint_->connectionCount(), before + 1);
    QCOMPARE(endpoint_->logins().size(), loginsBefore);
}

void TdsEndpointTest::silentServerTimesOutTheStatement()
{
    // The login is answered and the statement isn't, so the time runs out in the query and not in
    // the connect.
    endpoint_->setMode(TdsEndpoint::Mode::SilentAfterLogin);
    const int attentions = endpoint_->attentionCount();
    Connection connection(env_.get());
    connection.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, SafetyTimeoutSeconds);
    QVERIFY2(SQL_SUCCEEDED(connection.connect(User, PlainPassword)), qPrintable(describe(connection.errors)));
    // Two seconds instead of the usual 30, since this test waits for the timeout to happen.
    Statement statement(connection, 2);
    const QString sql = QStringLiteral("SELECT Alias FROM vw_DistributionList ORDER BY Alias");
    QCOMPARE(statement.execute(sql), SQLRETURN(SQL_ERROR));
    qInfo("gave up after %.2f s: %s", statement.seconds, qPrintable(describe(statement.errors)));
    QVERIFY(!statement.errors.isEmpty());
    QCOMPARE(statement.errors.first().state, QStringLiteral("HYT00"));
    // The batch did reach the server; it was the answer that didn't come.
    QCOMPARE(endpoint_->requests().last().text, sql);
    // The driver asks to cancel, waits as long again for the answer, then drops the connection.
    QCOMPARE(endpoint_->attentionCount(), attentions + 1);
    // The connection is gone by now, so the second run fails with a lost link, 08S01, and not with
    // another timeout.
    QCOMPARE(statement.execute(sql), SQLRETURN(SQL_ERROR));
    QVERIFY(!statement.errors.isEmpty());
    QCOMPARE(statement.errors.first().state, QStringLiteral("08S01"));
    // A fresh statement doesn't bring the connection back. After such a timeout the caller needs a
    // new connection.
    Statement other(connection);
    QCOMPARE(other.execute(sql), SQLRETURN(SQL_ERROR));
    qInfo("another statement then: %s", qPrintable(describe(other.errors)));
}

void TdsEndpointTest::batchGetsTheRows()
{
    const QStringList aliases{QStringLiteral("all-staff"), QStringLiteral("Büro Nord"), QStringLiteral("sales")};
    endpoint_->setReply(TdsEndpoint::Reply::resultSet(QStringLiteral("Alias"), aliases));
    // Taken before connecting, so the count of one further down covers the connect as well:
    // choosing the catalog adds no batch of its own.
    const qsizetype before = endpoint_->requests().size();
    Connection connection(env_.get());
    connection.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, SafetyTimeoutSeconds);
    QVERIFY2(SQL_SUCCEEDED(connection.connect(User, PlainPassword)), qPrintable(describe(connection.errors)));
    const QString sql = QStringLiteral("SELECT Alias FROM vw_DistributionList ORDER BY Alias");
    Statement statement(connection);
    QVERIFY2(SQL_SUCCEEDED(statement.execute(sql)), qPrintable(describe(statement.errors)));
    // Checks the order of the rows and the umlaut along with the values.
    QCOMPARE(statement.column(), aliases);

    const QList<TdsEndpoint::Request> requests = endpoint_->requests().mid(before);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().kind, TdsEndpoint::Request::Kind::Batch);
    QCOMPARE(requests.first().text, sql);
}

void TdsEndpointTest::emptyResultSetHasTheColumn()
{
    // A column name and no rows, as a server answers a query that matches nothing.
    endpoint_->setReply(TdsEndpoint::Reply::resultSet(QStringLiteral("DisplayName")));
    Connection connection(env_.get());
    connection.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, SafetyTimeoutSeconds);
    QVERIFY2(SQL_SUCCEEDED(connection.connect(User, PlainPassword)), qPrintable(describe(connection.errors)));
    Statement statement(connection);
    QVERIFY2(SQL_SUCCEEDED(statement.execute(QStringLiteral("SELECT DisplayName FROM vw_DistributionList WHERE 0=1"))),
             qPrintable(describe(statement.errors)));
    SQLSMALLINT columns = 0;
    // The column count tells an empty result set from a statement without a result set, for which
    // it would be 0.
    SQLNumResultCols(statement.handle(), &columns);
    QCOMPARE(columns, SQLSMALLINT(1));
    SQLWCHAR name[64] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeColW(statement.handle(), 1, name, 64, &nameLength, &type, &size, &digits, &nullable);
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(name)), QStringLiteral("DisplayName"));
    // The column is described as wide text even with no value to judge by, so a client can prepare
    // its buffers before the first row.
    QCOMPARE(type, SQLSMALLINT(SQL_WVARCHAR));
    QCOMPARE(SQLFetch(statement.handle()), SQLRETURN(SQL_NO_DATA));
}

void TdsEndpointTest::errorReplyReachesTheStatement()
{
    endpoint_->setReply(TdsEndpoint::Reply::error(208, QStringLiteral("Invalid object name 'vw_Missing'.")));
    Connection connection(env_.get());
    connection.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, SafetyTimeoutSeconds);
    QVERIFY2(SQL_SUCCEEDED(connection.connect(User, PlainPassword)), qPrintable(describe(connection.errors)));
    Statement statement(connection);
    QCOMPARE(statement.execute(QStringLiteral("SELECT Alias FROM vw_Missing")), SQLRETURN(SQL_ERROR));
    QVERIFY(!statement.errors.isEmpty());
    // The server's number comes through unchanged, and the driver derives the state 42S02, table
    // not found, from it.
    QCOMPARE(statement.errors.first().native, SQLINTEGER(208));
    QCOMPARE(statement.errors.first().state, QStringLiteral("42S02"));
    // Only the end is compared, because the driver manager and the driver put their own names in
    // brackets before the server's text.
    QVERIFY2(statement.errors.first().message.endsWith(QStringLiteral("Invalid object name 'vw_Missing'.")),
             qPrintable(statement.errors.first().message));

    // The connection goes on.
    endpoint_->setReply(TdsEndpoint::Reply::resultSet(QStringLiteral("Alias"), {QStringLiteral("sales")}));
    // A new statement on the same connection: the error ended one request and left nothing unread
    // that would disturb the next.
    Statement next(connection);
    QVERIFY2(SQL_SUCCEEDED(next.execute(QStringLiteral("SELECT Alias FROM vw_DistributionList"))),
             qPrintable(describe(next.errors)));
    QCOMPARE(next.column(), QStringList{QStringLiteral("sales")});
}

void TdsEndpointTest::protocolVersions_data()
{
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<uint>("asked");
    // Goes with Versions by position, so both lists need the same order and length: "7.3" is
    // second there, and 0x730B0003 is second here.
    const uint asked[] = {0x74000004, 0x730B0003, 0x72090002, 0x71000001, 0x70000000};
    for (int i = 0; i < int(std::size(Versions)); ++i)
        QTest::newRow(Versions[i]) << versionDsn(Versions[i]) << asked[i];
}

void TdsEndpointTest::protocolVersions()
{
    QFETCH(QString, dsn);
    QFETCH(uint, asked);
    const QString password = QStringLiteral("Grüße;}€");
    Connection connection(env_.get());
    connection.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, SafetyTimeoutSeconds);
    // The data source is what chooses the version; user, password and catalog are passed as in the
    // other tests.
    QVERIFY2(SQL_SUCCEEDED(connection.connect(User, password, dsn)), qPrintable(describe(connection.errors)));
    const TdsEndpoint::Login arrived = endpoint_->logins().last();
    QCOMPARE(arrived.tdsVersion, std::uint32_t(asked));
    QCOMPARE(arrived.password, password);
    QCOMPARE(arrived.database, Catalog);

    // The 300 characters need a length above 255, which one byte can't hold, and the umlaut checks
    // the encoding in each version.
    const QStringList aliases{QStringLiteral("Büro Nord"), QStringLiteral("x").repeated(300), QStringLiteral("sales")};
    endpoint_->setReply(TdsEndpoint::Reply::resultSet(QStringLiteral("Alias"), aliases));
    const QString sql = QStringLiteral("SELECT Alias FROM vw_DistributionList ORDER BY Alias");
    Statement rows(connection);
    QVERIFY2(SQL_SUCCEEDED(rows.execute(sql)), qPrintable(describe(rows.errors)));
    QCOMPARE(rows.column(), aliases);
    QCOMPARE(endpoint_->requests().last().text, sql);

    endpoint_->setReply(TdsEndpoint::Reply::error(208, QStringLiteral("Invalid object name 'vw_Missing'.")));
    // The rows before it were fetched to the end, so the connection is free for another statement.
    Statement failing(connection);
    QCOMPARE(failing.execute(QStringLiteral("SELECT Alias FROM vw_Missing")), SQLRETURN(SQL_ERROR));
    QVERIFY(!failing.errors.isEmpty());
    QCOMPARE(failing.errors.first().native, SQLINTEGER(208));
}

void TdsEndpointTest::cancelIsAcknowledged()
{
    const QStringList aliases{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    endpoint_->setReply(TdsEndpoint::Reply::resultSet(QStringLiteral("Alias"), aliases));
    const int attentions = endpoint_->attentionCount();
    Connection connection(env_.get());
    connection.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, SafetyTimeoutSeconds);
    QVERIFY2(SQL_SUCCEEDED(connection.connect(User, PlainPassword)), qPrintable(describe(connection.errors)));
    Statement statement(connection);
    QVERIFY(SQL_SUCCEEDED(statement.execute(QStringLiteral("SELECT Alias FROM vw_DistributionList"))));
    // One row of three is read, which leaves two waiting on the connection when the cursor is
    // closed.
    QVERIFY(SQL_SUCCEEDED(SQLFetch(statement.handle())));
    // Closing with rows left makes the driver cancel and wait for the server's acknowledgement.
    QVERIFY(SQL_SUCCEEDED(SQLCloseCursor(statement.handle())));
    QCOMPARE(endpoint_->attentionCount(), attentions + 1);
    // All three rows come from the new run. A rest of the cancelled reply, or an acknowledgement
    // left unread, would spoil the list.
    QVERIFY2(SQL_SUCCEEDED(statement.execute(QStringLiteral("SELECT Alias FROM vw_DistributionList"))),
             qPrintable(describe(statement.errors)));
    QCOMPARE(statement.column(), aliases);
}

void TdsEndpointTest::parametersArriveAsACall()
{
    endpoint_->setReply(TdsEndpoint::Reply::resultSet(QStringLiteral("Alias"), {QStringLiteral("sales")}));
    const qsizetype before = endpoint_->requests().size();
    Connection connection(env_.get());
    connection.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, SafetyTimeoutSeconds);
    QVERIFY2(SQL_SUCCEEDED(connection.connect(User, PlainPassword)), qPrintable(describe(connection.errors)));
    Statement statement(connection);
    // Binding stores the addresses of the text and of its length, and the driver reads them when
    // the statement runs. Both variables therefore have to stay alive and unchanged until then.
    QString alias = QStringLiteral("sales");
    // ODBC counts wide data in bytes: 5 characters make 10. The 64 in the call below is the
    // parameter's size in characters.
    SQLLEN length = SQLLEN(alias.size() * sizeof(SQLWCHAR));
    SQLBindParameter(statement.handle(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 64, 0, wide(alias), length,
                     &length);
    QVERIFY2(SQL_SUCCEEDED(statement.execute(QStringLiteral("SELECT Alias FROM vw_DistributionList WHERE Alias = ?"))),
             qPrintable(describe(statement.errors)));
    QCOMPARE(statement.column(), QStringList{QStringLiteral("sales")});

    const QList<TdsEndpoint::Request> requests = endpoint_->requests().mid(before);
    // One request in all: the driver doesn't ask the server to prepare the statement, or to
    // describe the parameter, in a round trip of its own.
    QCOMPARE(requests.size(), 1);
    qInfo("call: name '%s', id %u", qPrintable(requests.first().text), requests.first().procedureId);
    QCOMPARE(requests.first().kind, TdsEndpoint::Request::Kind::Rpc);
    QCOMPARE(requests.first().procedureId, std::uint16_t(10)); // sp_executesql
}

void TdsEndpointTest::endpointClosesEverySocket()
{
    // What each open descriptor refers to ("socket:[inode]", "pipe:[inode]", a path): other
    // threads may close theirs meanwhile, but nothing may be left that was not there before.
    auto openFiles = [] {
        // Kept by what they refer to and not by number, because a descriptor's number is given out
        // again as soon as it is closed.
        QSet<QByteArray> files;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
            char target[256];
            // readlink writes no terminator, so the array is built from the length. A descriptor
            // that was closed since the listing gives -1 and is left out.
            const ssize_t length = readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
            if (length > 0)
                files.insert(QByteArray(target, length));
        }
        return files;
    };
    // Taken before the client socket exists; that socket is closed again before the second look,
    // so it plays no part in the difference.
    const QSet<QByteArray> before = openFiles();
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(client >= 0);
    const timeval wait{10, 0}; // a socket left open fails the test instead of stopping it
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    {
        // An endpoint of its own, whose destructor at the end of the block is what this test is
        // about. The shared endpoint's sockets are in both sets and cancel out.
        TdsEndpoint endpoint(TdsEndpoint::Mode::Silent);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(endpoint.port());
        // The leading colons are needed, because inside a QObject the plain name means the
        // function for signals and slots.
        QCOMPARE(::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        // The kernel can complete a connect before the server accepts it. Waiting for the count
        // makes sure that there is an accepted socket for the destructor to close.
        QTRY_COMPARE(endpoint.connectionCount(), 1);
    }
    char byte = 0;
    // A result of 0 is the peer's orderly close. If the socket were still open, recv would give -1
    // once the 10 seconds are over.
    QCOMPARE(recv(client, &byte, 1, 0), ssize_t(0)); // the endpoint's side is closed
    close(client);
    // Subtracting the earlier set leaves what is new; descriptors that went away in the meantime
    // don't matter.
    const QSet<QByteArray> left = openFiles() - before;
    QVERIFY2(left.isEmpty(), QList<QByteArray>(left.begin(), left.end()).join(' ').constData());
}

void TdsEndpointTest::profileLookups_data()
{
    // Where the data source is written (the user's file that ODBCINI names, the user's file in
    // $HOME, the system file in ODBCSYSINI); whether ODBCINI is set; what UID lookup gives.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("odbcIni");
    QTest::addColumn<bool>("found");
    QTest::newRow("ODBCINI's file") << QStringLiteral("user/odbc.ini") << true << true;
    // ODBCINI is set here too, but the file it names isn't written, so the value has to come from
    // the system's file.
    QTest::newRow("ODBCSYSINI's odbc.ini") << QStringLiteral("system/odbc.ini") << true << true;
    // The user's file is found through the account's home folder, not through $HOME.
    QTest::newRow("$HOME/.odbc.ini") << QStringLiteral("home/.odbc.ini") << false << false;
}

// The driver manager reads its files once per process, and this process has read its own already.
// Each case therefore runs the probe as a new process with an environment built for it.
void TdsEndpointTest::profileLookups()
{
    QFETCH(QString, file);
    QFETCH(bool, odbcIni);
    QFETCH(bool, found);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // All three folders are made in each case, since opening a file for writing doesn't create the
    // folder it belongs in.
    for (const char *folder : {"user", "system", "home"})
        QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(folder)));
    writeFile(dir.filePath(QStringLiteral("system/odbcinst.ini")),
              "[SQL Server]\nDescription=FreeTDS\nDriver=" PL_TDSODBC_DRIVER "\n");
    // The data source goes into one of the three places, and its UID line is the value that the
    // probe looks up.
    writeFile(dir.filePath(file), dataSource(Dsn, 1433, "7.4", "UID=from_the_file"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ODBCSYSINI"), dir.filePath(QStringLiteral("system")));
    environment.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    // initTestCase has put ODBCINI into this process's environment, and the copy made above
    // contains it. It has to be taken out, or the probe would find the suite's own file.
    if (odbcIni)
        environment.insert(QStringLiteral("ODBCINI"), dir.filePath(QStringLiteral("user/odbc.ini")));
    else
        environment.remove(QStringLiteral("ODBCINI"));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(PL_ODBC_PROFILE_PROBE), {Dsn, QStringLiteral("UID")});
    // False when the probe could not be started as well as when it takes longer than 30 seconds.
    QVERIFY(probe.waitForFinished(30000));
    // Required in the case that finds nothing too, so a probe that crashed doesn't pass for an
    // empty lookup.
    QCOMPARE(probe.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    qInfo("%s", qPrintable(lines.join(QStringLiteral(", "))));
    // Compares both ways: the value must be missing where found is false, not just present where
    // it is true.
    QCOMPARE(lines.contains(QStringLiteral("value=from_the_file")), found);
    // When the value is found, the data source has to be listed as well, so both lookups must read
    // the same file.
    if (found)
        QVERIFY(lines.contains(QStringLiteral("source=") + Dsn));
}

// No window system is needed; a QCoreApplication is enough for the process and the waits used
// here.
QTEST_GUILESS_MAIN(TdsEndpointTest)
#include "tst_tdsendpoint.moc"
