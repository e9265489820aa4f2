// SPDX-License-Identifier: MIT
// The windows of Pellandor, which the program `pellandor` starts when it is given no command.
#include "app/Application.h"
#include "app/Program.h"
#include "directory/module1.h"
#include "platform/Failure.h"
#include "platform/RegFileSource.h"
#include "platform/odbc/Odbc.h"
#include "platform/widgets/Display.h"
#include "shell/Arguments.h"

#include <cstdio>
#include <vector>

namespace {

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char **argv)
{
    // The command line as `pellandor` read it; whatever else it asks for is that program's.
    const shell::Invocation invocation = shell::parse(shell::arguments(argc, argv));
    if (invocation.kind != shell::Invocation::Kind::Windows) {
        print(stderr, QStringLiteral("pellandor-windows: give it to pellandor, which starts these windows.\n"));
        return shell::UsageStatus;
    }
    if (!invocation.dataSource.isEmpty()) {
        try {
            module1::useDataSource(invocation.dataSource);
        } catch (const platform::Failure &failure) {
            print(stderr, QStringLiteral("pellandor: %1\n").arg(failure.description()));
            return 1;
        }
    }
    // Before the application object: the toolkit's own failure to open a display is an abort
    // with a hint to reinstall the program.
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
    const int status = Program(app, platform::installedRegistryFile()).run();
    // The sessions kept for reuse are closed here, with the thread that watches them, before the
    // libraries go.
    platform::odbc::sessions::end();
    return status;
}
