// SPDX-License-Identifier: MIT
#include "platform/FailureHandler.h"

#include "platform/EventHandler.h"

#include "platform/Ui.h"

namespace platform {

// The base class is built first, while `description` still holds its text; the move into the
// member comes last.
Failure::Failure(qint32 number, QString description)
    : std::runtime_error(description.toStdString()), number_(number), description_(std::move(description))
{
}

void FailureHandler::report(const Failure &failure) const
{
    reported_ = true;
    ui_.message(messageText(failure, tail_));
}

QString FailureHandler::messageText(const Failure &failure, const QString &tail)
{
    // Description and tail go in through one arg() call, so that a "%3" inside the description
    // stays as it is instead of being replaced by the tail.
    return QStringLiteral("(error):%1 (%2) in procedure %3").arg(failure.number()).arg(failure.description(), tail);
}

QString runTimeErrorText(const Failure &failure)
{
    return QStringLiteral("Run-time error '%1':\n\n%2").arg(failure.number()).arg(failure.description());
}

void endWithRunTimeError(Ui &ui, const Failure &failure)
{
    ui.message(runTimeErrorText(failure));
    ui.endProgram(1);
}

} // namespace platform
