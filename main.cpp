// SPDX-License-Identifier: MIT
// Pellandor: maintains the public distribution lists of the Corvane server on this machine.
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/Program.h"
#include "platform/RegFileSource.h"

int main(int argc, char **argv)
{
    // --help and --version are answered before the application object exists, so that they need
    // no display.
    if (const auto answer = commandline::answer(commandline::arguments(argc, argv), commandline::Stage::BeforeQt))
        return commandline::print(*answer);
    Program::prepareEnvironment();
    Application app(argc, argv);
    if (const auto answer = commandline::answer(QCoreApplication::arguments(), commandline::Stage::AfterQt))
        return commandline::print(*answer);
    return Program(app, platform::installedRegistryFile()).run();
}
