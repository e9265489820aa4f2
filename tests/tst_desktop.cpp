// SPDX-License-Identifier: MIT
// The windows on a desktop with a window manager and a screen reader's bus, as tests/desktop/session
// makes one: the title-bar buttons that each window asks for, a modal dialog that the window
// manager minimises, and the names that a screen reader says for every control and window.
#include "app/frmMain.h"
#include "platform/widgets/QtUi.h"
#include "search/frmSubscriberSearch.h"
#include "support/Fakes.h"
#include "support/ScriptedUi.h"

#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

using testsupport::FakeGuids;
using testsupport::FakePause;
using testsupport::ScriptedPicker;
using testsupport::ScriptedUi;

namespace {

/// Runs `program` to its end while the event loop goes on, so that this program can answer
/// what the other one asks of it (the accessibility bus does). Its standard output, or nothing
/// when it failed.
std::optional<QString> run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(10);
    }
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), qPrintable(err));
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

/// The value of an X property of `window` as xprop prints it, after "=" or ":"; empty when
/// the window has none.
QString xProperty(const QWidget &window, const char *name)
{
    const std::optional<QString> out =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()), QLatin1String(name)});
    if (!out || out->contains(QLatin1String("not found")) || out->contains(QLatin1String("no such atom")))
        return {};
    const qsizetype equals = out->indexOf(QLatin1String(" = "));
    if (equals >= 0)
        return out->mid(equals + 3).trimmed();
    const qsizetype colon = out->indexOf(u':');
    return colon >= 0 ? out->mid(colon + 1).simplified() : QString();
}

/// Whether the window manager has taken `window` on (it writes the actions that it allows).
bool managed(const QWidget &window)
{
    return !xProperty(window, "_NET_WM_ALLOWED_ACTIONS").isEmpty();
}

struct Services {
    ScriptedUi ui;
    FakeGuids guids;
    FakePause pause;
    ScriptedPicker picker;
    platform::RegFileSource registry = testsupport::supportedRegistry();
    AppServices services() { return {ui, guids, pause, picker, registry}; }
};

/// Counts the times that a window became minimised.
class MinimiseCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange && static_cast<QWidget *>(watched)->isMinimized())
            ++count;
        return false;
    }
};

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void titleBarHints_data();
    void titleBarHints();
    void minimisedModalDialogComesBack();
    void accessibleNames();
};

void TestDesktop::initTestCase()
{
    // Run through tests/desktop/session: a real X display with a window manager.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestDesktop::titleBarHints_data()
{
    QTest::addColumn<QString>("window");
    // flags (functions and decorations), functions, decorations: the main window moves and
    // closes, with a border, a title and the window menu; the dialog only moves, with a border
    // and a title. Neither asks to be resized, minimised or maximised.
    QTest::addColumn<QString>("motifHints");
    QTest::newRow("main window") << "frmMain"
                                 << "0x3, 0x24, 0x1a, 0x0, 0x0";
    QTest::newRow("search dialog") << "frmSubscriberSearch"
                                   << "0x3, 0x4, 0xa, 0x0, 0x0";
}

void TestDesktop::titleBarHints()
{
    QFETCH(QString, window);
    QFETCH(QString, motifHints);
    Services s;
    std::unique_ptr<QWidget> shown;
    if (window == "frmMain")
        shown = std::make_unique<frmMain>(s.services());
    else
        shown = std::make_unique<frmSubscriberSearch>(s.ui);
    // Twice: a window is shown again after it has been hidden (the dialog at every pick).
    for (int show = 1; show <= 2; ++show) {
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        QTRY_VERIFY(managed(*shown));
        QCOMPARE(xProperty(*shown, "_MOTIF_WM_HINTS"), motifHints);
        // The window manager offers no maximise for a window of fixed size.
        const QString allowed = xProperty(*shown, "_NET_WM_ALLOWED_ACTIONS");
        QVERIFY2(!allowed.contains(QLatin1String("MAXIMIZE")), qPrintable(allowed));
        shown->hide();
        QTRY_VERIFY(!shown->isVisible());
    }
}

void TestDesktop::minimisedModalDialogComesBack()
{
    Services s;
    platform::QtUi ui(QStringLiteral("Pellandor Sample"));
    frmMain window(AppServices{ui, s.guids, s.pause, s.picker, s.registry});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    frmSubscriberSearch dialog(ui);
    MinimiseCounter minimised;
    dialog.installEventFilter(&minimised);
    bool cameBack = false;
    QTimer::singleShot(0, this, [&] {
        auto leave = qScopeGuard([&] { dialog.cmdCancel->click(); });
        QTRY_VERIFY(managed(dialog));
        // As the window manager's iconify button does it.
        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(dialog.winId())}));
        QTRY_VERIFY(minimised.count > 0);
        QTRY_VERIFY(!dialog.isMinimized() && xProperty(dialog, "WM_STATE").contains(QLatin1String("Normal")));
        QVERIFY(dialog.isActiveWindow() || QTest::qWaitForWindowActive(&dialog));
        cameBack = true;
    });
    ui.showModal(&dialog);
    QVERIFY(cameBack);
    QVERIFY(!dialog.isVisible());
    window.close();
}

void TestDesktop::accessibleNames()
{
    Services s;
    frmMain window(s.services());
    window.show();
    frmSubscriberSearch dialog(s.ui);
    dialog.Load();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const std::optional<QString> tree =
        run(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(PL_ACCESSIBLE_TREE), QString::number(QCoreApplication::applicationPid())});
    QVERIFY(tree);
    QStringList shown; // "role|name" of every object, without its depth
    for (const QString &line : tree->split(u'\n', Qt::SkipEmptyParts))
        shown << line.section(u'|', 1);

    // Each window by its caption, each control by its caption or by the label beside it; the
    // two that have neither on the screen, by what they hold.
    const QStringList expected{
        "frame|Pellandor Sample",
        "menu item|File",
        "menu item|Exit",
        "menu item|Help",
        "push button|Delete List",
        "push button|Exit",
        "label|Distribution list aliases:",
        "list|Distribution list aliases:",
        "list|Member aliases",
        "push button|Create List",
        "push button|Add User",
        "dialog|Subscriber Search",
        "panel|Search By",
        "radio button|First Name",
        "radio button|Last Name",
        "radio button|Alias",
        "radio button|Extension",
        "text|Search By",
        "push button|Search",
        "push button|OK",
        "push button|Cancel",
        "table|Search results",
    };
    for (const QString &entry : expected)
        QVERIFY2(shown.contains(entry), qPrintable(entry + QStringLiteral(" is not in:\n") + *tree));
    // No window or control that a user works with goes without a name.
    static const QRegularExpression unnamed(
        QStringLiteral("^(frame|dialog|push button|radio button|check box|menu item|list|table|text|label|"
                       "combo box|spin button)\\|$"));
    QCOMPARE(shown.filter(unnamed), QStringList{});
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
