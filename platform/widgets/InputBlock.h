// SPDX-License-Identifier: MIT
// No user input for the program's windows while an operation runs.
#pragma once

#include <memory>

namespace platform {

/// While it lives, the user's input (mouse, keys, shortcuts, wheel, touch, drops, a window
/// manager's close) reaches none of the windows that were on the screen when it was made:
/// an operation that repaints and processes waiting events on its way cannot be entered again,
/// nor can a second operation begin inside it. Paints, timers and everything else go on. The
/// modal boxes and dialogs that open after it was made (the operation's own questions and
/// messages, the search dialog, the password box) take input as always, and so do the popups
/// that open from them.
///
/// What the user did while the thread was busy is waiting when the operation ends: the
/// destructor handles those waiting events before it lets input through again, so that they
/// are dropped and do not start another operation once this one has ended.
///
/// Blocks nest: a search inside the search dialog that an add has opened blocks the dialog
/// too, and only the boxes that the search opens take input.
class InputBlock {
public:
    InputBlock();
    ~InputBlock();
    InputBlock(const InputBlock &) = delete;
    InputBlock &operator=(const InputBlock &) = delete;

private:
    class Filter;
    std::unique_ptr<Filter> filter_;
};

} // namespace platform
