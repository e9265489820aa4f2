// SPDX-License-Identifier: MIT
#include "platform/GuidSource.h"

#include <QUuid>

namespace platform {

QString SystemGuidSource::newGuid()
{
    // Qt writes the hexadecimal digits in lower case; toUpper() leaves braces and hyphens alone.
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

} // namespace platform
