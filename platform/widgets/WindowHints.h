// SPDX-License-Identifier: MIT
// What a window asks of the window manager for its title bar.
#pragma once

class QObject;
class QWidget;

namespace platform {

/// The title-bar buttons that a window offers. The window's own border is fixed: no window
/// that asks through this can be resized by the window manager.
struct TitleBar {
    bool menu = false;  ///< the window menu (the control box)
    bool close = false; ///< the close button
};

/// Asks the window manager for exactly `buttons` on `window`'s title bar, and for no minimise
/// or maximise button. Call it from the window's showEvent, which comes before the window is
/// mapped, so that the window manager reads the request when it takes the window on.
///
/// On X11 this is the Motif window-manager hint, written as such: the toolkit's own writes
/// "every decoration" for a title bar without buttons, which the window managers that read the
/// decorations take as minimise, maximise and the window menu. Window managers may go their own
/// way all the same (openbox keeps its iconify button whatever a window asks). Elsewhere the
/// toolkit's window flags are the request, and this does nothing.
void askForTitleBar(QWidget *window, TitleBar buttons);

/// Keeps `dialog` from staying minimised while it is shown modally: a modal dialog that the
/// window manager has minimised would leave every other window of the program ignoring the user
/// with nothing on the screen to say why. Returns the watcher, owned by `dialog`; deleting it ends
/// the watch.
QObject *keepModalInView(QWidget *dialog);

} // namespace platform
