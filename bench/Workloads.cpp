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
#include "app/StartupLoad.h"
#include "app/frmMain.h"
#include "directory/ListQueries.h"
#include "directory/module1.h"
#include "lists/ListOperations.h"
#include "platform/GuidSource.h"
#include "platform/Pause.h"
#include "platform/widgets/QtUi.h"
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
#include <QUuid>
#include <memory>
#include <thread>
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
std::unique_ptr<frmMain> loadedMainWindow(MainServices &s, const DataSet &data)
{
    auto main = std::make_unique<frmMain>(s.services());
    require(main->Form_Load() && s.ui.log.isEmpty(), QStringLiteral("the load said: ") + s.ui.log.join(u'|'));
    require(main->listDLs->count() == data.lists,
            QStringLiteral("the load found %1 lists, not %2: is the stand-in on this data set?")
                .arg(main->listDLs->count())
                .arg(data.lists));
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
/// begun before the window is built, with a registry that passes the version gate, and the show.
int startupProduct(const DataSet &data, int argc, char **argv)
{
    Program::prepareEnvironment();
    Application app(argc, argv);
    testsupport::ScriptedUi ui;
    app.setUi(&ui);
    platform::SystemGuidSource guids;
    platform::SleepPause pause;
    platform::RegFileSource registry = testsupport::supportedRegistry();
    SearchDialogOnDemand search(ui);
    StartupLoad load;
    require(load.begin(registry, ui), QStringLiteral("the load ended the program"));
    frmMain main(AppServices{ui, guids, pause, search, registry});
    main.FinishLoad(load);
    require(ui.log.isEmpty(), QStringLiteral("the load said: ") + ui.log.join(u'|'));
    require(main.listDLs->count() == data.lists, QStringLiteral("the load found %1 lists").arg(main.listDLs->count()));
    return showAndReport(main);
}

/// An empty Qt Widgets window of the main window's size; with `fetch`, after the plain fetch of
/// the list query, where the product runs its load.
int startupEmpty(const DataSet &data, int argc, char **argv, bool fetch)
{
    QApplication app(argc, argv);
    if (fetch) {
        const PlainFetch f = plainFetch(connection(), ListAliasesQuery);
        require(f.rows == data.lists, QStringLiteral("plain fetch found %1 lists").arg(f.rows));
    }
    QWidget window;
    window.resize(486, 366);
    return showAndReport(window);
}

/// A plain QListView where the main window has its list of lists, in a window of the main
/// window's size: how the plain references show what they read.
struct PlainListWindow {
    QWidget window;
    QListView view{&window};
    QStringListModel model;

    PlainListWindow()
    {
        window.resize(486, 366);
        view.setGeometry(4, 28, 225, 199);
        view.setUniformItemSizes(true);
        view.setModel(&model);
    }
};

/// The plain fetch shown the plain Qt way: the aliases in a QStringListModel under a QListView of
/// the list box's place and size, in a window of the main window's size. What showing these rows
/// with Qt Widgets through this driver costs at the least.
int startupPlainList(const DataSet &data, int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList aliases;
    PlainOptions options;
    options.firstColumn = &aliases;
    const PlainFetch f = plainFetch(connection(), ListAliasesQuery, options);
    require(f.rows == data.lists, QStringLiteral("plain fetch found %1 lists").arg(f.rows));
    PlainListWindow shown;
    shown.model.setStringList(aliases);
    return showAndReport(shown.window);
}

// --- Reads: served run by run ----------------------------------------------------------------

/// Selects the list `alias` in the main window's list of lists as the user would (a click, which
/// reads its members); it must be shown.
void selectShownList(frmMain &main, const QString &alias)
{
    const int row = main.listDLs->indexOf(alias);
    require(row >= 0, QStringLiteral("the list %1 is not shown").arg(alias));
    main.listDLs->selectRow(row);
}

/// LoadDistributionLists or UpdateMemberInfo on the shown main window, until the list view has
/// laid out and painted the new entries.
int listFill(const DataSet &data, int argc, char **argv, bool members)
{
    QApplication app(argc, argv);
    MainServices s;
    const std::unique_ptr<frmMain> main = loadedMainWindow(s, data);
    if (members)
        selectShownList(*main, BigList); // runs UpdateMemberInfo once
    ListBox *list = members ? main->listMembers : main->listDLs;
    return serveRuns([&] {
        const Clock::time_point start = Clock::now();
        if (members)
            main->UpdateMemberInfo();
        else
            main->LoadDistributionLists();
        const double filledMs = msSince(start);
        QCoreApplication::processEvents(); // the view's layout and paint of the new entries
        const double ms = msSince(start);
        require(s.ui.log.isEmpty(), QStringLiteral("the fill said: ") + s.ui.log.join(u'|'));
        std::printf("ms=%.3f\nfilled_ms=%.3f\nrows=%d\n", ms, filledMs, list->count());
    });
}

/// The plain fetch of a fill; with `warm`, every run on one session connected before the first.
int plainFill(int argc, char **argv, bool members, bool warm, PlainRead read = PlainRead::PerCell)
{
    QApplication app(argc, argv); // the same libraries and start as the product's worker
    std::unique_ptr<WarmSession> session;
    if (warm)
        session = std::make_unique<WarmSession>(connection());
    return serveRuns([&] {
        PlainOptions options;
        options.read = read;
        if (members)
            options.values = QStringList{BigList};
        const QString &sql = members ? MemberAliasesQuery : ListAliasesQuery;
        const PlainFetch f = session ? plainFetch(*session, sql, options) : plainFetch(connection(), sql, options);
        std::printf("ms=%.3f\nrows=%lld\n", f.closedMs, f.rows);
    });
}

/// The fastest plain read of a fill shown as a careful Qt developer would show it: its aliases
/// into a QStringListModel on a list view of the product's list's size, in a shown window, until
/// the view has laid out and painted them. On a warm session.
int plainShownFill(int argc, char **argv, bool members)
{
    QApplication app(argc, argv);
    WarmSession session(connection());
    PlainListWindow shown;
    shown.window.show();
    settle();
    return serveRuns([&] {
        const Clock::time_point start = Clock::now();
        QStringList aliases;
        PlainOptions options;
        options.read = PlainRead::Blocks;
        options.firstColumn = &aliases;
        if (members)
            options.values = QStringList{BigList};
        const PlainFetch f = plainFetch(session, members ? MemberAliasesQuery : ListAliasesQuery, options);
        shown.model.setStringList(aliases);
        const double filledMs = msSince(start);
        QCoreApplication::processEvents(); // the view's layout and paint of the new entries
        const double ms = msSince(start);
        std::printf("ms=%.3f\nfilled_ms=%.3f\nrows=%lld\n", ms, filledMs, f.rows);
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

/// The windows of a search worker, as the program shows them, but for its message boxes and
/// questions: no one answers them here, and a real one would wait for a click for ever (the
/// search of a server that has gone shows its failure in one). The worker ends with the text
/// instead, which the bench prints as the worker's own failure.
class WorkerUi final : public platform::Ui {
public:
    void message(const QString &text) override { die(QStringLiteral("the program said: ") + text); }
    bool askYesNo(const QString &text) override { die(QStringLiteral("the program asked: ") + text); }
    QString inputBox(const QString &prompt, const QString &) override
    {
        die(QStringLiteral("the program asked: ") + prompt);
    }
    std::optional<platform::Secret> passwordBox(const QString &login, const QString &server) override
    {
        die(QStringLiteral("the program asked for the password of %1 on %2").arg(login, server));
    }
    void setPointer(QWidget *form, platform::Pointer pointer) override { windows_.setPointer(form, pointer); }
    void repaint(QWidget *form) override { windows_.repaint(form); }
    void processEvents() override { windows_.processEvents(); }
    void showModal(QDialog *form) override { windows_.showModal(form); }
    void endProgram(int status) override { windows_.endProgram(status); }

private:
    platform::QtUi windows_{ApplicationTitle};
};

/// Counts the paints of a widget.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

/// A fresh dialog, shown, with the search "*" clicked: returns once the click has returned with
/// rows in the grid and the grid has painted them (the search processes the window's events,
/// which paints them; where it has not, they are painted here).
std::unique_ptr<frmSubscriberSearch> searchedDialog(platform::Ui &ui, Clock::time_point &clicked, double *cpu = nullptr)
{
    auto dialog = std::make_unique<frmSubscriberSearch>(ui);
    dialog->Load();
    dialog->show();
    settle();
    PaintCount painted(dialog->myGrid->viewport());
    if (cpu)
        *cpu = cpuMs();
    clicked = Clock::now();
    dialog->cmdSearch->click();
    require(dialog->gridModel->rowCount() > 0, QStringLiteral("the search shows no rows"));
    if (painted.paints == 0)
        dialog->myGrid->viewport()->repaint();
    return dialog;
}

/// Every row into the grid's model ("all", fetchMore to the end where it has more to fetch, and
/// "cpu_all", this process's processor time for it), then every cell read once through the
/// model ("cells"); prints them and the rows.
void readWholeGrid(frmSubscriberSearch &dialog, Clock::time_point clicked, double cpuAtClick)
{
    RowSetModel &grid = *dialog.gridModel;
    while (grid.canFetchMore({}))
        grid.fetchMore({});
    const double all = msSince(clicked);
    std::printf("cpu_all=%.3f\n", cpuMs() - cpuAtClick);
    qsizetype length = 0;
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < grid.columnCount(); ++c)
            length += grid.data(grid.index(r, c)).toString().size();
    const double cells = msSince(clicked);
    require(length > 0, QStringLiteral("the grid gave no text"));
    std::printf("all=%.3f\ncells=%.3f\nrows=%d\n", all, cells, grid.rowCount());
}

/// OK on the grid's first row, with the other rows of the search unread: its time, in ms, until
/// the dialog has closed its rows and gone.
double acceptFirstRow(frmSubscriberSearch &dialog)
{
    const Clock::time_point ok = Clock::now();
    dialog.cmdOK->click();
    const double okMs = msSince(ok);
    require(!dialog.isVisible() && !dialog.strAlias.isEmpty(), QStringLiteral("OK accepted no row"));
    return okMs;
}

/// The search "*", twice per run, each in a fresh dialog. The first: until the grid has shown
/// its first rows ("first"), then every row and every cell (readWholeGrid). The second: its
/// first rows, then OK on the first row, until the dialog has closed its rows and gone ("ok"):
/// with the other rows of the search still unread.
int search(int argc, char **argv)
{
    QApplication app(argc, argv);
    WorkerUi ui;
    return serveRuns([&] {
        Clock::time_point clicked;
        double cpu = 0;
        auto dialog = searchedDialog(ui, clicked, &cpu);
        std::printf("first=%.3f\n", msSince(clicked));
        readWholeGrid(*dialog, clicked, cpu);
        dialog->cmdCancel->click();
        dialog.reset();

        dialog = searchedDialog(ui, clicked);
        std::printf("ok=%.3f\n", acceptFirstRow(*dialog));
    });
}

/// The search "*" in a fresh dialog until the grid has shown its first rows ("first"), then OK on
/// the first row: only what the first screen costs, cheap enough for many rounds at any size.
int searchFirst(int argc, char **argv)
{
    QApplication app(argc, argv);
    WorkerUi ui;
    return serveRuns([&] {
        Clock::time_point clicked;
        auto dialog = searchedDialog(ui, clicked);
        std::printf("first=%.3f\n", msSince(clicked));
        acceptFirstRow(*dialog);
    });
}

/// The first search of a process: a row set's first open, where a server that refuses the
/// keyset cursor refuses it once before the rows are read forward only.
int searchOnce(int argc, char **argv)
{
    QApplication app(argc, argv);
    WorkerUi ui;
    Clock::time_point clicked;
    double cpu = 0;
    auto dialog = searchedDialog(ui, clicked, &cpu);
    std::printf("first=%.3f\n", msSince(clicked));
    readWholeGrid(*dialog, clicked, cpu);
    return 0;
}

/// The plain fetch of the search "*": "first", "all" and "cpu" (this process's processor time
/// for all of it); with `close`, only the first 256 rows (what the grid reads for its first
/// screen), then "close": freeing the statement with the rest unread, and disconnecting.
int plainSearch(int argc, char **argv, PlainRead read, PlainCursor cursor, bool close, bool warm = false,
                bool ordered = false)
{
    QApplication app(argc, argv);
    // `ordered`: the same rows in the order that the product's grid shows them, by the extension
    // and the subscriber's identifier, in the one statement that a plain read would write.
    const QString sql = searchAllQuery() +
                        (ordered
                             ? QStringLiteral(" ORDER BY vw_CallHandler.DtmfAccessId, vw_Subscriber.SubscriberObjectID")
                             : QString());
    std::unique_ptr<WarmSession> session;
    if (warm)
        session = std::make_unique<WarmSession>(connection());
    return serveRuns([&] {
        PlainOptions options;
        options.read = read;
        options.cursor = cursor;
        if (close)
            options.maxRows = RowSetModel::BatchRows;
        const double cpu = cpuMs();
        const PlainFetch f = session ? plainFetch(*session, sql, options) : plainFetch(connection(), sql, options);
        std::printf("cpu=%.3f\n", cpuMs() - cpu);
        require(f.columns == 6, QStringLiteral("the plain fetch has %1 columns").arg(f.columns));
        std::printf("first=%.3f\nall=%.3f\n", f.firstRowMs, f.allRowsMs);
        if (close)
            std::printf("close=%.3f\n", f.closedMs - f.allRowsMs);
        else
            std::printf("rows=%lld\nrefused=%d\n", f.rows, f.keysetRefused ? 1 : 0);
    });
}

/// A QSqlQueryModel in a QTableView of the grid's size, through Qt's ODBC driver: connect, set
/// the query, paint ("first"), then fetchMore until it has every row ("all"). Connecting is
/// timed, as the product's search connects for every search. The model's rows are then in but
/// their cells are still in the driver's buffer, to be read when a view asks for them; "cells"
/// goes on to read every cell once, row by row.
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

// --- Changes: one create, add and delete per run ---------------------------------------------

/// The subscriber that every cycle adds, and makes the administrator of its list.
QStringList benchSubscriber()
{
    const QStringList first = plainFirstRow(
        connection(),
        QStringLiteral("SELECT Alias, SubscriberObjectID FROM vw_Subscriber"
                       " WHERE Alias = (SELECT MIN(Alias) FROM vw_Subscriber WHERE DirectoryID IS NOT NULL)"));
    require(first.size() == 2, QStringLiteral("no subscriber to add"));
    return first;
}

QString newTicket()
{
    return QUuid::createUuid().toString().toUpper();
}

/// One cycle per run: create a list, add a member to it, delete it, each as lists/ runs it for
/// the main window's buttons, with scripted answers, no pauses and tickets that the stand-in
/// completes at once (the parent sets that). Prints each operation's time ("create", "add",
/// "delete") and its own database work without the refresh of the window that follows it
/// ("create_own", ...).
int operations(const DataSet &data, int argc, char **argv)
{
    QApplication app(argc, argv);
    MainServices s;
    const std::unique_ptr<frmMain> main = loadedMainWindow(s, data);
    const QStringList subscriber = benchSubscriber();
    double refreshMs = 0;
    auto timed = [&refreshMs](std::function<void()> refresh) {
        return [&refreshMs, refresh] {
            const Clock::time_point start = Clock::now();
            refresh();
            refreshMs += msSince(start);
        };
    };
    lists::OperationContext context{s.ui,
                                    s.guids,
                                    s.pause,
                                    s.picker,
                                    main.get(),
                                    timed([&] { main->UpdateMemberInfo(); }),
                                    timed([&] { main->LoadDistributionLists(); }),
                                    {}};
    using Picker = testsupport::ScriptedPicker;
    auto expectOnly = [&](const char *operation, const QString &message) {
        require(s.ui.messages() == QStringList{message} && s.ui.unexpected.isEmpty() && s.picker.unexpected.isEmpty(),
                QStringLiteral("%1 said: %2").arg(QLatin1String(operation), s.ui.log.join(u'|')));
        s.ui.log.clear();
    };
    auto run = [&](const char *name, const std::function<void()> &operation) {
        refreshMs = 0;
        const Clock::time_point start = Clock::now();
        operation();
        const double ms = msSince(start);
        std::printf("%s=%.3f\n%s_own=%.3f\n", name, ms, name, ms - refreshMs);
    };
    int cycle = 0;
    return serveRuns([&] {
        const QString displayName = QStringLiteral("Bench Op %1 %2").arg(::getpid()).arg(cycle++);
        QString alias = displayName;
        alias.replace(u' ', u'_');

        s.ui.log.clear();
        s.ui.inputAnswers.push_back(displayName);
        s.picker.script.push_back(Picker::accept(subscriber[0], subscriber[1])); // the administrator
        run("create", [&] { lists::CreateList(context); });
        expectOnly("create", QStringLiteral("The directory sync is complete for new distribution list"));

        selectShownList(*main, alias);
        s.ui.log.clear();

        s.picker.script.push_back(Picker::accept(subscriber[0], subscriber[1]));
        run("add", [&] { lists::AddUser(context, {true, alias}); });
        expectOnly("add", QStringLiteral("    Directory sync complete for subscriber add"));
        require(main->listMembers->entries() == QStringList{subscriber[0]}, QStringLiteral("the member is not shown"));

        s.ui.yesNoAnswers.push_back(true);
        run("delete", [&] { lists::DeleteList(context, {true, alias}); });
        expectOnly("delete", QStringLiteral("The directory sync is complete for the distribution list removal"));
        require(main->listDLs->count() == data.lists, QStringLiteral("the list was not deleted"));
    });
}

/// The same cycle as its raw queries and calls (PlainFetch's rawCreateList, ...), without the
/// refreshes: "create_own", "add_own", "delete_own". Each on connections of its own, as the
/// product makes them; with `warm`, all on one session connected before the first run. With
/// `refreshed` as well, a main window loaded as the product's is refilled after each change as
/// the product refills it (the list of lists, the new list chosen, its members), untimed: the
/// raw work in the state that the window's work leaves the process and the server in.
int rawOperations(const DataSet &data, int argc, char **argv, bool warm, bool refreshed)
{
    QApplication app(argc, argv);
    MainServices s;
    std::unique_ptr<frmMain> main;
    if (refreshed)
        main = loadedMainWindow(s, data);
    const QStringList subscriber = benchSubscriber();
    std::unique_ptr<WarmSession> session;
    if (warm)
        session = std::make_unique<WarmSession>(connection());
    int cycle = 0;
    return serveRuns([&] {
        const QString displayName = QStringLiteral("Bench Raw %1 %2").arg(::getpid()).arg(cycle++);
        QString alias = displayName;
        alias.replace(u' ', u'_');
        double create = 0, add = 0, remove = 0;
        if (session) {
            create = rawCreateList(*session, displayName, subscriber[1], newTicket());
            if (main) {
                main->LoadDistributionLists();
                selectShownList(*main, alias);
            }
            add = rawAddMember(*session, alias, subscriber[0], subscriber[1], newTicket());
            if (main) {
                main->UpdateMemberInfo();
                require(main->listMembers->entries() == QStringList{subscriber[0]},
                        QStringLiteral("the member is not shown"));
            }
            remove = rawDeleteList(*session, alias, newTicket());
            if (main) {
                main->LoadDistributionLists();
                require(main->listDLs->count() == data.lists && s.ui.log.isEmpty(),
                        QStringLiteral("the refreshes said: ") + s.ui.log.join(u'|'));
            }
        } else {
            create = rawCreateList(connection(), displayName, subscriber[1], newTicket());
            add = rawAddMember(connection(), alias, subscriber[0], subscriber[1], newTicket());
            remove = rawDeleteList(connection(), alias, newTicket());
        }
        std::printf("create_own=%.3f\nadd_own=%.3f\ndelete_own=%.3f\n", create, add, remove);
    });
}

} // namespace

int runWorkload(const QString &mode, const DataSet &data, int argc, char **argv)
{
    module1::ConnectionString = module1::connectionText();
    if (mode == QLatin1String("startup-product"))
        return startupProduct(data, argc, argv);
    if (mode == QLatin1String("startup-empty"))
        return startupEmpty(data, argc, argv, false);
    if (mode == QLatin1String("startup-emptyfetch"))
        return startupEmpty(data, argc, argv, true);
    if (mode == QLatin1String("startup-plainlist"))
        return startupPlainList(data, argc, argv);
    if (mode == QLatin1String("lists") || mode == QLatin1String("members"))
        return listFill(data, argc, argv, mode == QLatin1String("members"));
    if (mode == QLatin1String("lists-plain") || mode == QLatin1String("members-plain"))
        return plainFill(argc, argv, mode == QLatin1String("members-plain"), false);
    if (mode == QLatin1String("lists-plain-warm") || mode == QLatin1String("members-plain-warm"))
        return plainFill(argc, argv, mode == QLatin1String("members-plain-warm"), true);
    // The fastest plain read: forward-only, every column bound, 256 rows a fetch, a warm session.
    if (mode == QLatin1String("lists-blocks-warm") || mode == QLatin1String("members-blocks-warm"))
        return plainFill(argc, argv, mode == QLatin1String("members-blocks-warm"), true, PlainRead::Blocks);
    // The same, in a process that has had a second thread, as every process of the program has
    // (its start-up read, its sessions' keeper) and as a Qt program on a display has (the event
    // reader): from then on the C library's allocator locks its heap on every call, which it
    // skips while a process has only ever had one thread.
    if (mode == QLatin1String("lists-blocks-threaded") || mode == QLatin1String("members-blocks-threaded")) {
        std::thread([] {}).join();
        return plainFill(argc, argv, mode == QLatin1String("members-blocks-threaded"), true, PlainRead::Blocks);
    }
    if (mode == QLatin1String("lists-blocks-shown") || mode == QLatin1String("members-blocks-shown"))
        return plainShownFill(argc, argv, mode == QLatin1String("members-blocks-shown"));
    if (mode == QLatin1String("search"))
        return search(argc, argv);
    if (mode == QLatin1String("search-first"))
        return searchFirst(argc, argv);
    if (mode == QLatin1String("search-once"))
        return searchOnce(argc, argv);
    // The plain references ask for the cursor as the product's search asks for it; -keyset asks
    // for the keyset cursor every time, -fwd for a forward-only one at once.
    if (mode == QLatin1String("search-plain"))
        return plainSearch(argc, argv, PlainRead::PerCell, PlainCursor::AsTheProduct, false);
    if (mode == QLatin1String("search-plain-close"))
        return plainSearch(argc, argv, PlainRead::PerCell, PlainCursor::AsTheProduct, true);
    // Bound blocks on a warm session, as the product's search reads them from a kept session: with
    // the product's cursor, and forward-only (the fastest plain read).
    if (mode == QLatin1String("search-blocks"))
        return plainSearch(argc, argv, PlainRead::Blocks, PlainCursor::AsTheProduct, false, true);
    if (mode == QLatin1String("search-blocks-fwd"))
        return plainSearch(argc, argv, PlainRead::Blocks, PlainCursor::ForwardOnly, false, true);
    if (mode == QLatin1String("search-blocks-ordered"))
        return plainSearch(argc, argv, PlainRead::Blocks, PlainCursor::ForwardOnly, false, true, true);
    if (mode == QLatin1String("search-plain-keyset"))
        return plainSearch(argc, argv, PlainRead::PerCell, PlainCursor::KeysetOrForwardOnly, false);
    if (mode == QLatin1String("search-plain-fwd"))
        return plainSearch(argc, argv, PlainRead::PerCell, PlainCursor::ForwardOnly, false);
    if (mode == QLatin1String("search-qsql"))
        return modelSearch(argc, argv);
    if (mode == QLatin1String("ops"))
        return operations(data, argc, argv);
    if (mode == QLatin1String("ops-raw") || mode == QLatin1String("ops-raw-warm"))
        return rawOperations(data, argc, argv, mode == QLatin1String("ops-raw-warm"), false);
    if (mode == QLatin1String("ops-raw-refreshed"))
        return rawOperations(data, argc, argv, true, true);
    die(QStringLiteral("no child mode ") + mode);
}

} // namespace bench
