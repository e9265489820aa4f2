// SPDX-License-Identifier: MIT
// The OpenGL context that the help view's engine shares with the windows, made only when the
// help view module loads. Run on a display with OpenGL (CTest starts it under xvfb-run): the
// context is set through a function that Qt exports but does not declare, and these tests fail
// when Qt changes what it does.
#include "app/Application.h"
#include "app/HelpView.h"
#include "app/Program.h"

#include <QOpenGLContext>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWidget>

class TestHelpGl : public QObject {
    Q_OBJECT
private slots:
    void contextIsMadeWhenAskedFor();
    void publicAttributeMakesItAtEveryStart();
    void engineFindsTheContext();
};

namespace {

// The argument with which this program only starts as with Qt's public attribute, and says
// whether the application object made the shared context at once.
constexpr char ProbePublicAttribute[] = "--probe-public-attribute";

int probePublicAttribute(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return QOpenGLContext::globalShareContext() ? 0 : 1;
}

} // namespace

void TestHelpGl::contextIsMadeWhenAskedFor()
{
    // Nothing at start-up asks for it.
    QVERIFY(!QOpenGLContext::globalShareContext());

    QOpenGLContext *context = helpview::sharedGlContext();
    QVERIFY2(context, "no OpenGL context on this display");
    QVERIFY(context->isValid());
    // Qt's public API sees the context that the undeclared setter set.
    QCOMPARE(QOpenGLContext::globalShareContext(), context);
    QCOMPARE(helpview::sharedGlContext(), context); // made once
}

void TestHelpGl::publicAttributeMakesItAtEveryStart()
{
    // Why the context is made through an undeclared setter: Qt's public way makes it as the
    // application object is made, in every run, before anyone has asked for help.
    QProcess probe;
    probe.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ProbePublicAttribute)});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
}

void TestHelpGl::engineFindsTheContext()
{
    // What the engine says when it finds no shared context as it loads, or none when it starts.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("initialized from a plugin")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("OpenGL context creation failed")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("No suitable graphics backend")));

    QString error;
    HelpViewFactory *module = helpview::loadModule(QStringLiteral(PL_HELPVIEW_MODULE), &error);
    QVERIFY2(module, qPrintable(error));
    QWidget window;
    window.resize(400, 300);
    HelpView *view = module->createView(&window); // its widget is the window's child
    view->place(window.rect());
    QSignalSpy loaded(view->widget(), SIGNAL(loadFinished(bool)));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view->navigate(QUrl::fromLocalFile(QStringLiteral(PL_EXECUTABLE_DIR "/Pellandor.htm")));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.first().first().toBool(), true);
}

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], ProbePublicAttribute) == 0)
        return probePublicAttribute(argc, argv);
    Program::prepareEnvironment();
    Application app(argc, argv);
    TestHelpGl test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_helpgl.moc"
