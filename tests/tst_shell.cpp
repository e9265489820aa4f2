// SPDX-License-Identifier: MIT
// The commands from the shell, against the stand-in server: what each prints, says and ends
// with, through the same operations as the windows.
#include "shell/Arguments.h"
#include "shell/Shell.h"
#include "support/CapturingConsole.h"
#include "support/DevServer.h"
#include "support/Fakes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <functional>
#include <memory>

using testsupport::CapturingConsole;
using testsupport::DevServer;

using Setup = std::function<std::shared_ptr<void>()>;
Q_DECLARE_METATYPE(Setup)

namespace {

const QString LogHint =
    QStringLiteral("\nYou can check the Quistrel logs in the \\brevlund\\logs directory for more details");
const QString NotSyncedFailed =
    QStringLiteral("pellandor: the change was made, but the server reported that its directory sync failed.");
const QString NotSyncedInTime = QStringLiteral(
    "pellandor: the change was made, but its directory sync did not finish within 20 polls (about 40 seconds).");

/// One run of a command, in this process, with the test's console, GUIDs and pauses.
struct Shell {
    CapturingConsole console;
    testsupport::FakeGuids guids;
    testsupport::FakePause pause;
    platform::RegFileSource registry = testsupport::supportedRegistry();

    int run(const QStringList &arguments)
    {
        const shell::Invocation invocation = shell::parse(QStringList{QStringLiteral("pellandor")} + arguments);
        if (invocation.kind != shell::Invocation::Kind::Command) {
            console.messages << invocation.text;
            return shell::UsageStatus;
        }
        shell::ShellServices services{console,           guids, pause, registry, QStringLiteral("registry.reg"),
                                      registry.problem()};
        return shell::run(invocation, services);
    }
};

/// Whether each message matches what was expected of it: the same text, or, for an expected
/// text that begins with "*", a message that ends with the rest (a failure whose description
/// is the driver's own).
bool matches(const QStringList &messages, const QStringList &expected)
{
    if (messages.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const bool ok = expected[i].startsWith(u'*') ? messages[i].endsWith(expected[i].mid(1))
                                                     : messages[i] == expected[i];
        if (!ok)
            return false;
    }
    return true;
}

std::shared_ptr<void> nothing()
{
    return {};
}

/// A view taken away for the row's length: queries on it fail as on a server without it.
Setup hidden(const QString &view)
{
    return [view] {
        DevServer::hideView(view, view + QStringLiteral("_hidden"));
        return std::shared_ptr<void>(nullptr, [view](void *) { DevServer::restoreView(view, view + "_hidden"); });
    };
}

Setup synced(int result)
{
    return [result] {
        DevServer::setSync(QStringLiteral("instant"), result);
        return std::shared_ptr<void>();
    };
}

Setup neverSynced()
{
    return [] {
        DevServer::setSync(QStringLiteral("pending"));
        return std::shared_ptr<void>();
    };
}

Setup refused(const QString &procedure)
{
    return [procedure] {
        DevServer::setSync(QStringLiteral("instant"), 0);
        DevServer::failProcedure(procedure, QStringLiteral("refused by the test"));
        return std::shared_ptr<void>();
    };
}

int count(const QString &sql, const QVariantList &values = {})
{
    return DevServer::scalar(sql, values).toInt();
}

/// Parses CSV text with a reader other than ours: Python's csv module.
QList<QStringList> parseCsv(const QByteArray &text)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import csv, json, sys\n"
                                                       "rows = list(csv.reader(sys.stdin.buffer.read().decode('utf-8')"
                                                       ".splitlines(keepends=True)))\n"
                                                       "sys.stdout.write(json.dumps(rows))\n")});
    python.write(text);
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        qFatal("python3 could not read the CSV: %s", python.readAllStandardError().constData());
    QList<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue &field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void commandsEndAsTheyShould_data();
    void commandsEndAsTheyShould();
    void serverDown();
    void formatsCarryAnyText();
    void searchPrintsEveryRowOnce();
    void batchGoesOnAfterAFailure();
    void stopOnErrorStopsAtTheFirst();
    void deleteAsksOnATerminalOnly();
    void versionGateRefuses();
    void unknownDataSourceIsRefused();

private:
    QString jsmithId_;
};

void TestShell::init()
{
    DevServer::reset();
    jsmithId_ = DevServer::addSubscriber(QStringLiteral("jsmith"), QStringLiteral("Jane"), QStringLiteral("Smith"),
                                         QStringLiteral("1001"));
    DevServer::addSubscriber(QStringLiteral("kkim"), QStringLiteral("Kim"), QStringLiteral("Kang"),
                             QStringLiteral("1002"));
    DevServer::addList(QStringLiteral("Sales"), QStringLiteral("Sales"));
    DevServer::addList(QStringLiteral("Billing"), QStringLiteral("Billing"));
    DevServer::addMember(QStringLiteral("Sales"), QStringLiteral("jsmith"));
}

void TestShell::cleanup()
{
    DevServer::failProcedure(QString());
}

void TestShell::commandsEndAsTheyShould_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("check"); // SQL that counts 1 when the server holds what it should

    const QString member = QStringLiteral("SELECT count(*) FROM vw_SystemDListMember WHERE ParentAlias = 'Billing'");
    const QString created = QStringLiteral("SELECT count(*) FROM vw_DistributionList WHERE Alias = 'Night_Desk'");
    const QString kept = QStringLiteral("SELECT count(*) FROM vw_DistributionList WHERE Alias = 'Sales'");
    const QString gone = QStringLiteral("SELECT 1 - count(*) FROM vw_DistributionList WHERE Alias = 'Sales'");
    const QString addTail = QStringLiteral("*) in procedure cmdAddUser_Click of Form frmMain");

    // The reads.
    QTest::newRow("lists") << QStringList{"lists"} << Setup(nothing) << 0 << QStringList{} << "Billing\nSales\n"
                           << QString();
    QTest::newRow("lists, refused") << QStringList{"lists"} << hidden(QStringLiteral("vw_DistributionList")) << 1
                                    << QStringList{"*) in procedure LoadDistributionLists of Form frmMain"} << QString()
                                    << QString();
    QTest::newRow("members") << QStringList{"members", "Sales"} << Setup(nothing) << 0 << QStringList{} << "jsmith\n"
                             << QString();
    QTest::newRow("members of a list without any")
        << QStringList{"members", "Billing"} << Setup(nothing) << 0 << QStringList{} << QString() << QString();
    QTest::newRow("members of no list") << QStringList{"members", "Nowhere"} << Setup(nothing) << 1
                                        << QStringList{"pellandor: no distribution list has the alias 'Nowhere'."}
                                        << QString() << QString();
    QTest::newRow("members, refused") << QStringList{"members", "Sales"}
                                      << hidden(QStringLiteral("vw_SystemDListMember")) << 1
                                      << QStringList{"*) in procedure UpdateMemberInfo of Form frmMain",
                                                     "*) in procedure UpdateMemberInfo of Form frmMain"}
                                      << QString() << QString();
    QTest::newRow("search") << QStringList{"search", "--by", "alias", "jsm*"} << Setup(nothing) << 0 << QStringList{}
                            << "jsmith\tJane Smith\t1001\tJane\tSmith\t%ID%\n"
                            << QString();
    QTest::newRow("search, refused") << QStringList{"search", "*"} << hidden(QStringLiteral("vw_CallHandler")) << 1
                                     << QStringList{"*) in procedure cmdSearch_Click of Form frmSubscriberSearch"}
                                     << QString() << QString();

    // The changes: done and synced, refused by the server, not synced, not synced in time.
    const QString addFailed = QStringLiteral("(error)SQL Sync to directory failed when adding subscriber to DL");
    QTest::newRow("add") << QStringList{"add", "Billing", "jsmith"} << synced(0) << 0
                         << QStringList{"    Directory sync complete for subscriber add"} << QString() << member;
    QTest::newRow("add, refused") << QStringList{"add", "Billing", "jsmith"}
                                  << refused(QStringLiteral("csp_SystemDListMemberCreate")) << 1
                                  << QStringList{addTail, addFailed + LogHint} << QString()
                                  << QStringLiteral("SELECT 1 - count(*) FROM vw_SystemDListMember WHERE ParentAlias = "
                                                    "'Billing'");
    QTest::newRow("add, sync failed") << QStringList{"add", "Billing", "jsmith"} << synced(1) << 3
                                      << QStringList{addFailed + LogHint, NotSyncedFailed} << QString() << member;
    QTest::newRow("add, sync not in time") << QStringList{"add", "Billing", "jsmith"} << neverSynced() << 3
                                           << QStringList{addFailed + LogHint, NotSyncedInTime} << QString() << member;
    QTest::newRow("add, a member already")
        << QStringList{"add", "Sales", "jsmith"} << synced(0) << 1
        << QStringList{"This subscriber is already a member of the selected distribution list"} << QString() << kept;
    QTest::newRow("add, no such subscriber")
        << QStringList{"add", "Sales", "nobody"} << synced(0) << 1
        << QStringList{"pellandor: no subscriber has the alias 'nobody'."} << QString() << kept;

    const QString createOk = QStringLiteral("The directory sync is complete for new distribution list");
    const QString createFailed = QStringLiteral("(error)SQL Sync to directory failed when adding new distributionlist");
    const QStringList create{"create", "Night Desk", "--owner", "kkim"};
    QTest::newRow("create") << create << synced(0) << 0 << QStringList{createOk} << QString() << created;
    QTest::newRow("create, refused") << create << refused(QStringLiteral("csp_DistributionListCreate")) << 1
                                     << QStringList{"*) in procedure cmdCreateList_Click of Form frmMain",
                                                    createFailed + LogHint}
                                     << QString()
                                     << QStringLiteral("SELECT 1 - count(*) FROM vw_DistributionList WHERE Alias = "
                                                       "'Night_Desk'");
    QTest::newRow("create, sync failed") << create << synced(2) << 3
                                         << QStringList{createFailed + LogHint, NotSyncedFailed} << QString()
                                         << created;
    QTest::newRow("create, sync not in time")
        << create << neverSynced() << 3 << QStringList{createFailed + LogHint, NotSyncedInTime} << QString() << created;
    QTest::newRow("create, a name too long")
        << QStringList{"create", QString(41, u'x'), "--owner", "kkim"} << synced(0) << 1
        << QStringList{"Easy there Tex.  Keep the display name under 40 characters please."} << QString() << kept;

    const QString deleteOk = QStringLiteral("The directory sync is complete for the distribution list removal");
    const QString deleteFailed =
        QStringLiteral("(error)SQL Sync to directory failed when deleting the distributionlist");
    const QStringList remove{"delete", "Sales", "--yes"};
    QTest::newRow("delete") << remove << synced(0) << 0 << QStringList{deleteOk} << QString() << gone;
    QTest::newRow("delete, refused") << remove << refused(QStringLiteral("csp_DistributionListDelete")) << 1
                                     << QStringList{"*) in procedure cmdDeleteList_Click of Form frmMain",
                                                    deleteFailed + LogHint}
                                     << QString() << kept;
    QTest::newRow("delete, sync failed") << remove << synced(1) << 3
                                         << QStringList{deleteFailed + LogHint, NotSyncedFailed} << QString() << gone;
    QTest::newRow("delete, sync not in time")
        << remove << neverSynced() << 3 << QStringList{deleteFailed + LogHint, NotSyncedInTime} << QString() << gone;
    QTest::newRow("delete, no such list")
        << QStringList{"delete", "Nowhere", "--yes"} << synced(0) << 1
        << QStringList{"Unable to find distribution list by the selected alias."} << QString() << kept;
}

void TestShell::commandsEndAsTheyShould()
{
    QFETCH(QStringList, arguments);
    QFETCH(Setup, setup);
    QFETCH(int, status);
    QFETCH(QStringList, messages);
    QFETCH(QString, out);
    QFETCH(QString, check);

    Shell shell;
    {
        const std::shared_ptr<void> undo = setup();
        QCOMPARE(shell.run(arguments), status);
    }
    QVERIFY2(matches(shell.console.messages, messages), qPrintable(shell.console.err()));
    QCOMPARE(QString::fromUtf8(shell.console.out), QString(out).replace(QStringLiteral("%ID%"), jsmithId_));
    if (!check.isEmpty())
        QCOMPARE(count(check), 1);
}

void TestShell::serverDown()
{
    // Every command says once that it cannot reach the server, with the tail of the procedure
    // that the windows would name, and ends with nothing changed.
    struct Case {
        QStringList arguments;
        QString tail;
    };
    const QList<Case> cases{
        {{"lists"}, QStringLiteral(") in procedure LoadDistributionLists of Form frmMain")},
        {{"members", "Sales"}, QStringLiteral(") in procedure UpdateMemberInfo of Form frmMain")},
        {{"search", "*"}, QStringLiteral(") in procedure cmdSearch_Click of Form frmSubscriberSearch")},
        {{"add", "Billing", "jsmith"}, QStringLiteral(") in procedure cmdSearch_Click of Form frmSubscriberSearch")},
        {{"create", "Night Desk", "--owner", "kkim"},
         QStringLiteral(") in procedure cmdSearch_Click of Form frmSubscriberSearch")},
        {{"delete", "Sales", "--yes"}, QStringLiteral(") in procedure cmdDeleteList_Click of Form frmMain")},
    };
    DevServer::stop();
    const auto restart = qScopeGuard([] { DevServer::start(); });
    for (const Case &c : cases) {
        Shell shell;
        QCOMPARE(shell.run(c.arguments), 1);
        QVERIFY2(!shell.console.messages.isEmpty() && shell.console.messages.first().startsWith(u'(') &&
                     shell.console.messages.first().endsWith(c.tail),
                 qPrintable(c.arguments.join(u' ') + u':' + shell.console.err()));
        QVERIFY(shell.console.out.isEmpty() || c.arguments.first() != QLatin1String("lists"));
    }
}

void TestShell::formatsCarryAnyText()
{
    // Aliases that hold what each format must quote or escape, read back by real readers.
    const QStringList aliases{QStringLiteral("Comma, Inc"),    QStringLiteral("Say \"hi\""),
                              QStringLiteral("Two\nlines"),    QStringLiteral("O'Brien's"),
                              QStringLiteral("Zoë_Ünal_東京"), QStringLiteral("Tab\there\\")};
    DevServer::reset();
    for (const QString &alias : aliases)
        DevServer::addList(alias, alias);

    Shell json;
    QCOMPARE(json.run({"lists", "--format", "json"}), 0);
    QJsonParseError error;
    const QJsonArray rows = QJsonDocument::fromJson(json.console.out, &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QStringList fromJson;
    for (const QJsonValue &row : rows) {
        QCOMPARE(row.toObject().keys(), QStringList{"Alias"});
        fromJson << row.toObject().value(QStringLiteral("Alias")).toString();
    }
    QStringList expected = aliases;
    QCOMPARE(QStringList(fromJson).count(), expected.count());
    std::sort(fromJson.begin(), fromJson.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(fromJson, expected);

    Shell csv;
    QCOMPARE(csv.run({"lists", "--format=csv"}), 0);
    const QList<QStringList> table = parseCsv(csv.console.out);
    QCOMPARE(table.value(0), QStringList{"Alias"});
    QStringList fromCsv;
    for (qsizetype i = 1; i < table.size(); ++i) {
        QCOMPARE(table[i].size(), 1);
        fromCsv << table[i][0];
    }
    std::sort(fromCsv.begin(), fromCsv.end());
    QCOMPARE(fromCsv, expected);

    // The text form: one line a row, the line break, the tab and the backslash escaped; the
    // rows as JSON gave them, in the same order.
    Shell text;
    QCOMPARE(text.run({"lists"}), 0);
    const QStringList lines = QString::fromUtf8(text.console.out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), aliases.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString unescaped = lines[i];
        unescaped.replace(QStringLiteral("\\n"), QStringLiteral("\n"))
            .replace(QStringLiteral("\\t"), QStringLiteral("\t"));
        unescaped.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        QCOMPARE(unescaped, rows[i].toObject().value(QStringLiteral("Alias")).toString());
    }

    // The search's six columns, a null one among them (a subscriber without a last name).
    DevServer::addSubscriber(QStringLiteral("obrien"), QStringLiteral("Seán, \"Jr\""), QStringLiteral("O'Brien"),
                             QStringLiteral("2001"));
    Shell search;
    QCOMPARE(search.run({"search", "--format", "json", "--by", "alias", "obrien"}), 0);
    const QJsonArray found = QJsonDocument::fromJson(search.console.out).array();
    QCOMPARE(found.size(), 1);
    const QJsonObject row = found[0].toObject();
    QCOMPARE(row.keys().size(), 6);
    QCOMPARE(row.value(QStringLiteral("FirstName")).toString(), QStringLiteral("Seán, \"Jr\""));
    QCOMPARE(row.value(QStringLiteral("LastName")).toString(), QStringLiteral("O'Brien"));
    QCOMPARE(row.value(QStringLiteral("DtmfAccessId")).toString(), QStringLiteral("2001"));
}

void TestShell::searchPrintsEveryRowOnce()
{
    // Enough subscribers for several pages and many buffers of cells, each given back as the
    // rows go out: every row of the search comes out once, none lost where a page goes on.
    DevServer::exec(DevServer::sql(QStringLiteral("SELECT dev_generate(2000, 2, 2)"),
                                   QStringLiteral("EXEC dev_generate 2000, 2, 2")));
    Shell shell;
    QCOMPARE(shell.run({"search", "*"}), 0);
    const QStringList lines = QString::fromUtf8(shell.console.out).split(u'\n', Qt::SkipEmptyParts);
    QStringList aliases;
    for (const QString &line : lines)
        aliases << line.section(u'\t', 0, 0);
    const int expected =
        count(QStringLiteral("SELECT count(DISTINCT vw_Subscriber.SubscriberObjectID) FROM vw_Subscriber"
                             " INNER JOIN vw_CallHandler ON vw_CallHandler.CallHandlerObjectId ="
                             " vw_Subscriber.CallHandlerObjectId WHERE vw_Subscriber.SubscriberType"
                             " IN (1, 3)"));
    QVERIFY(expected > 1000);
    QCOMPARE(lines.size(), expected);
    aliases.removeDuplicates();
    QCOMPARE(aliases.size(), expected);
}

void TestShell::batchGoesOnAfterAFailure()
{
    DevServer::setSync(QStringLiteral("instant"), 0);
    Shell shell;
    shell.console.input = "kkim\n\nnobody\r\n  jsmith  \n";
    QCOMPARE(shell.run({"add", "Billing", "--from", "-"}), 1);
    const QString complete = QStringLiteral("    Directory sync complete for subscriber add");
    QCOMPARE(shell.console.messages,
             (QStringList{complete, "pellandor: kkim: added, synced",
                          "pellandor: no subscriber has the alias 'nobody'.", "pellandor: nobody: not added", complete,
                          "pellandor: jsmith: added, synced",
                          "pellandor: 3 subscribers for Billing: 2 added and synced, 0 added without a complete sync, "
                          "1 not added."}));
    QCOMPARE(shell.console.progress.filter(QStringLiteral("[2/3] nobody")).size(), 1);
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM vw_SystemDListMember WHERE ParentAlias = 'Billing'")), 2);
}

void TestShell::stopOnErrorStopsAtTheFirst()
{
    DevServer::setSync(QStringLiteral("instant"), 0);
    Shell shell;
    QCOMPARE(shell.run({"add", "--stop-on-error", "Billing", "nobody", "kkim"}), 1);
    QCOMPARE(shell.console.messages.last(),
             QStringLiteral("pellandor: 2 subscribers for Billing: 0 added and synced, 0 added without a complete "
                            "sync, 1 not added, 1 not tried (--stop-on-error)."));
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM vw_SystemDListMember WHERE ParentAlias = 'Billing'")), 0);
}

void TestShell::deleteAsksOnATerminalOnly()
{
    DevServer::setSync(QStringLiteral("instant"), 0);
    const QString sales = QStringLiteral("SELECT count(*) FROM vw_DistributionList WHERE Alias = 'Sales'");
    // No terminal on standard input and no --yes: refused before anything is read.
    Shell piped;
    QCOMPARE(piped.run({"delete", "Sales"}), shell::UsageStatus);
    QVERIFY2(piped.console.err().contains(QLatin1String("give --yes")), qPrintable(piped.console.err()));
    QVERIFY(piped.console.questions.isEmpty());
    QCOMPARE(count(sales), 1);

    // On a terminal: No deletes nothing, and says so; Yes deletes.
    Shell no;
    no.console.inputTerminal = no.console.terminal = true;
    no.console.answers = {false};
    QCOMPARE(no.run({"delete", "Sales"}), 1);
    QCOMPARE(no.console.questions,
             QStringList{"Are you sure you want to delete the selected distribution list? [y/N]"});
    QCOMPARE(no.console.messages, QStringList{"pellandor: nothing was deleted."});
    QCOMPARE(count(sales), 1);

    Shell yes;
    yes.console.inputTerminal = yes.console.terminal = true;
    yes.console.answers = {true};
    QCOMPARE(yes.run({"delete", "Sales"}), 0);
    QCOMPARE(count(sales), 0);
}

void TestShell::versionGateRefuses()
{
    Shell shell;
    shell.registry = testsupport::registryWithVersion(0x40000, 0x2006F); // 4.0(2.111)
    QCOMPARE(shell.run({"lists"}), shell::VersionRefusedStatus);
    QCOMPARE(shell.console.messages,
             (QStringList{"This code sample only works on Corvane 4.0(3) and later.  Exiting...",
                          "pellandor: The installed server's version in registry.reg is 4.0(2.111), older than "
                          "4.0(2.112)."}));
    QVERIFY(shell.console.out.isEmpty());
}

void TestShell::unknownDataSourceIsRefused()
{
    Shell shell;
    QCOMPARE(shell.run({"--dsn", "NoSuchSource", "lists"}), 1);
    QCOMPARE(shell.console.messages,
             QStringList{"pellandor: The data source 'NoSuchSource' is defined in neither the user's nor the system's "
                         "odbc.ini."});
    Shell odd;
    QCOMPARE(odd.run({"--dsn", "a;DRIVER={x}", "lists"}), 1);
    QCOMPARE(odd.console.messages, QStringList{"pellandor: 'a;DRIVER={x}' is no data source name."});
}

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
