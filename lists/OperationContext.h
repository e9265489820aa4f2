// SPDX-License-Identifier: MIT
// What a changing operation is given of the main window and the outside world.
#pragma once

#include "directory/module1.h"

#include <functional>

class QWidget;

namespace platform {
class GuidSource;
class Pause;
class SubscriberPicker;
class Ui;
} // namespace platform

namespace lists {

/// How an operation ended, for a front end that says more than its messages do (the shell's
/// exit status). The windows read nothing of it.
struct Outcome {
    /// The change's procedure was called and the server took the call.
    bool executed = false;
    /// How the wait for its ticket ended; only where the call was executed.
    module1::SyncResult sync = module1::SyncResult::Broken;
};

/// What an operation is given of the main window and the outside world.
struct OperationContext {
    platform::Ui &ui;
    platform::GuidSource &guids;
    platform::Pause &pause;
    platform::SubscriberPicker &picker;
    /// The main window: its pointer and its repaint.
    QWidget *mainWindow = nullptr;
    /// Refills the selected list's members / the list of lists.
    std::function<void()> updateMemberInfo;
    std::function<void()> loadDistributionLists;
    /// What the operation did; set as it goes.
    Outcome outcome;
};

} // namespace lists
