// SPDX-License-Identifier: MIT
// Pellandor: maintains the public distribution lists of a Corvane server, from the shell or, given
// no command, in its windows. This program reads the command line and runs the commands on Qt
// Core alone; the windows are a program of their own beside it (windows.cpp), started in its
// place, so that a command does not load the window system's libraries (about 8 ms a start).
#include "platform/GuidSource.h"
#include "platform/Pause.h"
#include "platform/RegFileSource.h"
#include "shell/Arguments.h"
#include "shell/Console.h"
#include "shell/Shell.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int runCommand(const shell::Invocation &invocation, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    shell::SystemConsole console;
    platform::SystemGuidSource guids;
    platform::SleepPause pause;
    const QString registryFile = platform::installedRegistryFile();
    platform::RegFileSource registry(registryFile);
    shell::ShellServices services{console, guids, pause, registry, registryFile, registry.problem()};
    // The run ends its sessions and its reads given up in the background itself.
    return shell::run(invocation, services);
}

/// Becomes the windows' program, which lies beside this one's real path, with the same arguments.
int startWindows(char **argv)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QByteArray windows = (QFileInfo(self).path() + QStringLiteral("/pellandor-windows")).toLocal8Bit();
    ::execv(windows.constData(), argv);
    print(stderr, QStringLiteral("pellandor: cannot start the windows (%1): %2\n")
                      .arg(QString::fromLocal8Bit(windows), QString::fromLocal8Bit(std::strerror(errno))));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const shell::Invocation invocation = shell::parse(shell::arguments(argc, argv));
    switch (invocation.kind) {
    case shell::Invocation::Kind::Help:
    case shell::Invocation::Kind::Version:
        print(stdout, invocation.text);
        return 0;
    case shell::Invocation::Kind::Mistake:
        print(stderr, invocation.text);
        return shell::UsageStatus;
    case shell::Invocation::Kind::Command:
        return runCommand(invocation, argc, argv);
    case shell::Invocation::Kind::Windows:
        break;
    }
    return startWindows(argv);
}
