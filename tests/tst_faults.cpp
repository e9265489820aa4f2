// SPDX-License-Identifier: MIT
// The three changing operations when the server goes away or says no at each step that can
// fail: what the user is told, that no success is claimed that did not happen, that nothing
// waits without end, and that every operation works again once the server is back.
#include "directory/module1.h"
#include "platform/login/Login.h"
#include "platform/odbc/Odbc.h"
#include "search/RowSetModel.h"
#include "search/frmSubscriberSearch.h"
#include "support/DevServer.h"
#include "support/MainWindowFixture.h"
#include "support/Watchdog.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

using testsupport::DevServer;
using testsupport::MainWindowFixture;
using testsupport::ScriptedPicker;

namespace {

namespace odbc = platform::odbc;

enum class Operation { AddUser, CreateList, DeleteList };

enum class Fault {
    StoppedBeforeLookups, // the server goes before the click
    StoppedBeforeCall,    // at the repaint (Delete List: the hourglass) after the look-ups
    StoppedDuringCall,    // while the server is inside the changing procedure
    StoppedAtFirstPoll,   // in the wait's first pause
    StoppedAtLaterPoll,   // in the wait's fifth pause
    StoppedResultWritten, // in the first pause, the ticket's result 0 already written
    RestartedDuringWait,  // stopped and started again in the wait's first pause, then the result 0
    DownForTwoPolls,      // stopped in the wait's first pause, back with the result 0 in its third
    ChangeRefused,        // the changing procedure raises an error
    RemovalRefused,       // sp_DeleteDirectorySyncTicket raises an error
    TicketNeverAppears,   // the server makes no ticket row
};

const QString LogHint =
    QStringLiteral("\r\nYou can check the Quistrel logs in the \\brevlund\\logs directory for more details");

struct OperationTexts {
    QString procedure;
    QString tail;        // of the operation's own failure messages
    QString refreshTail; // of the refresh that ends it
    QString success;
    QString syncFailed;
};

OperationTexts texts(Operation operation)
{
    switch (operation) {
    case Operation::AddUser:
        return {"csp_SystemDListMemberCreate", "cmdAddUser_Click of Form frmMain", "UpdateMemberInfo of Form frmMain",
                "    Directory sync complete for subscriber add",
                "(error)SQL Sync to directory failed when adding subscriber to DL" + LogHint};
    case Operation::CreateList:
        return {"csp_DistributionListCreate", "cmdCreateList_Click of Form frmMain",
                "LoadDistributionLists of Form frmMain", "The directory sync is complete for new distribution list",
                "(error)SQL Sync to directory failed when adding new distributionlist" + LogHint};
    case Operation::DeleteList:
        break;
    }
    return {"csp_DistributionListDelete", "cmdDeleteList_Click of Form frmMain",
            "LoadDistributionLists of Form frmMain", "The directory sync is complete for the distribution list removal",
            "(error)SQL Sync to directory failed when deleting the distributionlist" + LogHint};
}

const QString WaitTail = QStringLiteral("WaitForSyncToFinished of Module module1");

/// Whether `shown` is a handled failure's message with `tail`: a negative number (the
/// database client's), the description in brackets, the tail.
bool isFailureMessage(const QString &shown, const QString &tail)
{
    static const QRegularExpression form(QStringLiteral("^\\(error\\):-\\d+ \\(.+\\) in procedure (.+)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(shown);
    return match.hasMatch() && match.captured(1) == tail;
}

/// Compares the messages shown with the expected ones. An expected entry "failure@TAIL"
/// stands for a handled failure's message with that tail; any other entry is the exact text.
void compareMessages(const QStringList &shown, const QStringList &expected)
{
    bool same = shown.size() == expected.size();
    for (qsizetype i = 0; same && i < shown.size(); ++i) {
        same = expected[i].startsWith(QLatin1String("failure@")) ? isFailureMessage(shown[i], expected[i].mid(8))
                                                                 : shown[i] == expected[i];
    }
    QVERIFY2(same, qPrintable(QStringLiteral("shown:\n  %1\nexpected:\n  %2")
                                  .arg(shown.join(QLatin1String("\n  ")), expected.join(QLatin1String("\n  ")))));
}

bool serverRunning()
{
    return DevServer::running();
}

void setControl(const QString &syncMode, const QString &failProcedure = QString())
{
    DevServer::exec(QStringLiteral("UPDATE dev_control SET sync_mode = ?, fail_procedure = ?, fail_message = NULL"),
                    {syncMode, failProcedure.isEmpty() ? QVariant() : QVariant(failProcedure)});
}

int count(const QString &sql)
{
    return DevServer::scalar(sql).toInt();
}

/// The sync service's step: every pending ticket gets result 0.
void completeTickets()
{
    DevServer::exec(
        DevServer::sql(QStringLiteral("SELECT dev_complete_tickets()"), QStringLiteral("EXEC dev_complete_tickets")));
}

/// Stops the server while a procedure is running inside it. What every procedure writes first
/// (on PostgreSQL the table of calls, on the T-SQL engine the control row) is held locked in an
/// open transaction, so a procedure that reaches the server waits there; a watcher thread stops
/// the server (which ends every session) as soon as one waits.
class StopDuringCall {
public:
    StopDuringCall() : lockHolder_(platform::login::connect(module1::connectionText(), platform::login::Reuse::Own))
    {
        odbc::Statement lock(*lockHolder_);
        if (DevServer::isTsql()) {
            // The transaction begun in the batch stays open after it.
            lock.execute(QStringLiteral("BEGIN TRANSACTION; UPDATE dev_control SET calls = calls"));
        } else {
            lockHolder_->setAutoCommit(false);
            lock.execute(QStringLiteral("LOCK TABLE dev_calls IN EXCLUSIVE MODE"));
        }
        watcher_ = std::thread([this] { watch(); });
    }
    ~StopDuringCall()
    {
        done_ = true;
        waitUntilStopped();
    }
    StopDuringCall(const StopDuringCall &) = delete;
    StopDuringCall &operator=(const StopDuringCall &) = delete;

    /// Returns once the watcher has stopped the server, or given up.
    void waitUntilStopped()
    {
        if (watcher_.joinable())
            watcher_.join();
    }
    bool stopped() const { return stopped_; }

private:
    void watch()
    {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + seconds(60);
        while (!done_ && steady_clock::now() < deadline) {
            // Both engines keep their locks in PostgreSQL's catalog, which T-SQL reaches by
            // its schema's name.
            if (DevServer::scalar(
                    DevServer::sql(QStringLiteral("SELECT count(*) FROM pg_locks"
                                                  " WHERE relation = 'dev_calls'::regclass AND NOT granted"),
                                   QStringLiteral("SELECT count(*) FROM pg_catalog.pg_locks WHERE granted = 'false'")))
                    .toInt() > 0) {
                DevServer::stop();
                stopped_ = true;
                return;
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
    }

    std::unique_ptr<odbc::Connection> lockHolder_;
    std::thread watcher_;
    std::atomic<bool> done_{false};
    std::atomic<bool> stopped_{false};
};

} // namespace

Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Fault)

class TestFaults : public QObject {
    Q_OBJECT
private:
    MainWindowFixture *f = nullptr;
    QString annId, bobId;

    frmMain &window() { return *f->window; }
    void load();
    void run(Operation operation);
    bool changed(Operation operation);
    void everyOperationWorks();

private slots:
    void init();
    void cleanup();

    void serverDownAtStartUp();
    void operationFault_data();
    void operationFault();
    void frozenServer_data();
    void frozenServer();
    void pollStuckWhenTheServerFreezes();
};

void TestFaults::init()
{
    if (!serverRunning())
        DevServer::start();
    DevServer::reset();
    annId = DevServer::addSubscriber(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"), "1001");
    bobId = DevServer::addSubscriber(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Hale"), "1002");
    DevServer::addList(QStringLiteral("Sales"), QStringLiteral("Sales"));
    DevServer::addList(QStringLiteral("Old_Desk"), QStringLiteral("Old Desk"));
    // Sales shows a member before ann is added, so that a failed refresh shows as emptied.
    DevServer::addMember(QStringLiteral("Sales"), QStringLiteral("bob"));
    f = new MainWindowFixture;
}

void TestFaults::cleanup()
{
    if (!serverRunning())
        DevServer::start();
    QCOMPARE(f->unexpected(), QStringList{});
    QCOMPARE(DevServer::connectionCount(), 0);
    delete f;
    f = nullptr;
}

void TestFaults::load()
{
    f->load();
    f->ui.log.clear();
}

/// Starts `operation` on the fixture's data as a user would: Add User puts ann on Sales,
/// Create List makes "Night Desk" administered by ann, Delete List removes Old_Desk.
void TestFaults::run(Operation operation)
{
    switch (operation) {
    case Operation::AddUser:
        f->select(QStringLiteral("Sales"));
        f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("ann"), annId));
        f->ui.log.clear();
        window().cmdAddUser->click();
        break;
    case Operation::CreateList:
        f->ui.inputAnswers.push_back(QStringLiteral("Night Desk"));
        f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("ann"), annId));
        window().cmdCreateList->click();
        break;
    case Operation::DeleteList:
        f->select(QStringLiteral("Old_Desk"));
        f->ui.yesNoAnswers.push_back(true);
        f->ui.log.clear();
        window().cmdDeleteList->click();
        break;
    }
}

/// Whether the change that run() asks for is on the server.
bool TestFaults::changed(Operation operation)
{
    switch (operation) {
    case Operation::AddUser:
        return count("SELECT count(*) FROM list_member m JOIN distribution_list l ON l.id = m.list_id"
                     " JOIN subscriber s ON s.subscriber_object_id = m.subscriber_object_id"
                     " WHERE l.alias = 'Sales' AND s.alias = 'ann'") == 1;
    case Operation::CreateList:
        return count("SELECT count(*) FROM distribution_list WHERE display_name = 'Night Desk'") == 1;
    case Operation::DeleteList:
        break;
    }
    return count("SELECT count(*) FROM distribution_list WHERE alias = 'Old_Desk'") == 0;
}

/// Creates a list, adds a member to it and deletes it again, each reported as a success. The
/// list is created first because it also refills the list of aliases, which a refresh against
/// a stopped server has left empty.
void TestFaults::everyOperationWorks()
{
    const int ticketsBefore = count("SELECT count(*) FROM directory_sync_ticket");
    setControl(QStringLiteral("instant"));
    f->picker.script.clear();
    f->ui.inputAnswers.clear();
    f->ui.yesNoAnswers.clear();
    f->ui.onLog = nullptr;
    f->pause.onPause = nullptr;

    f->pause.pauses.clear();
    f->ui.log.clear();
    f->ui.inputAnswers.push_back(QStringLiteral("Recovery Desk"));
    f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("ann"), annId));
    window().cmdCreateList->click();
    QCOMPARE(f->ui.messages(), QStringList{texts(Operation::CreateList).success});
    QVERIFY(window().listDLs->entries().contains(QStringLiteral("Recovery_Desk")));

    f->select(QStringLiteral("Recovery_Desk"));
    f->ui.log.clear();
    f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("bob"), bobId));
    window().cmdAddUser->click();
    QCOMPARE(f->ui.messages(), QStringList{texts(Operation::AddUser).success});
    QCOMPARE(window().listMembers->entries(), QStringList{"bob"});

    f->select(QStringLiteral("Recovery_Desk"));
    f->ui.log.clear();
    f->ui.yesNoAnswers.push_back(true);
    window().cmdDeleteList->click();
    QCOMPARE(f->ui.messages(), QStringList{texts(Operation::DeleteList).success});
    QVERIFY(!window().listDLs->entries().contains(QStringLiteral("Recovery_Desk")));

    QCOMPARE(f->pause.pauses, (QList<int>{2000, 2000, 2000}));
    // Each ticket was removed once its result had been read.
    QCOMPARE(count("SELECT count(*) FROM directory_sync_ticket"), ticketsBefore);
}

void TestFaults::serverDownAtStartUp()
{
    DevServer::stop();
    f->load();
    compareMessages(f->ui.messages(), {"failure@LoadDistributionLists of Form frmMain"});
    QCOMPARE(window().listDLs->count(), 0);

    // With no list to select, Add User asks for one; the other two report and go on.
    f->ui.log.clear();
    window().cmdAddUser->click();
    QCOMPARE(f->ui.messages(), QStringList{"You must first select a distribution list to add users to"});

    f->ui.log.clear();
    f->ui.inputAnswers.push_back(QStringLiteral("Night Desk"));
    window().cmdCreateList->click();
    compareMessages(f->ui.messages(), {"failure@" + texts(Operation::CreateList).tail});
    QCOMPARE(f->picker.shows, 0);

    f->ui.log.clear();
    f->ui.yesNoAnswers.push_back(true);
    window().cmdDeleteList->click();
    compareMessages(f->ui.messages(), {"failure@" + texts(Operation::DeleteList).tail});
    QVERIFY(!f->ui.ended);
    QVERIFY(f->pause.pauses.isEmpty());

    DevServer::start();
    QCOMPARE(count("SELECT count(*) FROM distribution_list"), 2);
    everyOperationWorks();
}

void TestFaults::operationFault_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<Fault>("fault");
    // The messages in order: "op" a failure message with the operation's tail, "wait" one with
    // the wait's, "refresh" one with the tail of the refresh that ends the operation, "not found"
    // the subscriber look-up's message, "ok" and "sync failed" the operation's two outcomes.
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("pauses");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("ticketsLeft");

    const struct {
        Operation operation;
        const char *name;
    } operations[] = {{Operation::AddUser, "add user"},
                      {Operation::CreateList, "create list"},
                      {Operation::DeleteList, "delete list"}};
    for (const auto &op : operations) {
        auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(op.name, what)));
        };
        const Operation o = op.operation;
        // Add User opens its subscriber look-up on the stopped server, then counts its rows on a
        // row set that is not open, then finds no subscriber: the three messages of its recovery.
        const QStringList lookupFails = o == Operation::AddUser ? QStringList{"op", "op", "not found"}
                                                                : QStringList{"op"};
        // The refresh on a stopped server: the list of lists reports its failed open; the members
        // report theirs and then the count of the row set that did not open.
        const QStringList refresh = o == Operation::AddUser ? QStringList{"refresh", "refresh"}
                                                            : QStringList{"refresh"};
        // A call made on a stopped server fails; the wait then cannot make its own call (one
        // message), and its ticket queries fail to connect to its end (one more); the refresh
        // fails too.
        const QStringList callFails = QStringList{"op", "wait", "wait", "sync failed"} + refresh;
        const QStringList waitFails = QStringList{"wait", "sync failed"} + refresh;
        const int allPolls = module1::SyncPolls;

        row("server stopped before the look-ups") << o << Fault::StoppedBeforeLookups << lookupFails << 0 << false << 0;
        row("server stopped between the look-ups and the call")
            << o << Fault::StoppedBeforeCall << callFails << allPolls << false << 0;
        row("server stopped during the call") << o << Fault::StoppedDuringCall << callFails << allPolls << false << 0;
        row("server stopped at the first poll") << o << Fault::StoppedAtFirstPoll << waitFails << allPolls << true << 1;
        row("server stopped at a later poll") << o << Fault::StoppedAtLaterPoll << waitFails << allPolls << true << 1;
        row("server stopped with the result already written")
            << o << Fault::StoppedResultWritten << waitFails << allPolls << true << 1;
        // The wait's call was connected before the restart: its session is made again for the
        // removal, never handed to the driver dead (which crashed one driver).
        row("server restarted during the wait")
            << o << Fault::RestartedDuringWait << QStringList{"ok"} << 1 << true << 0;
        // The polls without a server fail (said once); the one after it is back finds the result.
        row("server down for two polls of the wait")
            << o << Fault::DownForTwoPolls << QStringList{"wait", "ok"} << 3 << true << 0;
        row("server refuses the change") << o << Fault::ChangeRefused << QStringList{"op", "sync failed"} << 20 << false
                                         << 0;
        row("server refuses to remove the ticket")
            << o << Fault::RemovalRefused << QStringList{"wait", "ok"} << 1 << true << 1;
        row("ticket row never appears") << o << Fault::TicketNeverAppears << QStringList{"sync failed"} << 20 << true
                                        << 0;
    }
}

void TestFaults::operationFault()
{
    QFETCH(Operation, operation);
    QFETCH(Fault, fault);
    QFETCH(QStringList, messages);
    QFETCH(int, pauses);
    QFETCH(bool, changed);
    QFETCH(int, ticketsLeft);
    const OperationTexts t = texts(operation);
    QStringList expected;
    for (const QString &m : messages) {
        if (m == "op")
            expected << "failure@" + t.tail;
        else if (m == "wait")
            expected << "failure@" + WaitTail;
        else if (m == "refresh")
            expected << "failure@" + t.refreshTail;
        else if (m == "not found")
            expected << "Error!  Subscriber could not be found by SubscriberObjectID=" + annId;
        else if (m == "ok")
            expected << t.success;
        else
            expected << t.syncFailed;
    }

    load();
    auto stopAtPause = [this](int pause) {
        f->pause.onPause = [pause](int n) {
            if (n == pause)
                DevServer::stop();
        };
    };
    std::unique_ptr<StopDuringCall> stopDuringCall;
    switch (fault) {
    case Fault::StoppedBeforeLookups:
        break;
    case Fault::StoppedBeforeCall: {
        // Delete List neither repaints nor processes events: its call follows the hourglass.
        const QString step = operation == Operation::DeleteList ? QStringLiteral("pointer:hourglass")
                                                                : QStringLiteral("repaint");
        f->ui.onLog = [this, step](const QString &entry) {
            if (entry == step) {
                f->ui.onLog = nullptr;
                DevServer::stop();
            }
        };
        break;
    }
    case Fault::StoppedDuringCall:
        stopDuringCall = std::make_unique<StopDuringCall>();
        // The failed call's message is shown while the server is still shutting down: let
        // the operation go on only when it is down, so that the rest always meets a stopped server.
        f->ui.onLog = [&stopDuringCall](const QString &entry) {
            if (entry.startsWith(QLatin1String("message:")))
                stopDuringCall->waitUntilStopped();
        };
        break;
    case Fault::StoppedAtFirstPoll:
        stopAtPause(1);
        break;
    case Fault::StoppedAtLaterPoll:
        stopAtPause(5);
        break;
    case Fault::StoppedResultWritten:
        setControl(QStringLiteral("instant"));
        stopAtPause(1);
        break;
    case Fault::RestartedDuringWait:
        f->pause.onPause = [](int n) {
            if (n == 1) {
                DevServer::stop();
                DevServer::start();
                completeTickets();
            }
        };
        break;
    case Fault::DownForTwoPolls:
        f->pause.onPause = [](int n) {
            if (n == 1)
                DevServer::stop();
            if (n == 3) {
                DevServer::start();
                completeTickets();
            }
        };
        break;
    case Fault::ChangeRefused:
        setControl(QStringLiteral("pending"), t.procedure);
        break;
    case Fault::RemovalRefused:
        setControl(QStringLiteral("instant"), QStringLiteral("sp_DeleteDirectorySyncTicket"));
        break;
    case Fault::TicketNeverAppears:
        setControl(QStringLiteral("none"));
        break;
    }
    if (fault == Fault::StoppedBeforeLookups) {
        // Select first: the selection itself is no database work.
        if (operation == Operation::AddUser || operation == Operation::DeleteList)
            f->select(operation == Operation::AddUser ? QStringLiteral("Sales") : QStringLiteral("Old_Desk"));
        DevServer::stop();
    }

    run(operation);
    if (stopDuringCall) {
        QVERIFY2(stopDuringCall->stopped(), "no call reached the server");
        stopDuringCall.reset();
    }

    compareMessages(f->ui.messages(), expected);
    QVERIFY(!f->ui.ended);
    QCOMPARE(f->pause.pauses.size(), pauses);
    const int picks = operation == Operation::DeleteList ||
                              (operation == Operation::CreateList && fault == Fault::StoppedBeforeLookups)
                          ? 0
                          : 1;
    QCOMPARE(f->picker.shows, picks);
    // A refresh that failed leaves the list that it refills empty.
    if (messages.contains(QStringLiteral("refresh")))
        QCOMPARE((operation == Operation::AddUser ? window().listMembers : window().listDLs)->count(), 0);
    // The hourglass, once shown, is always taken back.
    const QStringList pointers = f->ui.log.filter(QStringLiteral("pointer:"));
    if (!pointers.isEmpty())
        QCOMPARE(pointers.last(), QStringLiteral("pointer:default"));

    if (!serverRunning())
        DevServer::start();
    QCOMPARE(this->changed(operation), changed);
    QCOMPARE(count("SELECT count(*) FROM directory_sync_ticket"), ticketsLeft);
    everyOperationWorks();
}

void TestFaults::frozenServer_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("select a list") << "select a list";
    QTest::newRow("search") << "search";
}

void TestFaults::frozenServer()
{
    // The server and all its sessions stopped (SIGSTOP): every connection is taken and never
    // answered. The driver must give up by itself, within the login timeout, so that the action
    // ends in its message and the tool goes on; once the server is continued, all works again.
    QFETCH(QString, action);
    DevServer::addSubscriber(QStringLiteral("cat"), QStringLiteral("Cat"), QStringLiteral("Moss"), "1003");
    DevServer::addMember(QStringLiteral("Sales"), QStringLiteral("cat"));
    load();
    DevServer::freeze();
    auto thaw = qScopeGuard([] { DevServer::thaw(); });
    QElapsedTimer took;
    took.start();
    frmSubscriberSearch dialog(f->ui);
    // The driver's login timeout ends the action; without one it would wait for good.
    std::optional<testsupport::Watchdog> watchdog(std::in_place, 90,
                                                  QStringLiteral("the action's end on a frozen server"));
    if (action == QLatin1String("select a list")) {
        f->select(QStringLiteral("Sales"));
        // The open, then the count of the row set that did not open.
        compareMessages(f->ui.messages(),
                        {"failure@UpdateMemberInfo of Form frmMain", "failure@UpdateMemberInfo of Form frmMain"});
        QCOMPARE(window().listMembers->entries(), QStringList{});
    } else {
        dialog.Load();
        dialog.cmdSearch->click();
        compareMessages(f->ui.messages(), {"failure@cmdSearch_Click of Form frmSubscriberSearch"});
        QCOMPARE(dialog.gridModel->rowCount(), 0);
        QCOMPARE(f->ui.log.filter(QStringLiteral("pointer:")).last(), QStringLiteral("pointer:default"));
    }
    watchdog.reset();
    qInfo("%s ended %.1f s after the server froze", qPrintable(action), took.elapsed() / 1000.0);
    // The load left its sessions behind, and the action took one: the server answered nothing, and
    // the call was ended at its deadline with the connection closed under it.
    QVERIFY2(f->ui.messages().value(0).contains(QLatin1String("did not answer within 31 seconds")),
             qPrintable(f->ui.messages().value(0)));
    QVERIFY(!f->ui.ended);
    thaw.dismiss();
    DevServer::thaw();
    f->ui.log.clear();
    f->select(QStringLiteral("Old_Desk"));
    f->select(QStringLiteral("Sales"));
    QVERIFY(window().listMembers->entries().contains(QStringLiteral("cat")));
    QCOMPARE(f->ui.messages(), QStringList{});
    everyOperationWorks();
}

void TestFaults::pollStuckWhenTheServerFreezes()
{
    // A ticket poll waits behind a lock when the server freezes (SIGSTOP) with it: the poll ends
    // at the query timeout with its connection closed, instead of waiting as long again for the
    // answer to FreeTDS's cancel, or without end through psqlODBC, which has no timeout of its
    // own on the client. The wait tries again on a new connection, and once the server answers
    // again finds the result: its failure said once, then the success.
    load();
    std::unique_ptr<odbc::Connection> lockHolder;
    std::thread freezer;
    std::atomic<bool> frozen{false};
    auto thaw = qScopeGuard([&] {
        f->ui.onLog = nullptr;
        f->pause.onPause = nullptr;
        if (freezer.joinable())
            freezer.join();
        if (frozen)
            DevServer::thaw();
    });
    f->pause.onPause = [&](int n) {
        if (n != 1)
            return;
        // The ticket table locked against readers in a transaction that stays open: TRUNCATE on
        // the T-SQL engine, whose readers a row's update does not hold up.
        lockHolder = platform::login::connect(module1::connectionText(), platform::login::Reuse::Own);
        odbc::Statement lock(*lockHolder);
        if (DevServer::isTsql()) {
            lock.execute(QStringLiteral("BEGIN TRANSACTION; TRUNCATE TABLE directory_sync_ticket"));
        } else {
            lockHolder->setAutoCommit(false);
            lock.execute(QStringLiteral("LOCK TABLE directory_sync_ticket IN ACCESS EXCLUSIVE MODE"));
        }
        freezer = std::thread([&] {
            const QString waiting = DevServer::sql(
                QStringLiteral("SELECT count(*) FROM pg_locks WHERE relation = 'directory_sync_ticket'::regclass"
                               " AND NOT granted"),
                QStringLiteral("SELECT count(*) FROM pg_catalog.pg_locks WHERE granted = 'false'"));
            const QDeadlineTimer deadline(60000);
            while (DevServer::scalar(waiting).toInt() == 0 && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            DevServer::disconnect(); // this thread's helper session, which the freeze would hold
            DevServer::freeze();
            frozen = true;
        });
    };
    // The failed poll's message: the server answers again, the lock goes with its session's end,
    // and the sync is done.
    bool answered = false;
    f->ui.onLog = [&](const QString &entry) {
        if (answered || !entry.startsWith(QLatin1String("message:")))
            return;
        answered = true;
        freezer.join();
        DevServer::thaw();
        frozen = false;
        lockHolder.reset();
        completeTickets();
    };
    QElapsedTimer took;
    took.start();
    run(Operation::AddUser);
    qInfo("the add ended %.1f s after it began", took.elapsed() / 1000.0);
    compareMessages(f->ui.messages(), {"failure@" + WaitTail, texts(Operation::AddUser).success});
    // The keeper's timeout, not the driver's: the connection was closed under the waiting poll.
    QVERIFY2(f->ui.messages()[0].contains(QLatin1String("did not answer within 31 seconds")),
             qPrintable(f->ui.messages()[0]));
    QCOMPARE(f->pause.pauses.size(), 2);
    QVERIFY(changed(Operation::AddUser));
    QCOMPARE(count("SELECT count(*) FROM directory_sync_ticket"), 0);
    QVERIFY(window().listMembers->entries().contains(QStringLiteral("ann")));
    everyOperationWorks();
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
