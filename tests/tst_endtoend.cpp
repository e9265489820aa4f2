// SPDX-License-Identifier: MIT
// The real windows and boxes, driven from a timer: start-up refused by the version gate, an
// add through the real search dialog, a create through the real input box; every box's caption,
// icon and buttons.
#include "app/Application.h"
#include "app/ApplicationTitle.h"
#include "app/ListBox.h"
#include "app/Program.h"
#include "app/frmMain.h"
#include "platform/Failure.h"
#include "platform/widgets/QtUi.h"
#include "search/RowSetModel.h"
#include "search/frmSubscriberSearch.h"
#include "support/DevServer.h"
#include "support/Fakes.h"
#include "support/ModalDriver.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::DevServer;
using testsupport::ModalDriver;

namespace {

// Filters the application's top-level widgets down to those on screen. A dialog that was built and
// then hidden stays in topLevelWidgets() but is not counted here.
QWidgetList visibleWindows()
{
    QWidgetList shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown << w;
    return shown;
}

} // namespace

// Each test creates its ModalDriver before the first step that can open a box, because a click on
// a button that opens one returns only when that box is done. The driver answers from what the
// test queued beforehand, and the test then compares the driver's log and shapes in order.
class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and every data row, so each starts from an emptied server and adds
    // the rows it needs.
    void init() { DevServer::reset(); }
    // By now the test's own windows are destroyed. The check is retried while events are
    // processed, which gives a closing window time to go; one that stays visible fails the test.
    void cleanup() { QTRY_COMPARE(visibleWindows(), QWidgetList{}); }

    void oldOrMissingServerRefusesToStart_data();
    void oldOrMissingServerRefusesToStart();
    void addThroughTheRealSearchDialog();
    void createThroughTheRealInputBox();
    void deleteConfirmedWithEnter();
    void failureMessageBox();
};

void TestEndToEnd::oldOrMissingServerRefusesToStart_data()
{
    QTest::addColumn<QByteArray>("registry"); // empty: no file at all
    QTest::newRow("no registry file") << QByteArray();
    // The row's name is read from the two values by halves: 0x00040000 gives 4 and 0, 0x0002006f
    // gives 2 and 111 (0x6f). That is one step below the 4.0(3) that the message asks for.
    QTest::newRow("4.0(2.111)") << QByteArray("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Halbrake]\r\n"
                                              "\"Version Number\"=dword:00040000\r\n"
                                              "\"Build Number\"=dword:0002006f\r\n");
}

void TestEndToEnd::oldOrMissingServerRefusesToStart()
{
    QFETCH(QByteArray, registry);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.reg"));
    // With the empty row nothing is written, so the path names a file that does not exist.
    // Otherwise the inner scope closes the file, and so flushes it, before the program reads it.
    if (!registry.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(registry);
    }
    // The server is down: any query made before the gate refused would show its own failure.
    DevServer::stop();
    // A failing QCOMPARE returns from the function at once, so only a guard brings the server back
    // for later tests on every way out.
    auto restart = qScopeGuard([] { DevServer::start(); });
    ModalDriver driver;
    // The downcast of qApp holds because main() creates an Application.
    Program program(*static_cast<Application *>(qApp), path);
    QCOMPARE(program.run(), 1);
    QCOMPARE(driver.log, QStringList{"message:This code sample only works on Corvane 4.0(3) and later.  Exiting..."});
    QCOMPARE(driver.shapes, QStringList{ModalDriver::okBox()});
    QCOMPARE(visibleWindows(), QWidgetList{});
}

void TestEndToEnd::addThroughTheRealSearchDialog()
{
    // In this mode the ticket's result is already written when the wait first looks. Nothing else
    // in this test completes tickets.
    DevServer::exec("UPDATE dev_control SET sync_mode = 'instant'");
    DevServer::addSubscriber(QStringLiteral("jsmith"), QStringLiteral("John"), QStringLiteral("Smith"), "1001");
    DevServer::addSubscriber(QStringLiteral("mjones"), QStringLiteral("Mary"), QStringLiteral("Jones"), "1002");
    DevServer::addList(QStringLiteral("Sales"), QStringLiteral("Sales"));

    ModalDriver driver; // before the load, whose boxes would wait for it
    platform::QtUi ui(ApplicationTitle);
    testsupport::FakeGuids guids;
    testsupport::FakePause pause;
    platform::RegFileSource registry = testsupport::supportedRegistry();
    SearchDialogOnDemand picker(ui); // as the program holds it
    // Declared after its services, so it is destroyed before them.
    frmMain window(AppServices{ui, guids, pause, picker, registry});
    QVERIFY(window.Form_Load());
    QCOMPARE(driver.log, QStringList{});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!picker.dialog()); // start-up does not build the dialog
    // Add User needs a selected list, and Sales is the only one.
    window.listDLs->selectRow(0);

    // Set before the click, since the dialog opens and closes inside it. A failing check in here
    // leaves only the lambda, not the test.
    driver.onDialog = [&](QWidget *shown) {
        auto *search = qobject_cast<frmSubscriberSearch *>(shown);
        QVERIFY(search);
        search->optSearchByFirstName->setChecked(true);
        // As a first-name pattern this matches Mary and not John, hence the single row below,
        // which OK then takes.
        search->txtSearchString->setText(QStringLiteral("Mar*"));
        search->cmdSearch->click();
        QCOMPARE(search->gridModel->rowCount(), 1);
        search->cmdOK->click();
    };
    window.cmdAddUser->click();

    QCOMPARE(driver.log,
             (QStringList{"dialog:frmSubscriberSearch", "message:    Directory sync complete for subscriber add"}));
    // One shape against two log entries: the search dialog is logged but adds no shape.
    QCOMPARE(driver.shapes, QStringList{ModalDriver::okBox()});
    // The dialog is kept hidden after use, and the picker still gives its result.
    QVERIFY(picker.dialog() && !picker.dialog()->isVisible());
    QVERIFY(!picker.cancelHit());
    QCOMPARE(picker.alias(), QStringLiteral("mjones"));
    QCOMPARE(window.listMembers->entries(), QStringList{"mjones"});
    QCOMPARE(DevServer::scalar("SELECT count(*) FROM list_member").toInt(), 1);
    window.close();
}

void TestEndToEnd::createThroughTheRealInputBox()
{
    DevServer::exec("UPDATE dev_control SET sync_mode = 'instant'");
    DevServer::addSubscriber(QStringLiteral("jsmith"), QStringLiteral("John"), QStringLiteral("Smith"), "1001");
    ModalDriver driver;
    platform::QtUi ui(ApplicationTitle);
    testsupport::FakeGuids guids;
    testsupport::FakePause pause;
    platform::RegFileSource registry = testsupport::supportedRegistry();
    SearchDialogOnDemand picker(ui);
    frmMain window(AppServices{ui, guids, pause, picker, registry});
    QVERIFY(window.Form_Load());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString prompt = QStringLiteral("input:Enter display name for new public distribution list");
    // The title, the kind of box and its buttons, separated by bars.
    const QString inputShape = QStringLiteral("Enter distribution list display name|input|OK Cancel|");

    // Typed, then Cancel: the box gives empty text and nothing else happens.
    driver.inputs.push_back({QStringLiteral("Night Desk"), false});
    // Cancel discards the typed name, so the prompt is the only entry and the search dialog is not
    // even built.
    window.cmdCreateList->click();
    QCOMPARE(driver.log, QStringList{prompt});
    QCOMPARE(driver.shapes, QStringList{inputShape});
    QVERIFY(!picker.dialog());
    // Wide enough for its whole title, which the window manager draws in bold beside the icon and
    // the buttons: on openbox the title shows whole from seven lines' height of room on.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const QFontMetrics title(titleFont);
    QCOMPARE(driver.sizes.size(), 1);
    // For example, a title 240 pixels wide in a font 20 high needs a box of at least 240 + 7 * 20
    // = 380.
    QVERIFY2(driver.sizes[0].width() >=
                 title.horizontalAdvance(QStringLiteral("Enter distribution list display name")) + 7 * title.height(),
             qPrintable(QString::number(driver.sizes[0].width())));

    // Typed, then OK: the name goes on to the search dialog and the server.
    driver.log.clear();
    // Both lists grow over the whole test, so they are emptied before the second round.
    driver.shapes.clear();
    driver.inputs.push_back({QStringLiteral("Night Desk"), true});
    driver.onDialog = [&](QWidget *shown) {
        auto *search = qobject_cast<frmSubscriberSearch *>(shown);
        QVERIFY(search);
        search->cmdSearch->click();
        search->cmdOK->click();
    };
    window.cmdCreateList->click();
    QCOMPARE(driver.log, (QStringList{prompt, "dialog:frmSubscriberSearch",
                                      "message:The directory sync is complete for new distribution list"}));
    QCOMPARE(driver.shapes, (QStringList{inputShape, ModalDriver::okBox()}));
    // The alias takes an underscore for the space, while the display name is stored as typed.
    QCOMPARE(window.listDLs->entries(), QStringList{"Night_Desk"});
    QCOMPARE(
        DevServer::scalar("SELECT display_name::text FROM distribution_list WHERE alias = 'Night_Desk'").toString(),
        QStringLiteral("Night Desk"));
    window.close();
}

void TestEndToEnd::deleteConfirmedWithEnter()
{
    DevServer::exec("UPDATE dev_control SET sync_mode = 'instant'");
    DevServer::addList(QStringLiteral("Old"), QStringLiteral("Old"));
    ModalDriver driver;
    platform::QtUi ui(ApplicationTitle);
    testsupport::FakeGuids guids;
    testsupport::FakePause pause;
    // Deleting picks no subscriber, so a scripted picker is enough here.
    testsupport::ScriptedPicker picker;
    platform::RegFileSource registry = testsupport::supportedRegistry();
    frmMain window(AppServices{ui, guids, pause, picker, registry});
    QVERIFY(window.Form_Load());
    window.show();
    window.listDLs->selectRow(0);
    window.cmdDeleteList->click();
    QCOMPARE(driver.log, (QStringList{"ask:Are you sure you want to delete the selected distribution list?",
                                      "message:The directory sync is complete for the distribution list removal"}));
    // Matches the log entry by entry: the question first, then the outcome.
    QCOMPARE(driver.shapes, (QStringList{ModalDriver::yesNoBox(), ModalDriver::okBox()}));
    QCOMPARE(window.listDLs->count(), 0);
    window.close();
}

void TestEndToEnd::failureMessageBox()
{
    // A handled failure's box, from a load on a stopped server, and the run-time error's.
    DevServer::stop();
    auto restart = qScopeGuard([] { DevServer::start(); });
    ModalDriver driver;
    platform::QtUi ui(ApplicationTitle);
    testsupport::FakeGuids guids;
    testsupport::FakePause pause;
    testsupport::ScriptedPicker picker;
    platform::RegFileSource registry = testsupport::supportedRegistry();
    frmMain window(AppServices{ui, guids, pause, picker, registry});
    // The load still returns true on a stopped server: its failure is handled and shown in a box,
    // the first entry in the log.
    QVERIFY(window.Form_Load());
    static_cast<Application *>(qApp)->setUi(&ui);
    static_cast<Application *>(qApp)->unhandled(
        platform::Failure(5, QStringLiteral("Invalid procedure call or argument")));
    // The application outlives this function's ui, so the pointer must be taken back before ui is
    // destroyed. No check stands between the two setUi calls, as a failing one would return early
    // and skip this.
    static_cast<Application *>(qApp)->setUi(nullptr);
    QCOMPARE(driver.log.size(), 2);
    // The description in the brackets is left unchecked; only the number and the procedure's name
    // are fixed.
    QVERIFY2(driver.log[0].startsWith(QLatin1String("message:(error):-2147467259 (")) &&
                 driver.log[0].endsWith(QLatin1String(") in procedure LoadDistributionLists of Form frmMain")),
             qPrintable(driver.log[0]));
    QCOMPARE(driver.log[1], QStringLiteral("message:Run-time error '5':\n\nInvalid procedure call or argument"));
    QCOMPARE(driver.shapes, (QStringList{ModalDriver::okBox(), ModalDriver::okBox()}));
    // The run-time error ends the program as far as the ui records it, while the test process goes
    // on.
    QVERIFY(ui.hasEnded());
}

int main(int argc, char **argv)
{
    // Written out instead of using QTEST_MAIN, because the tests cast qApp to Application.
    Application app(argc, argv);
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endtoend.moc"
