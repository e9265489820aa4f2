// SPDX-License-Identifier: MIT
// The command line: what it answers instead of running, before and after Qt has taken its options.
#include "app/CommandLine.h"
#include "directory/module1.h"
#include "platform/RegFileSource.h"

#include <QTest>

using commandline::Stage;

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void helpTellsWhatTheToolReads();
};

void TestCommandLine::answers_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<bool>("afterQt");
    QTest::addColumn<int>("status");            // -1: the program runs
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString version = QStringLiteral("pellandor " PL_VERSION "\n");
    const QString help = commandline::helpText();
    for (bool afterQt : {false, true}) {
        const char *stage = afterQt ? " (after Qt)" : " (before Qt)";
        QTest::addRow("nothing%s", stage) << QStringList{} << afterQt << -1 << QString() << QString();
        QTest::addRow("--version%s", stage) << QStringList{"--version"} << afterQt << 0 << version << QString();
        QTest::addRow("-v%s", stage) << QStringList{"-v"} << afterQt << 0 << version << QString();
        QTest::addRow("--help%s", stage) << QStringList{"--help"} << afterQt << 0 << help << QString();
        QTest::addRow("-h%s", stage) << QStringList{"-h"} << afterQt << 0 << help << QString();
        QTest::addRow("help after a mistake%s", stage) << QStringList{"--bogus", "--help"} << afterQt << 0 << help
                                                       << QString();
    }
    // Before Qt has taken its options, they and their values are still there and must pass.
    QTest::newRow("a Qt option before Qt") << QStringList{"-platform", "offscreen"} << false << -1 << QString()
                                           << QString();
    QTest::newRow("a Qt option and --version")
        << QStringList{"-platform", "offscreen", "--version"} << false << 0 << version << QString();
    // Once Qt has taken its own, anything left is a mistake.
    const QString tryHelp = QStringLiteral("Try 'pellandor --help' for more information.\n");
    QTest::newRow("an unknown option") << QStringList{"--bogus"} << true << commandline::UsageStatus << QString()
                                       << "pellandor: Unknown option 'bogus'.\n" + tryHelp;
    QTest::newRow("an argument") << QStringList{"lists.txt"} << true << commandline::UsageStatus << QString()
                                 << "pellandor: Unexpected argument 'lists.txt'.\n" + tryHelp;
}

void TestCommandLine::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, afterQt);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    arguments.prepend(QStringLiteral("pellandor"));
    const auto answer = commandline::answer(arguments, afterQt ? Stage::AfterQt : Stage::BeforeQt);
    QCOMPARE(answer.has_value(), status >= 0);
    if (!answer)
        return;
    QCOMPARE(answer->status, status);
    QCOMPARE(answer->out, out);
    QCOMPARE(answer->err, err);
}

void TestCommandLine::helpTellsWhatTheToolReads()
{
    const QString help = commandline::helpText();
    // The registry file as this build reads it.
    QVERIFY(help.contains(QStringLiteral("\n  ") + platform::installedRegistryFile() + QStringLiteral("\n")));
    QVERIFY(help.contains(QStringLiteral("\n      ") + module1::FixedConnectionText + QStringLiteral("\n")));
    for (const char *fact : {"HKEY_LOCAL_MACHINE\\Software\\Halbrake", "ODBCINI", "ODBCSYSINI",
                             "QTWEBENGINE_DISABLE_SANDBOX"})
        QVERIFY2(help.contains(QLatin1String(fact)), fact);
    // The page beside this executable's real path.
    QVERIFY(help.contains(QCoreApplication::applicationDirPath() + QStringLiteral("/Pellandor.htm\n")));
    // A terminal of 80 columns shows every line whole.
    for (const QString &line : help.split(u'\n'))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
