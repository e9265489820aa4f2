// SPDX-License-Identifier: MIT
// What --help and --version print.
#pragma once

#include <QString>

namespace shell {

enum class Command;

/// The program's help: how to start the windows and every command, the options, the exit
/// statuses, how the tool connects, and the files and the environment it reads.
QString helpText();

/// The help of one command: what it does, its arguments and options, an example.
QString commandHelpText(Command command);

QString versionText();

} // namespace shell
