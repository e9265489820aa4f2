// SPDX-License-Identifier: MIT
// Pellandor: maintains the public distribution lists of the Corvane server on this machine.
#include "app/Application.h"
#include "app/Program.h"
#include "platform/RegFileSource.h"

int main(int argc, char **argv)
{
    Program::prepareEnvironment();
    Application app(argc, argv);
    return Program(app, platform::installedRegistryFile()).run();
}
