// SPDX-License-Identifier: MIT
// The failure handler that a procedure installs for its body.
#pragma once

#include "platform/Failure.h"

#include <QString>
#include <exception>
#include <utility>
#include <vector>

namespace platform {

class Ui;

/// Reports a failure as "(error):N (description) in procedure X of Form Y" in a message box.
///
/// A procedure creates one with its tail ("cmdAddUser_Click of Form frmMain") and runs each
/// step that can fail through run(); the result tells the procedure which way to go on.
class FailureHandler {
public:
    FailureHandler(Ui &ui, QString tail) : ui_(ui), tail_(std::move(tail)) {}

    /// Runs `step`; on a Failure shows its message and returns false. Any other exception is no
    /// failure that the procedure handles: it passes on, to end as a run-time error
    /// (Application::notify).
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
    /// Whether this handler has shown any failure.
    bool hasReported() const noexcept { return reported_; }

    /// The text of the message box for `failure` under `tail`.
    static QString messageText(const Failure &failure, const QString &tail);

private:
    Ui &ui_;
    QString tail_;
    mutable bool reported_ = false;
};

/// Runs steps as FailureHandler does, where no message box may be shown (on another thread):
/// each failure is kept, and replay() shows them later, in the order they came.
class DeferredFailures {
public:
    template <typename Step>
    bool run(Step &&step)
    {
        try {
            std::forward<Step>(step)();
            return true;
        } catch (const Failure &) {
            failures_.push_back(std::current_exception());
            return false;
        }
    }

    /// Shows every failure kept through `handler`, as if its steps had run there.
    void replay(FailureHandler &handler) const
    {
        for (const std::exception_ptr &failure : failures_)
            handler.run([&failure] { std::rethrow_exception(failure); });
    }

private:
    std::vector<std::exception_ptr> failures_;
};

/// Runs `step` and drops whatever it throws: for the clean-ups and the silent procedures.
///
/// A clean-up never passes an exception on. Its step may fail as the database client reports
/// (a Failure), or as any code may: std::bad_alloc, another std::exception from Qt or a driver,
/// or something else. Every one of them is dropped: a clean-up runs when its operation has
/// already gone its way, with nothing left to tell the user, and the objects it closes release
/// their handles in their destructors whatever happened. The silent procedures are run the same
/// way: the search's grid reads rows while Qt paints, where no exception may pass.
///
/// Returns whether the step ran to its end.
template <typename Step>
bool ignoreFailures(Step &&step) noexcept
{
    try {
        std::forward<Step>(step)();
        return true;
    } catch (...) {
        return false;
    }
}

/// The text of the run-time error box for a failure that no procedure handled.
QString runTimeErrorText(const Failure &failure);

} // namespace platform
