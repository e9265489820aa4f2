// SPDX-License-Identifier: MIT
#include "app/HelpView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <QRect>
#include <QTextBrowser>
#include <QUrl>

// The build names the module's file.
#ifndef PELLANDOR_HELPVIEW_FILE
#error "the build names the help view module's file"
#endif

// Off unless asked for (QT_LOGGING_RULES="pellandor.help.debug=true"): the tool logs nothing
// by itself, but why the web view did not load is worth a look when the help looks plain.
Q_LOGGING_CATEGORY(lcHelpView, "pellandor.help", QtWarningMsg)

namespace {

/// The view when the web view module cannot be loaded: Qt's own rich-text browser, which shows
/// the page's HTML and CSS well enough for help to work without the web engine.
class TextHelpView final : public QTextBrowser, public HelpView {
public:
    explicit TextHelpView(QWidget *parent) : QTextBrowser(parent) { setOpenExternalLinks(true); }

    QWidget *widget() override { return this; }

    void navigate(const QUrl &address) override
    {
        // QTextBrowser stays blank for a page that it cannot open; say so, as a web view would.
        if (address.isLocalFile() && !QFileInfo(address.toLocalFile()).isReadable()) {
            setHtml(
                QStringLiteral("<h3>This page cannot be opened</h3><p>%1</p>").arg(address.toString().toHtmlEscaped()));
            return;
        }
        setSource(address);
    }

    void place(const QRect &geometry) override { setGeometry(geometry); }
};

} // namespace

// Qt's GUI module keeps the OpenGL context that the web engine shares with the windows. Its public
// API reads it (QOpenGLContext::globalShareContext) but sets it only from Qt::AA_ShareOpenGLContexts
// before the application object exists, and that makes the context, and loads the OpenGL stack,
// at every start (about 57 MB and 100 ms measured on X11) for a help window that most runs never
// open. The setter behind that attribute is exported, not declared in a public header: for the Qt
// it was checked against, it is declared here to make the context only when the web engine is
// about to load. tst_helpgl fails when that Qt changes it: when the public getter no longer sees
// what it set, or the engine no longer finds the context.
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
#endif

namespace helpview {

QOpenGLContext *sharedGlContext()
{
    if (QOpenGLContext *shared = QOpenGLContext::globalShareContext())
        return shared;
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    auto *context = new QOpenGLContext(qApp);
    if (!context->create()) {
        delete context; // no OpenGL here: the engine draws in software
        return nullptr;
    }
    qt_gl_set_global_share_context(context);
    return context;
#else
    return nullptr; // Qt made none at start: no OpenGL here
#endif
}

QString moduleFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" PELLANDOR_HELPVIEW_FILE);
}

HelpViewFactory *loadModule(const QString &path, QString *error)
{
    // The engine reports its start-up settings on its own; the tool logs nothing.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // The engine looks for the shared context as its library loads.
    sharedGlContext();
    // The loader object may go: destroying it does not unload the module, which stays for the
    // rest of the run, as the views that it makes need its code.
    QPluginLoader loader(path);
    QObject *root = loader.instance();
    if (!root) {
        if (error)
            *error = loader.errorString();
        return nullptr;
    }
    auto *factory = qobject_cast<HelpViewFactory *>(root);
    if (!factory && error)
        *error = QStringLiteral("%1 is not a help view module").arg(path);
    return factory;
}

HelpViewFactory *installedModule()
{
    static bool searched = false;
    static HelpViewFactory *found = nullptr;
    if (searched)
        return found;
    searched = true;
    const QString path = moduleFile();
    if (!QFileInfo::exists(path))
        return nullptr;
    QString error;
    found = loadModule(path, &error);
    if (!found)
        qCDebug(lcHelpView) << "help view module not loaded:" << error;
    return found;
}

HelpView *createView(QWidget *parent)
{
    if (HelpViewFactory *module = installedModule())
        return module->createView(parent);
    return createTextView(parent);
}

HelpView *createTextView(QWidget *parent)
{
    return new TextHelpView(parent);
}

} // namespace helpview
