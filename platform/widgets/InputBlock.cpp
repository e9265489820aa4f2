// SPDX-License-Identifier: MIT
#include "platform/widgets/InputBlock.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace platform {

namespace {

bool isUserInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    case QEvent::Close:
        // The window manager's close button; a window that closes itself is no input.
        return event->spontaneous();
    default:
        return false;
    }
}

/// The window whose input `object` receives: a popup counts as the window that it opened from.
QWidget *owningWindow(QObject *object)
{
    QWidget *widget = nullptr;
    if (auto *window = qobject_cast<QWindow *>(object)) {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window) {
                widget = top;
                break;
            }
    } else if (auto *action = qobject_cast<QAction *>(object)) {
        for (QObject *associated : action->associatedObjects())
            if ((widget = qobject_cast<QWidget *>(associated)))
                break;
    } else {
        for (QObject *o = object; o && !widget; o = o->parent())
            widget = qobject_cast<QWidget *>(o);
    }
    if (!widget)
        return nullptr;
    QWidget *window = widget->window();
    while (window->windowType() == Qt::Popup && window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}

} // namespace

class InputBlock::Filter : public QObject {
public:
    Filter()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                onScreen_.emplace_back(top);
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!isUserInput(event))
            return false;
        QWidget *window = owningWindow(watched);
        // Input for an object of no window (a popup of its own, an action in no widget) would
        // act on nothing that was opened for this operation: dropped as well.
        return !window || !window->isModal() || wasOnScreen(window);
    }

private:
    bool wasOnScreen(const QWidget *window) const
    {
        for (const QPointer<QWidget> &shown : onScreen_)
            if (shown == window)
                return true;
        return false;
    }

    std::vector<QPointer<QWidget>> onScreen_;
};

InputBlock::InputBlock() : filter_(qApp ? std::make_unique<Filter>() : nullptr)
{
}

InputBlock::~InputBlock()
{
    if (!filter_)
        return;
    // What came in while the thread was busy goes now, to the filter: the windows never see it.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace platform
