// SPDX-License-Identifier: MIT
// The help window: its layout rule, its single instance, its page and its life beside the main window.
#include "app/AppServices.h"
#include "app/Application.h"
#include "app/ApplicationTitle.h"
#include "app/HelpView.h"
#include "app/Program.h"
#include "app/frmHelp.h"
#include "app/frmMain.h"
#include "platform/GuidSource.h"
#include "platform/Pause.h"
#include "platform/RegFileSource.h"
#include "platform/SubscriberPicker.h"
#include "platform/widgets/QtUi.h"
#include "platform/widgets/Twips.h"
#include "support/ScriptedUi.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace {

/// A view that only remembers what it was told.
class FakeView final : public QWidget, public HelpView {
public:
    // The parent is the help window, so Qt deletes the view along with it.
    explicit FakeView(QWidget *parent) : QWidget(parent) {}

    /// Every navigation of every fake view, in order.
    static inline QList<QUrl> navigations;

    // The view is its own widget, so a test can read back through widget()->geometry() what
    // place() was given.
    QWidget *widget() override { return this; }
    void navigate(const QUrl &address) override { navigations << address; }
    void place(const QRect &geometry) override { setGeometry(geometry); }
};

// The same id on every call, so nothing in a test depends on chance.
class FixedGuids final : public platform::GuidSource {
public:
    QString newGuid() override { return QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"); }
};

// Returns at once, whatever duration is asked for, so waits in the program cost a test no time.
class NoPause final : public platform::Pause {
public:
    void pause(int) override {}
};

// Acts like a user who cancels the dialog: it shows nothing, reports the cancel and has an empty
// alias and object id.
class CancellingPicker final : public platform::SubscriberPicker {
public:
    void ShowModal() override {}
    bool cancelHit() const override { return true; }
    QString alias() const override { return {}; }
    QString objectId() const override { return {}; }
};

/// A main window with fakes for everything it is given; no load runs, so no database is asked.
struct MainWindow {
    // The window talks to the given ui. The scripted member is still built but stays unused unless
    // it is the one passed in, as the constructor without arguments does.
    explicit MainWindow(platform::Ui &ui) : window(AppServices{ui, guids, pause, picker, registry}) {}
    explicit MainWindow() : MainWindow(scripted) {}

    testsupport::ScriptedUi scripted;
    FixedGuids guids;
    NoPause pause;
    CancellingPicker picker;
    platform::RegFileSource registry = platform::RegFileSource::fromData("");
    frmMain window;
};

// Only visible or minimised windows count. A minimised window is not hidden in Qt's sense, so it
// is found too, while a closed one that awaits deletion is left out.
QList<frmHelp *> helpWindows()
{
    QList<frmHelp *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *help = qobject_cast<frmHelp *>(w); help && !help->isHidden())
            found << help;
    return found;
}

QRect viewGeometry(frmHelp *help)
{
    return help->browserHelp->widget()->geometry();
}

/// Where the layout rule puts the view of a window whose frame is `frame` pixels, in pixels: for
/// checks of windows whose border the window system chooses.
QRect viewPlaceFor(QSize frame)
{
    // A frame of 700 x 600 pixels is 10500 x 9000 twips at 15 twips a pixel. Less 200 and 400 that
    // leaves 10300 x 8600, which rounds to a view of 687 x 573 pixels at (7, 0).
    return twips::rect(100, 1, twips::fromPixels(frame.width()) - 200, twips::fromPixels(frame.height()) - 400);
}

/// Lets the window system deliver what a resize or state change sets off.
void settle()
{
    // One pass may post further events, such as a layout after a resize, so a single pass could
    // return too early.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

/// Runs the application's event loop with `steps` run one after the other, 20 ms apart; gives
/// up with status 99 after 30 s. The timers go with the call, so no step outlives it.
int runEventLoop(const QList<std::function<void()>> &steps)
{
    // The lambda below holds this index and the steps by reference. That works because exec() does
    // not return until the loop has ended, and the timer dies with this call.
    qsizetype next = 0;
    QTimer stepper;
    stepper.setInterval(20);
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        if (next < steps.size())
            steps[next++]();
        else
            stepper.stop();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Callers expect status 0, so 99 tells a loop that hung from one that ended by itself.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    stepper.start();
    watchdog.start(30000);
    return QCoreApplication::exec();
}

// Loads the module on the first call and keeps the outcome, even a failed one, for later calls.
// Callers must check for null; the reason is logged on each call that returns null.
HelpViewFactory *webViewModule()
{
    // Must come before the module, whose initialiser writes to it.
    static QString error;
    static HelpViewFactory *module = helpview::loadModule(QStringLiteral(PL_HELPVIEW_MODULE), &error);
    if (!module)
        qWarning() << error;
    return module;
}

} // namespace

// Qt Test runs the private slots in the order declared, with init() before and cleanup() after
// each test and each data row. A slot ending in _data supplies the rows for the test of the same
// name and is not a test itself.
class TestHelp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void layoutRule_data();
    void layoutRule();

    void window();
    void resizing_data();
    void resizing();
    void minimisedUntilRestored();

    void helpTwiceOpensOneWindow();
    void reopeningAfterCloseStartsAnew();
    void pageAddress();

    void closingMainWindowLeavesHelpRunning();
    void exitEndsWithHelpOpen();
    void programTeardownDestroysHelp();

    void pageLiesBesideExecutable();
    void withoutModuleShowsPageAsText();
    void webViewShowsPage();
    void webViewKeepsProgramRunning();
};

void TestHelp::init()
{
    // The list is static and outlives the views, so without this the counts of one test would run
    // on into the next.
    FakeView::navigations.clear();
    // Must be set before a test opens the window. Tests that need a real view replace this maker
    // first.
    frmHelp::setViewMaker([](QWidget *window) { return new FakeView(window); });
}

void TestHelp::cleanup()
{
    // Unloads the window before the check, so a test that failed halfway does not leave its window
    // to the next one.
    frmHelp::Unload();
    QVERIFY(helpWindows().isEmpty());
    frmHelp::setViewMaker({});
}

void TestHelp::layoutRule_data()
{
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("applies");
    QTest::addColumn<QSize>("expectedOuter");
    QTest::addColumn<QRect>("expectedView");

    // Sizes here are twips. The width 1200 is raised to 2500 and the height 5000 stays; the view
    // then gets 2500 - 200 = 2300 by 5000 - 400 = 4600.
    QTest::newRow("narrower than 2500 is widened")
        << QSize(1200, 5000) << false << true << QSize(2500, 5000) << QRect(100, 1, 2300, 4600);
    QTest::newRow("one twip too narrow is widened")
        << QSize(2499, 2400) << false << true << QSize(2500, 2400) << QRect(100, 1, 2300, 2000);
    QTest::newRow("lower than 2400 is heightened")
        << QSize(6000, 300) << false << true << QSize(6000, 2400) << QRect(100, 1, 5800, 2000);
    QTest::newRow("smaller both ways gets the minimum")
        << QSize(0, 0) << false << true << QSize(2500, 2400) << QRect(100, 1, 2300, 2000);
    QTest::newRow("exactly the minimum keeps its size")
        << QSize(2500, 2400) << false << true << QSize(2500, 2400) << QRect(100, 1, 2300, 2000);
    QTest::newRow("larger keeps its size")
        << QSize(9495, 8085) << false << true << QSize(9495, 8085) << QRect(100, 1, 9295, 7685);
    // When minimised the rule gives no layout, even for a size below the minimum. The empty size
    // and rectangle only fill the columns and are not compared.
    QTest::newRow("minimised changes nothing") << QSize(300, 200) << true << false << QSize() << QRect();
    QTest::newRow("minimised large changes nothing") << QSize(9495, 8085) << true << false << QSize() << QRect();
}

void TestHelp::layoutRule()
{
    QFETCH(QSize, outer);
    QFETCH(bool, minimised);
    QFETCH(bool, applies);
    QFETCH(QSize, expectedOuter);
    QFETCH(QRect, expectedView);

    const std::optional<HelpLayout> layout = helpWindowLayout(outer, minimised);
    // Checked before the early return, so a layout that is missing where one is due fails here
    // instead of passing unnoticed.
    QCOMPARE(layout.has_value(), applies);
    if (!layout)
        return;
    QCOMPARE(layout->outer, expectedOuter);
    QCOMPARE(layout->view, expectedView);
}

void TestHelp::window()
{
    frmHelp *help = frmHelp::Show();
    QVERIFY(QTest::qWaitForWindowExposed(help));

    QCOMPARE(help->windowTitle(), QStringLiteral("Pellandor"));
    QVERIFY(help->isWindow());
    // Without a parent the window does not close or die with the main window, which the closing
    // tests below depend on.
    QCOMPARE(help->parentWidget(), nullptr);
    QCOMPARE(help->windowModality(), Qt::NonModal);
    QVERIFY(!(help->windowFlags() & Qt::CustomizeWindowHint)); // the system's full set of buttons
    QVERIFY(help->testAttribute(Qt::WA_DeleteOnClose));
    // At 15 twips a pixel, 9315 / 15 = 621 and 7545 / 15 = 503. This is the inner size, without
    // the frame.
    QCOMPARE(help->size(), QSize(621, 503)); // 9315 x 7545 twips
    QCOMPARE(help->browserHelp->widget()->objectName(), QStringLiteral("browserHelp"));
    QCOMPARE(help->browserHelp->widget()->parentWidget(), help);
}

void TestHelp::resizing_data()
{
    // Sizes in pixels of the outer frame; the view's expected place is the layout rule's, in pixels.
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expectedFrame");
    QTest::addColumn<QRect>("expectedView");

    // 2500 twips are 166.67 pixels, rounded to 167. The view is worked out from the rounded frame:
    // 167 x 15 - 200 = 2305 twips, or 154 pixels, where 2500 - 200 would have given 153.
    QTest::newRow("dragged too narrow is set back to 2500 twips")
        << QSize(100, 400) << QSize(167, 400) << QRect(7, 0, 154, 373);
    QTest::newRow("dragged too low is set back to 2400 twips")
        << QSize(500, 50) << QSize(500, 160) << QRect(7, 0, 487, 133);
    QTest::newRow("the minimum keeps its size") << QSize(167, 160) << QSize(167, 160) << QRect(7, 0, 154, 133);
    QTest::newRow("larger keeps its size") << QSize(700, 600) << QSize(700, 600) << QRect(7, 0, 687, 573);
}

void TestHelp::resizing()
{
    QFETCH(QSize, requested);
    QFETCH(QSize, expectedFrame);
    QFETCH(QRect, expectedView);

    frmHelp *help = frmHelp::Show();
    QVERIFY(QTest::qWaitForWindowExposed(help));
    // resize() sets the inner size but the rule works on the outer frame, so the border is taken
    // off to make the frame come out as requested.
    const QSize border = help->frameGeometry().size() - help->size();
    help->resize(requested - border);
    settle();

    QCOMPARE(help->frameGeometry().size(), expectedFrame);
    QCOMPARE(viewGeometry(help), expectedView);
}

void TestHelp::minimisedUntilRestored()
{
    frmHelp *help = frmHelp::Show();
    QVERIFY(QTest::qWaitForWindowExposed(help));
    // Kept to show later that the view stands still while minimised and moves once restored.
    const QRect shown = viewGeometry(help);

    help->showMinimized();
    settle();
    QVERIFY(help->isMinimized());
    // The size changes while minimised, so the view must not follow until the window is restored.
    help->resize(700, 600);
    settle();
    QCOMPARE(viewGeometry(help), shown);

    help->showNormal();
    settle();
    QVERIFY(!help->isMinimized());
    QCOMPARE(help->size(), QSize(700, 600));
    QCOMPARE(viewGeometry(help), viewPlaceFor(help->frameGeometry().size()));
    // Guards the check above: had the sizes been alike, a view that was never laid out again would
    // pass too.
    QVERIFY(viewGeometry(help) != shown);
}

void TestHelp::helpTwiceOpensOneWindow()
{
    MainWindow main;
    main.window.show();
    main.window.mnuHelp->trigger();
    QCOMPARE(helpWindows().size(), 1);
    frmHelp *first = helpWindows().first();
    QVERIFY(QTest::qWaitForWindowExposed(first));
    // Differs from the opening size of 621 x 503, so a window that was reset or replaced would
    // show.
    first->resize(700, 600);

    main.window.mnuHelp->trigger();
    settle();
    QCOMPARE(helpWindows(), QList<frmHelp *>{first});
    QCOMPARE(FakeView::navigations.size(), 1); // not loaded again
    QCOMPARE(first->size(), QSize(700, 600));  // nor reset

    // Help brings a minimised window back rather than opening another.
    first->showMinimized();
    settle();
    main.window.mnuHelp->trigger();
    settle();
    QCOMPARE(helpWindows(), QList<frmHelp *>{first});
    QVERIFY(!first->isMinimized());
    QCOMPARE(FakeView::navigations.size(), 1);
    QVERIFY(main.scripted.unexpected.isEmpty());
}

void TestHelp::reopeningAfterCloseStartsAnew()
{
    MainWindow main;
    main.window.mnuHelp->trigger();
    // A QPointer turns null when the window is destroyed, which is how the deletion is seen below.
    QPointer<frmHelp> first = frmHelp::openWindow();
    QVERIFY(first);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    first->resize(700, 600);
    settle();

    QVERIFY(first->close());
    // Closing only schedules the deletion. No event loop runs here and processEvents() does not
    // deliver such deletions, so they are sent by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull()); // the close box unloads it
    QCOMPARE(frmHelp::openWindow(), nullptr);

    main.window.mnuHelp->trigger();
    frmHelp *second = frmHelp::openWindow();
    QVERIFY(second);
    QCOMPARE(second->size(), QSize(621, 503));
    // One navigation for each of the two windows, so the new one loaded its page itself.
    QCOMPARE(FakeView::navigations.size(), 2);
    QCOMPARE(FakeView::navigations.at(1), frmHelp::helpPageAddress());
}

void TestHelp::pageAddress()
{
    const QUrl expected =
        QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/Pellandor.htm"));
    QCOMPARE(frmHelp::helpPageAddress(), expected);
    QCOMPARE(frmHelp::helpPageAddress().scheme(), QStringLiteral("file"));
    QVERIFY(!frmHelp::helpPageAddress().toString().contains(QLatin1Char('\\')));

    frmHelp::Show();
    // Comparing the whole list also shows that opening the window navigates exactly once.
    QCOMPARE(FakeView::navigations, QList<QUrl>{expected});
}

void TestHelp::closingMainWindowLeavesHelpRunning()
{
    MainWindow main;
    QPointer<frmHelp> help;
    // Stays false if the loop ends before the third step. The status would be 0 in that case too,
    // so this flag is what tells the two apart.
    bool helpOpenAfterMainClosed = false;
    const int status = runEventLoop({
        [&] {
            main.window.show();
            main.window.mnuHelp->trigger();
            help = frmHelp::openWindow();
        },
        [&] { main.window.close(); },
        [&] {
            // Still in the event loop, so closing the main window did not end the program.
            helpOpenAfterMainClosed = help && help->isVisible();
            help->close(); // the last window: the loop ends
        },
    });
    QCOMPARE(status, 0);
    QVERIFY(helpOpenAfterMainClosed);
    QVERIFY(main.window.isHidden());
}

void TestHelp::exitEndsWithHelpOpen()
{
    // A real ui in place of the scripted one, because Exit has to end the actual event loop. It is
    // declared before the main window, which refers to it and so must go first.
    platform::QtUi ui(ApplicationTitle);
    MainWindow main(ui);
    QPointer<frmHelp> help;
    const int status = runEventLoop({
        [&] {
            main.window.show();
            main.window.mnuHelp->trigger();
            help = frmHelp::openWindow();
        },
        [&] { main.window.cmdExit->click(); },
        [&] { QFAIL("the event loop went on after Exit"); },
    });
    QCOMPARE(status, 0);
    QVERIFY(ui.hasEnded());
    // No close handling ran: the window is still there until the teardown takes it.
    QVERIFY(help);
    // Destroys the window at once, with no event loop needed, so the pointer can be checked on the
    // next line.
    frmHelp::Unload();
    QVERIFY(help.isNull());
}

void TestHelp::programTeardownDestroysHelp()
{
    QPointer<frmHelp> help;
    {
        // The cast holds because main() creates an Application. The end of this block destroys the
        // program, and the window has to be gone by then.
        Program program(*static_cast<Application *>(qApp), QString());
        help = frmHelp::Show();
        QVERIFY(help);
    }
    QVERIFY(help.isNull());
}

void TestHelp::pageLiesBesideExecutable()
{
    // Looks in the program's build directory, not beside the test program, where helpPageAddress()
    // points and no page lies.
    const QFileInfo page(QStringLiteral(PL_EXECUTABLE_DIR "/Pellandor.htm"));
    QVERIFY(page.isFile());
    QVERIFY(QFileInfo(QStringLiteral(PL_EXECUTABLE_DIR "/pellandor")).isExecutable());
}

void TestHelp::withoutModuleShowsPageAsText()
{
    // The view that Help falls back to when the module cannot be loaded.
    frmHelp::setViewMaker(&helpview::createTextView);
    frmHelp *help = frmHelp::Show();
    auto *browser = qobject_cast<QTextBrowser *>(help->browserHelp->widget());
    QVERIFY(browser);
    QVERIFY(browser->toPlainText().contains(QStringLiteral("This page cannot be opened"))); // no page here either

    // The same view is sent on to the page that does exist, so its error text must give way to the
    // content.
    help->browserHelp->navigate(QUrl::fromLocalFile(QStringLiteral(PL_EXECUTABLE_DIR "/Pellandor.htm")));
    QCOMPARE(browser->documentTitle(), QStringLiteral("Pellandor help"));
    QVERIFY(browser->toPlainText().contains(QStringLiteral("Windows Registry Editor Version 5.00")));
}

void TestHelp::webViewShowsPage()
{
    HelpViewFactory *module = webViewModule();
    QVERIFY(module);
    // The module pointer is copied into the maker, and it stays valid after this test because
    // webViewModule() keeps it.
    frmHelp::setViewMaker([module](QWidget *window) { return module->createView(window); });

    // Beside the test program there is no page: the window opens all the same.
    frmHelp *help = frmHelp::Show();
    QWidget *view = help->browserHelp->widget();
    // The view is known here only as a QWidget, so the signal is named by string and no web engine
    // header is needed. The title is read as a property below for the same reason.
    QSignalSpy loaded(view, SIGNAL(loadFinished(bool)));
    QVERIFY(QTest::qWaitForWindowExposed(help));
    // wait() only notices signals that arrive after it is called. The count covers a load that
    // already finished while the window was being exposed.
    QVERIFY(loaded.wait(20000) || loaded.count() > 0);
    QCOMPARE(loaded.first().first().toBool(), false);
    QVERIFY(help->isVisible());
    QCOMPARE(view->geometry(), viewPlaceFor(help->frameGeometry().size()));

    // The page from the build tree loads.
    loaded.clear();
    help->browserHelp->navigate(QUrl::fromLocalFile(QStringLiteral(PL_EXECUTABLE_DIR "/Pellandor.htm")));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.first().first().toBool(), true);
    // Retries, since the title may reach the view later than the end of the load.
    QTRY_COMPARE(view->property("title").toString(), QStringLiteral("Pellandor help"));
}

void TestHelp::webViewKeepsProgramRunning()
{
    HelpViewFactory *module = webViewModule();
    QVERIFY(module);
    frmHelp::setViewMaker([module](QWidget *window) { return module->createView(window); });

    MainWindow main;
    QPointer<frmHelp> help;
    bool helpOpenAfterMainClosed = false;
    // The same course as with the fake view, now with the web engine in the process, which must
    // neither end the loop early nor keep it from ending once help closes.
    const int status = runEventLoop({
        [&] {
            main.window.show();
            main.window.mnuHelp->trigger();
            help = frmHelp::openWindow();
        },
        [&] { main.window.close(); },
        [&] { helpOpenAfterMainClosed = help && help->isVisible(); },
        [&] { help->close(); },
    });
    QCOMPARE(status, 0);
    QVERIFY(helpOpenAfterMainClosed);
}

int main(int argc, char **argv)
{
    // As the program does: the web view's engine needs this settled before the application exists.
    Program::prepareEnvironment();
    // Has to be an Application, not a plain QApplication, because programTeardownDestroysHelp()
    // casts qApp to it.
    Application app(argc, argv);
    TestHelp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_help.moc"
