// SPDX-License-Identifier: MIT
// What a changing operation is given of the main window and the outside world.
#pragma once

#include <functional>

class QWidget;

namespace platform {
class GuidSource;
class Pause;
class SubscriberPicker;
class Ui;
} // namespace platform

namespace lists {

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
};

} // namespace lists
