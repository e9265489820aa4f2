// SPDX-License-Identifier: MIT
#include "app/CommandLine.h"

#include "directory/module1.h"
#include "platform/RegFileSource.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <cstdio>

#ifndef PELLANDOR_VERSION
#error "the build gives the program's version"
#endif

namespace commandline {

namespace {

// Decides from the arguments whether the program runs or only prints something and ends. The list
// from arguments() goes to answer(), which has parse() read it and turns the outcome into an
// Answer, or into nothing when the program is to run. print() then writes that Answer and hands
// back its exit status. No state is kept between calls, so the arguments can be judged once at
// each Stage.
const QString ProgramName = QStringLiteral("pellandor");

// help and version are filled in even when the parse fails, so that answer() can let them win over
// a mistake elsewhere in the line.
struct Parsed {
    bool ok = false;
    bool help = false;
    bool version = false;
    QString error;
};

// Uses the parser's parse(), which only records what it finds; process() would print and exit by
// itself. Read as single letters, -platformtheme would count as a request for help because of its
// h.
Parsed parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's options are single-dash words (-platform): read them as such, not as -p -l -a ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The descriptions stay empty because the help comes from helpText(), not from the parser.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    parser.addOption(help);
    parser.addOption(version);
    Parsed parsed;
    parsed.ok = parser.parse(arguments);
    parsed.help = parser.isSet(help);
    parsed.version = parser.isSet(version);
    // One mistake is reported at a time: an unknown option goes before a stray argument, and of
    // several stray arguments only the first is named.
    if (!parsed.ok)
        parsed.error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        parsed.error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    return parsed;
}

/// The directory of the executable, through any link to it, as the program finds its help page.
QString executableDirectory()
{
    // This link can be read before the application object exists, when --help may already be
    // answered. canonicalFilePath() follows it to the real file and is empty when that fails; the
    // words used then still read well in front of the help page's name.
    const QFileInfo executable(QStringLiteral("/proc/self/exe"));
    const QString path = executable.canonicalFilePath();
    return path.isEmpty() ? QStringLiteral("the executable's directory") : QFileInfo(path).path();
}

} // namespace

// Qt takes its own options out of argc and argv as the application object is made, so a call after
// that gives the shorter list.
QStringList arguments(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

// Help wins over version, and both win over a mistake: "--version --bogus" prints the version with
// status 0.
std::optional<Answer> answer(const QStringList &arguments, Stage stage)
{
    const Parsed parsed = parse(arguments);
    if (parsed.help)
        return Answer{0, helpText(), {}};
    if (parsed.version)
        return Answer{0, versionText(), {}};
    // Before Qt has read the line, "-platform offscreen" looks like an unknown option, so the
    // error is dropped at that stage and the program goes on. Both texts are filled in by one
    // arg() call, so a %1 typed by the user is not replaced in turn.
    if (stage == Stage::AfterQt && !parsed.error.isEmpty())
        return Answer{UsageStatus, {},
                      QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(ProgramName, parsed.error)};
    return std::nullopt;
}

// Writes through the C streams, which need no application object. An empty text writes nothing, so
// both can be written without a check.
int print(const Answer &answer)
{
    std::fputs(answer.out.toLocal8Bit().constData(), stdout);
    std::fputs(answer.err.toLocal8Bit().constData(), stderr);
    std::fflush(stdout);
    return answer.status;
}

QString versionText()
{
    return QStringLiteral("%1 %2\n").arg(ProgramName, QStringLiteral(PELLANDOR_VERSION));
}

// The three values go in with one arg() call, so a percent sign in a path is left alone.
// Placeholders go by number, not by position: %3, the connection text, comes first. A percent sign
// followed by a digit in the text itself would be taken for a placeholder.
QString helpText()
{
    return QStringLiteral(
               "Usage: pellandor [options]\n"
               "\n"
               "Maintains the public distribution lists of the Corvane voice-messaging server on\n"
               "this machine, through the server's database CorvaneDb.\n"
               "\n"
               "Options:\n"
               "  -h, --help     Shows this help and ends.\n"
               "  -v, --version  Shows the version and ends.\n"
               "Qt's own options (-platform, -display, -style, ...) are taken as well.\n"
               "\n"
               "Connecting:\n"
               "  Without an ODBC data source named CorvaneDb, the tool connects with the fixed\n"
               "  connection text\n"
               "      %3\n"
               "  through the driver registered as \"SQL Server\" in the driver manager's\n"
               "  odbcinst.ini, to the machine's default instance, with the user's own login.\n"
               "  When the driver manager's configuration defines a data source named CorvaneDb,\n"
               "  every connection goes through it (its driver, server, port, TDS version,\n"
               "  encryption), always to the database CorvaneDb, with its UID (or User or\n"
               "  Username) and with its PWD (or Password) when it holds one. When it names a\n"
               "  login but no password (and no Trusted_Connection=Yes), the tool asks for the\n"
               "  password once per run and keeps it in memory only.\n"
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
               "      Read by Qt, as for any Qt program.\n"
               "  QTWEBENGINE_DISABLE_SANDBOX\n"
               "      Set to 1 by the tool itself when it runs as root, as the help view would\n"
               "      not start otherwise; never for another user.\n")
        .arg(platform::installedRegistryFile(), executableDirectory(), module1::FixedConnectionText);
}

} // namespace commandline
