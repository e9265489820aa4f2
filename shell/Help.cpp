// SPDX-License-Identifier: MIT
#include "shell/Help.h"

#include "directory/module1.h"
#include "platform/RegFileSource.h"
#include "shell/Arguments.h"

#include <QFileInfo>

#ifndef PELLANDOR_VERSION
#error "the build gives the program's version"
#endif

namespace shell {

namespace {

/// The directory of the executable, through any link to it, as the program finds its help page.
QString executableDirectory()
{
    // The link that Linux keeps to the running binary; it holds whatever argv[0] says and from
    // whatever directory the program was started.
    const QFileInfo executable(QStringLiteral("/proc/self/exe"));
    // Empty when the link cannot be followed to an existing file, for example without a mounted
    // /proc.
    const QString path = executable.canonicalFilePath();
    // path() drops the file name: "/opt/tool/pellandor" gives "/opt/tool". The fallback is
    // wording, not a path; it suits helpText(), which puts "/Pellandor.htm" after it, but not code
    // that would open a file.
    return path.isEmpty() ? QStringLiteral("the executable's directory") : QFileInfo(path).path();
}

// Goes into helpText() at %4. Status 2 is UsageStatus in Arguments.h, and the help of "add" and
// "members" speaks of 1 and 3, so a changed meaning has to be carried to those places. Keep the
// text plain ASCII, as it is converted with fromLatin1().
const char ExitStatuses[] = "Exit status:\n"
                            "  0  done, and where a change was made, the directory sync completed\n"
                            "  1  failed: nothing was changed (the messages on standard error say why)\n"
                            "  2  the command line is not one that pellandor takes\n"
                            "  3  the change was made, but the directory sync failed or did not finish\n"
                            "     within about 40 seconds (standard error says which)\n"
                            "  4  the installed server is older than 4.0(2.112), or its version cannot\n"
                            "     be read\n";

} // namespace

// parse() stores the result in Invocation::text as the whole text to print, so the line feed is
// part of it.
QString versionText()
{
    // QStringLiteral turns its argument into a UTF-16 literal at compile time, so
    // PELLANDOR_VERSION must expand to a quoted string; a bare 1.2 would not compile.
    return QStringLiteral("pellandor %1\n").arg(QStringLiteral(PELLANDOR_VERSION));
}

// The general help, for --help without a command and for commandHelpText(Command::None). The
// registry file's path and the fixed connection text come from the modules that define them, so
// the help cannot drift from those; the options are described by hand and must follow parse() when
// one changes.
QString helpText()
{
    // Markers are numbered by position in the arg() call, not by their place in the text: %4, the
    // exit statuses, comes first, then %3, the connection text, %1, the registry file, and %2, the
    // executable's directory. All four are replaced in a single pass, so a "%1" inside a path or
    // the connection text is left alone. A literal percent sign before a digit in this text would
    // be taken as a marker.
    return QStringLiteral("Usage: pellandor [--dsn NAME] [toolkit options]\n"
                          "       pellandor [options] COMMAND [command options] [--] ARGUMENTS\n"
                          "\n"
                          "Maintains the public distribution lists of a Corvane voice-messaging server,\n"
                          "through the server's database CorvaneDb. Without a command it opens its\n"
                          "windows; a command does the same work from the shell, with no display.\n"
                          "\n"
                          "Commands:\n"
                          "  lists                         the aliases of all distribution lists\n"
                          "  members LIST                  the aliases of the members of LIST\n"
                          "  search [--by first|last|alias|extension] TEXT\n"
                          "                                subscribers, as the search dialog finds them\n"
                          "  add LIST SUBSCRIBER...        adds the subscribers (by their aliases) to LIST\n"
                          "  add LIST --from FILE          the same for the aliases in FILE, one a line\n"
                          "  create NAME --owner SUBSCRIBER\n"
                          "                                creates the list NAME, with SUBSCRIBER its owner\n"
                          "  delete LIST [--yes]           deletes LIST, after a question on the terminal\n"
                          "'pellandor COMMAND --help' tells more of each.\n"
                          "\n"
                          "Options:\n"
                          "  --dsn NAME          connect through the ODBC data source NAME instead of\n"
                          "                      CorvaneDb (the windows too)\n"
                          "  --password-fd N     read the password from the open file descriptor N\n"
                          "                      instead of asking on the terminal (commands only)\n"
                          "  --format FORMAT     text (the default: one row a line, columns separated by\n"
                          "                      a tab), csv (with a header row) or json (commands only)\n"
                          "  -h, --help          shows this help and ends\n"
                          "  -v, --version       shows the version and ends\n"
                          "Qt's own options (-platform, -display, -style, ...) are taken for the windows.\n"
                          "\n"
                          "%4"
                          "\n"
                          "Connecting:\n"
                          "  Without an ODBC data source named CorvaneDb (and without --dsn), the tool\n"
                          "  connects with the fixed connection text\n"
                          "      %3\n"
                          "  through the driver registered as \"SQL Server\" in the driver manager's\n"
                          "  odbcinst.ini, to the machine's default instance, with the user's own login.\n"
                          "  Only a driver that finds that instance by itself can follow it: FreeTDS\n"
                          "  answers it with \"Could not find Servername\", which means that no data\n"
                          "  source CorvaneDb was found. When the driver manager's configuration defines a\n"
                          "  data source named CorvaneDb (or the one --dsn names), every connection goes\n"
                          "  through it (its driver, server, port, TDS version, encryption), always to the\n"
                          "  database CorvaneDb, with its UID (or User or Username) and with its PWD (or\n"
                          "  Password) when it holds one. When it names a login but no password (and no\n"
                          "  Trusted_Connection=Yes), the tool asks for the password once per run, in a box\n"
                          "  or on the terminal, or reads it from --password-fd, and keeps it in memory\n"
                          "  only. A password is never taken from the command line or the environment.\n"
                          "\n"
                          "Files:\n"
                          "  %1\n"
                          "      The installed server's version: a registry export holding \"Version Number\"\n"
                          "      and \"Build Number\" under HKEY_LOCAL_MACHINE\\Software\\Halbrake. Its path is\n"
                          "      fixed when the tool is built. Without it, or for a server older than\n"
                          "      4.0(2.112), the tool refuses to start.\n"
                          "  ~/.odbc.ini, or the file that ODBCINI names\n"
                          "      The user's ODBC data sources.\n"
                          "  odbc.ini and odbcinst.ini in /etc, or in the directory that ODBCSYSINI names\n"
                          "      The system's ODBC data sources, and the ODBC drivers.\n"
                          "  %2/Pellandor.htm\n"
                          "      The help page, beside the executable.\n"
                          "\n"
                          "Environment:\n"
                          "  ODBCINI, ODBCSYSINI\n"
                          "      Where the driver manager reads its configuration, as above.\n"
                          "  QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY and Qt's other variables\n"
                          "      Read by Qt for the windows, as for any Qt program.\n"
                          "  QTWEBENGINE_DISABLE_SANDBOX\n"
                          "      Set to 1 by the tool itself when it runs as root, as the help view would\n"
                          "      not start otherwise; never for another user.\n")
        .arg(platform::installedRegistryFile(), executableDirectory(), module1::FixedConnectionText,
             QString::fromLatin1(ExitStatuses));
}

// Each command's case sets its own part, ending in a line feed, and the shared closing line is
// added once at the end. These texts go through no arg() call, so percent signs in them need no
// care. What they say of arguments and options repeats checks made in parse(), and both have to
// change together.
QString commandHelpText(Command command)
{
    QString text;
    // There is no default, so that a compiler can warn about a Command added without help; such a
    // value would leave `text` empty and print the closing line alone.
    switch (command) {
    case Command::Lists:
        // Any argument after "lists" is refused by parse(). In the example "%F" belongs to the
        // shell's date command. --format stands before the command there but may follow it as
        // well, since it is not tied to one command.
        text = QStringLiteral("Usage: pellandor [options] lists\n"
                              "\n"
                              "Prints the alias of every distribution list, in the order of the aliases\n"
                              "under the server's collation, one a line (as the main window lists them).\n"
                              "\n"
                              "Example, a nightly export:\n"
                              "  pellandor --format csv lists > lists-$(date +%F).csv\n");
        break;
    case Command::Members:
        // LIST is exactly one non-empty argument: "members Sales Desk" counts two and is a
        // mistake, with status 2. Whether the alias exists cannot be seen while parsing, so that
        // error has status 1 instead.
        text = QStringLiteral("Usage: pellandor [options] members LIST\n"
                              "\n"
                              "Prints the alias of every member of the list whose alias is LIST, in the\n"
                              "order the server gives them. A list without members prints nothing; an\n"
                              "alias that no list has is an error (exit status 1).\n"
                              "\n"
                              "Example, an audit of one list as JSON:\n"
                              "  pellandor --format json members Sales_Desk\n");
        break;
    case Command::Search:
        // --by is written after the command because parse() knows it only there; without it the
        // last name is searched, the default of Invocation::searchBy. The quotes in the example
        // matter: the shell may expand an unquoted 4* into file names, and two matching files
        // would make two arguments, which parse() refuses.
        text = QStringLiteral("Usage: pellandor [options] search [--by first|last|alias|extension] TEXT\n"
                              "\n"
                              "Prints the subscribers that the search dialog finds for TEXT, with its six\n"
                              "columns: Alias, DisplayName, DtmfAccessId, FirstName, LastName and\n"
                              "SubscriberObjectID. A TEXT that begins with * lists everyone; otherwise it is\n"
                              "matched with LIKE against the last name (or the column that --by names),\n"
                              "* and % matching any run of characters and _ any one; a TEXT without them\n"
                              "matches equal values only (without regard to case).\n"
                              "\n"
                              "Example:\n"
                              "  pellandor search --by extension '4*'\n");
        break;
    case Command::Add:
        // The two usage lines are the two forms that parse() lets through; a file together with
        // aliases is a mistake. The worst status is not the highest number: 1 outranks 3, so a
        // batch with one subscriber not added and one sync unfinished ends with 1. An alias that
        // begins with a dash needs "--" before it, as in "add Sales_Desk -- -smith".
        text = QStringLiteral("Usage: pellandor [options] add LIST SUBSCRIBER...\n"
                              "       pellandor [options] add LIST --from FILE\n"
                              "\n"
                              "Adds each subscriber, named by its alias, to the list whose alias is LIST,\n"
                              "as Add User does: after the same checks, with a directory sync for each,\n"
                              "and up to about 40 seconds of waiting for it. FILE holds one alias a line\n"
                              "(- reads them from standard input; empty lines are skipped). An alias that\n"
                              "matches no subscriber, or more than one, is refused before anything changes.\n"
                              "With more than one subscriber each is reported and the batch goes on after a\n"
                              "failure; it ends with a summary line and the worst status of its members: 1\n"
                              "when any was not added, otherwise 3 when any sync did not complete.\n"
                              "\n"
                              "Options:\n"
                              "  --from FILE       the aliases, one a line\n"
                              "  --stop-on-error   stop at the first subscriber that fails\n"
                              "\n"
                              "Example, the new starters of a file:\n"
                              "  pellandor add Sales_Desk --from new-starters.txt\n");
        break;
    case Command::Create:
        // NAME is one argument, so a name with spaces needs quotes: "create Night Desk" counts two
        // and is refused. The example's list gets the alias Night_Desk, the one that the delete
        // example uses. --owner has no default, and parse() refuses the command without it; the
        // limit of 40 characters is not checked while parsing.
        text = QStringLiteral("Usage: pellandor [options] create NAME --owner SUBSCRIBER\n"
                              "\n"
                              "Creates a public distribution list with the display name NAME (at most 40\n"
                              "characters, and no list may have it yet) and the alias made of it with every\n"
                              "space an underscore, administered by the subscriber whose alias is\n"
                              "SUBSCRIBER, as Create List does, and waits for its directory sync.\n"
                              "\n"
                              "Example:\n"
                              "  pellandor create \"Night Desk\" --owner jsmith\n");
        break;
    case Command::Delete:
        // --yes may stand before or after LIST, as parse() collects options and arguments apart.
        // It takes no value: "--yes=1" is an unknown option. LIST is the alias, not the display
        // name, so the example has an underscore where the name has a space.
        text = QStringLiteral("Usage: pellandor [options] delete LIST [--yes]\n"
                              "\n"
                              "Deletes the list whose alias is LIST, as Delete List does, and waits for its\n"
                              "directory sync. It asks first on the terminal; --yes answers for you. Without\n"
                              "--yes and without a terminal on standard input it deletes nothing.\n"
                              "\n"
                              "Example:\n"
                              "  pellandor delete Night_Desk --yes\n");
        break;
    // Returns at once, since the closing line would send readers of the general help to the text
    // they are reading. parse() does not come this way: without a command it calls helpText()
    // itself.
    case Command::None:
        return helpText();
    }
    // Begins with a line feed because each text has already ended its last line, which leaves one
    // blank line between the two.
    return text + QStringLiteral("\n'pellandor --help' tells the options of every command and the exit statuses.\n");
}

} // namespace shell
