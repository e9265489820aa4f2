// SPDX-License-Identifier: MIT
// The application title.
#pragma once

#include <QString>

/// The main window's caption and the caption of every message box: the program never gives a
/// box a caption of its own.
inline const QString ApplicationTitle = QStringLiteral("Pellandor Sample");
