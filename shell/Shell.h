// SPDX-License-Identifier: MIT
// The commands: every operation of the windows from the shell, through the same code.
#pragma once

#include <QString>

namespace platform {
class GuidSource;
class Pause;
class RegistrySource;
} // namespace platform

namespace shell {

class Console;
struct Invocation;

/// What a command is given of the outside world; the program gives the real ones, a test its own.
struct ShellServices {
    Console &console;
    platform::GuidSource &guids;
    platform::Pause &pause;
    platform::RegistrySource &registry;
    /// Where the registry was read from, and why nothing could be read from it (empty: it was):
    /// for the explanation beside the version gate's message.
    QString registryFile;
    QString registryProblem;
};

/// Runs the command of `invocation` (Kind::Command) and returns its exit status: 0 done (and
/// synced), 1 failed with nothing changed, 2 a command line that cannot run, 3 changed but not
/// synced, 4 refused by the version gate. Data goes to the console's standard output, the
/// system's messages to its standard error.
int run(const Invocation &invocation, ShellServices &services);

/// Exit statuses beyond 0 and the usage status.
constexpr int FailedStatus = 1;
constexpr int NotSyncedStatus = 3;
constexpr int VersionRefusedStatus = 4;

} // namespace shell
