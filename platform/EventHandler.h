// SPDX-License-Identifier: MIT
// The one guard at every window event handler: no exception leaves a slot.
#pragma once

#include "platform/Failure.h"

#include <QObject>
#include <exception>
#include <utility>

namespace platform {

class Ui;

/// Shows `failure` as a run-time error ("Run-time error 'N':", an empty line, the description)
/// and ends the program with status 1: the end of a failure that no procedure handled.
void endWithRunTimeError(Ui &ui, const Failure &failure);

/// Runs an event handler so that nothing it throws goes on into the toolkit's signal code, which
/// does not let an exception pass through it. A Failure that no procedure of the handler took is
/// shown as a run-time error and the program ends; so does any other exception, as the tool's
/// unexpected failure.
template <typename Handler>
void runEventHandler(Ui &ui, Handler &&handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (const Failure &failure) {
        endWithRunTimeError(ui, failure);
    } catch (const std::exception &error) {
        endWithRunTimeError(ui, Failure(failure::Unexpected, QString::fromLocal8Bit(error.what())));
    } catch (...) {
        endWithRunTimeError(ui, Failure(failure::Unexpected, QStringLiteral("Unexpected error")));
    }
}

/// Connects `signal` of `sender` to the handler `slot` of `receiver`, run through
/// runEventHandler. The connection ends with either object.
template <typename Sender, typename Signal, typename Receiver>
QMetaObject::Connection connectHandler(Sender *sender, Signal signal, Receiver *receiver, void (Receiver::*slot)(),
                                       Ui &ui)
{
    return QObject::connect(sender, signal, receiver,
                            [receiver, slot, &ui] { runEventHandler(ui, [&] { (receiver->*slot)(); }); });
}

} // namespace platform
