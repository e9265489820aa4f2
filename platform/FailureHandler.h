// SPDX-License-Identifier: MIT
// The failure handler that a procedure installs for its body.
#pragma once

#include "platform/Failure.h"

#include <QString>
#include <utility>

namespace platform {

class Ui;

/// Reports a failure as "(error):N (description) in procedure X of Form Y" in a message box.
///
/// A procedure creates one with its tail ("cmdAddUser_Click of Form frmMain") and runs each
/// step that can fail through run(); the result tells the procedure which way to go on.
class FailureHandler {
public:
    FailureHandler(Ui &ui, QString tail) : ui_(ui), tail_(std::move(tail)) {}

    /// Runs `step`; on a Failure shows its message and returns false.
    template <typename Step>
    bool run(Step &&step)
    {
        try {
            std::forward<Step>(step)();
            return true;
        } catch (const Failure &failure) {
            report(failure);
            return false;
        }
    }

    void report(const Failure &failure) const;

    /// The text of the message box for `failure` under `tail`.
    static QString messageText(const Failure &failure, const QString &tail);

private:
    Ui &ui_;
    QString tail_;
};

/// Runs `step` and drops any Failure: for the clean-ups and the silent procedures.
template <typename Step>
bool ignoreFailures(Step &&step) noexcept
{
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const Failure &) {
        return false;
    }
}

/// The text of the run-time error box for a failure that no procedure handled.
QString runTimeErrorText(const Failure &failure);

} // namespace platform
