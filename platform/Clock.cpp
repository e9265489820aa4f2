// SPDX-License-Identifier: MIT
#include "platform/Clock.h"

#include <QThread>
#include <QUuid>

namespace platform {

QString SystemGuidSource::newGuid()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

void SleepPause::pause(int milliseconds)
{
    // `milliseconds` must not be negative: the cast to unsigned would turn -1 into an enormous
    // wait.
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

} // namespace platform
