// SPDX-License-Identifier: MIT
// The subscriber search dialog against the stand-in server.
#include "directory/RowSet.h"
#include "directory/module1.h"
#include "search/RowSetModel.h"
#include "search/frmSubscriberSearch.h"
#include "support/DevServer.h"
#include "support/ReplacedView.h"
#include "support/ScriptedUi.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>

using testsupport::DevServer;
using testsupport::ReplacedView;
using testsupport::ScriptedUi;

namespace {

enum class By { FirstName, LastName, Alias, Extension };

void search(frmSubscriberSearch &dialog, const QString &text, By by)
{
    dialog.txtSearchString->setText(text);
    QRadioButton *option = by == By::FirstName  ? dialog.optSearchByFirstName
                           : by == By::LastName ? dialog.optSearchByLastName
                           : by == By::Alias    ? dialog.optSearchByAlias
                                                : dialog.optSearchByExtension;
    option->setChecked(true);
    dialog.cmdSearch->click();
}

QStringList gridAliases(frmSubscriberSearch &dialog)
{
    QStringList aliases;
    RowSetModel *model = dialog.gridModel;
    while (model->canFetchMore({}))
        model->fetchMore({});
    for (int row = 0; row < model->rowCount(); ++row)
        aliases << model->cellText(row, 0);
    aliases.sort();
    return aliases;
}

} // namespace

Q_DECLARE_METATYPE(By)

class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void dialogShape();
    void controlsSitAtTheirPlaces_data();
    void controlsSitAtTheirPlaces();
    void searchFinds_data();
    void searchFinds();
    void gridShowsColumnsUnderTheirNames();
    void okNeedsARow_data();
    void okNeedsARow();
    void okAcceptsTheCurrentRow();
    void cancelKeepsTheEarlierObjectId();
    void leavesOnlyByOkOrCancel();
    void blankGridBeforeTheFirstSearch();
    void keyboardOnly();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void noSecondSearchInsideOne();
    void loadStartsFromTheInitialState();
    void gridReadsRowsAsTheViewNeedsThem();
    void scrollingReadsOnAndOkTakesTheRowShown();
    void failedSearchSaysSo_data();
    void failedSearchSaysSo();
    void failedRowReadIsReportedOnce();
    void searchWhoseRowsFailSaysSo();
    void knownCountGivesEveryRowAndReadsWhatIsDrawn();

private:
    QHash<QString, QString> ids;
};

void TestSearch::initTestCase()
{
    module1::ConnectionString = module1::connectionText();
}

void TestSearch::init()
{
    DevServer::reset();
    ids.clear();
    struct S {
        const char *alias, *first, *last, *extension;
        int type;
    };
    const S subscribers[] = {
        {"jsmith", "John", "Smith", "1001", 1},  {"msmythe", "Mary", "Smythe", "1002", 3},
        {"obrien", "Pat", "O'Brien", "2001", 1}, {"pct", "Per", "50% Off", "3001", 1},
        {"club", "Cleo", "500 Club", "3002", 1}, {"under", "Ulla", "A_B", "4001", 1},
        {"axb", "Axel", "AXB", "4002", 3},       {"blank", "", "Blank", "5001", 1},
        {"admin", "John", "Smith", "9001", 2},   {"star", "Sam", "S*ar", "6001", 1},
    };
    for (const S &s : subscribers)
        ids[s.alias] = DevServer::addSubscriber(s.alias, s.first, s.last, s.extension, s.type);
    DevServer::exec(DevServer::sql("SELECT dev_add_subscriber('nohandler', 'John', 'Smith', 'John Smith', '1003', 1,"
                                   " with_call_handler => false)",
                                   "EXEC dev_add_subscriber 'nohandler', 'John', 'Smith', 'John Smith', '1003', 1,"
                                   " 'new', 0"));
}

void TestSearch::dialogShape()
{
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Subscriber Search"));
    QCOMPARE(dialog.size(), QSize(515, 390)); // 7725 x 5850 twips
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.pos(), QPoint(13, 13)); // 200 twips from the screen's edges
    QVERIFY(!dialog.parentWidget());
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)));
    QCOMPARE(dialog.txtSearchString->text(), QStringLiteral("*"));
    QVERIFY(dialog.optSearchByLastName->isChecked());
    QCOMPARE(dialog.Frame1->title(), QStringLiteral("Search By"));
    QCOMPARE(dialog.gridModel->rowCount(), 0);
}

void TestSearch::controlsSitAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");
    QTest::newRow("Frame1") << "Frame1"
                            << "Search By" << QRect(60, 120, 5895, 1575);
    QTest::newRow("optSearchByFirstName") << "optSearchByFirstName"
                                          << "First Name" << QRect(240, 360, 1845, 195);
    QTest::newRow("optSearchByLastName") << "optSearchByLastName"
                                         << "Last Name" << QRect(240, 640, 1875, 195);
    QTest::newRow("optSearchByAlias") << "optSearchByAlias"
                                      << "Alias" << QRect(240, 920, 1965, 195);
    QTest::newRow("optSearchByExtension") << "optSearchByExtension"
                                          << "Extension" << QRect(240, 1200, 2265, 195);
    QTest::newRow("txtSearchString") << "txtSearchString"
                                     << "*" << QRect(2160, 360, 3675, 285);
    QTest::newRow("cmdSearch") << "cmdSearch"
                               << "Search" << QRect(4770, 1140, 1065, 375);
    QTest::newRow("cmdOK") << "cmdOK"
                           << "OK" << QRect(6570, 120, 1095, 375);
    QTest::newRow("cmdCancel") << "cmdCancel"
                               << "Cancel" << QRect(6570, 1290, 1095, 375);
    QTest::newRow("myGrid") << "myGrid"
                            << "" << QRect(60, 1860, 7635, 3975);
}

void TestSearch::controlsSitAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    auto *control = dialog.findChild<QWidget *>(name);
    QVERIFY(control);
    auto px = [](int t) { return (t + 7) / 15; };
    QCOMPARE(control->geometry(), QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height())));
    if (auto *b = qobject_cast<QAbstractButton *>(control))
        QCOMPARE(b->text(), caption);
    if (auto *e = qobject_cast<QLineEdit *>(control))
        QCOMPARE(e->text(), caption);
    if (auto *g = qobject_cast<QGroupBox *>(control))
        QCOMPARE(g->title(), caption);
    const bool inFrame = name.startsWith("opt") || name == "txtSearchString" || name == "cmdSearch";
    QCOMPARE(control->parentWidget(), inFrame ? static_cast<QWidget *>(dialog.Frame1) : &dialog);
}

void TestSearch::searchFinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<By>("by");
    QTest::addColumn<QStringList>("aliases");
    const QStringList everyone{"axb", "blank", "club", "jsmith", "msmythe", "obrien", "pct", "star", "under"};
    QTest::newRow("star lists types 1 and 3 with a call handler") << "*" << By::LastName << everyone;
    QTest::newRow("leading star lists everyone whatever follows") << "*abc" << By::FirstName << everyone;
    QTest::newRow("letters then star: begins with") << "Sm*" << By::LastName << QStringList{"jsmith", "msmythe"};
    QTest::newRow("inner star matches any run") << "S*th" << By::LastName << QStringList{"jsmith"};
    QTest::newRow("no wildcard: equal only, any case") << "john" << By::FirstName << QStringList{"jsmith"};
    QTest::newRow("no wildcard: no prefix match") << "Jo" << By::FirstName << QStringList{};
    QTest::newRow("empty text matches the empty value") << "" << By::FirstName << QStringList{"blank"};
    QTest::newRow("apostrophe") << "O'Brien" << By::LastName << QStringList{"obrien"};
    QTest::newRow("percent sign is a wildcard") << "50%" << By::LastName << QStringList{"club", "pct"};
    QTest::newRow("underscore is a wildcard") << "A_B" << By::LastName << QStringList{"axb", "under"};
    QTest::newRow("quote injection finds nothing") << "x' OR '1'='1" << By::LastName << QStringList{};
    QTest::newRow("alias") << "ms*" << By::Alias << QStringList{"msmythe"};
    QTest::newRow("extension digit and star") << "1*" << By::Extension << QStringList{"jsmith", "msmythe"};
    QTest::newRow("extension exactly") << "2001" << By::Extension << QStringList{"obrien"};
}

void TestSearch::searchFinds()
{
    QFETCH(QString, text);
    QFETCH(By, by);
    QFETCH(QStringList, aliases);
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    search(dialog, text, by);
    QCOMPARE(gridAliases(dialog), aliases);
    QCOMPARE(ui.log, (QStringList{"pointer:hourglass", "events", "pointer:default"}));
}

void TestSearch::gridShowsColumnsUnderTheirNames()
{
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    search(dialog, "O'Brien", By::LastName);
    QStringList headers;
    for (int c = 0; c < dialog.gridModel->columnCount(); ++c)
        headers << dialog.gridModel->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers,
             (QStringList{"Alias", "DisplayName", "DtmfAccessId", "FirstName", "LastName", "SubscriberObjectID"}));
    QStringList row;
    for (int c = 0; c < 6; ++c)
        row << dialog.gridModel->cellText(0, c);
    QCOMPARE(row, (QStringList{"obrien", "Pat O'Brien", "2001", "Pat", "O'Brien", ids["obrien"]}));
}

void TestSearch::okNeedsARow_data()
{
    QTest::addColumn<QString>("searchText"); // "<none>" for no search at all
    QTest::newRow("before any search") << "<none>";
    QTest::newRow("after a search that found nothing") << "nobody";
}

void TestSearch::okNeedsARow()
{
    QFETCH(QString, searchText);
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    if (searchText != "<none>")
        search(dialog, searchText, By::LastName);
    QSignalSpy closed(&dialog, &QDialog::finished);
    ui.log.clear();
    dialog.cmdOK->click();
    QCOMPARE(ui.log, QStringList{"message:You must select a subscriber first"});
    QCOMPARE(closed.count(), 0);
    QVERIFY(dialog.strAlias.isEmpty());
    QVERIFY(dialog.strObjectID.isEmpty());
}

void TestSearch::okAcceptsTheCurrentRow()
{
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    search(dialog, "Sm*", By::LastName);
    QSignalSpy closed(&dialog, &QDialog::finished);
    const QString first = dialog.gridModel->cellText(0, 0);
    dialog.cmdOK->click(); // right after the search: the first data row
    QCOMPARE(closed.count(), 1);
    QVERIFY(!dialog.bCancelHit);
    QCOMPARE(dialog.strAlias, first);
    QCOMPARE(dialog.strObjectID, ids[first]);
    QCOMPARE(DevServer::connectionCount(), 0); // the row set went with the window

    // Another row chosen in the grid.
    dialog.Load();
    search(dialog, "Sm*", By::LastName);
    dialog.myGrid->setCurrentIndex(dialog.gridModel->index(1, 2));
    const QString second = dialog.gridModel->cellText(1, 0);
    dialog.cmdOK->click();
    QCOMPARE(dialog.strAlias, second);
    QCOMPARE(dialog.strObjectID, ids[second]);
}

void TestSearch::cancelKeepsTheEarlierObjectId()
{
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    ui.modalScripts.push_back([&](QDialog *) {
        search(dialog, "2001", By::Extension);
        dialog.cmdOK->click();
    });
    ui.modalScripts.push_back([&](QDialog *) {
        search(dialog, "*", By::LastName);
        dialog.cmdCancel->click();
    });
    dialog.ShowModal();
    QCOMPARE(dialog.strAlias, QStringLiteral("obrien"));
    dialog.ShowModal();
    QVERIFY(dialog.cancelHit());
    QCOMPARE(dialog.alias(), QString());
    QCOMPARE(dialog.objectId(), ids["obrien"]);
    QCOMPARE(ui.log.filter("modal:").size(), 2);
    QCOMPARE(ui.unexpected, QStringList{});
    QCOMPARE(DevServer::connectionCount(), 0);
}

void TestSearch::leavesOnlyByOkOrCancel()
{
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy closed(&dialog, &QDialog::finished);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    QCOMPARE(closed.count(), 0);
    QVERIFY(dialog.isVisible());
    // Enter in the text box searches; it does not accept a row.
    dialog.txtSearchString->setText("Smith");
    QTest::keyClick(dialog.txtSearchString, Qt::Key_Return);
    QCOMPARE(closed.count(), 0);
    QCOMPARE(gridAliases(dialog), QStringList{"jsmith"});
    dialog.cmdCancel->click();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!dialog.isVisible());
}

void TestSearch::blankGridBeforeTheFirstSearch()
{
    // Unbound, the grid shows its header row and empty cells down to its bottom edge; a search
    // shows its rows; the next load is blank again.
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto checkBlank = [&] {
        const QAbstractItemModel *shown = dialog.myGrid->model();
        QVERIFY(dialog.myGrid->horizontalHeader()->isVisible());
        QCOMPARE(shown->columnCount(), 6);
        QVERIFY(shown->rowCount() > 0);
        const QRect last = dialog.myGrid->visualRect(shown->index(shown->rowCount() - 1, 5));
        QVERIFY2(last.bottom() >= dialog.myGrid->viewport()->height(), "the empty cells stop short of the bottom");
        for (int r = 0; r < shown->rowCount(); ++r)
            for (int c = 0; c < 6; ++c)
                QVERIFY(shown->index(r, c).data().toString().isEmpty());
        for (int c = 0; c < 6; ++c)
            QVERIFY(shown->headerData(c, Qt::Horizontal).toString().isEmpty());
    };
    checkBlank();
    search(dialog, "O'Brien", By::LastName);
    QCOMPARE(dialog.myGrid->model(), dialog.gridModel);
    QCOMPARE(dialog.myGrid->model()->index(0, 0).data().toString(), QStringLiteral("obrien"));
    // OK on the blank grid has nothing to accept.
    dialog.cmdCancel->click();
    dialog.Load();
    dialog.show();
    checkBlank();
    ui.log.clear();
    dialog.myGrid->setCurrentIndex(dialog.myGrid->model()->index(0, 0));
    dialog.cmdOK->click();
    QCOMPARE(ui.log, QStringList{"message:You must select a subscriber first"});
}

void TestSearch::keyboardOnly()
{
    // Every control without the mouse: the options are one stop of the tab order, the checked
    // one, from either side; Tab leaves the grid; OK and Cancel are in the tab order, and Enter
    // presses the button that has the focus.
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QSignalSpy closed(&dialog, &QDialog::finished);
    auto focus = [] { return QApplication::focusWidget(); };
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(focus(), key, modifiers); };
    QCOMPARE(focus(), dialog.txtSearchString);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focus(), dialog.optSearchByLastName);
    press(Qt::Key_Down); // the next option, checked
    QCOMPARE(focus(), dialog.optSearchByAlias);
    QVERIFY(dialog.optSearchByAlias->isChecked());
    press(Qt::Key_Tab);
    QCOMPARE(focus(), dialog.txtSearchString);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focus(), dialog.optSearchByAlias);
    press(Qt::Key_Backtab, Qt::ShiftModifier); // out of the group, round to the grid
    QCOMPARE(focus(), dialog.myGrid);

    // The alias "*" lists everyone; the search by Enter on its button.
    press(Qt::Key_Tab);
    QCOMPARE(focus(), dialog.optSearchByAlias);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    QCOMPARE(focus(), dialog.cmdSearch);
    press(Qt::Key_Return);
    QCOMPARE(gridAliases(dialog).size(), 9);
    press(Qt::Key_Tab);
    QCOMPARE(focus(), dialog.cmdOK);
    press(Qt::Key_Tab);
    QCOMPARE(focus(), dialog.cmdCancel);
    press(Qt::Key_Tab);
    QCOMPARE(focus(), dialog.myGrid);
    press(Qt::Key_Down); // the second row
    QCOMPARE(dialog.myGrid->currentIndex().row(), 1);
    const QString second = dialog.gridModel->cellText(1, 0);
    press(Qt::Key_Tab); // leaves the grid
    QCOMPARE(focus(), dialog.optSearchByAlias);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focus(), dialog.cmdOK);
    QCOMPARE(closed.count(), 0);
    press(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(dialog.strAlias, second);
    QCOMPARE(ui.unexpected, QStringList{});
}

void TestSearch::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("Search, Return") << "cmdSearch" << int(Qt::Key_Return) << false << false;
    QTest::newRow("OK, Return") << "cmdOK" << int(Qt::Key_Return) << true << false;
    QTest::newRow("Cancel, Return") << "cmdCancel" << int(Qt::Key_Return) << true << true;
    QTest::newRow("Cancel, keypad Enter") << "cmdCancel" << int(Qt::Key_Enter) << true << true;
}

void TestSearch::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(bool, closes);
    QFETCH(bool, cancelled);
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    search(dialog, "O'Brien", By::LastName);
    dialog.txtSearchString->setText(QStringLiteral("Sm*"));
    QSignalSpy closed(&dialog, &QDialog::finished);
    auto *target = dialog.findChild<QPushButton *>(button);
    QVERIFY(target);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(closed.count(), closes ? 1 : 0);
    if (closes) {
        QCOMPARE(dialog.bCancelHit, cancelled);
        QCOMPARE(dialog.strAlias, cancelled ? QString() : QStringLiteral("obrien"));
    } else {
        QCOMPARE(gridAliases(dialog), (QStringList{"jsmith", "msmythe"})); // searched again
    }
    QCOMPARE(ui.unexpected, QStringList{});
}

void TestSearch::noSecondSearchInsideOne()
{
    // While a search runs, the user clicks Search and OK and presses Enter in the text box: at
    // the hourglass, before the rows are there, and while the search processes its events. None
    // of it reaches the dialog, now or once the search has ended; then OK works again.
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QSignalSpy closed(&dialog, &QDialog::finished);
    int interruptions = 0;
    ui.onLog = [&](const QString &entry) {
        // Once at each: a search that got in would come here again.
        if ((entry != QLatin1String("pointer:hourglass") && entry != QLatin1String("events")) || interruptions == 2)
            return;
        ++interruptions;
        dialog.txtSearchString->setFocus();
        QTest::keyClick(dialog.txtSearchString, Qt::Key_Return);
        for (QPushButton *b : {dialog.cmdSearch, dialog.cmdOK}) {
            QTest::mouseClick(b, Qt::LeftButton);
            const QPointF at = QRectF(b->rect()).center();
            const QPointF global = b->mapToGlobal(at);
            QCoreApplication::postEvent(b, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                           Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(b, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                           Qt::NoButton, Qt::NoModifier));
        }
    };
    dialog.txtSearchString->setText(QStringLiteral("Sm*"));
    QTest::mouseClick(dialog.cmdSearch, Qt::LeftButton);
    QCoreApplication::processEvents(); // whatever still waits
    ui.onLog = nullptr;
    QCOMPARE(interruptions, 2);
    QCOMPARE(ui.log, (QStringList{"pointer:hourglass", "events", "pointer:default"}));
    QCOMPARE(closed.count(), 0);
    QCOMPARE(gridAliases(dialog), (QStringList{"jsmith", "msmythe"}));
    const QString first = dialog.gridModel->cellText(0, 0);
    QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(dialog.strAlias, first);
    QCOMPARE(ui.unexpected, QStringList{});
}

void TestSearch::loadStartsFromTheInitialState()
{
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    search(dialog, "Sm*", By::Extension);
    dialog.move(300, 300);
    dialog.cmdOK->click(); // nothing found: stays
    dialog.cmdCancel->click();
    dialog.Load();
    QCOMPARE(dialog.txtSearchString->text(), QStringLiteral("*"));
    QVERIFY(dialog.optSearchByLastName->isChecked());
    QCOMPARE(dialog.gridModel->rowCount(), 0);
    QCOMPARE(dialog.pos(), QPoint(13, 13));
    QVERIFY(!dialog.bCancelHit);
}

namespace {

/// 2,000 more subscribers of type 1, bulk0001 .. bulk2000: 2,009 rows for the search "*".
void addBulkSubscribers()
{
    DevServer::exec(DevServer::sql(
        "SELECT dev_add_subscriber('bulk' || i, 'Bulk', 'Row' || i, 'Bulk Row', '7' || i)"
        " FROM generate_series(1, 2000) i",
        "EXEC dev_ensure_numbers 2000;"
        " INSERT INTO call_handler (call_handler_object_id, dtmf_access_id)"
        "  SELECT dbo.dev_guid('bulk-ch', i), '7' + CONVERT(nvarchar(12), i) FROM dev_numbers WHERE i <= 2000;"
        " INSERT INTO subscriber (subscriber_object_id, alias, display_name, first_name, last_name, directory_id,"
        "                         call_handler_object_id, subscriber_type)"
        "  SELECT dbo.dev_guid('bulk', i), 'bulk' + CONVERT(nvarchar(12), i), 'Bulk Row', 'Bulk',"
        "         'Row' + CONVERT(nvarchar(12), i), lower(CONVERT(nvarchar(36), NEWID())), dbo.dev_guid('bulk-ch', i), 1"
        "    FROM dev_numbers WHERE i <= 2000"));
}

} // namespace

void TestSearch::gridReadsRowsAsTheViewNeedsThem()
{
    addBulkSubscribers();
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    search(dialog, "*", By::LastName);
    // Neither stand-in's driver counts a cursor's rows before they are read (the T-SQL engine
    // takes no keyset cursor and its rows come forward only; psqlODBC reads from a declared
    // cursor): the grid has them in batches as the view scrolls.
    QCOMPARE(dialog.gridModel->rowCount(), RowSetModel::BatchRows);
    QCOMPARE(dialog.gridModel->readRows(), RowSetModel::BatchRows);
    while (dialog.gridModel->canFetchMore({}))
        dialog.gridModel->fetchMore({});
    QCOMPARE(dialog.gridModel->rowCount(), 2009);
    QCOMPARE(dialog.gridModel->readRows(), 2009);
    QCOMPARE(gridAliases(dialog).size(), 2009);
}

void TestSearch::scrollingReadsOnAndOkTakesTheRowShown()
{
    // Rows that come in batches: scrolling to the end of those read reads the next batch and
    // lengthens the scroll bar, down to the last row; OK then takes the row that is current.
    addBulkSubscribers();
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    search(dialog, "*", By::LastName);
    QScrollBar *bar = dialog.myGrid->verticalScrollBar();
    QCOMPARE(dialog.gridModel->rowCount(), RowSetModel::BatchRows);
    QTRY_VERIFY(bar->maximum() > 0);
    for (int step = 0; step < 20 && dialog.gridModel->rowCount() < 2009; ++step) {
        const int before = dialog.gridModel->rowCount();
        dialog.myGrid->scrollToBottom();
        QTRY_VERIFY(dialog.gridModel->rowCount() > before);
    }
    QCOMPARE(dialog.gridModel->rowCount(), 2009);
    dialog.myGrid->scrollToBottom();
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(!dialog.gridModel->canFetchMore({}));
    const QModelIndex last = dialog.gridModel->index(2008, 0);
    QTRY_VERIFY(dialog.myGrid->viewport()->rect().intersects(dialog.myGrid->visualRect(last)));

    dialog.myGrid->setCurrentIndex(dialog.gridModel->index(1500, 0));
    const QString alias = dialog.gridModel->cellText(1500, 0);
    const QString objectId = dialog.gridModel->cellText(1500, 5);
    QVERIFY(alias.startsWith(QLatin1String("bulk")));
    dialog.cmdOK->click();
    QVERIFY(ui.messages().isEmpty());
    QCOMPARE(dialog.strAlias, alias);
    QCOMPARE(dialog.strObjectID, objectId);
    QCOMPARE(DevServer::scalar(QStringLiteral("SELECT Alias FROM vw_Subscriber WHERE SubscriberObjectID = ?"),
                               {objectId})
                 .toString(),
             alias);
}

void TestSearch::failedSearchSaysSo_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("server stopped") << "stopped";
    // The PostgreSQL stand-in's LIKE takes the backslash as its escape, and a pattern may not end
    // in one. The backslash alone: a pattern with letters before it may be answered from the
    // trigram index without a row being compared, and then nothing fails. The T-SQL engine's
    // LIKE has no escape character: a backslash is a backslash there.
    if (!DevServer::isTsql())
        QTest::newRow("query refused: pattern is the escape alone") << "backslash";
    QTest::newRow("query refused: a column the query needs is gone") << "column";
}

void TestSearch::failedSearchSaysSo()
{
    QFETCH(QString, cause);
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    search(dialog, "*", By::LastName);
    QVERIFY(dialog.gridModel->rowCount() > 0);
    std::unique_ptr<ReplacedView> view;
    QString text = QStringLiteral("Sm*");
    const bool stopped = cause == "stopped";
    if (stopped)
        DevServer::stop();
    else if (cause == "backslash")
        text = QStringLiteral("\\");
    else
        view = std::make_unique<ReplacedView>(QStringLiteral("vw_CallHandler"),
                                              QStringLiteral("SELECT CallHandlerObjectId FROM vw_CallHandler_kept"));
    auto restart = qScopeGuard([stopped] {
        if (stopped)
            DevServer::start();
    });
    ui.log.clear();
    search(dialog, text, By::LastName);
    // One report, after the pointer is back; the grid shows nothing to pick.
    QCOMPARE(ui.log.size(), 4);
    QCOMPARE(ui.log.mid(0, 3), (QStringList{"pointer:hourglass", "events", "pointer:default"}));
    QVERIFY2(ui.log[3].startsWith(QLatin1String("message:(error):-2147467259 (")), qPrintable(ui.log[3]));
    QVERIFY(ui.log[3].endsWith(QLatin1String(") in procedure cmdSearch_Click of Form frmSubscriberSearch")));
    QCOMPARE(dialog.gridModel->rowCount(), 0);
    ui.log.clear();
    QSignalSpy closed(&dialog, &QDialog::finished);
    dialog.cmdOK->click();
    QCOMPARE(ui.messages(), QStringList{"You must select a subscriber first"});
    QCOMPARE(closed.count(), 0);
}

namespace {

/// Rows of which the first `readable` can be read; reading any further fails.
class BreakingRows : public RowSetModel::Rows {
public:
    BreakingRows(qint64 count, qint64 readable) : count_(count), readable_(readable) {}
    int reads = 0; // reads that went past the readable rows

    int columnCount() const override { return 6; }
    QString columnName(int column) const override { return QStringLiteral("c%1").arg(column); }
    qint64 knownCount() const override { return count_; }
    qint64 fetchedRows() const override { return fetched_; }
    bool fetchTo(qint64 row) override
    {
        if (row >= readable_) {
            ++reads;
            fetched_ = readable_;
            throw platform::Failure(-2147467259, QStringLiteral("Communication link failure"));
        }
        fetched_ = std::max(fetched_, row + 1);
        return true;
    }
    std::optional<QStringView> cell(qint64 row, int column) const override
    {
        text_ = QStringLiteral("r%1c%2").arg(row).arg(column);
        return QStringView(text_);
    }

private:
    qint64 count_, readable_, fetched_ = 0;
    mutable QString text_;
};

} // namespace

void TestSearch::failedRowReadIsReportedOnce()
{
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    BreakingRows rows(50, 3);
    dialog.gridModel->bind(&rows);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The grid draws the rows it can show: the first unreadable one fails, and no repaint
    // asks the broken rows again.
    QTRY_COMPARE(rows.reads, 1);
    for (int i = 0; i < 3; ++i) {
        dialog.myGrid->viewport()->repaint();
        dialog.myGrid->scrollToBottom();
        QCoreApplication::processEvents();
    }
    QCOMPARE(rows.reads, 1);
    QCOMPARE(dialog.gridModel->cellText(4, 0), QString());

    QSignalSpy closed(&dialog, &QDialog::finished);
    dialog.myGrid->setCurrentIndex(dialog.gridModel->index(10, 0));
    dialog.cmdOK->click();
    QCOMPARE(ui.messages(), (QStringList{"(error):-2147467259 (Communication link failure) in procedure cmdOK_Click of "
                                         "Form frmSubscriberSearch",
                                         "You must select a subscriber first"}));
    QCOMPARE(closed.count(), 0);
    // One failure, one report: the next OK on an unread row only asks for a subscriber.
    ui.log.clear();
    dialog.cmdOK->click();
    QCOMPARE(ui.messages(), QStringList{"You must select a subscriber first"});
    QCOMPARE(rows.reads, 1);
    // A row that was read is still accepted.
    dialog.myGrid->setCurrentIndex(dialog.gridModel->index(2, 0));
    dialog.cmdOK->click();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(dialog.strAlias, QStringLiteral("r2c0"));
    QCOMPARE(dialog.strObjectID, QStringLiteral("r2c5"));
}

void TestSearch::searchWhoseRowsFailSaysSo()
{
    // The query is sound, and the server fails while it makes the rows: one row's first name
    // cannot be made (a conversion of text to a number), the others can. That is a search that
    // cannot run, said once; it is no search that found nothing. (Both stand-ins meet the row
    // before they send the first one, since the search groups its rows: the failure comes with
    // the query's execution, and psqlODBC's declare/fetch reads its first block there too.)
    const ReplacedView view(
        QStringLiteral("vw_Subscriber"),
        DevServer::sql(QStringLiteral("SELECT Alias, DisplayName, CASE WHEN Alias = 'star' THEN"
                                      " CAST(CAST(LastName AS text) AS integer)::text ELSE FirstName::text END"
                                      " AS FirstName, LastName, SubscriberObjectID, DirectoryID, CallHandlerObjectId,"
                                      " SubscriberType FROM vw_Subscriber_kept"),
                       QStringLiteral("SELECT Alias, DisplayName, CASE WHEN Alias = 'star' THEN"
                                      " CAST(CAST(LastName AS int) AS nvarchar(400)) ELSE FirstName END AS FirstName,"
                                      " LastName, SubscriberObjectID, DirectoryID, CallHandlerObjectId, SubscriberType"
                                      " FROM vw_Subscriber_kept")));
    // The view itself opens: what fails is a row.
    directory::RowSet probe;
    probe.Open(QStringLiteral("SELECT Alias FROM vw_Subscriber WHERE Alias = 'jsmith'"), {}, module1::ConnectionString);
    QCOMPARE(probe.RecordCount(), 1);
    probe.Close();

    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    search(dialog, "*", By::LastName);
    QCOMPARE(ui.log.size(), 4);
    QCOMPARE(ui.log.mid(0, 3), (QStringList{"pointer:hourglass", "events", "pointer:default"}));
    QVERIFY2(ui.log[3].startsWith(QLatin1String("message:(error):-2147467259 (")), qPrintable(ui.log[3]));
    QVERIFY(ui.log[3].endsWith(QLatin1String(") in procedure cmdSearch_Click of Form frmSubscriberSearch")));
    // Once: neither the grid's paint nor OK says it again.
    ui.log.clear();
    dialog.myGrid->viewport()->repaint();
    QCoreApplication::processEvents();
    QSignalSpy closed(&dialog, &QDialog::finished);
    dialog.myGrid->setCurrentIndex(dialog.myGrid->model()->index(dialog.myGrid->model()->rowCount() - 1, 0));
    dialog.cmdOK->click();
    for (const QString &shown : ui.messages())
        QVERIFY2(!shown.startsWith(QLatin1String("(error):")), qPrintable(shown));
    if (closed.count() == 0)
        dialog.cmdCancel->click();
}

void TestSearch::knownCountGivesEveryRowAndReadsWhatIsDrawn()
{
    // Rows whose count the row set knows before reading them (a driver that counts a keyset):
    // the grid has every row at once, with the scroll bar of them all, and reads a row only
    // when it is drawn or asked for.
    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    BreakingRows rows(2000, 2000);
    dialog.gridModel->bind(&rows);
    QCOMPARE(dialog.gridModel->rowCount(), 2000);
    QVERIFY(!dialog.gridModel->canFetchMore({}));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.myGrid->viewport()->repaint();
    QVERIFY(rows.fetchedRows() > 0);
    QVERIFY(rows.fetchedRows() < 100);
    QCOMPARE(dialog.gridModel->cellText(1999, 0), QStringLiteral("r1999c0"));
    QCOMPARE(rows.fetchedRows(), 2000);
    QCOMPARE(rows.reads, 0);
    dialog.gridModel->unbind();
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
