// SPDX-License-Identifier: MIT
// The main window: its shape, its load and its two lists.
#include "directory/module1.h"
#include "support/DevServer.h"
#include "support/MainWindowFixture.h"
#include "support/ReplacedView.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

using testsupport::DevServer;
using testsupport::MainWindowFixture;
using testsupport::ReplacedView;

// Drives the main window against a development server and checks its layout, how its two lists
// fill and what its menu, keys and buttons do. Tests first write lists, subscribers and members
// through DevServer, then have a MainWindowFixture load the window, act on it, and compare the
// list boxes and the fixture's log with what is expected. Functions ending in _data supply the
// rows for the test of the same name. The server is shared by the tests, so it is reset before
// each run, and data must be in place before load(), which reads the lists.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees lists or members left by the one before.
    void init() { DevServer::reset(); }

    void controlsSitAtTheirPlaces_data();
    void controlsSitAtTheirPlaces();
    void windowShape();
    void loadFillsListsInAliasOrder();
    void emptyViewIsNoFailure();
    void serverDownAtStartUp();
    void selectingShowsMembers_data();
    void selectingShowsMembers();
    void memberQueryFails();
    void clickOnTheSelectedListAfterAFailedRead();
    void refreshReadsTheListsAgain_data();
    void refreshReadsTheListsAgain();
    void nullAliasIsLeftOut_data();
    void nullAliasIsLeftOut();
    void keyboardSelectionRefreshesMembers();
    void listBoxKeepsItsSelection_data();
    void listBoxKeepsItsSelection();
    void reloadKeepsMembersAndSelectsNothing();
    void connectionsAreGivenBack();
    void exitEndsTheProgram();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
};

void TestMainWindow::controlsSitAtTheirPlaces_data()
{
    // The list boxes carry an empty caption because they have none to compare; their rows count
    // for the geometry alone.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips"); // left, top, width, height
    QTest::newRow("cmdDeleteList") << "cmdDeleteList"
                                   << "&Delete List" << QRect(60, 3480, 1215, 315);
    QTest::newRow("cmdExit") << "cmdExit"
                             << "E&xit" << QRect(6120, 4680, 1095, 435);
    QTest::newRow("listDLs") << "listDLs"
                             << "" << QRect(60, 420, 3375, 2985);
    QTest::newRow("Label1") << "Label1"
                            << "Distribution list aliases:" << QRect(60, 180, 1935, 195);
    QTest::newRow("listMembers") << "listMembers"
                                 << "" << QRect(3840, 420, 3375, 2985);
    QTest::newRow("cmdCreateList") << "cmdCreateList"
                                   << "&Create List" << QRect(1440, 3480, 1215, 315);
    QTest::newRow("cmdAddUser") << "cmdAddUser"
                                << "&Add User" << QRect(3840, 3480, 1215, 315);
}

void TestMainWindow::controlsSitAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    MainWindowFixture f;
    frmMain &w = f.load();
    // The lookup goes by object name and gives null when no such child exists, so the check that
    // follows has to come before any use of the pointer.
    auto *control = w.centralWidget()->findChild<QWidget *>(name);
    QVERIFY(control);
    // Fifteen twips make one pixel here, and every figure in the table divides evenly: cmdExit at
    // 6120, 4680 with size 1095 x 435 becomes 408, 312 with size 73 x 29. A row with an uneven
    // figure would be cut down by the integer division.
    QCOMPARE(control->geometry(), QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
    // The casts pick the check by the control's real type, and button text is compared with its
    // ampersand, which marks the mnemonic. A list box matches neither cast.
    if (auto *button = qobject_cast<QPushButton *>(control))
        QCOMPARE(button->text(), caption);
    if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), caption);
}

void TestMainWindow::windowShape()
{
    MainWindowFixture f;
    frmMain &w = f.load();
    w.show();
    // Later checks depend on a window that is really on screen; show() alone only asks for it.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("Pellandor Sample"));
    QCOMPARE(w.centralWidget()->size(), QSize(486, 345)); // 7290 x 5175 twips
    QCOMPARE(w.minimumSize(), w.maximumSize());           // a fixed border
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // The comparison is by order as well as content, so the 32 pixel image has to come first.
    QCOMPARE(w.windowIcon().availableSizes(), (QList<QSize>{{32, 32}, {16, 16}}));

    // Tab order from Delete List, which has the focus at start; the label takes none.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(QApplication::focusWidget(), w.cmdDeleteList);
    // The order ends with cmdDeleteList, where it began, so the loop also proves that Tab closes
    // the ring and stops at no other widget.
    const QList<QWidget *> order{w.cmdExit, w.listDLs, w.listMembers, w.cmdCreateList, w.cmdAddUser, w.cmdDeleteList};
    for (QWidget *next : order) {
        // The key goes to whatever has the focus now, so each step starts from the widget the
        // previous step confirmed. One wrong stop ends the test there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    QCOMPARE(w.Label1->focusPolicy(), Qt::NoFocus);

    // File > Refresh (F5) and Exit, and Help on the bar itself.
    const QList<QAction *> bar = w.menuBar()->actions();
    QCOMPARE(bar.size(), 2);
    QCOMPARE(bar[0]->text(), QStringLiteral("File"));
    QVERIFY(bar[0]->menu());
    // Exact list equality: a separator or a further entry in the File menu would fail here too.
    QCOMPARE(bar[0]->menu()->actions(), (QList<QAction *>{w.mnuRefresh, w.mnuExit}));
    QCOMPARE(w.mnuRefresh->text(), QStringLiteral("Refresh"));
    QCOMPARE(w.mnuRefresh->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(w.mnuExit->text(), QStringLiteral("Exit"));
    QCOMPARE(bar[1], w.mnuHelp);
    // Help is an action placed straight on the bar, with no menu to drop down.
    QVERIFY(!w.mnuHelp->menu());
    QCOMPARE(w.mnuHelp->text(), QStringLiteral("Help"));
    QVERIFY(w.mnuExit->shortcut().isEmpty());
}

void TestMainWindow::loadFillsListsInAliasOrder()
{
    // The aliases go in unsorted, and night_shift starts in lower case on purpose: by plain
    // character codes it would land after Zeta Team, while ignoring case puts it second, after
    // Accounts.
    for (const char *alias : {"Support", "night_shift", "Accounts", "Zeta Team", "Sales_Desk_East", "Sales'_desk"})
        DevServer::addList(QLatin1String(alias), QLatin1String(alias));
    MainWindowFixture f;
    frmMain &w = f.load();
    // The fixed text where no data source is defined; the T-SQL stand-in defines one.
    QCOMPARE(module1::ConnectionString, DevServer::sql(QStringLiteral("Driver={SQL Server};server=;database=CorvaneDb"),
                                                       QStringLiteral("DSN=CorvaneDb;DATABASE=CorvaneDb")));
    // Ascending under the server's collation, which ignores case; the T-SQL engine's weighs an
    // apostrophe less than an underscore, PostgreSQL's compares the characters' codes.
    const QStringList sales = DevServer::isTsql() ? QStringList{"Sales_Desk_East", "Sales'_desk"}
                                                  : QStringList{"Sales'_desk", "Sales_Desk_East"};
    // The two Sales aliases first differ at their sixth character, apostrophe against underscore.
    // That is code 39 against 95, so a comparison by codes puts Sales'_desk first.
    QCOMPARE(w.listDLs->entries(),
             (QStringList{"Accounts", "night_shift"} + sales + QStringList{"Support", "Zeta Team"}));
    // Loading selects nothing by itself, and without a selection no members are read, which is why
    // the second box is still empty.
    QVERIFY(!w.listDLs->hasSelection());
    QCOMPARE(w.listMembers->count(), 0);
    // The log takes messages, questions, input prompts and the end of the program alike, so an
    // empty log means that the user was shown and asked nothing.
    QCOMPARE(f.ui.log, QStringList{});
}

// Adds nothing after the reset, so the load meets a view without rows. That has to give an empty
// box and no message, unlike a read that fails.
void TestMainWindow::emptyViewIsNoFailure()
{
    MainWindowFixture f;
    frmMain &w = f.load();
    QCOMPARE(w.listDLs->count(), 0);
    QCOMPARE(f.ui.log, QStringList{});
}

void TestMainWindow::serverDownAtStartUp()
{
    DevServer::stop();
    // A failed check returns from the function at once. The guard starts the server again on that
    // path too; otherwise the tests after this one would find it stopped.
    auto restart = qScopeGuard([] { DevServer::start(); });
    MainWindowFixture f;
    frmMain &w = f.load();
    // The size is checked first because the next lines index the first message, and a failed
    // QCOMPARE leaves the function before they run.
    QCOMPARE(f.ui.messages().size(), 1);
    // Only the start and the end of the message are fixed. The description between them comes from
    // below the window and is left open.
    QVERIFY(f.ui.messages()[0].startsWith(QLatin1String("(error):-2147467259 (")));
    QVERIFY(f.ui.messages()[0].endsWith(QLatin1String(") in procedure LoadDistributionLists of Form frmMain")));
    QCOMPARE(w.listDLs->count(), 0);
    QCOMPARE(w.listMembers->count(), 0);
    // The window outlives the failed load and still obeys its Exit button.
    w.cmdExit->click();
    QVERIFY(f.ui.ended);
}

void TestMainWindow::selectingShowsMembers_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("members");
    QTest::newRow("plain alias") << "Sales" << QStringList{"jsmith", "mjones"};
    // An apostrophe ends a string literal in SQL, so this alias finds its member only if it
    // reaches the query properly escaped or bound.
    QTest::newRow("apostrophe") << "Sales' desk" << QStringList{"obrien"};
    // Taken as a LIKE pattern, the percent sign would also match "100X Support  Team", whose
    // member is jsmith. Seeing mjones alone proves an exact match, and the double space must
    // survive as well.
    QTest::newRow("percent sign and spaces") << "100% Support  Team" << QStringList{"mjones"};
    QTest::newRow("no members") << "Empty" << QStringList{};
}

void TestMainWindow::selectingShowsMembers()
{
    QFETCH(QString, list);
    QFETCH(QStringList, members);
    DevServer::addSubscriber(QStringLiteral("jsmith"), QStringLiteral("John"), QStringLiteral("Smith"), "1001");
    DevServer::addSubscriber(QStringLiteral("mjones"), QStringLiteral("Mary"), QStringLiteral("Jones"), "1002");
    DevServer::addSubscriber(QStringLiteral("obrien"), QStringLiteral("Pat"), QStringLiteral("O'Brien"), "1003");
    // "100X Support  Team" is never selected; it is there as the wrong match for the alias with
    // the percent sign.
    for (const char *alias : {"Sales", "Sales' desk", "100% Support  Team", "100X Support  Team", "Empty"})
        DevServer::addList(QLatin1String(alias), QLatin1String(alias));
    DevServer::addMember(QStringLiteral("Sales"), QStringLiteral("jsmith"));
    DevServer::addMember(QStringLiteral("Sales"), QStringLiteral("mjones"));
    DevServer::addMember(QStringLiteral("Sales' desk"), QStringLiteral("obrien"));
    DevServer::addMember(QStringLiteral("100% Support  Team"), QStringLiteral("mjones"));
    DevServer::addMember(QStringLiteral("100X Support  Team"), QStringLiteral("jsmith"));

    MainWindowFixture f;
    frmMain &w = f.load();
    f.select(QStringLiteral("Sales")); // something shown before, so that an empty list shows as emptied
    f.select(list);
    QStringList shown = w.listMembers->entries();
    // Sorted before comparing, so the test does not depend on the order in which the server
    // returns members.
    shown.sort();
    QCOMPARE(shown, members);
    QCOMPARE(f.ui.log, QStringList{});
}

void TestMainWindow::memberQueryFails()
{
    DevServer::addSubscriber(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"), "3000");
    for (const char *l : {"A", "B"})
        DevServer::addList(QLatin1String(l), QLatin1String(l));
    DevServer::addMember(QStringLiteral("A"), QStringLiteral("ann"));
    MainWindowFixture f;
    frmMain &w = f.load();
    // List A is read while the server is up, so the box holds an entry. The empty box at the end
    // then shows that the failed read cleared it.
    f.select(QStringLiteral("A"));
    QCOMPARE(w.listMembers->entries(), QStringList{"ann"});
    DevServer::stop();
    auto restart = qScopeGuard([] { DevServer::start(); });
    f.select(QStringLiteral("B"));
    // The open fails, then the count of the row set that did not open: two messages, no more.
    const QStringList shown = f.ui.messages();
    // Guards the two index accesses below, and also fails if a third message turns up.
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown[0].startsWith(QLatin1String("(error):-2147467259 (")), qPrintable(shown[0]));
    QCOMPARE(shown[1], QStringLiteral("(error):-2146824584 (Operation is not allowed when the object is closed.)"
                                      " in procedure UpdateMemberInfo of Form frmMain"));
    // The second message is already compared whole; the loop adds the check that the first names
    // the same procedure.
    for (const QString &message : shown)
        QVERIFY(message.endsWith(QLatin1String(") in procedure UpdateMemberInfo of Form frmMain")));
    QCOMPARE(w.listMembers->count(), 0);
}

void TestMainWindow::clickOnTheSelectedListAfterAFailedRead()
{
    // After a read of its members that failed, a click on the list that stays selected reads
    // them again; after one that worked, it changes nothing.
    DevServer::addSubscriber(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"), "3000");
    DevServer::addSubscriber(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Roe"), "3001");
    for (const char *l : {"A", "B"})
        DevServer::addList(QLatin1String(l), QLatin1String(l));
    DevServer::addMember(QStringLiteral("B"), QStringLiteral("ann"));
    MainWindowFixture f;
    frmMain &w = f.load();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Row 1 is B, as the lists come in alias order. The rectangle is in viewport coordinates, so
    // the click has to go to the viewport and not to the list box itself.
    const QPoint onB = w.listDLs->visualRect(w.listDLs->model()->index(1, 0)).center();
    auto clickB = [&] { QTest::mouseClick(w.listDLs->viewport(), Qt::LeftButton, {}, onB); };

    // The server goes down after the load, so the lists are there to click on and only the reading
    // of members fails.
    DevServer::stop();
    auto restart = qScopeGuard([] { DevServer::start(); });
    clickB();
    QCOMPARE(w.listDLs->selectedText(), QStringLiteral("B"));
    QCOMPARE(f.ui.messages().size(), 2); // the open and the count
    QCOMPARE(w.listMembers->count(), 0);
    // The server is started by hand here, so the guard is called off first; it would otherwise
    // start it a second time at the end of the function.
    restart.dismiss();
    DevServer::start();
    // Drops the two messages of the failed read, so that the log checks below speak for the later
    // clicks alone.
    f.ui.log.clear();
    clickB();
    QCOMPARE(f.ui.log, QStringList{});
    QCOMPARE(w.listMembers->entries(), QStringList{"ann"});

    // Bob is on the server but not in the box. If the next click read the members again he would
    // appear, so ann alone proves that no read took place.
    DevServer::addMember(QStringLiteral("B"), QStringLiteral("bob"));
    clickB();
    QCOMPARE(w.listMembers->entries(), QStringList{"ann"});
    QCOMPARE(f.ui.log, QStringList{});
}

void TestMainWindow::refreshReadsTheListsAgain_data()
{
    QTest::addColumn<QString>("selected"); // before the refresh; "" for none
    QTest::addColumn<bool>("byKey");       // F5, or the menu item
    QTest::addColumn<QString>("selectedAfter");
    QTest::addColumn<QStringList>("members"); // shown afterwards
    // Old has only ann when it is first selected and gains bob before the refresh. Seeing both
    // shows that the members were read again, not just left standing.
    QTest::newRow("selected list still there, F5") << "Old" << true << "Old" << QStringList{"ann", "bob"};
    QTest::newRow("selected list still there, menu") << "Old" << false << "Old" << QStringList{"ann", "bob"};
    // The deleted list cannot be selected again, so no new read of members follows and cat stays
    // in the box.
    QTest::newRow("selected list gone: its members stay, as after a change")
        << "Gone" << true << "" << QStringList{"cat"};
    QTest::newRow("nothing selected") << "" << true << "" << QStringList{};
}

void TestMainWindow::refreshReadsTheListsAgain()
{
    QFETCH(QString, selected);
    QFETCH(bool, byKey);
    QFETCH(QString, selectedAfter);
    QFETCH(QStringList, members);
    for (const char *s : {"ann", "bob", "cat"})
        DevServer::addSubscriber(QLatin1String(s), QLatin1String(s), QLatin1String(s), "2000");
    for (const char *l : {"Gone", "Old"})
        DevServer::addList(QLatin1String(l), QLatin1String(l));
    DevServer::addMember(QStringLiteral("Old"), QStringLiteral("ann"));
    DevServer::addMember(QStringLiteral("Gone"), QStringLiteral("cat"));
    MainWindowFixture f;
    frmMain &w = f.load();
    w.show();
    // Waits for an active window, not just a visible one, because the F5 shortcut fires only in
    // the active window.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // With an empty name nothing is selected, and the refresh must then leave both the selection
    // and the members empty.
    if (!selected.isEmpty())
        f.select(selected);
    // What changed on the server since: a list made, one deleted, a member added.
    DevServer::addList(QStringLiteral("New"), QStringLiteral("New"));
    DevServer::addMember(QStringLiteral("Old"), QStringLiteral("bob"));
    DevServer::exec(QStringLiteral("DELETE FROM distribution_list WHERE alias = 'Gone'"));
    if (byKey)
        QTest::keyClick(&w, Qt::Key_F5);
    else
        w.mnuRefresh->trigger();
    // New sorts before Old, so Old is at row 1 after the refresh, although Gone stood before it
    // and has left.
    QCOMPARE(w.listDLs->entries(), (QStringList{"New", "Old"}));
    QCOMPARE(w.listDLs->selectedText(), selectedAfter);
    QStringList shown = w.listMembers->entries();
    shown.sort();
    QCOMPARE(shown, members);
    QCOMPARE(f.ui.log, QStringList{});
    // A list selected again by the refresh is the user's selection from then on.
    if (!selectedAfter.isEmpty()) {
        // Up moves from Old at row 1 to New at row 0. New has no members, so the box has to become
        // empty, which shows that moving on from the restored selection triggers a read.
        QTest::keyClick(w.listDLs, Qt::Key_Up);
        QCOMPARE(w.listDLs->selectedText(), QStringLiteral("New"));
        QCOMPARE(w.listMembers->count(), 0);
    }
}

void TestMainWindow::nullAliasIsLeftOut_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("select"); // the view in its place, with a null alias
    // The end of the expected message, naming the procedure that met the null: the load in one
    // row, the reading of members in the other.
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QStringList>("lists");
    QTest::addColumn<QStringList>("members"); // of A
    // Both selects take their rows from the view's name with _kept added, so that name must exist
    // while the replacement stands. This one appends a single row of nulls to the real lists, so A
    // and B remain and A keeps all three members.
    QTest::newRow("list of lists") << "vw_DistributionList"
                                   << "SELECT Alias, DisplayName, SystemDListObjectID, DirectoryID"
                                      " FROM vw_DistributionList_kept UNION ALL SELECT NULL, NULL, NULL, NULL"
                                   << "LoadDistributionLists of Form frmMain" << QStringList{"A", "B"}
                                   << QStringList{"ann", "bob", "cat"};
    // Only bob's alias turns into null; his row is still returned, so he is missing from the box
    // because the window left him out.
    QTest::newRow("members") << "vw_Subscriber"
                             << "SELECT CASE WHEN Alias = 'bob' THEN NULL ELSE Alias END AS Alias, DisplayName,"
                                " FirstName, LastName, SubscriberObjectID, DirectoryID, CallHandlerObjectId,"
                                " SubscriberType FROM vw_Subscriber_kept"
                             << "UpdateMemberInfo of Form frmMain" << QStringList{"A", "B"}
                             << QStringList{"ann", "cat"};
}

void TestMainWindow::nullAliasIsLeftOut()
{
    QFETCH(QString, view);
    QFETCH(QString, select);
    QFETCH(QString, tail);
    QFETCH(QStringList, lists);
    QFETCH(QStringList, members);
    for (const char *s : {"ann", "bob", "cat"})
        DevServer::addSubscriber(QLatin1String(s), QLatin1String(s), QLatin1String(s), "2000");
    for (const char *l : {"A", "B"})
        DevServer::addList(QLatin1String(l), QLatin1String(l));
    for (const char *s : {"ann", "bob", "cat"})
        DevServer::addMember(QStringLiteral("A"), QLatin1String(s));
    // Has to stand before load(), which reads the lists. Being declared before the fixture, it is
    // also destroyed after it, so the view stays replaced for as long as the window exists.
    ReplacedView replaced(view, select);
    MainWindowFixture f;
    frmMain &w = f.load();
    f.select(QStringLiteral("A"));
    // The row whose alias is null is reported once and left out; the others are shown.
    QCOMPARE(f.ui.messages(), QStringList{"(error):94 (Invalid use of Null) in procedure " + tail});
    QCOMPARE(w.listDLs->entries(), lists);
    QStringList shown = w.listMembers->entries();
    shown.sort();
    QCOMPARE(shown, members);
}

void TestMainWindow::keyboardSelectionRefreshesMembers()
{
    for (const char *s : {"ann", "bob", "cat"})
        DevServer::addSubscriber(QLatin1String(s), QLatin1String(s), QLatin1String(s), "2000");
    for (const char *l : {"A", "B", "C"})
        DevServer::addList(QLatin1String(l), QLatin1String(l));
    DevServer::addMember(QStringLiteral("A"), QStringLiteral("ann"));
    DevServer::addMember(QStringLiteral("B"), QStringLiteral("bob"));
    DevServer::addMember(QStringLiteral("C"), QStringLiteral("cat"));
    MainWindowFixture f;
    frmMain &w = f.load();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The arrow keys act from the list box's current entry, and nothing is selected yet; the first
    // Down therefore has to arrive at A.
    w.listDLs->setFocus();
    // Each list has one member of its own, so the name shown tells which list was read: ann for A,
    // bob for B, cat for C.
    const QStringList expected{"ann", "bob", "cat"};
    for (const QString &member : expected) {
        QTest::keyClick(w.listDLs, Qt::Key_Down);
        QCOMPARE(w.listMembers->entries(), QStringList{member});
    }
    // Going back from C to B shows that a list already visited is read again when it is selected
    // anew.
    QTest::keyClick(w.listDLs, Qt::Key_Up);
    QCOMPARE(w.listDLs->selectedText(), QStringLiteral("B"));
    QCOMPARE(w.listMembers->entries(), QStringList{"bob"});
}

void TestMainWindow::listBoxKeepsItsSelection_data()
{
    QTest::addColumn<QString>("box");    // listDLs or listMembers; "B" / "bob" is selected first
    QTest::addColumn<QString>("action"); // see act()
    QTest::addColumn<int>("selected");   // the row selected afterwards
    // Every action starts from row 1 of three. A result of 1 means that the selection must not
    // move or vanish, 0 and 2 that it moves to the neighbour; with so few entries, Home, End and
    // Page Down reach those same rows.
    const struct {
        const char *action;
        int selected;
    } rows[] = {
        {"click the next entry", 2},
        {"shift+click the next entry", 2},
        {"click the selected entry", 1},
        {"ctrl+click the selected entry", 1},
        {"click below the last entry", 1},
        {"ctrl+click below the last entry", 1},
        {"double-click below the last entry", 1},
        {"right-click below the last entry", 1},
        {"drag from the selected entry to below the last", 1},
        {"space", 1},
        {"ctrl+space", 1},
        {"ctrl+a", 1},
        {"escape", 1},
        {"down", 2},
        {"up", 0},
        {"home", 0},
        {"end", 2},
        {"page down", 2},
    };
    // Crosses both boxes with all the actions, giving row names such as "listDLs: up", so a
    // failure tells the box and the action.
    for (const char *box : {"listDLs", "listMembers"})
        for (const auto &row : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(box, row.action)))
                << box << row.action << row.selected;
}

void TestMainWindow::listBoxKeepsItsSelection()
{
    QFETCH(QString, box);
    QFETCH(QString, action);
    QFETCH(int, selected);
    for (const char *s : {"ann", "bob", "cat"})
        DevServer::addSubscriber(QLatin1String(s), QLatin1String(s), QLatin1String(s), "2000");
    for (const char *l : {"A", "B", "C"})
        DevServer::addList(QLatin1String(l), QLatin1String(l));
    for (const char *s : {"ann", "bob", "cat"})
        DevServer::addMember(QStringLiteral("A"), QLatin1String(s));
    DevServer::addMember(QStringLiteral("B"), QStringLiteral("bob"));
    DevServer::addMember(QStringLiteral("C"), QStringLiteral("cat"));
    // Indexed by the row in listDLs: 0 is A with three members, 1 is B, 2 is C.
    const QStringList membersOf[] = {{"ann", "bob", "cat"}, {"bob"}, {"cat"}};
    MainWindowFixture f;
    frmMain &w = f.load();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ListBox *list = box == "listDLs" ? w.listDLs : w.listMembers;
    // The member box is empty until a list is selected. A is the one with three members, so that
    // row 1 has an entry on either side.
    if (list == w.listMembers)
        f.select(QStringLiteral("A"));
    // The middle row leaves room for a move in both directions.
    list->selectRow(1);
    list->setFocus();
    QStringList members = w.listMembers->entries();
    members.sort();
    // Confirms the starting point before the action. In listDLs, selecting row 1 has already
    // replaced the members with those of B; in listMembers the members of A must be untouched.
    QCOMPARE(members, list == w.listDLs ? membersOf[1] : membersOf[0]);
    QCOMPARE(list->count(), 3);

    QWidget *area = list->viewport();
    const QPoint onSelected = list->visualRect(list->model()->index(1, 0)).center();
    const QPoint onNext = list->visualRect(list->model()->index(2, 0)).center();
    // Three row heights below the centre of the last entry, inside the blank part of the box. The
    // next check makes sure that no entry is there, since a hit on one would test something else.
    const QPoint belowLast = onNext + QPoint(0, 3 * list->visualRect(list->model()->index(2, 0)).height());
    QVERIFY(!list->indexAt(belowLast).isValid());
    // The texts must match the table exactly. One that matches no branch runs into the failure at
    // the end, so a misspelt action cannot pass as one that changed nothing.
    if (action == "click the next entry")
        QTest::mouseClick(area, Qt::LeftButton, {}, onNext);
    else if (action == "shift+click the next entry")
        QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, onNext);
    else if (action == "click the selected entry")
        QTest::mouseClick(area, Qt::LeftButton, {}, onSelected);
    else if (action == "ctrl+click the selected entry")
        QTest::mouseClick(area, Qt::LeftButton, Qt::ControlModifier, onSelected);
    else if (action == "click below the last entry")
        QTest::mouseClick(area, Qt::LeftButton, {}, belowLast);
    else if (action == "ctrl+click below the last entry")
        QTest::mouseClick(area, Qt::LeftButton, Qt::ControlModifier, belowLast);
    else if (action == "double-click below the last entry")
        QTest::mouseDClick(area, Qt::LeftButton, {}, belowLast);
    else if (action == "right-click below the last entry")
        QTest::mouseClick(area, Qt::RightButton, {}, belowLast);
    else if (action == "drag from the selected entry to below the last") {
        // Press, move and release are sent separately so that the button is down while the pointer
        // leaves the entries, which is when a view could drop or extend its selection.
        QTest::mousePress(area, Qt::LeftButton, {}, onSelected);
        QTest::mouseMove(area, belowLast);
        QTest::mouseRelease(area, Qt::LeftButton, {}, belowLast);
    } else if (action == "space")
        QTest::keyClick(list, Qt::Key_Space);
    else if (action == "ctrl+space")
        QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    else if (action == "ctrl+a")
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    else if (action == "escape")
        QTest::keyClick(list, Qt::Key_Escape);
    else if (action == "down")
        QTest::keyClick(list, Qt::Key_Down);
    else if (action == "up")
        QTest::keyClick(list, Qt::Key_Up);
    else if (action == "home")
        QTest::keyClick(list, Qt::Key_Home);
    else if (action == "end")
        QTest::keyClick(list, Qt::Key_End);
    else if (action == "page down")
        QTest::keyClick(list, Qt::Key_PageDown);
    else
        QFAIL(qPrintable(action));

    // The box's own answer and Qt's selection model are both asked, so a row that is merely
    // current but no longer highlighted does not pass.
    QCOMPARE(list->selectedRow(), selected);
    QVERIFY(list->selectionModel()->isSelected(list->model()->index(selected, 0)));
    members = w.listMembers->entries();
    members.sort();
    // A new entry of listDLs shows its members; listMembers selects without any effect.
    QCOMPARE(members, list == w.listDLs ? membersOf[selected] : membersOf[0]);
    QCOMPARE(f.ui.log, QStringList{});
}

void TestMainWindow::reloadKeepsMembersAndSelectsNothing()
{
    DevServer::addSubscriber(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"), "3000");
    DevServer::addList(QStringLiteral("Old"), QStringLiteral("Old"));
    DevServer::addMember(QStringLiteral("Old"), QStringLiteral("ann"));
    MainWindowFixture f;
    frmMain &w = f.load();
    f.select(QStringLiteral("Old"));
    // Empties the table behind the window's back, so Old is gone from the server while its member
    // is still on display.
    DevServer::exec(QStringLiteral("DELETE FROM distribution_list"));
    DevServer::addList(QStringLiteral("New"), QStringLiteral("New"));
    w.LoadDistributionLists();
    QCOMPARE(w.listDLs->entries(), QStringList{"New"});
    // New now sits at row 0, where Old was selected; the selection must not pass to it by
    // position.
    QVERIFY(!w.listDLs->hasSelection());
    QCOMPARE(w.listMembers->entries(), QStringList{"ann"});
    w.UpdateMemberInfo(); // nothing selected: the members stay
    QCOMPARE(w.listMembers->entries(), QStringList{"ann"});
}

void TestMainWindow::connectionsAreGivenBack()
{
    DevServer::addSubscriber(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"), "3000");
    DevServer::addList(QStringLiteral("L"), QStringLiteral("L"));
    DevServer::addMember(QStringLiteral("L"), QStringLiteral("ann"));
    MainWindowFixture f;
    frmMain &w = f.load();
    // Counted while the window is still alive: the connection used by the load must already be
    // closed, not kept until the window goes.
    QCOMPARE(DevServer::connectionCount(), 0);
    f.select(QStringLiteral("L"));
    // Shows that a read really took place, so the zero that follows is not just the absence of any
    // query.
    QCOMPARE(w.listMembers->count(), 1);
    QCOMPARE(DevServer::connectionCount(), 0);
}

void TestMainWindow::exitEndsTheProgram()
{
    // Each round builds its own fixture, so the log starts empty and exactly one entry is due,
    // whether Exit came from the button or the menu. The end is recorded rather than carried out,
    // which lets the loop go on.
    for (bool fromMenu : {false, true}) {
        MainWindowFixture f;
        frmMain &w = f.load();
        if (fromMenu)
            w.mnuExit->trigger();
        else
            w.cmdExit->click();
        QCOMPARE(f.ui.log, QStringList{QStringLiteral("end:0")});
    }
}

void TestMainWindow::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("log");
    // The question comes although no list is selected. It is answered with no, so nothing may
    // follow it in the log.
    const QStringList deleting{"ask:Are you sure you want to delete the selected distribution list?"};
    QTest::newRow("Delete List, Return") << "cmdDeleteList" << int(Qt::Key_Return) << deleting;
    QTest::newRow("Delete List, keypad Enter") << "cmdDeleteList" << int(Qt::Key_Enter) << deleting;
    QTest::newRow("Create List") << "cmdCreateList" << int(Qt::Key_Return)
                                 << QStringList{"input:Enter display name for new public distribution list|Enter "
                                                "distribution list display name"};
    QTest::newRow("Add User") << "cmdAddUser" << int(Qt::Key_Return)
                              << QStringList{"message:You must first select a distribution list to add users to"};
    QTest::newRow("Exit") << "cmdExit" << int(Qt::Key_Return) << QStringList{"end:0"};
}

void TestMainWindow::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QStringList, log);
    MainWindowFixture f;
    frmMain &w = f.load();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The answers are queued before the key is sent, because the questions are asked while the key
    // press is being handled. No to the deletion and a null string to the input leave each action
    // with its first entry in the log; rows that ask nothing do not use them.
    f.ui.yesNoAnswers.push_back(false);
    f.ui.inputAnswers.push_back(QString());
    auto *target = w.centralWidget()->findChild<QPushButton *>(button);
    QVERIFY(target);
    target->setFocus();
    // The key travels through the table as an int and is cast back here. Qt marks the Enter of the
    // number pad with the keypad modifier, so the test sends it in the same way.
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(f.ui.log, log);
    // Enter with Ctrl or Alt is no press.
    f.ui.log.clear();
    // The log was emptied just before, so a press caused by either combination would show up as a
    // new entry.
    QTest::keyClick(target, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Return, Qt::AltModifier);
    QCOMPARE(f.ui.log, QStringList{});
}

// Supplies main() with an application object and runs the slots. The moc output is included after
// it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_frmMain.moc"
