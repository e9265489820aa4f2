// SPDX-License-Identifier: MIT
// Pellandor: maintains the public distribution lists of a Corvane server, in its windows or,
// given a command, from the shell.
#include "app/Application.h"
#include "app/Program.h"
#include "directory/module1.h"
#include "platform/Failure.h"
#include "platform/GuidSource.h"
#include "platform/Pause.h"
#include "platform/RegFileSource.h"
#include "platform/odbc/Odbc.h"
#include "platform/widgets/Display.h"
#include "shell/Arguments.h"
#include "shell/Console.h"
#include "shell/Shell.h"

#include <QCoreApplication>
#include <cstdio>
#include <vector>

namespace {

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int runCommand(const shell::Invocation &invocation, int argc, char **argv)
{
    // No display and no window system: the core application only.
    QCoreApplication app(argc, argv);
    shell::SystemConsole console;
    platform::SystemGuidSource guids;
    platform::SleepPause pause;
    const QString registryFile = platform::installedRegistryFile();
    platform::RegFileSource registry(registryFile);
    shell::ShellServices services{console, guids, pause, registry, registryFile, registry.problem()};
    return shell::run(invocation, services);
}

int runWindows(const shell::Invocation &invocation)
{
    if (!invocation.dataSource.isEmpty()) {
        try {
            module1::useDataSource(invocation.dataSource);
        } catch (const platform::Failure &failure) {
            print(stderr, QStringLiteral("pellandor: %1\n").arg(failure.description()));
            return 1;
        }
    }
    if (const std::optional<QString> problem = platform::displayProblem(invocation.toolkitArguments)) {
        print(stderr, QStringLiteral("pellandor: cannot open the display (%1). The windows need a graphical "
                                     "session; the commands need none: pellandor --help.\n")
                          .arg(*problem));
        return 1;
    }
    Program::prepareEnvironment();
    // The toolkit is given its own options only; ours have been taken.
    std::vector<QByteArray> texts;
    for (const QString &argument : invocation.toolkitArguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char *> toolkitArgv;
    for (QByteArray &text : texts)
        toolkitArgv.push_back(text.data());
    toolkitArgv.push_back(nullptr);
    int toolkitArgc = static_cast<int>(texts.size());
    Application app(toolkitArgc, toolkitArgv.data());
    return Program(app, platform::installedRegistryFile()).run();
}

} // namespace

int main(int argc, char **argv)
{
    // The command line is read before the toolkit starts, so that help, the version, a mistake
    // and every command need no display.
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
    case shell::Invocation::Kind::Windows:
        break;
    }
    const int status = invocation.kind == shell::Invocation::Kind::Command ? runCommand(invocation, argc, argv)
                                                                          : runWindows(invocation);
    // The sessions kept for reuse are closed here, with the thread that watches them, before the
    // libraries go.
    platform::odbc::sessions::end();
    return status;
}
