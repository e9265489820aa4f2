// SPDX-License-Identifier: MIT
#include "platform/Pause.h"

#include <QThread>

namespace platform {

void SleepPause::pause(int milliseconds)
{
    // `milliseconds` must not be negative: the cast turns -1 into an enormous wait.
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

} // namespace platform
