// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace platform {

/// What the list operations see of the subscriber search dialog: its modal show and the
/// three fields that it leaves behind, which outlive its window.
class SubscriberPicker {
public:
    virtual ~SubscriberPicker() = default;

    /// Loads the dialog, shows it modally and returns once it has unloaded itself.
    /// \throws Failure when it cannot be shown.
    virtual void ShowModal() = 0;
    /// True when the dialog was left with Cancel.
    virtual bool cancelHit() const = 0;
    /// Alias of the accepted subscriber; empty after a load.
    virtual QString alias() const = 0;
    /// SubscriberObjectID of the last accepted subscriber; not reset by a load.
    virtual QString objectId() const = 0;
};

} // namespace platform
