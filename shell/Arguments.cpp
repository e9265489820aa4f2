// SPDX-License-Identifier: MIT
#include "shell/Arguments.h"

#include "shell/Help.h"

#include <algorithm>
#include <array>
#include <utility>

namespace shell {

namespace {

// Turns the process's arguments into one Invocation that says whether to open the windows, run a
// command, print a text or report a mistake. The strings decoded by arguments() go to parse(),
// which walks them once from left to right; the command found so far decides which options are
// accepted next. Help, version, windows and the per-command argument counts are settled after that
// walk, in this order. An error leaves at once through mistake(), which builds a fresh Invocation,
// so half-read settings never travel with an error text.
const QString ProgramName = QStringLiteral("pellandor");

struct CommandInfo {
    Command command;
    const char16_t *name;
};
// Read in both directions, by commandNamed() and commandName(). Command::None has no row, which
// lets it stand for "no such name" in the one and give an empty string in the other. A new command
// needs a row here, a larger array size, and a case in the switches of parse() and
// commandHelpText().
constexpr std::array<CommandInfo, 6> Commands{{{Command::Lists, u"lists"},
                                               {Command::Members, u"members"},
                                               {Command::Search, u"search"},
                                               {Command::Add, u"add"},
                                               {Command::Create, u"create"},
                                               {Command::Delete, u"delete"}}};

// The toolkit's own options: those that take a value, and those that do not.
const QStringList ToolkitValueOptions = {QStringLiteral("platform"),
                                         QStringLiteral("platformpluginpath"),
                                         QStringLiteral("platformtheme"),
                                         QStringLiteral("plugin"),
                                         QStringLiteral("qwindowgeometry"),
                                         QStringLiteral("qwindowicon"),
                                         QStringLiteral("qwindowtitle"),
                                         QStringLiteral("display"),
                                         QStringLiteral("geometry"),
                                         QStringLiteral("style"),
                                         QStringLiteral("stylesheet"),
                                         QStringLiteral("session"),
                                         QStringLiteral("title"),
                                         QStringLiteral("name"),
                                         QStringLiteral("visual"),
                                         QStringLiteral("ncols"),
                                         QStringLiteral("cmap"),
                                         QStringLiteral("im"),
                                         QStringLiteral("qmljsdebugger")};
// Names stand without dashes because splitOption() strips one or two, so "-sync" and "--sync" both
// match.
const QStringList ToolkitFlagOptions = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                        QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync")};

// The command only picks the help hint: with Command::Lists it is "Try 'pellandor lists --help'",
// without one "Try 'pellandor --help'". The returned `command` stays None either way.
Invocation mistake(const QString &what, Command command = Command::None)
{
    Invocation invocation;
    invocation.kind = Invocation::Kind::Mistake;
    const QString help = command == Command::None
                             ? ProgramName + QStringLiteral(" --help")
                             : ProgramName + u' ' + commandName(command) + QStringLiteral(" --help");
    // The three-argument arg() replaces all markers in one pass, so a "%2" that the user typed,
    // quoted inside `what`, stays as it is.
    invocation.text = QStringLiteral("%1: %2\nTry '%3' for more information.\n").arg(ProgramName, what, help);
    return invocation;
}

// The match is exact, case included: "Lists" gives None, as an unknown word does.
Command commandNamed(const QString &name)
{
    const auto found = std::find_if(Commands.begin(), Commands.end(),
                                    [&](const CommandInfo &c) { return name == QStringView(c.name); });
    return found == Commands.end() ? Command::None : found->command;
}

/// One option as written: its name without the dashes, and a value given with "=".
struct Option {
    QString name;
    std::optional<QString> value;
};

// Expects a leading dash, which parse() has checked. "--format=csv" gives {format, csv} and
// "-style" gives {style, nothing}; "--dsn=" gives an empty value rather than none, so it does not
// take the next argument.
Option splitOption(const QString &argument)
{
    const QString body = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    // The first "=" splits, so a value may hold more of them: "--dsn=a=b" has the value "a=b".
    const qsizetype equals = body.indexOf(u'=');
    if (equals < 0)
        return {body, std::nullopt};
    return {body.left(equals), body.mid(equals + 1)};
}

} // namespace

QString commandName(Command command)
{
    for (const CommandInfo &c : Commands)
        if (c.command == command)
            return QString::fromUtf16(c.name);
    return {};
}

QStringList arguments(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

// The first mistake met wins even over an earlier --help: "lists --help --bogus" is a mistake. A
// wrong argument count does not, as it is checked after help: "lists extra --help" prints the
// help.
Invocation parse(const QStringList &arguments)
{
    Invocation invocation;
    // Qt expects the program's name first in its arguments; the default covers an empty list.
    invocation.toolkitArguments << arguments.value(0, ProgramName);
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    // `format` starts as Text, so it cannot tell "--format text" from no option at all; the
    // windows case needs to know.
    bool formatGiven = false;
    // Kept apart until the loop has ended without a command; otherwise the Invocation carries the
    // program's name alone.
    QStringList toolkitOptions;

    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const bool isOption = !optionsEnded && argument.size() > 1 && argument.startsWith(u'-');
        if (!isOption) {
            // After "--" even a word that begins with a dash lands here, and so does a second
            // "--".
            if (optionsEnded || invocation.command != Command::None) {
                invocation.arguments << argument;
                continue;
            }
            if (argument == QLatin1String("--")) {
                optionsEnded = true;
                continue;
            }
            // From the next word on, this command's own options are accepted and the toolkit's are
            // refused.
            invocation.command = commandNamed(argument);
            if (invocation.command == Command::None)
                return mistake(QStringLiteral("'%1' is no command of %2.").arg(argument, ProgramName));
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const Option option = splitOption(argument);
        // Only words already read count: "--by first search x" fails at "--by", as no command is
        // known yet.
        const Command command = invocation.command;
        // The value of an option that takes one: after "=", or the next argument.
        auto value = [&]() -> std::optional<QString> {
            if (option.value)
                return option.value;
            // Takes the next argument whatever it looks like, so "--from -" works and "--dsn
            // --format" names a source "--format". Moving `i` makes the loop skip it; a second
            // call for the same option would swallow another argument.
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
        // An empty value counts as given; callers that cannot use one test isEmpty() themselves.
        auto needsValue = [&](std::optional<QString> &got) {
            got = value();
            return got.has_value();
        };
        std::optional<QString> got;
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            help = true;
        } else if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            version = true;
        } else if (option.name == QLatin1String("dsn") && argument.startsWith(QLatin1String("--"))) {
            // An empty name is refused because an empty `dataSource` means that --dsn was not
            // given. `got` is dereferenced only after needsValue() has filled it.
            if (!needsValue(got) || got->isEmpty())
                return mistake(QStringLiteral("--dsn needs the name of a data source."), command);
            invocation.dataSource = *got;
        } else if (option.name == QLatin1String("password-fd") && argument.startsWith(QLatin1String("--"))) {
            bool ok = false;
            // `ok` stays false when the value is missing. Zero passes; negative numbers are
            // refused, as -1 stands for "not given".
            const int fd = needsValue(got) ? got->toInt(&ok) : -1;
            if (!ok || fd < 0)
                return mistake(QStringLiteral("--password-fd needs the number of an open file descriptor."), command);
            invocation.passwordFd = fd;
        } else if (option.name == QLatin1String("format") && argument.startsWith(QLatin1String("--"))) {
            if (!needsValue(got))
                return mistake(QStringLiteral("--format needs text, csv or json."), command);
            if (*got == QLatin1String("text"))
                invocation.format = Format::Text;
            else if (*got == QLatin1String("csv"))
                invocation.format = Format::Csv;
            else if (*got == QLatin1String("json"))
                invocation.format = Format::Json;
            else
                return mistake(QStringLiteral("--format takes text, csv or json, not '%1'.").arg(*got), command);
            formatGiven = true;
        } else if (command == Command::Search && option.name == QLatin1String("by")) {
            // A command's own options are compared by name alone, so "-by" works like "--by".
            if (!needsValue(got))
                return mistake(QStringLiteral("--by needs first, last, alias or extension."), command);
            if (*got == QLatin1String("first"))
                invocation.searchBy = directory::SearchBy::FirstName;
            else if (*got == QLatin1String("last"))
                invocation.searchBy = directory::SearchBy::LastName;
            else if (*got == QLatin1String("alias"))
                invocation.searchBy = directory::SearchBy::Alias;
            else if (*got == QLatin1String("extension"))
                invocation.searchBy = directory::SearchBy::Extension;
            else
                return mistake(QStringLiteral("--by takes first, last, alias or extension, not '%1'.").arg(*got),
                               command);
        } else if (command == Command::Add && option.name == QLatin1String("from")) {
            if (!needsValue(got) || got->isEmpty())
                return mistake(QStringLiteral("--from needs a file, or - for standard input."), command);
            invocation.fromFile = *got;
        } else if (command == Command::Add && option.name == QLatin1String("stop-on-error") && !option.value) {
            // Reached only without "=": "--stop-on-error=1" is reported as an unknown option.
            invocation.stopOnError = true;
        } else if (command == Command::Create && option.name == QLatin1String("owner")) {
            if (!needsValue(got) || got->isEmpty())
                return mistake(QStringLiteral("--owner needs the alias of a subscriber."), command);
            invocation.owner = *got;
        } else if (command == Command::Delete && option.name == QLatin1String("yes") && !option.value) {
            invocation.yes = true;
        } else if (command == Command::None && ToolkitValueOptions.contains(option.name)) {
            toolkitOptions << argument;
            if (!option.value) {
                if (i + 1 >= arguments.size())
                    return mistake(QStringLiteral("%1 needs a value.").arg(argument));
                // The value is consumed here; left to the loop, the "xcb" of "-platform xcb" would
                // be looked up as a command.
                toolkitOptions << arguments[++i];
            }
        } else if (command == Command::None && ToolkitFlagOptions.contains(option.name) && !option.value) {
            toolkitOptions << argument;
        } else {
            // A known option given to the wrong command ends here too, as in "lists --yes".
            return mistake(QStringLiteral("unknown option '%1'.").arg(argument), command);
        }
    }

    const Command command = invocation.command;
    // Comes before the count checks, so that "members --help" needs no list; when --version is
    // given too, help wins.
    if (help) {
        invocation.kind = Invocation::Kind::Help;
        invocation.text = command == Command::None ? helpText() : commandHelpText(command);
        return invocation;
    }
    if (version) {
        invocation.kind = Invocation::Kind::Version;
        invocation.text = versionText();
        return invocation;
    }
    if (command == Command::None) {
        if (invocation.passwordFd >= 0 || formatGiven)
            return mistake(QStringLiteral("--password-fd and --format go with a command; the windows ask for a "
                                          "password themselves."));
        invocation.kind = Invocation::Kind::Windows;
        invocation.toolkitArguments << toolkitOptions;
        return invocation;
    }

    invocation.kind = Invocation::Kind::Command;
    const qsizetype count = invocation.arguments.size();
    switch (command) {
    case Command::Lists:
        if (count != 0)
            return mistake(QStringLiteral("lists takes no arguments."), command);
        break;
    case Command::Members:
    case Command::Delete:
        if (count != 1 || invocation.arguments[0].isEmpty())
            return mistake(QStringLiteral("%1 takes one list alias.").arg(commandName(command)), command);
        break;
    case Command::Search:
        if (count != 1)
            return mistake(QStringLiteral("search takes one search text (\"*\" for everyone)."), command);
        break;
    case Command::Add:
        // The count is tested first, which keeps arguments[0] in range.
        if (count < 1 || invocation.arguments[0].isEmpty())
            return mistake(QStringLiteral("add takes a list alias and the subscribers to add."), command);
        // The list itself is one argument, so a count of 1 means no subscribers. Exactly one
        // source must be given: no file and count 1 is true == true, a mistake; a file and count 2
        // is false == false, a mistake; no file and count 3, or a file and count 1, passes.
        if (invocation.fromFile.isEmpty() == (count == 1))
            return mistake(invocation.fromFile.isEmpty()
                               ? QStringLiteral("add takes the subscribers' aliases, or --from FILE.")
                               : QStringLiteral("add takes the subscribers' aliases or --from FILE, not both."),
                           command);
        break;
    case Command::Create:
        if (count != 1 || invocation.arguments[0].isEmpty())
            return mistake(QStringLiteral("create takes one display name."), command);
        if (invocation.owner.isEmpty())
            return mistake(QStringLiteral("create needs --owner, the alias of the list's administrator."), command);
        break;
    // None has returned above; the case keeps the switch complete without a default, so a compiler
    // can warn when a new command is left out.
    case Command::None:
        break;
    }
    return invocation;
}

} // namespace shell
