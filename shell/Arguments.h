// SPDX-License-Identifier: MIT
// The command line: the windows, or one of the commands, with their options.
#pragma once

#include "directory/SearchQuery.h"
#include "shell/Output.h"

#include <QString>
#include <QStringList>

namespace shell {

enum class Command { None, Lists, Members, Search, Add, Create, Delete };

/// What the program's arguments ask for.
struct Invocation {
    enum class Kind {
        Windows, ///< no command: the windows start
        Command, ///< a command runs, without windows
        Help,    ///< `text` is the help to print
        Version, ///< `text` is the version to print
        Mistake, ///< `text` says what is wrong with the arguments
    } kind = Kind::Windows;
    QString text;

    Command command = Command::None;
    /// --dsn: the data source to use instead of CorvaneDb; empty: the usual rule.
    QString dataSource;
    /// --password-fd: where the password is read; -1: the terminal.
    int passwordFd = -1;
    Format format = Format::Text;
    /// The command's arguments, options taken out.
    QStringList arguments;
    directory::SearchBy searchBy = directory::SearchBy::LastName;
    /// add --from: a file of subscriber aliases, one a line; "-" for standard input.
    QString fromFile;
    bool stopOnError = false;
    /// create --owner: the new list's administrator.
    QString owner;
    /// delete --yes: no question.
    bool yes = false;
    /// For the windows: the program's name and the toolkit's own options, in order.
    QStringList toolkitArguments;
};

/// The exit status of arguments that the program does not take.
constexpr int UsageStatus = 2;

/// Reads `arguments`, the program's name first. Options may come anywhere after the program's
/// name (a command's own only after the command); "--" ends them, so that an alias that begins
/// with "-" can be named. The toolkit's own options (-platform, -display, -style, ...) are taken
/// for the windows only.
Invocation parse(const QStringList &arguments);

/// The arguments of main() as text.
QStringList arguments(int argc, char **argv);

/// The command's name on the command line.
QString commandName(Command command);

} // namespace shell
