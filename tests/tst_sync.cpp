// SPDX-License-Identifier: MIT
// Sync tickets: making them, and waiting for the server's result.
#include "directory/module1.h"
#include "support/DevServer.h"
#include "support/Fakes.h"
#include "support/ReplacedView.h"
#include "support/ScriptedUi.h"

#include <QtTest>

using testsupport::DevServer;
using testsupport::FakeGuids;
using testsupport::FakePause;
using testsupport::ReplacedView;
using testsupport::ScriptedUi;

namespace {

// Braced, upper-case and 38 characters long, the form that NewSyncTicket gives. The removal
// procedure gets the same ticket without braces and in lower case, which is why waitOutcome cuts
// characters 1 to 36 out of it.
const QString Ticket = QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}");

// A null QVariant leaves the row pending: the ticket is there, but the wait has no result to read
// yet.
void addTicket(const QVariant &result)
{
    DevServer::addTicket(Ticket, result);
}

// Counts the whole table, whatever the ticket, so a stray row would show up as well as a missing
// one.
int ticketRows()
{
    return DevServer::count(QStringLiteral("directory_sync_ticket"));
}

// Starts with the parenthesis that closes the error's description. Tests check a message's start
// and this end, and leave the driver's wording between them open.
QString tail()
{
    return QStringLiteral(") in procedure WaitForSyncToFinished of Module module1");
}

} // namespace

class TestSync : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { module1::ConnectionString = module1::connectionText(); }
    // Qt runs this before each test function and again before each data row. The tests compare
    // absolute numbers of rows and calls, so they depend on it.
    void init() { DevServer::reset(); }

    void newTicketsAreBracedAndDistinct();
    void waitOutcome_data();
    void waitOutcome();
    void resultComparedAsNumber_data();
    void resultComparedAsNumber();
    void removalFailureStillReturnsOutcome();
    void serverDownDuringWait();
    void pollThatLostItsConnectionIsTriedAgain_data();
    void pollThatLostItsConnectionIsTriedAgain();
    void ownCallCannotConnectResultStillFound();
};

void TestSync::newTicketsAreBracedAndDistinct()
{
    platform::SystemGuidSource guids;
    const QString first = module1::NewSyncTicket(guids);
    const QString second = module1::NewSyncTicket(guids);
    // Anchored at both ends and limited to upper-case hex digits: a ticket without braces or in
    // lower case fails.
    const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
    QVERIFY(form.match(second).hasMatch());
    QVERIFY(first != second);
    // When the source of GUIDs fails, the exception has to reach the caller; an empty or half-made
    // ticket must not come back in its place.
    FakeGuids broken;
    broken.fail = true;
    QVERIFY_THROWS_EXCEPTION(platform::Failure, module1::NewSyncTicket(broken));
}

// A full wait is 20 polls. A null result and a missing row both use it up, and neither leads to a
// removal; any number, even a failure, ends the wait at once and removes the ticket.
void TestSync::waitOutcome_data()
{
    QTest::addColumn<QVariant>("result");   // the result the server writes; null: it stays pending
    QTest::addColumn<int>("writtenAtPoll"); // before which poll the row appears; 0: never
    QTest::addColumn<bool>("expected");
    QTest::addColumn<int>("polls");
    QTest::addColumn<bool>("removed");
    QTest::newRow("result 0 before the first poll") << QVariant(0) << 1 << true << 1 << true;
    QTest::newRow("result 0 at a later poll") << QVariant(0) << 5 << true << 5 << true;
    QTest::newRow("result 1 is a failure, ticket removed") << QVariant(1) << 2 << false << 2 << true;
    QTest::newRow("negative result is a failure") << QVariant(-7) << 1 << false << 1 << true;
    QTest::newRow("result stays null") << QVariant() << 1 << false << 20 << false;
    QTest::newRow("no row ever") << QVariant() << 0 << false << 20 << false;
}

void TestSync::waitOutcome()
{
    QFETCH(QVariant, result);
    QFETCH(int, writtenAtPoll);
    QFETCH(bool, expected);
    QFETCH(int, polls);
    QFETCH(bool, removed);
    ScriptedUi ui;
    FakePause pause;
    // The pause comes before the poll with the same number. With writtenAtPoll 5, four polls find
    // nothing, the fifth pause adds the row and the fifth poll reads it, which makes five pauses.
    // Numbers start at 1, so 0 matches no pause.
    pause.onPause = [&](int n) {
        if (n == writtenAtPoll)
            addTicket(result);
    };
    QCOMPARE(module1::WaitForSyncToFinished(Ticket, ui, pause), expected);
    // Compares the number of pauses and the length of each one in a single step.
    QCOMPARE(pause.pauses, QList<int>(polls, 2000));
    QCOMPARE(ui.log, QStringList{});
    // A row is left over in one case of the table: it was written, but its result stayed null.
    QCOMPARE(ticketRows(), (writtenAtPoll && !removed) ? 1 : 0);
    const auto calls = DevServer::calls();
    // A wait that found no result must not call any procedure, or a ticket still pending would be
    // lost.
    QCOMPARE(calls.size(), removed ? 1 : 0);
    if (removed) {
        QCOMPARE(calls[0].procedure, QStringLiteral("sp_DeleteDirectorySyncTicket"));
        QCOMPARE(calls[0].args.value(QStringLiteral("@Ticket")).toString(), Ticket.mid(1, 36).toLower());
    }
    // The wait has to give back its connections before it returns, on the paths without a result
    // too.
    QCOMPARE(DevServer::connectionCount(), 0);
}

void TestSync::resultComparedAsNumber_data()
{
    QTest::addColumn<QString>("result"); // the result column as the view gives it
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QStringList>("shown");
    // Text that can't be read as a number ends the wait with this message and false. The ticket
    // stays, unlike with a numeric failure, where it is removed.
    const QStringList mismatch{
        "message:(error):13 (Type mismatch) in procedure WaitForSyncToFinished of Module module1"};
    QTest::newRow("decimal 0.0 is success") << "CAST('0.0' AS decimal(5,1))" << true << true << QStringList{};
    QTest::newRow("decimal 0.00 is success") << "CAST('0.00' AS decimal(6,2))" << true << true << QStringList{};
    QTest::newRow("decimal 0.5 is a failure") << "CAST('0.5' AS decimal(5,1))" << false << true << QStringList{};
    QTest::newRow("number as text with blanks") << "CAST(' 0 ' AS varchar(10))" << true << true << QStringList{};
    QTest::newRow("text that is no number") << "CAST('done' AS varchar(10))" << false << false << mismatch;
    QTest::newRow("empty text") << "CAST('' AS varchar(10))" << false << false << mismatch;
}

void TestSync::resultComparedAsNumber()
{
    QFETCH(QString, result);
    QFETCH(bool, expected);
    QFETCH(bool, removed);
    QFETCH(QStringList, shown);
    // The result in the table can stay null, because the replaced view supplies its own. The row
    // itself is needed, or the view would have nothing to return.
    addTicket(QVariant());
    // The expression takes the place of %1, so the wait reads a column of exactly that type, such
    // as a decimal, instead of the table's own.
    ReplacedView view(QStringLiteral("vw_DirectorySyncTicket"),
                      QStringLiteral("SELECT Ticket, %1 AS result FROM vw_DirectorySyncTicket_kept").arg(result));
    ScriptedUi ui;
    FakePause pause;
    QCOMPARE(module1::WaitForSyncToFinished(Ticket, ui, pause), expected);
    QCOMPARE(ui.log, shown);
    QCOMPARE(pause.pauses.size(), 1); // the result is found at the first poll either way
    QCOMPARE(ticketRows(), removed ? 0 : 1);
}

void TestSync::removalFailureStillReturnsOutcome()
{
    addTicket(0);
    // The result is read before the removal fails, so the wait must still return true. The failure
    // shows as one message, and the ticket's row stays.
    DevServer::failProcedure(QStringLiteral("sp_DeleteDirectorySyncTicket"),
                             QStringLiteral("ticket store is read-only"));
    ScriptedUi ui;
    FakePause pause;
    QVERIFY(module1::WaitForSyncToFinished(Ticket, ui, pause));
    QCOMPARE(ui.log.size(), 1);
    QVERIFY2(ui.log[0].startsWith(QLatin1String("message:(error):-2147467259 (")), qPrintable(ui.log[0]));
    QVERIFY(ui.log[0].contains(QLatin1String("ticket store is read-only")));
    QVERIFY(ui.log[0].endsWith(tail()));
    QCOMPARE(ticketRows(), 1);
}

void TestSync::serverDownDuringWait()
{
    ScriptedUi ui;
    FakePause pause;
    // Polls 1 and 2 reach the server and find no row; from poll 3 on there is no server to reach.
    pause.onPause = [&](int n) {
        if (n == 3)
            DevServer::stop();
    };
    // Runs on an early return from a failed check too, so the tests after this one find a server
    // again.
    auto restart = qScopeGuard([] { DevServer::start(); });
    // WaitForSync tells a broken wait from a failed sync, which the bool of WaitForSyncToFinished
    // cannot do.
    QCOMPARE(module1::WaitForSync(Ticket, ui, pause), module1::SyncResult::Broken);
    // Every poll after the stop fails to connect: tried again to the end of the wait, said once.
    QCOMPARE(pause.pauses.size(), module1::SyncPolls);
    QCOMPARE(ui.log.size(), 1);
    QVERIFY(ui.log[0].startsWith(QLatin1String("message:(error):-2147467259 (")));
    QVERIFY(ui.log[0].endsWith(tail()));
}

void TestSync::pollThatLostItsConnectionIsTriedAgain_data()
{
    QTest::addColumn<QVariant>("result"); // what the server writes once it is back
    QTest::addColumn<bool>("expected");
    QTest::newRow("result 0 after the server is back") << QVariant(0) << true;
    QTest::newRow("result 1 after the server is back") << QVariant(1) << false;
}

void TestSync::pollThatLostItsConnectionIsTriedAgain()
{
    // The server goes away before the second poll and is back, with the ticket's result, before
    // the fourth: the polls in between fail to connect (said once), the next one finds the result,
    // and that result alone decides the outcome. The wait's own call, made before the stop, is
    // made again for the removal.
    QFETCH(QVariant, result);
    QFETCH(bool, expected);
    addTicket(QVariant());
    ScriptedUi ui;
    FakePause pause;
    // Polls 2 and 3 fail to connect. The fourth pause starts the server and fills in the pending
    // row, so the fourth poll succeeds.
    pause.onPause = [&](int n) {
        if (n == 2)
            DevServer::stop();
        if (n == 4) {
            DevServer::start();
            DevServer::exec(DevServer::sql(QStringLiteral("UPDATE directory_sync_ticket SET result = ?::integer"),
                                           QStringLiteral("UPDATE directory_sync_ticket SET result = ?")),
                            {result});
        }
    };
    // The fourth pause has normally started the server already; the guard acts only if the test
    // ended before that.
    auto restart = qScopeGuard([] {
        if (!DevServer::running())
            DevServer::start();
    });
    QCOMPARE(module1::WaitForSync(Ticket, ui, pause),
             expected ? module1::SyncResult::Succeeded : module1::SyncResult::Failed);
    QCOMPARE(pause.pauses.size(), 4);
    QCOMPARE(ui.log.size(), 1);
    QVERIFY2(ui.log[0].startsWith(QLatin1String("message:(error):-2147467259 (")), qPrintable(ui.log[0]));
    QVERIFY(ui.log[0].endsWith(tail()));
    // The row is gone and one call is recorded, so the removal went through on a connection made
    // after the restart.
    QCOMPARE(ticketRows(), 0);
    QCOMPARE(DevServer::calls().size(), 1);
    QCOMPARE(DevServer::connectionCount(), 0);
}

void TestSync::ownCallCannotConnectResultStillFound()
{
    // The server is down when the wait makes its call, and back with the result before the
    // first query: the outcome is found and returned, and only the removal is missing.
    DevServer::stop();
    auto restart = qScopeGuard([] { DevServer::start(); });
    ScriptedUi ui;
    FakePause pause;
    // The wait makes its call before the first pause, so the server is still down for the call but
    // up for the first query.
    pause.onPause = [&](int n) {
        if (n == 1) {
            DevServer::start();
            addTicket(0);
        }
    };
    QVERIFY(module1::WaitForSyncToFinished(Ticket, ui, pause));
    // The first pause has started the server, so the guard must not start it a second time.
    restart.dismiss();
    QCOMPARE(pause.pauses.size(), 1);
    QCOMPARE(ui.log.size(), 2);
    QVERIFY2(ui.log[0].startsWith(QLatin1String("message:(error):-2147467259 (")), qPrintable(ui.log[0]));
    QVERIFY(ui.log[0].endsWith(tail()));
    // The second message comes from the removal: the call it needs could not be set up while the
    // server was down. The result had been read by then and is returned all the same.
    QCOMPARE(ui.log[1], "message:(error):91 (Object variable or With block variable not set" + tail());
    QCOMPARE(ticketRows(), 1);
    QCOMPARE(DevServer::calls().size(), 0);
}

// Builds the program around a QCoreApplication, so the suite needs no display.
QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
