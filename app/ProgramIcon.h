// SPDX-License-Identifier: MIT
// The program's icon, as its windows show it.
#pragma once

#include <QIcon>

/// The icon of every window of the program: a 32x32 and a 16x16 image.
QIcon programIcon();
