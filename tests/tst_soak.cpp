// SPDX-License-Identifier: MIT
// A thousand operations in a row on one main window and one search dialog against the
// stand-in, with instant sync and the pause faked: after each operation the server holds no
// more connections than before it, and the heap in use does not grow from the end of a
// warm-up to the end of the run.
//
// The heap is measured as the bytes that the allocator has handed out and not had back
// (glibc's mallinfo2, or the sanitizer runtime's own count where one replaces malloc). That
// figure has no timing in it, and once the caches of the toolkit, the driver manager and the
// driver have filled in the warm-up it hardly moves: every operation leaves the data as it
// found it, so the same work repeats over the same rows (measured: under 10 KB over the 940
// operations after the warm-up, and still only about 25 KB over 650 Add Users in a row). The
// fixed allowance of 128 KB is well above that and still catches anything that keeps some
// 150 bytes per operation, such as a list that only ever grows. Memory that is lost outright
// is LeakSanitizer's to find, in the sanitizer build that runs this test too.
#include "directory/module1.h"
#include "platform/login/Login.h"
#include "platform/odbc/Odbc.h"
#include "search/RowSetModel.h"
#include "search/frmSubscriberSearch.h"
#include "support/DevServer.h"
#include "support/MainWindowFixture.h"

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QtTest>
#include <cstddef>
#include <malloc.h>

using testsupport::DevServer;
using testsupport::MainWindowFixture;
using testsupport::ScriptedPicker;

// Present when a sanitizer runtime has taken over the allocator; glibc's figures then stand still.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

namespace odbc = platform::odbc;

enum class Kind { AddUser, CreateList, DeleteList, Search, Refresh, Mixed };

/// Bytes of heap in use.
qint64 heapInUse()
{
    if (__sanitizer_get_current_allocated_bytes)
        return static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
    const struct mallinfo2 info = mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
}

// Growth of the heap in use that the run may show after its warm-up.
constexpr qint64 HeapAllowance = 128 * 1024;
// Operations of each kind in the warm-up.
constexpr int WarmUpRounds = 10;

const QString AddOk = QStringLiteral("    Directory sync complete for subscriber add");
const QString CreateOk = QStringLiteral("The directory sync is complete for new distribution list");
const QString DeleteOk = QStringLiteral("The directory sync is complete for the distribution list removal");

/// One connection of the test's own, kept open for the whole run, through which it counts the
/// server's other connections and puts the data back after an operation: a new connection for
/// each of these would cost more than many of the operations themselves.
class Monitor {
public:
    Monitor() : connection_(platform::login::connect(module1::connectionText(), platform::login::Reuse::Own)) {}

    QString scalar(const QString &sql)
    {
        odbc::Statement statement(*connection_);
        statement.execute(sql);
        if (statement.columnCount() == 0 || !statement.fetch())
            return {};
        return statement.text(1).value_or(QString());
    }

    /// Client connections to CorvaneDb other than this one, once they have come down to
    /// `baseline` or after two seconds. A session that the client has just closed leaves the
    /// server's list a moment later, so a count taken at once may still see it; a session that
    /// the client keeps open never leaves.
    int connectionsSettledAt(int baseline)
    {
        QDeadlineTimer deadline(2000);
        int count = connections();
        while (count != baseline && !deadline.hasExpired()) {
            QThread::msleep(1);
            count = connections();
        }
        return count;
    }

    int connections() { return scalar(QStringLiteral("SELECT dev_connections()")).toInt(); }

private:
    std::unique_ptr<odbc::Connection> connection_;
};

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestSoak : public QObject {
    Q_OBJECT
private:
    MainWindowFixture *f = nullptr;
    frmSubscriberSearch *dialog = nullptr;
    Monitor *monitor = nullptr;
    QString annId;
    int step = 0;
    int operations = 0;
    qint64 heapAfterWarmUp = 0;

    frmMain &window() { return *f->window; }
    void run(Kind kind, int count);
    void operate(Kind kind);
    void addUser(const QString &list);
    void createList(const QString &displayName);
    void deleteList(const QString &alias);
    void search();
    void refresh();

private slots:
    void initTestCase();
    void cleanupTestCase();

    void warmUp();
    void connectionsReturnToBaseline_data();
    void connectionsReturnToBaseline();
    void heapInUseDoesNotGrow();
};

void TestSoak::initTestCase()
{
    DevServer::reset();
    DevServer::exec("UPDATE dev_control SET sync_mode = 'instant', sync_result = 0");
    annId = DevServer::addSubscriber(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"), "1001");
    // Enough subscribers for a search to fetch its rows in more than one batch.
    DevServer::exec("SELECT dev_add_subscriber('sub' || n, 'First' || n, 'Last' || n, 'Sub ' || n, (2000 + n)::text)"
                    " FROM generate_series(1, 300) n");
    DevServer::addList(QStringLiteral("Sales"), QStringLiteral("Sales"));
    DevServer::addList(QStringLiteral("Support"), QStringLiteral("Support"));
    for (int n = 1; n <= 40; ++n)
        DevServer::addMember(QStringLiteral("Support"), QStringLiteral("sub%1").arg(n));
    f = new MainWindowFixture;
    f->load();
    QCOMPARE(f->ui.messages(), QStringList{});
    dialog = new frmSubscriberSearch(f->ui);
    // The monitor counts every connection but its own, the helpers' included.
    DevServer::disconnect();
    monitor = new Monitor;
}

void TestSoak::cleanupTestCase()
{
    QCOMPARE(f->unexpected(), QStringList{});
    delete monitor;
    delete dialog;
    delete f;
    QCOMPARE(DevServer::connectionCount(), 0);
    qInfo("%d operations", operations);
}

void TestSoak::addUser(const QString &list)
{
    if (window().listDLs->selectedText() != list)
        f->select(list);
    f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("ann"), annId));
    window().cmdAddUser->click();
    QCOMPARE(f->ui.messages(), QStringList{AddOk});
    QVERIFY(window().listMembers->entries().contains(QStringLiteral("ann")));
}

void TestSoak::createList(const QString &displayName)
{
    f->ui.inputAnswers.push_back(displayName);
    f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("ann"), annId));
    window().cmdCreateList->click();
    QCOMPARE(f->ui.messages(), QStringList{CreateOk});
}

void TestSoak::deleteList(const QString &alias)
{
    f->select(alias);
    f->ui.yesNoAnswers.push_back(true);
    window().cmdDeleteList->click();
    QCOMPARE(f->ui.messages(), QStringList{DeleteOk});
    QVERIFY(!window().listDLs->entries().contains(alias));
}

/// One search in the dialog, by each option and by "*" in turn, read to its last row; then Cancel.
void TestSoak::search()
{
    dialog->Load();
    QRadioButton *options[] = {dialog->optSearchByFirstName, dialog->optSearchByLastName, dialog->optSearchByAlias,
                               dialog->optSearchByExtension, dialog->optSearchByLastName};
    const QString texts[] = {"First1*", "Last2*", "sub3*", "20*", "*"};
    const int expected[] = {111, 111, 12, 99, 301};
    const int which = step % 5;
    options[which]->setChecked(true);
    dialog->txtSearchString->setText(texts[which]);
    dialog->cmdSearch->click();
    RowSetModel *model = dialog->gridModel;
    while (model->canFetchMore({}))
        model->fetchMore({});
    QCOMPARE(model->rowCount(), expected[which]);
    dialog->cmdCancel->click();
    QVERIFY(dialog->bCancelHit);
}

/// The list of lists again, or the members of a list.
void TestSoak::refresh()
{
    if (step % 2) {
        window().LoadDistributionLists();
        QCOMPARE(window().listDLs->entries(), (QStringList{"Sales", "Support"}));
    } else {
        f->select(QStringLiteral("Support"));
        QCOMPARE(window().listMembers->count(), 40);
    }
    QCOMPARE(f->ui.messages(), QStringList{});
}

/// One operation of `kind`; each leaves the server's data as it found it.
void TestSoak::operate(Kind kind)
{
    switch (kind) {
    case Kind::AddUser:
        addUser(QStringLiteral("Sales"));
        monitor->scalar(
            "DELETE FROM list_member WHERE list_id = (SELECT id FROM distribution_list WHERE alias = 'Sales')");
        break;
    case Kind::CreateList:
        createList(QStringLiteral("Soak List"));
        monitor->scalar("DELETE FROM distribution_list WHERE alias = 'Soak_List'");
        break;
    case Kind::DeleteList:
        monitor->scalar("SELECT dev_add_list('Doomed', 'Doomed')");
        window().LoadDistributionLists();
        deleteList(QStringLiteral("Doomed"));
        break;
    case Kind::Search:
        search();
        break;
    case Kind::Refresh:
        refresh();
        break;
    case Kind::Mixed:
        // A list is created, gets a member, is searched beside, refreshed and deleted.
        switch (step % 5) {
        case 0:
            createList(QStringLiteral("Mixed List"));
            break;
        case 1:
            addUser(QStringLiteral("Mixed_List"));
            break;
        case 2:
            search();
            break;
        case 3:
            window().LoadDistributionLists();
            break;
        case 4:
            deleteList(QStringLiteral("Mixed_List"));
            break;
        }
        break;
    }
    ++step;
    ++operations;
    // The event loop runs between two user actions; here nothing else would hand out the
    // events that the widgets posted, and they would pile up.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // What the fakes record of every call is the test's own and must not grow.
    f->guids.given.clear();
    f->pause.pauses.clear();
    f->ui.log.clear();
}

/// `count` operations of `kind`, each followed by the connection count: of the sessions held
/// outside the idle ones that the tool keeps for reuse, which are closed first (and never more
/// than the few it may keep).
void TestSoak::run(Kind kind, int count)
{
    odbc::sessions::closeIdle();
    const int baseline = monitor->connections();
    step = 0;
    for (int i = 0; i < count; ++i) {
        operate(kind);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("operation %1 failed").arg(i + 1)));
        QVERIFY2(odbc::sessions::idleCount() <= odbc::sessions::MaxIdlePerLogin,
                 qPrintable(QStringLiteral("after operation %1: %2 idle sessions kept")
                                .arg(i + 1)
                                .arg(odbc::sessions::idleCount())));
        odbc::sessions::closeIdle();
        const int connections = monitor->connectionsSettledAt(baseline);
        QVERIFY2(connections == baseline, qPrintable(QStringLiteral("after operation %1: %2 connections, %3 before")
                                                         .arg(i + 1)
                                                         .arg(connections)
                                                         .arg(baseline)));
    }
}

void TestSoak::warmUp()
{
    odbc::sessions::closeIdle();
    QCOMPARE(monitor->connectionsSettledAt(0), 0);
    for (Kind kind : {Kind::AddUser, Kind::CreateList, Kind::DeleteList, Kind::Search, Kind::Refresh, Kind::Mixed})
        run(kind, WarmUpRounds);
    heapAfterWarmUp = heapInUse();
}

void TestSoak::connectionsReturnToBaseline_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("count");
    // With the warm-up's 60, 1,000 operations in all. A change makes five to seven connections,
    // each of which costs the stand-in a new server process (about 7 ms of its CPU here), so
    // the changes are the fewest: 150 of them in all, against one connection for a search or
    // a refresh.
    QTest::newRow("add user") << Kind::AddUser << 30;
    QTest::newRow("create list") << Kind::CreateList << 30;
    QTest::newRow("delete list") << Kind::DeleteList << 30;
    QTest::newRow("search") << Kind::Search << 300;
    QTest::newRow("refresh") << Kind::Refresh << 450;
    QTest::newRow("create, add, search, refresh, delete") << Kind::Mixed << 100;
}

void TestSoak::connectionsReturnToBaseline()
{
    QFETCH(Kind, kind);
    QFETCH(int, count);
    run(kind, count);
}

void TestSoak::heapInUseDoesNotGrow()
{
    QCOMPARE(operations, 1000);
    const qint64 growth = heapInUse() - heapAfterWarmUp;
    qInfo("heap in use grew by %lld bytes after the warm-up", growth);
    QVERIFY2(growth <= HeapAllowance, qPrintable(QStringLiteral("the heap in use grew by %1 bytes").arg(growth)));
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
