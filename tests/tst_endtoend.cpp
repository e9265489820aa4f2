// SPDX-License-Identifier: MIT
// The real windows and boxes, driven from a timer: start-up refused by the version gate, and
// an add through the real search dialog.
#include "app/Application.h"
#include "app/ApplicationTitle.h"
#include "app/ListBox.h"
#include "app/Program.h"
#include "app/frmMain.h"
#include "platform/QtUi.h"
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

QWidgetList visibleWindows()
{
    QWidgetList shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown << w;
    return shown;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void init() { DevServer::reset(); }
    void cleanup() { QTRY_COMPARE(visibleWindows(), QWidgetList{}); }

    void oldOrMissingServerRefusesToStart_data();
    void oldOrMissingServerRefusesToStart();
    void addThroughTheRealSearchDialog();
    void deleteConfirmedWithEnter();
};

void TestEndToEnd::oldOrMissingServerRefusesToStart_data()
{
    QTest::addColumn<QByteArray>("registry"); // empty: no file at all
    QTest::newRow("no registry file") << QByteArray();
    QTest::newRow("4.0(2.111)") << QByteArray("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Halbrake]\r\n"
                                              "\"Version Number\"=dword:00040000\r\n"
                                              "\"Build Number\"=dword:0002006f\r\n");
}

void TestEndToEnd::oldOrMissingServerRefusesToStart()
{
    QFETCH(QByteArray, registry);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.reg"));
    if (!registry.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(registry);
    }
    DevServer::addList(QStringLiteral("Sales"), QStringLiteral("Sales"));
    ModalDriver driver;
    Program program(*static_cast<Application *>(qApp), path);
    QCOMPARE(program.run(), 1);
    QCOMPARE(driver.log, QStringList{"message:This code sample only works on Corvane 4.0(3) and later.  Exiting..."});
    QCOMPARE(visibleWindows(), QWidgetList{});
    // The database was never touched.
    QCOMPARE(DevServer::scalar("SELECT sum(numbackends) FROM pg_stat_database WHERE datname = 'CorvaneDb'").toInt(),
             1);
    QCOMPARE(DevServer::scalar("SELECT count(*) FROM dev_calls").toInt(), 0);
}

void TestEndToEnd::addThroughTheRealSearchDialog()
{
    DevServer::exec("UPDATE dev_control SET sync_mode = 'instant'");
    DevServer::addSubscriber(QStringLiteral("jsmith"), QStringLiteral("John"), QStringLiteral("Smith"), "1001");
    DevServer::addSubscriber(QStringLiteral("mjones"), QStringLiteral("Mary"), QStringLiteral("Jones"), "1002");
    DevServer::addList(QStringLiteral("Sales"), QStringLiteral("Sales"));

    platform::QtUi ui(ApplicationTitle);
    testsupport::FakeGuids guids;
    testsupport::FakePause pause;
    platform::RegFileSource registry = testsupport::supportedRegistry();
    SearchDialogOnDemand picker(ui); // as the program holds it
    frmMain window(AppServices{ui, guids, pause, picker, registry});
    QVERIFY(window.Form_Load());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!picker.dialog()); // start-up does not build the dialog
    window.listDLs->selectRow(0);

    ModalDriver driver;
    driver.onDialog = [&](QWidget *shown) {
        auto *search = qobject_cast<frmSubscriberSearch *>(shown);
        QVERIFY(search);
        search->optSearchByFirstName->setChecked(true);
        search->txtSearchString->setText(QStringLiteral("Mar*"));
        search->cmdSearch->click();
        QCOMPARE(search->gridModel->rowCount(), 1);
        search->cmdOK->click();
    };
    window.cmdAddUser->click();

    QCOMPARE(driver.log, (QStringList{"dialog:frmSubscriberSearch", "message:    Directory sync complete for subscriber add"}));
    QVERIFY(picker.dialog() && !picker.dialog()->isVisible());
    QVERIFY(!picker.cancelHit());
    QCOMPARE(picker.alias(), QStringLiteral("mjones"));
    QCOMPARE(window.listMembers->entries(), QStringList{"mjones"});
    QCOMPARE(DevServer::scalar("SELECT count(*) FROM list_member").toInt(), 1);
    window.close();
}

void TestEndToEnd::deleteConfirmedWithEnter()
{
    DevServer::exec("UPDATE dev_control SET sync_mode = 'instant'");
    DevServer::addList(QStringLiteral("Old"), QStringLiteral("Old"));
    platform::QtUi ui(ApplicationTitle);
    testsupport::FakeGuids guids;
    testsupport::FakePause pause;
    testsupport::ScriptedPicker picker;
    platform::RegFileSource registry = testsupport::supportedRegistry();
    frmMain window(AppServices{ui, guids, pause, picker, registry});
    QVERIFY(window.Form_Load());
    window.show();
    window.listDLs->selectRow(0);
    ModalDriver driver;
    window.cmdDeleteList->click();
    QCOMPARE(driver.log, (QStringList{"ask:Are you sure you want to delete the selected distribution list?",
                                      "message:The directory sync is complete for the distribution list removal"}));
    QCOMPARE(window.listDLs->count(), 0);
    window.close();
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endtoend.moc"
