// SPDX-License-Identifier: MIT
// The command line: the windows or a command, with their options, and what it answers instead
// of running.
#include "directory/module1.h"
#include "platform/RegFileSource.h"
#include "shell/Arguments.h"
#include "shell/Help.h"

#include <QTest>

using shell::Command;
using shell::Invocation;
using Kind = shell::Invocation::Kind;

// QTest keeps a table's columns by their Qt meta-type, so addColumn and QFETCH need both enums
// declared here. The macro specialises a template, which is why it stands at global scope, ahead
// of the first use.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Command)

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs the private slots as tests, but calls one ending in _data first, to fill the
    // table for the slot of the same name. The two names must change together.
    void kinds_data();
    void kinds();
    void commandsTakeTheirOptions();
    void mistakes_data();
    void mistakes();
    void helpTellsWhatTheToolReads();
};

void TestCommandLine::kinds_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Command>("command");
    // Compared for Windows rows only; the other rows leave it empty.
    QTest::addColumn<QStringList>("toolkit"); // what the windows give the toolkit after the name

    QTest::newRow("nothing: the windows") << QStringList{} << Kind::Windows << Command::None << QStringList{};
    // Without a command, the toolkit's options pass through in their order, values included. That
    // is not so for everything unknown: "--bogus" is a mistake in the table further down.
    QTest::newRow("the toolkit's options go to it")
        << QStringList{"-platform", "offscreen", "--style=fusion", "-reverse"} << Kind::Windows << Command::None
        << QStringList{"-platform", "offscreen", "--style=fusion", "-reverse"};
    // Both "--dsn" and its value have to go from what the toolkit gets, or "Test" would be left
    // there as a stray argument.
    QTest::newRow("--dsn for the windows, not for the toolkit")
        << QStringList{"--dsn", "Test", "-platform", "xcb"} << Kind::Windows << Command::None
        << QStringList{"-platform", "xcb"};
    QTest::newRow("--version") << QStringList{"--version"} << Kind::Version << Command::None << QStringList{};
    QTest::newRow("-v") << QStringList{"-v"} << Kind::Version << Command::None << QStringList{};
    QTest::newRow("--help") << QStringList{"--help"} << Kind::Help << Command::None << QStringList{};
    // The command stays set beside Kind::Help, which is how the test knows whose help text to
    // expect.
    QTest::newRow("a command's help") << QStringList{"add", "--help"} << Kind::Help << Command::Add << QStringList{};
    QTest::newRow("lists") << QStringList{"lists"} << Kind::Command << Command::Lists << QStringList{};
    // Covers both spellings of a value as well: "--format csv" as two arguments and "--dsn=Test"
    // as one.
    QTest::newRow("global options before and after the command")
        << QStringList{"--format", "csv", "members", "Sales", "--dsn=Test"} << Kind::Command << Command::Members
        << QStringList{};
}

void TestCommandLine::kinds()
{
    QFETCH(QStringList, arguments);
    QFETCH(Kind, kind);
    QFETCH(Command, command);
    QFETCH(QStringList, toolkit);

    // parse takes the program's name as the first argument, as in argv. The toolkit's list must
    // begin with it too, since Qt takes its first argument for the program's name.
    const Invocation invocation = shell::parse(QStringList{"pellandor"} + arguments);
    QCOMPARE(invocation.kind, kind);
    QCOMPARE(invocation.command, command);
    if (kind == Kind::Windows)
        QCOMPARE(invocation.toolkitArguments, QStringList{"pellandor"} + toolkit);
    // PL_VERSION is a string literal that the compiler joins to its neighbours, so the expected
    // text follows the build's version.
    if (kind == Kind::Version)
        QCOMPARE(invocation.text, QStringLiteral("pellandor " PL_VERSION "\n"));
    if (kind == Kind::Help)
        QCOMPARE(invocation.text, command == Command::None ? shell::helpText() : shell::commandHelpText(command));
}

void TestCommandLine::commandsTakeTheirOptions()
{
    // "--by" and "--format" each take the argument after them, which leaves "4*" as the only
    // positional one although it stands between the two options.
    Invocation search = shell::parse({"pellandor", "search", "--by", "extension", "4*", "--format", "json"});
    QCOMPARE(search.kind, Kind::Command);
    QCOMPARE(search.searchBy, directory::SearchBy::Extension);
    QCOMPARE(search.format, shell::Format::Json);
    QCOMPARE(search.arguments, QStringList{"4*"});
    // Without --by, a search goes by last name.
    QCOMPARE(shell::parse({"pellandor", "search", "*"}).searchBy, directory::SearchBy::LastName);

    // "--" ends the options: an alias may begin with "-", or be "--yes".
    Invocation add = shell::parse({"pellandor", "add", "--stop-on-error", "--", "Sales", "-odd", "--yes"});
    QCOMPARE(add.kind, Kind::Command);
    QVERIFY(add.stopOnError);
    QCOMPARE(add.arguments, (QStringList{"Sales", "-odd", "--yes"}));
    // A lone "-" after --from is its value, not an option, and is kept as it stands.
    QCOMPARE(shell::parse({"pellandor", "add", "Sales", "--from", "-"}).fromFile, QStringLiteral("-"));

    Invocation create = shell::parse({"pellandor", "create", "Night Desk", "--owner", "jsmith", "--password-fd=3"});
    QCOMPARE(create.kind, Kind::Command);
    QCOMPARE(create.arguments, QStringList{"Night Desk"});
    QCOMPARE(create.owner, QStringLiteral("jsmith"));
    QCOMPARE(create.passwordFd, 3);

    // Here "--yes" follows the alias without a "--" before it, so it is read as an option, unlike
    // in the add above.
    Invocation remove = shell::parse({"pellandor", "--dsn", "Second", "delete", "Night_Desk", "--yes"});
    QCOMPARE(remove.kind, Kind::Command);
    QVERIFY(remove.yes);
    QCOMPARE(remove.dataSource, QStringLiteral("Second"));
}

void TestCommandLine::mistakes_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The whole first line of the answer, compared exactly, so a change of wording in the parser
    // must be made here too.
    QTest::addColumn<QString>("said");

    QTest::newRow("an unknown option") << QStringList{"--bogus"} << "pellandor: unknown option '--bogus'.";
    QTest::newRow("an unknown command") << QStringList{"lists.txt"}
                                        << "pellandor: 'lists.txt' is no command of pellandor.";
    // The same pair is accepted in kinds_data, where no command is given: a command shuts out the
    // toolkit's options.
    QTest::newRow("a toolkit option with a command")
        << QStringList{"lists", "-platform", "offscreen"} << "pellandor: unknown option '-platform'.";
    // "--yes" is known to delete, but each command accepts only its own options and the global
    // ones.
    QTest::newRow("another command's option")
        << QStringList{"members", "Sales", "--yes"} << "pellandor: unknown option '--yes'.";
    QTest::newRow("members without a list") << QStringList{"members"} << "pellandor: members takes one list alias.";
    QTest::newRow("add without subscribers")
        << QStringList{"add", "Sales"} << "pellandor: add takes the subscribers' aliases, or --from FILE.";
    QTest::newRow("add with both") << QStringList{"add", "Sales", "jsmith", "--from", "f"}
                                   << "pellandor: add takes the subscribers' aliases or --from FILE, not both.";
    QTest::newRow("create without an owner")
        << QStringList{"create", "Night Desk"}
        << "pellandor: create needs --owner, the alias of the list's administrator.";
    // The owner is given so that the empty name is the only thing left to object to. An empty
    // argument counts as no name.
    QTest::newRow("create with an empty name")
        << QStringList{"create", "", "--owner", "x"} << "pellandor: create takes one display name.";
    QTest::newRow("an unknown format") << QStringList{"lists", "--format", "xml"}
                                       << "pellandor: --format takes text, csv or json, not 'xml'.";
    QTest::newRow("a password descriptor that is no number")
        << QStringList{"lists", "--password-fd", "x"}
        << "pellandor: --password-fd needs the number of an open file descriptor.";
    // The number itself is fine; what is missing is a command for the option to go with.
    QTest::newRow("a password descriptor for the windows")
        << QStringList{"--password-fd", "3"}
        << "pellandor: --password-fd and --format go with a command; the windows ask for a password themselves.";
    // Nothing follows "--dsn", so there is no value to take.
    QTest::newRow("--dsn without a name")
        << QStringList{"lists", "--dsn"} << "pellandor: --dsn needs the name of a data source.";
}

void TestCommandLine::mistakes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    const Invocation invocation = shell::parse(QStringList{"pellandor"} + arguments);
    QCOMPARE(invocation.kind, Kind::Mistake);
    // value() gives an empty string past the end, so an answer of a single line fails the check
    // below instead of stopping the program on a bad index.
    const QStringList lines = invocation.text.split(u'\n');
    QCOMPARE(lines.value(0), said);
    QVERIFY2(lines.value(1).startsWith(QLatin1String("Try 'pellandor ")), qPrintable(invocation.text));
}

void TestCommandLine::helpTellsWhatTheToolReads()
{
    const QString help = shell::helpText();
    // The registry file as this build reads it.
    QVERIFY(help.contains(QStringLiteral("\n  ") + platform::installedRegistryFile() + QStringLiteral("\n")));
    // The line breaks and the indent on both sides require the text to stand whole on a line of
    // its own, not inside a sentence.
    QVERIFY(help.contains(QStringLiteral("\n      ") + module1::FixedConnectionText + QStringLiteral("\n")));
    // The second argument of QVERIFY2 names the missing fact, which the loop would otherwise hide.
    for (const char *fact : {"HKEY_LOCAL_MACHINE\\Software\\Halbrake", "ODBCINI", "ODBCSYSINI",
                             "QTWEBENGINE_DISABLE_SANDBOX", "Could not find Servername", "Exit status:"})
        QVERIFY2(help.contains(QLatin1String(fact)), fact);
    // Indent before and space after: a command must have its own entry in the list, and a mention
    // in running text does not count. A new command belongs in this list and in the one below.
    for (Command command :
         {Command::Lists, Command::Members, Command::Search, Command::Add, Command::Create, Command::Delete})
        QVERIFY2(help.contains(QStringLiteral("\n  ") + shell::commandName(command) + u' '),
                 qPrintable(shell::commandName(command)));
    // The page beside this executable's real path.
    QVERIFY(help.contains(QCoreApplication::applicationDirPath() + QStringLiteral("/Pellandor.htm\n")));
    // A terminal of 80 columns shows every line whole, of every help.
    QStringList texts{help};
    for (Command command :
         {Command::Lists, Command::Members, Command::Search, Command::Add, Command::Create, Command::Delete})
        texts << shell::commandHelpText(command);
    // A line of exactly 80 passes and one of 81 fails. The length is counted in UTF-16 units.
    for (const QString &text : texts)
        for (const QString &line : text.split(u'\n'))
            QVERIFY2(line.size() <= 80, qPrintable(line));
}

// Makes a QCoreApplication, which applicationDirPath needs, but no GUI application, so the test
// runs without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
