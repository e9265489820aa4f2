// SPDX-License-Identifier: MIT
// The help window's view: something that shows a page by its address and is placed by geometry.
#pragma once

#include <QString>
#include <QtPlugin>

class QOpenGLContext;
class QRect;
class QUrl;
class QWidget;

/// A view of one page. The help window never knows which engine draws it: the web view lives
/// in a module of its own, loaded at the first Help choice, so that starting the program does
/// not pay for the web engine.
///
/// Header-only on purpose: the module implements it without linking the application's code.
class HelpView {
public:
    virtual ~HelpView() = default;

    /// The view's widget, a child of the window that it was made for; the view lives and dies
    /// with it.
    virtual QWidget *widget() = 0;
    /// Starts loading the page at `address`. An address that cannot be opened is no failure:
    /// the view shows its own page for it.
    virtual void navigate(const QUrl &address) = 0;
    /// Places the view by left, top, width and height, in pixels of its window's client area.
    virtual void place(const QRect &geometry) = 0;
};

/// What the help view module exports: the root object of the module implements this.
class HelpViewFactory {
public:
    virtual ~HelpViewFactory() = default;

    /// A new view whose widget is a child of `parent` (and owned by it).
    virtual HelpView *createView(QWidget *parent) = 0;
};

#define PellandorHelpViewFactory_iid "org.pellandor.HelpViewFactory/1.0"
Q_DECLARE_INTERFACE(HelpViewFactory, PellandorHelpViewFactory_iid)

namespace helpview {

/// Where the module lies: beside the executable, in the build tree as in an installation (whose
/// command is a link to the executable in the program's own directory).
QString moduleFile();

/// Whether the OpenGL context that the web engine shares with the windows is made only when the
/// help view first loads. Qt's public way to have that context, Qt::AA_ShareOpenGLContexts before
/// the application object exists, makes it (and loads the OpenGL stack) at every start, for a
/// help window that most runs never open; making it later takes a setter that Qt exports but
/// does not declare, checked against Qt 6.4 (tst_helpgl). With any other Qt the program takes
/// the public way (Program::prepareEnvironment).
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
constexpr bool SharedContextMadeLate = true;
#else
constexpr bool SharedContextMadeLate = false;
#endif

/// The OpenGL context that the web engine shares with the windows: where SharedContextMadeLate,
/// made on the first call and kept for the run, otherwise the one that Qt made at start; null
/// where there is no OpenGL (the engine then draws in software). Loading the module calls it
/// first, as the engine finds no context made after it has loaded.
QOpenGLContext *sharedGlContext();

/// Loads the module file at `path`. Null when it cannot be loaded; `error` then says why.
HelpViewFactory *loadModule(const QString &path, QString *error = nullptr);

/// The module at moduleFile(), loaded on the first call; null when there is none or it does
/// not load. Later calls give the same answer without searching again.
HelpViewFactory *installedModule();

/// A view for `parent`: a web view from the module, or a plain text browser when the module
/// cannot be loaded.
HelpView *createView(QWidget *parent);

/// The plain text browser that stands in when the module cannot be loaded.
HelpView *createTextView(QWidget *parent);

} // namespace helpview
