// SPDX-License-Identifier: MIT
#include "app/ProgramIcon.h"

// Builds the icon from two Qt resource images, each registered with its pixel size.
QIcon programIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/pellandor/icon-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/pellandor/icon-16.png"), QSize(16, 16));
    return icon;
}
