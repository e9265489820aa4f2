// SPDX-License-Identifier: MIT
// Whether the windows can open, asked before the toolkit is started.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

/// Why the windows cannot open with `toolkitArguments` (the program's name and the toolkit's
/// options) in this environment, or nothing when they can: for the X11 platform, the display to
/// connect to is not set or does not answer. Asked before the application object exists, whose
/// own failure to connect ends the program with an abort and a hint to reinstall it. Another
/// platform (offscreen, Wayland) is left to the toolkit.
std::optional<QString> displayProblem(const QStringList &toolkitArguments);

} // namespace platform
