// SPDX-License-Identifier: MIT
// Enter on a command button that has the focus presses it.
#pragma once

class QAbstractButton;

namespace platform {

/// Makes Enter (Return or the keypad's Enter, without Shift, Ctrl or Alt) on `button`, while it
/// has the focus, press it as Space does, as a keyboard user of the forms expects. A button that
/// is not a dialog's default answers only Space otherwise.
void pressWithEnter(QAbstractButton *button);

} // namespace platform
