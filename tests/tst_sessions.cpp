// SPDX-License-Identifier: MIT
// The sessions that connections leave behind for the next connection of the same login: taken
// again only clean and checked, never once the server has dropped them, and always in CorvaneDb.
#include "directory/ProcedureCall.h"
#include "directory/RowSet.h"
#include "directory/module1.h"
#include "platform/login/Login.h"
#include "platform/odbc/DataSources.h"
#include "platform/odbc/Odbc.h"
#include "support/DevServer.h"

#include <QTemporaryDir>
#include <QtTest>

using directory::CursorLocation;
using directory::RowSet;
using testsupport::DevServer;
namespace odbc = platform::odbc;

namespace {

/// The server's number for the session of `connection`.
QString sessionOf(odbc::Connection &connection)
{
    odbc::Statement statement(connection);
    statement.execute(DevServer::sql(QStringLiteral("SELECT pg_backend_pid()"), QStringLiteral("SELECT @@SPID")));
    QString id;
    if (statement.fetch())
        id = statement.text(1).value_or(QString());
    while (statement.fetch()) {
    }
    statement.endResults();
    return id;
}

/// The session that a row set runs on, as the product opens one.
QString rowSetSession()
{
    RowSet rs;
    rs.setCursorLocation(CursorLocation::Client);
    rs.Open(DevServer::sql(QStringLiteral("SELECT pg_backend_pid() AS id"), QStringLiteral("SELECT @@SPID AS id")), {},
            module1::ConnectionString);
    return rs.FieldText(QStringLiteral("id"));
}

enum class Leaves { Nothing, RowsUnread, AutoCommitOff, AnotherDatabase, AFailedStatement };

} // namespace

Q_DECLARE_METATYPE(Leaves)

class TestSessions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { module1::ConnectionString = module1::connectionText(); }
    void init()
    {
        DevServer::reset();
        odbc::sessions::closeIdle();
    }

    void sessionIsTakenAgainOnlyClean_data();
    void sessionIsTakenAgainOnlyClean();
    void droppedSessionIsNeverHandedOut_data();
    void droppedSessionIsNeverHandedOut();
    void heldCallIsMadeAgainAfterARestart();
    void ownConnectionIsNeverKept();
    void idleSessionsAreFewPerLogin();
    void idleSessionIsClosedAfterItsTime();
    void endClosesEveryIdleSession();
    void dataSourceOfAnotherDatabase();
};

void TestSessions::sessionIsTakenAgainOnlyClean_data()
{
    QTest::addColumn<Leaves>("leaves");
    QTest::addColumn<bool>("takenAgain");
    QTest::newRow("nothing: taken again") << Leaves::Nothing << true;
    QTest::newRow("a failed statement, read past: taken again") << Leaves::AFailedStatement << true;
    QTest::newRow("rows unread: closed") << Leaves::RowsUnread << false;
    QTest::newRow("automatic commit off: closed") << Leaves::AutoCommitOff << false;
    // psqlODBC cannot change a session's database; FreeTDS can, with USE.
    if (DevServer::isTsql())
        QTest::newRow("another database: closed") << Leaves::AnotherDatabase << false;
}

void TestSessions::sessionIsTakenAgainOnlyClean()
{
    QFETCH(Leaves, leaves);
    QFETCH(bool, takenAgain);
    DevServer::addSubscriber(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"), "1001");
    DevServer::addSubscriber(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Hale"), "1002");
    QString first;
    {
        const auto connection = platform::login::connect(module1::ConnectionString);
        first = sessionOf(*connection);
        odbc::Statement statement(*connection);
        switch (leaves) {
        case Leaves::Nothing:
            break;
        case Leaves::AFailedStatement:
            QVERIFY_THROWS_EXCEPTION(odbc::OdbcError, statement.execute(QStringLiteral("SELECT broken FROM nowhere")));
            break;
        case Leaves::RowsUnread:
            statement.execute(QStringLiteral("SELECT Alias FROM vw_Subscriber"));
            QVERIFY(statement.fetch());
            break;
        case Leaves::AutoCommitOff:
            connection->setAutoCommit(false);
            break;
        case Leaves::AnotherDatabase:
            statement.execute(QStringLiteral("USE master"));
            statement.endResults();
            break;
        }
    }
    QCOMPARE(odbc::sessions::idleCount(), takenAgain ? 1 : 0);
    const QString next = rowSetSession();
    QCOMPARE(next == first, takenAgain);
    if (leaves == Leaves::AutoCommitOff || leaves == Leaves::AnotherDatabase) {
        // Nothing of it reaches the next connection either.
        const auto connection = platform::login::connect(module1::ConnectionString);
        odbc::Statement statement(*connection);
        statement.execute(
            DevServer::sql(QStringLiteral("SELECT current_database()"), QStringLiteral("SELECT DB_NAME()")));
        QVERIFY(statement.fetch());
        QCOMPARE(statement.text(1).value_or(QString()).toLower(), QStringLiteral("corvanedb"));
    }
    QCOMPARE(DevServer::connectionCount(), 0);
}

void TestSessions::droppedSessionIsNeverHandedOut_data()
{
    QTest::addColumn<bool>("downAtTheNextOpen");
    QTest::newRow("server restarted while the session was idle") << false;
    QTest::newRow("server stopped while it was idle, started after the next open") << true;
}

void TestSessions::droppedSessionIsNeverHandedOut()
{
    // A restart ends the server's sessions: the one kept idle must not be handed out. With the
    // server back, the next row set runs on a new session and nothing fails; with the server still
    // down, the open fails as any connection to a stopped server does, once, and the one after the
    // start works.
    QFETCH(bool, downAtTheNextOpen);
    const QString before = rowSetSession();
    QCOMPARE(odbc::sessions::idleCount(), 1);
    DevServer::stop();
    auto restart = qScopeGuard([] {
        if (!DevServer::running())
            DevServer::start();
    });
    if (downAtTheNextOpen) {
        try {
            rowSetSession();
            QFAIL("a row set opened on a stopped server");
        } catch (const odbc::OdbcError &error) {
            QVERIFY2(error.connectionLost(), qPrintable(error.sqlState()));
            QVERIFY2(error.sqlState().startsWith(QLatin1String("08")), qPrintable(error.sqlState()));
        }
    }
    DevServer::start();
    QString after;
    try {
        after = rowSetSession();
    } catch (const odbc::OdbcError &error) {
        QFAIL(qPrintable(
            QStringLiteral("the open after the start failed: %1 %2").arg(error.sqlState(), error.description())));
    }
    QVERIFY(!after.isEmpty());
    QCOMPARE(odbc::sessions::idleCount(), 1);
    QCOMPARE(DevServer::connectionCount(), 0);
}

void TestSessions::heldCallIsMadeAgainAfterARestart()
{
    // The ticket wait makes its call when it begins and uses it only when the result appears: a
    // restart in between leaves the session that the call was made on dead, and one driver
    // crashes when asked for the procedure's parameters on such a session (psqlODBC). The call
    // reads them and calls on a session that passed its check, a new one.
    const QString ticket = QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}");
    DevServer::addTicket(ticket, 0);
    directory::ProcedureCall call(module1::ConnectionString);
    DevServer::stop();
    DevServer::start();
    call.SetProcedure(QStringLiteral("sp_DeleteDirectorySyncTicket"));
    call.SetParameter(QStringLiteral("@Ticket"), directory::ParameterType::Guid, ticket);
    call.Execute();
    QCOMPARE(DevServer::count(QStringLiteral("directory_sync_ticket")), 0);
}

void TestSessions::ownConnectionIsNeverKept()
{
    {
        const auto own = platform::login::connect(module1::ConnectionString, platform::login::Reuse::Own);
        sessionOf(*own);
    }
    QCOMPARE(odbc::sessions::idleCount(), 0);
}

void TestSessions::idleSessionsAreFewPerLogin()
{
    // Six statements open at once on six connections hold six sessions; when they go, no more
    // than the few of one login are kept.
    {
        std::vector<std::unique_ptr<odbc::Connection>> many;
        std::vector<std::unique_ptr<odbc::Statement>> open;
        QStringList sessions;
        for (int i = 0; i < 6; ++i) {
            many.push_back(platform::login::connect(module1::ConnectionString));
            open.push_back(std::make_unique<odbc::Statement>(*many.back()));
            sessions << sessionOf(*many.back());
        }
        sessions.removeDuplicates();
        QCOMPARE(sessions.size(), 6);
    }
    QCOMPARE(odbc::sessions::idleCount(), odbc::sessions::MaxIdlePerLogin);
    odbc::sessions::closeIdle();
    QCOMPARE(odbc::sessions::idleCount(), 0);
    QCOMPARE(DevServer::connectionCount(), 0);
}

void TestSessions::idleSessionIsClosedAfterItsTime()
{
    // The keeper closes a session that nobody has taken for its time, on the server too.
    odbc::sessions::keepIdleFor(std::chrono::milliseconds(300));
    auto restore = qScopeGuard([] { odbc::sessions::keepIdleFor(std::chrono::seconds(odbc::sessions::IdleSeconds)); });
    rowSetSession();
    QCOMPARE(odbc::sessions::idleCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(odbc::sessions::idleCount(), 0, 5000);
    // Nothing was left for the count to close: the server's session ended with the keeper's close.
    QCOMPARE(DevServer::connectionCount(), 0);
}

void TestSessions::endClosesEveryIdleSession()
{
    rowSetSession();
    QCOMPARE(odbc::sessions::idleCount(), 1);
    odbc::sessions::end();
    QCOMPARE(odbc::sessions::idleCount(), 0);
    QCOMPARE(DevServer::connectionCount(), 0);
    // A connection made after the end starts afresh.
    QVERIFY(!rowSetSession().isEmpty());
    QCOMPARE(odbc::sessions::idleCount(), 1);
}

void TestSessions::dataSourceOfAnotherDatabase()
{
    // A data source that names another database than CorvaneDb. FreeTDS logs in to the database
    // asked for; psqlODBC takes the data source's and cannot change it: the connection fails
    // with a message that says so, and leaves nothing behind.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString section = QStringLiteral("[OtherDb]\nDriver=SQL Server\nDatabase=%1\n")
                          .arg(DevServer::sql(QStringLiteral("postgres"), QStringLiteral("master")));
    if (DevServer::isTsql()) {
        // The stand-in's own data source, under another name and with another database.
        const auto own = odbc::dataSourceSettings(module1::DataSourceName).value_or(odbc::DataSourceSettings());
        for (const char *key : {"Server", "Port", "TDS_Version", "UID", "PWD"}) {
            QString value;
            for (const auto &[setting, text] : own)
                if (setting.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                    value = text;
            section += QStringLiteral("%1=%2\n").arg(QLatin1String(key), value);
        }
    }
    QFile ini(dir.filePath(QStringLiteral("odbc.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(section.toUtf8());
    ini.close();
    const QByteArray oldIni = qgetenv("ODBCINI");
    qputenv("ODBCINI", ini.fileName().toLocal8Bit());
    auto restore = qScopeGuard([&] { qputenv("ODBCINI", oldIni); });
    const QString text = QStringLiteral("DSN=OtherDb;DATABASE=CorvaneDb");
    if (DevServer::isTsql()) {
        const auto connection = platform::login::connect(text);
        odbc::Statement statement(*connection);
        statement.execute(QStringLiteral("SELECT DB_NAME()"));
        QVERIFY(statement.fetch());
        QCOMPARE(statement.text(1).value_or(QString()).toLower(), QStringLiteral("corvanedb"));
    } else {
        try {
            platform::login::connect(text);
            QFAIL("connected to another database");
        } catch (const odbc::OdbcError &error) {
            QCOMPARE(error.description(),
                     QStringLiteral("The data source OtherDb connects to the database postgres, not to CorvaneDb, and "
                                    "its driver cannot change it: set Database=CorvaneDb in the data source."));
        }
        QCOMPARE(odbc::sessions::idleCount(), 0);
    }
    QCOMPARE(DevServer::connectionCount(), 0);
}

QTEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
