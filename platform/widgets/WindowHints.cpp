// SPDX-License-Identifier: MIT
#include "platform/widgets/WindowHints.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

namespace platform {

namespace {

// The Motif window-manager hint, as the window managers read it: flags, functions, decorations,
// input mode, status.
enum : quint32 {
    MwmHintsFunctions = 1,
    MwmHintsDecorations = 2,
    MwmFuncMove = 4,
    MwmFuncClose = 32,
    MwmDecorBorder = 2,
    MwmDecorTitle = 8,
    MwmDecorMenu = 16,
};

// Null unless Qt runs on its xcb platform, which askForTitleBar takes as nothing to do.
xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // The 0 is only_if_exists, so the server creates the atom when no client has named it yet.
    // Waiting for the reply costs a round trip.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // The caller owns an xcb reply and must release it with free, which accepts null.
    free(reply);
    return result;
}

/// Undoes a minimise of the dialog that it watches, once the window manager has finished it.
class ModalWatch final : public QObject {
public:
    explicit ModalWatch(QWidget *dialog) : QObject(dialog), dialog_(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The zero timer puts the restore off until control is back in the event loop. With this
        // watch as its context, deleting the watch also drops a pending call.
        if (watched == dialog_ && event->type() == QEvent::WindowStateChange && dialog_->isMinimized())
            QTimer::singleShot(0, this, &ModalWatch::restore);
        return false;
    }

private:
    void restore()
    {
        // Checked again because the dialog may have been hidden or restored since the timer was
        // set.
        if (!dialog_ || !dialog_->isVisible() || !dialog_->isMinimized())
            return;
        // Clears the minimised bit alone, so a maximised state survives.
        dialog_->setWindowState(dialog_->windowState() & ~Qt::WindowMinimized);
        dialog_->raise();
        dialog_->activateWindow();
    }

    QPointer<QWidget> dialog_;
};

} // namespace

void askForTitleBar(QWidget *window, TitleBar buttons)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window || !window->isWindow())
        return;
    const xcb_atom_t hints = atom(connection, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE)
        return;
    quint32 functions = MwmFuncMove;
    quint32 decorations = MwmDecorBorder | MwmDecorTitle;
    if (buttons.menu)
        decorations |= MwmDecorMenu;
    if (buttons.close)
        functions |= MwmFuncClose;
    // The first word marks both masks as given. With no buttons they are functions 4 and
    // decorations 2 + 8 = 10; a menu makes the latter 26.
    const quint32 value[5] = {MwmHintsFunctions | MwmHintsDecorations, functions, decorations, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), hints, hints, 32,
                        5, value);
    // xcb only queues the change; the flush sends it without waiting for later traffic.
    xcb_flush(connection);
}

QObject *keepModalInView(QWidget *dialog)
{
    return new ModalWatch(dialog);
}

} // namespace platform
