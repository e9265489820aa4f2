// SPDX-License-Identifier: MIT
#include "Workloads.h"

#include "FirstPaint.h"
#include "Harness.h"
#include "PlainFetch.h"

#include "app/AppServices.h"
#include "app/Application.h"
#include "app/ApplicationTitle.h"
#include "app/ListBox.h"
#include "app/Program.h"
#include "app/frmMain.h"
#include "directory/ListQueries.h"
#include "directory/module1.h"
#include "platform/GuidSource.h"
#include "platform/Pause.h"
#include "platform/QtUi.h"
#include "search/RowSetModel.h"
#include "search/frmSubscriberSearch.h"
#include "support/Fakes.h"
#include "support/ScriptedUi.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QListView>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QStringListModel>
#include <QTableView>
#include <QTimer>
#include <memory>
#include <unistd.h>

namespace bench {

const QString BigList = QStringLiteral("Bench_Big_List");

namespace {

// The plain references run the queries of LoadDistributionLists and UpdateMemberInfo themselves.
using directory::ListAliasesQuery;
using directory::MemberAliasesQuery;

QString connection()
{
    return module1::connectionText();
}

/// Lets the window system and the views do what is waiting: layouts, paints.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

/// The main window's services as the tests build them: answers from a script, no pauses.
struct MainServices {
    testsupport::ScriptedUi ui;
    testsupport::FakeGuids guids;
    testsupport::FakePause pause;
    testsupport::ScriptedPicker picker;
    platform::RegFileSource registry = testsupport::supportedRegistry();
    AppServices services() { return {ui, guids, pause, picker, registry}; }
};

/// A main window after its load, shown; the load must have been silent.
std::unique_ptr<frmMain> loadedMainWindow(MainServices &s)
{
    auto main = std::make_unique<frmMain>(s.services());
    require(main->Form_Load() && s.ui.log.isEmpty(), QStringLiteral("the load said: ") + s.ui.log.join(u'|'));
    require(main->listDLs->count() == BenchLists,
            QStringLiteral("the load found %1 lists: is the stand-in on its bench data?").arg(main->listDLs->count()));
    main->show();
    settle();
    return main;
}

// --- Start-ups: one process each -------------------------------------------------------------

/// Shows `window`, runs the event loop until it has painted, and prints the time since the
/// process was started and the peak resident set size.
int showAndReport(QWidget &window)
{
    FirstPaint painted(&window, [] {
        std::printf("shown_ms=%.3f\nhwm_kb=%ld\n", msSinceProcessStart(), peakRssKb());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    window.show();
    return QCoreApplication::exec();
}

/// The program's start: its environment and application object, the search dialog and the main
/// window built as Program builds them (with scripted boxes, which must stay silent), the load
/// with a registry that passes the version gate, and the show.
int startupProduct(int argc, char **argv)
{
    Program::prepareEnvironment();
    Application app(argc, argv);
    testsupport::ScriptedUi ui;
    app.setUi(&ui);
    platform::SystemGuidSource guids;
    platform::SleepPause pause;
    platform::RegFileSource registry = testsupport::supportedRegistry();
    SearchDialogOnDemand search(ui);
    frmMain main(AppServices{ui, guids, pause, search, registry});
    require(main.Form_Load(), QStringLiteral("the load ended the program"));
    require(ui.log.isEmpty(), QStringLiteral("the load said: ") + ui.log.join(u'|'));
    require(main.listDLs->count() == BenchLists, QStringLiteral("the load found %1 lists").arg(main.listDLs->count()));
    return showAndReport(main);
}

/// An empty Qt Widgets window of the main window's size; with `fetch`, after the plain fetch of
/// the list query, where the product runs its load.
int startupEmpty(int argc, char **argv, bool fetch)
{
    QApplication app(argc, argv);
    if (fetch) {
        const PlainFetch f = plainFetch(connection(), ListAliasesQuery);
        require(f.rows == BenchLists, QStringLiteral("plain fetch found %1 lists").arg(f.rows));
    }
    QWidget window;
    window.resize(486, 366);
    return showAndReport(window);
}

/// The plain fetch shown the plain Qt way: the aliases in a QStringListModel under a QListView of
/// the list box's place and size, in a window of the main window's size. What showing these rows
/// with Qt Widgets through this driver costs at the least.
int startupPlainList(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList aliases;
    const PlainFetch f = plainFetch(connection(), ListAliasesQuery, {}, &aliases);
    require(f.rows == BenchLists, QStringLiteral("plain fetch found %1 lists").arg(f.rows));
    QWidget window;
    window.resize(486, 366);
    QListView view(&window);
    view.setGeometry(4, 28, 225, 199);
    view.setUniformItemSizes(true);
    QStringListModel model(aliases);
    view.setModel(&model);
    return showAndReport(window);
}

// --- Reads: served run by run ----------------------------------------------------------------

/// LoadDistributionLists or UpdateMemberInfo on the shown main window, until the list view has
/// laid out and painted the new entries.
int listFill(int argc, char **argv, bool members)
{
    QApplication app(argc, argv);
    MainServices s;
    const std::unique_ptr<frmMain> main = loadedMainWindow(s);
    if (members) {
        const int big = static_cast<int>(main->listDLs->entries().indexOf(BigList));
        require(big >= 0, QStringLiteral("no list ") + BigList);
        main->listDLs->selectRow(big); // as the user selects it; runs UpdateMemberInfo once
    }
    ListBox *list = members ? main->listMembers : main->listDLs;
    return serveRuns([&] {
        const Clock::time_point start = Clock::now();
        if (members)
            main->UpdateMemberInfo();
        else
            main->LoadDistributionLists();
        QCoreApplication::processEvents(); // the view's layout and paint of the new entries
        const double ms = msSince(start);
        require(s.ui.log.isEmpty(), QStringLiteral("the fill said: ") + s.ui.log.join(u'|'));
        std::printf("ms=%.3f\nrows=%d\n", ms, list->count());
    });
}

int plainFill(int argc, char **argv, bool members)
{
    QApplication app(argc, argv); // the same libraries and start as the product's worker
    return serveRuns([&] {
        const PlainFetch f = members ? plainFetch(connection(), MemberAliasesQuery, {BigList})
                                     : plainFetch(connection(), ListAliasesQuery);
        std::printf("ms=%.3f\nrows=%lld\n", f.closedMs, f.rows);
    });
}

/// The query that the search "*" runs, as the dialog builds it.
QString searchAllQuery()
{
    testsupport::ScriptedUi ui;
    frmSubscriberSearch probe(ui);
    probe.Load();
    QStringList values;
    const QString sql = probe.searchQuery(&values);
    require(values.isEmpty(), QStringLiteral("the search \"*\" binds a value"));
    return sql;
}

/// The search "*" in a fresh dialog: until the click has returned with rows in the grid and the
/// grid has painted them ("first"), until the grid's model has every row ("all"; their cells
/// are read when drawn), and until every cell has been read once ("cells").
int search(int argc, char **argv)
{
    QApplication app(argc, argv);
    platform::QtUi ui(ApplicationTitle);
    return serveRuns([&] {
        auto dialog = std::make_unique<frmSubscriberSearch>(ui);
        dialog->Load();
        dialog->show();
        settle();
        const Clock::time_point start = Clock::now();
        dialog->cmdSearch->click();
        require(dialog->gridModel->rowCount() > 0, QStringLiteral("the search shows no rows"));
        dialog->myGrid->viewport()->repaint();
        const double first = msSince(start);
        RowSetModel &grid = *dialog->gridModel;
        while (grid.canFetchMore({}))
            grid.fetchMore({});
        const double all = msSince(start);
        qsizetype length = 0;
        for (int r = 0; r < grid.rowCount(); ++r)
            for (int c = 0; c < grid.columnCount(); ++c)
                length += grid.data(grid.index(r, c)).toString().size();
        const double cells = msSince(start);
        require(length > 0, QStringLiteral("the grid gave no text"));
        std::printf("first=%.3f\nall=%.3f\ncells=%.3f\nrows=%d\n", first, all, cells, grid.rowCount());
    });
}

int plainSearch(int argc, char **argv, bool blocks)
{
    QApplication app(argc, argv);
    const QString sql = searchAllQuery();
    return serveRuns([&] {
        const PlainFetch f = blocks ? plainFetchBlocks(connection(), sql) : plainFetch(connection(), sql);
        require(f.columns == 6, QStringLiteral("the plain fetch has %1 columns").arg(f.columns));
        std::printf("first=%.3f\nall=%.3f\nrows=%lld\n", f.firstRowMs, f.allRowsMs, f.rows);
    });
}

/// A QSqlQueryModel in a QTableView of the grid's size, through Qt's ODBC driver: connect, set
/// the query, paint ("first"), then fetchMore until it has every row ("all"). Connecting is
/// timed, as the product's search connects for every search. The model's rows are then in but
/// their cells are still in the driver's buffer, to be read when a view asks for them; "cells"
/// goes on to read every cell once, row by row: where the product's grid model is at "all".
int modelSearch(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString sql = searchAllQuery();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("bench"));
    db.setDatabaseName(connection());
    return serveRuns([&] {
        QTableView view;
        view.setGeometry(4, 124, 509, 265); // the grid's size
        view.verticalHeader()->hide();
        QSqlQueryModel rows;
        view.setModel(&rows);
        view.show();
        settle();
        const Clock::time_point start = Clock::now();
        require(db.open(), QStringLiteral("QODBC: ") + db.lastError().text());
        rows.setQuery(sql, db);
        require(!rows.lastError().isValid(), QStringLiteral("QODBC: ") + rows.lastError().text());
        view.viewport()->repaint();
        const double first = msSince(start);
        while (rows.canFetchMore())
            rows.fetchMore();
        const double all = msSince(start);
        qsizetype length = 0;
        for (int r = 0; r < rows.rowCount(); ++r)
            for (int c = 0; c < rows.columnCount(); ++c)
                length += rows.data(rows.index(r, c)).toString().size();
        const double cells = msSince(start);
        require(length > 0, QStringLiteral("QSqlQueryModel gave no text"));
        std::printf("first=%.3f\nall=%.3f\ncells=%.3f\nrows=%d\n", first, all, cells, rows.rowCount());
        rows.clear();
        db.close();
    });
}

/// One cycle per run: create a list, add a member to it, delete it, through the main window's
/// buttons, with scripted answers, no pauses and tickets that the stand-in completes at once
/// (the parent sets that). Each operation's time includes its refresh of the window.
int operations(int argc, char **argv)
{
    QApplication app(argc, argv);
    MainServices s;
    const std::unique_ptr<frmMain> main = loadedMainWindow(s);
    const QStringList subscriber =
        plainFirstRow(connection(), QStringLiteral("SELECT Alias, SubscriberObjectID FROM vw_Subscriber"
                                                   " WHERE DirectoryID IS NOT NULL ORDER BY Alias LIMIT 1"));
    require(subscriber.size() == 2, QStringLiteral("no subscriber to add"));
    using Picker = testsupport::ScriptedPicker;
    auto expectOnly = [&](const char *operation, const QString &message) {
        require(s.ui.messages() == QStringList{message} && s.ui.unexpected.isEmpty() && s.picker.unexpected.isEmpty(),
                QStringLiteral("%1 said: %2").arg(QLatin1String(operation), s.ui.log.join(u'|')));
        s.ui.log.clear();
    };
    int cycle = 0;
    return serveRuns([&] {
        const QString displayName = QStringLiteral("Bench Op %1 %2").arg(::getpid()).arg(cycle++);
        QString alias = displayName;
        alias.replace(u' ', u'_');

        s.ui.log.clear();
        s.ui.inputAnswers.push_back(displayName);
        s.picker.script.push_back(Picker::accept(subscriber[0], subscriber[1])); // the administrator
        Clock::time_point start = Clock::now();
        main->cmdCreateList->click();
        const double create = msSince(start);
        expectOnly("create", QStringLiteral("The directory sync is complete for new distribution list"));

        const int row = static_cast<int>(main->listDLs->entries().indexOf(alias));
        require(row >= 0, QStringLiteral("the new list is not shown"));
        main->listDLs->selectRow(row);
        s.ui.log.clear();

        s.picker.script.push_back(Picker::accept(subscriber[0], subscriber[1]));
        start = Clock::now();
        main->cmdAddUser->click();
        const double add = msSince(start);
        expectOnly("add", QStringLiteral("    Directory sync complete for subscriber add"));
        require(main->listMembers->entries() == QStringList{subscriber[0]}, QStringLiteral("the member is not shown"));

        s.ui.yesNoAnswers.push_back(true);
        start = Clock::now();
        main->cmdDeleteList->click();
        const double remove = msSince(start);
        expectOnly("delete", QStringLiteral("The directory sync is complete for the distribution list removal"));
        require(main->listDLs->count() == BenchLists, QStringLiteral("the list was not deleted"));

        std::printf("create=%.3f\nadd=%.3f\ndelete=%.3f\n", create, add, remove);
    });
}

} // namespace

int runWorkload(const QString &mode, int argc, char **argv)
{
    module1::ConnectionString = module1::connectionText();
    if (mode == QLatin1String("startup-product"))
        return startupProduct(argc, argv);
    if (mode == QLatin1String("startup-empty"))
        return startupEmpty(argc, argv, false);
    if (mode == QLatin1String("startup-emptyfetch"))
        return startupEmpty(argc, argv, true);
    if (mode == QLatin1String("startup-plainlist"))
        return startupPlainList(argc, argv);
    if (mode == QLatin1String("lists") || mode == QLatin1String("members"))
        return listFill(argc, argv, mode == QLatin1String("members"));
    if (mode == QLatin1String("lists-plain") || mode == QLatin1String("members-plain"))
        return plainFill(argc, argv, mode == QLatin1String("members-plain"));
    if (mode == QLatin1String("search"))
        return search(argc, argv);
    if (mode == QLatin1String("search-plain") || mode == QLatin1String("search-blocks"))
        return plainSearch(argc, argv, mode == QLatin1String("search-blocks"));
    if (mode == QLatin1String("search-qsql"))
        return modelSearch(argc, argv);
    if (mode == QLatin1String("ops"))
        return operations(argc, argv);
    die(QStringLiteral("no child mode ") + mode);
}

} // namespace bench
