// SPDX-License-Identifier: MIT
#include "app/frmHelp.h"

#include "app/HelpView.h"
#include "app/ProgramIcon.h"
#include "platform/widgets/Twips.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QUrl>

namespace {

constexpr int MinimumWidth = 2500;  // twips, outer
constexpr int MinimumHeight = 2400; // twips, outer

// The one help window, if it is open. A QPointer, so that the window's own deletion after its
// close box empties it.
QPointer<frmHelp> current;

frmHelp::ViewMaker viewMaker;

QSize toTwips(QSize pixels)
{
    return {twips::fromPixels(pixels.width()), twips::fromPixels(pixels.height())};
}

QSize toPixels(QSize twipsSize)
{
    return twips::size(twipsSize.width(), twipsSize.height());
}

} // namespace

std::optional<HelpLayout> helpWindowLayout(QSize outer, bool minimised)
{
    if (minimised)
        return std::nullopt;
    const QSize held(std::max(outer.width(), MinimumWidth), std::max(outer.height(), MinimumHeight));
    return HelpLayout{held, QRect(100, 1, held.width() - 200, held.height() - 400)};
}

frmHelp::frmHelp(const ViewMaker &makeView) : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Pellandor"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(programIcon());
    // The client area; the window system adds its border and caption around it.
    resize(twips::size(9315, 7545));

    browserHelp = makeView ? makeView(this) : helpview::createView(this);
    browserHelp->widget()->setObjectName(QStringLiteral("browserHelp"));
}

frmHelp::~frmHelp() = default;

frmHelp *frmHelp::Show()
{
    if (current && !current->isHidden()) {
        if (current->isMinimized())
            current->setWindowState(current->windowState() & ~Qt::WindowMinimized);
        current->raise();
        current->activateWindow();
        return current;
    }
    // A window closed by its close box whose deletion is still pending goes now, so that no
    // second help window is ever left behind.
    delete current.data();
    current = new frmHelp(viewMaker);
    current->Form_Load();
    current->show();
    return current;
}

frmHelp *frmHelp::openWindow()
{
    return current && !current->isHidden() ? current.data() : nullptr;
}

void frmHelp::Unload()
{
    // Deleting the window outright skips its close event, and a deletion still pending from
    // its close box is dropped with it. The web view must go while the application still
    // exists, which is why the program's teardown calls this rather than leaving it to exit.
    delete current.data();
}

void frmHelp::setViewMaker(ViewMaker maker)
{
    viewMaker = std::move(maker);
}

QUrl frmHelp::helpPageAddress()
{
    // The directory comes with "/" separators here, so the page's address is an ordinary file
    // address that the view really opens.
    return QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/Pellandor.htm"));
}

void frmHelp::Form_Load()
{
    browserHelp->navigate(helpPageAddress());
}

void frmHelp::Form_Resize()
{
    const QSize frame = frameGeometry().size();
    const std::optional<HelpLayout> layout = helpWindowLayout(toTwips(frame), isMinimized());
    if (!layout)
        return;
    // The rule speaks of the outer size, Qt sizes the client area: the difference is the border
    // and caption, as far as the window system has told us of them.
    const QSize border = frame - size();
    setMinimumSize(toPixels(QSize(MinimumWidth, MinimumHeight)) - border);
    if (layout->outer != toTwips(frame))
        resize(toPixels(layout->outer) - border);
    const QRect view = layout->view;
    browserHelp->place(twips::rect(view.left(), view.top(), view.width(), view.height()));
}

void frmHelp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Form_Resize();
}

void frmHelp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmHelp::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The window system may report the border's size only once it has placed the decorated
    // window, without a resize; applying the rule again then fits the view to the true outer
    // size, and changes nothing otherwise.
    Form_Resize();
}

void frmHelp::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Restoring a minimised window need not change its size, so no resize would follow.
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}
