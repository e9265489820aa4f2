// SPDX-License-Identifier: MIT
// Adding a member, creating a list and deleting a list, from the main window's buttons, against
// the stand-in server with a scripted pick.
#include "support/DevServer.h"
#include "support/MainWindowFixture.h"
#include "support/ReplacedView.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>
#include <optional>

using testsupport::DevServer;
using testsupport::MainWindowFixture;
using testsupport::ReplacedView;
using testsupport::ScriptedPicker;

namespace {

// The one GUID that init() queues for the operation under test, in the braced upper-case form that
// the tool gets. It is fixed, so a test can name the exact ticket that the server should receive.
const QString Ticket = QStringLiteral("{1C9E4F1A-7B35-4E58-9D2B-3A64F0C1D2E3}");
// The same ticket as the server's call record shows it, without braces and in lower case. Change
// both constants together, or the ticket checks fail though the tool is right.
const QString TicketOnServer = QStringLiteral("1c9e4f1a-7b35-4e58-9d2b-3a64f0c1d2e3");
// Tail of the error that all three operations show when the directory sync does not finish. It
// starts with its own line break, so it is appended directly to the sentence before it.
const QString LogHint =
    QStringLiteral("\r\nYou can check the Quistrel logs in the \\brevlund\\logs directory for more details");

// Makes the wait for the directory end after its first pause. A test that leaves this out gets the
// state after DevServer::reset(), in which the ticket is not completed and the wait runs through
// its 20 pauses, as in addUserSyncNeverCompletes().
void syncInstantly(int result = 0)
{
    DevServer::setSync(QStringLiteral("instant"), result);
}

void failProcedure(const QString &procedure, const QString &message)
{
    DevServer::failProcedure(procedure, message);
}

// Names of the recorded calls in the order of the record. A call that the server refused for its
// missing ticket is not among them, so an empty list in ticketCannotBeMade() does not mean that
// nothing was sent.
QStringList procedures()
{
    QStringList names;
    for (const auto &call : DevServer::calls())
        names << call.procedure;
    return names;
}

// Takes the first value of the result as a number. QVariant gives 0 for a value it cannot convert,
// so a check against a count above zero also proves that the query returned something.
int count(const QString &sql, const QVariantList &values = {})
{
    return DevServer::scalar(sql, values).toInt();
}

// The part of the log that a changing call leaves around its execution, with the number of
// procedure calls that the server has completed at each change of pointer (traceCalls): the
// hourglass shows while the call runs, and the default pointer is back before the wait.
const QStringList AroundCall{"repaint",         "pointer:hourglass", "calls:0",   "events",
                             "pointer:default", "calls:1",           "pause:2000"};

/// Logs the number of completed procedure calls after every change of pointer.
void traceCalls(MainWindowFixture &f)
{
    // The fixture's log already holds the entry when this runs, so the count lands right behind
    // its pointer change: "pointer:hourglass" is followed by "calls:0" when the procedure has not
    // completed yet. The count is appended to the log directly and does not itself begin with
    // "pointer:". The fixture is captured by reference and must outlive the callback.
    f.ui.onLog = [&f](const QString &entry) {
        if (entry.startsWith(QLatin1String("pointer:")))
            f.ui.log << QStringLiteral("calls:%1").arg(DevServer::calls().size());
    };
}

/// csp_DistributionListDelete declared with its parameters in another order than the one in
/// which the tool sets them, doing the same through the stand-in's own procedure. On the
/// PostgreSQL stand-in the procedure has two names, the one the call reaches (folded to lower
/// case) and the one the driver's catalog lookup finds (as written): both take the new order.
class DeleteDeclaredInAnotherOrder {
public:
    // The parameter types read the same in both directions (uuid, integer, integer, uuid), so the
    // server accepts a positional call and silently takes the ticket for the list. That is what
    // makes this order a useful test. It also means that old and new cannot share a name as
    // PostgreSQL overloads, so the old one has to give way first.
    DeleteDeclaredInAnotherOrder()
    {
        // T-SQL needs one procedure, as its names are not split by case here. The original is kept
        // under another name and called by position in its own order, so the new declaration maps
        // names to the old places: the list, declared last, is passed first.
        if (DevServer::isTsql()) {
            DevServer::renameObject("PROCEDURE", "csp_DistributionListDelete", "csp_DistributionListDelete_kept");
            DevServer::exec("CREATE PROCEDURE csp_DistributionListDelete @DirectorySyncTicket uniqueidentifier,"
                            " @DirectorySyncFlags int, @DirectorySync int, @SystemDListObjectID uniqueidentifier AS"
                            " EXEC csp_DistributionListDelete_kept @SystemDListObjectID, @DirectorySync,"
                            " @DirectorySyncFlags, @DirectorySyncTicket");
            return;
        }
        // The lower-case function does the work and is kept under another name; the mixed-case one
        // is dropped and written anew by the destructor.
        DevServer::exec("ALTER FUNCTION csp_distributionlistdelete RENAME TO csp_distributionlistdelete_kept");
        DevServer::exec("DROP FUNCTION \"csp_DistributionListDelete\"(uuid, integer, integer, uuid)");
        // The body names its parameters in the order of the kept function, which undoes the new
        // order. The names are quoted because PostgreSQL would otherwise fold them to lower case
        // and reject the "@".
        DevServer::exec(
            "CREATE FUNCTION csp_distributionlistdelete(\"@DirectorySyncTicket\" uuid,"
            " \"@DirectorySyncFlags\" integer, \"@DirectorySync\" integer, \"@SystemDListObjectID\" uuid)"
            " RETURNS void LANGUAGE sql AS 'SELECT csp_distributionlistdelete_kept("
            "\"@SystemDListObjectID\", \"@DirectorySync\", \"@DirectorySyncFlags\", \"@DirectorySyncTicket\")'");
        // Passes its arguments on by position, which is right here because the lower-case function
        // above now declares the same new order. The two must be changed together.
        DevServer::exec("CREATE FUNCTION \"csp_DistributionListDelete\"(\"@DirectorySyncTicket\" uuid,"
                        " \"@DirectorySyncFlags\" integer, \"@DirectorySync\" integer, \"@SystemDListObjectID\" uuid)"
                        " RETURNS void LANGUAGE sql AS 'SELECT csp_distributionlistdelete($1, $2, $3, $4)'");
    }
    // Puts the usual order back for the tests that follow. A failing QCOMPARE returns from the
    // test function, so this has to happen in a destructor and not at the end of the test.
    ~DeleteDeclaredInAnotherOrder()
    {
        if (DevServer::isTsql()) {
            DevServer::exec("DROP PROCEDURE csp_DistributionListDelete");
            DevServer::renameObject("PROCEDURE", "csp_DistributionListDelete_kept", "csp_DistributionListDelete");
            return;
        }
        // Both replacements go before the rename below: PostgreSQL refuses to rename a function to
        // a name that is still taken with the same argument types. The signature in the DROP fits
        // the old and the new order alike.
        DevServer::exec("DROP FUNCTION \"csp_DistributionListDelete\"(uuid, integer, integer, uuid)");
        DevServer::exec("DROP FUNCTION csp_distributionlistdelete(uuid, integer, integer, uuid)");
        DevServer::exec("ALTER FUNCTION csp_distributionlistdelete_kept RENAME TO csp_distributionlistdelete");
        // This function was dropped and not kept, so its parameter names, their order and their
        // defaults are spelled out here. From now on the name has exactly what this text declares,
        // so keep it in step with the declaration that the other tests run against.
        DevServer::exec("CREATE FUNCTION \"csp_DistributionListDelete\"(\"@SystemDListObjectID\" uuid,"
                        " \"@DirectorySync\" integer DEFAULT 0, \"@DirectorySyncFlags\" integer DEFAULT 0,"
                        " \"@DirectorySyncTicket\" uuid DEFAULT NULL)"
                        " RETURNS void LANGUAGE sql AS 'SELECT csp_distributionlistdelete($1, $2, $3, $4)'");
    }
};

} // namespace

// Qt Test runs init() and cleanup() around each data row, so a row starts with a fresh database
// content, window and script. A test scripts the answers first, clicks one of the three buttons,
// and then compares what the user saw, what the server recorded and what the lists show. The _data
// functions run before init(), so they cannot use the ids made there.
class TestLists : public QObject {
    Q_OBJECT
private:
    // Made by init() and deleted by cleanup(); the helpers below dereference it without a check
    // and are for use between the two.
    MainWindowFixture *f = nullptr;
    QString annId, bobId, nullDirId;

    frmMain &window() { return *f->window; }
    // The texts shown to the user, errors included, without their "message:" prefix and without
    // the questions, pointer changes and pauses that f->ui.log also holds.
    QStringList messages() const { return f->ui.messages(); }

private slots:
    void init();
    void cleanup();

    void addUserSucceeds();
    void addUserRefuses_data();
    void addUserRefuses();
    void addUserSyncNeverCompletes();
    void addUserServerRefusesCall();
    void addUserMembershipQueryFails();

    void createListSucceeds_data();
    void createListSucceeds();
    void createListRefuses_data();
    void createListRefuses();
    void createListAliasTakenIsLeftToServer();

    void deleteListSucceeds_data();
    void deleteListSucceeds();
    void ticketCannotBeMade_data();
    void ticketCannotBeMade();
    void deleteListRefuses_data();
    void deleteListRefuses();
    void deleteListServerDownKeepsRunning();
    void deleteListServerRefusesDeletion();

    void noOperationInsideAnother_data();
    void noOperationInsideAnother();
};

// Leaves three subscribers, two lists and one membership. Other tests count on these numbers:
// deleteListRefuses() expects 5 lists (2 from here and 3 of its own), and
// addUserServerRefusesCall() expects 1 membership. Change them together.
void TestLists::init()
{
    DevServer::reset();
    annId = DevServer::addSubscriber(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"), "1001");
    bobId = DevServer::addSubscriber(QStringLiteral("o'brien"), QStringLiteral("Bob"), QStringLiteral("O'Brien"),
                                     "1002");
    // A subscriber who can be picked but has no directory id, for the refusal row "unsynced" in
    // addUserRefuses().
    nullDirId = DevServer::addSubscriberWithoutDirectoryId(QStringLiteral("unsynced"));
    DevServer::addList(QStringLiteral("Sales' desk"), QStringLiteral("Sales' desk"));
    DevServer::addList(QStringLiteral("Night_Shift"), QStringLiteral("Night Shift"));
    DevServer::addMember(QStringLiteral("Sales' desk"), QStringLiteral("ann"));
    f = new MainWindowFixture;
    // One GUID is enough, because a test carries at most one operation as far as its ticket. A
    // second operation in one test would need another one queued.
    f->guids.queued.push_back(Ticket);
    // Comes after the rows are in place, because the window reads the lists as it loads. A test
    // that adds lists later has to call LoadDistributionLists() itself.
    f->load();
}

// Checked for every test: nothing went to the user interface that the test had not scripted. The
// connection count is taken while the window still exists, so it shows that an operation closes
// its connections itself and does not leave that to the window's end.
void TestLists::cleanup()
{
    QCOMPARE(f->unexpected(), QStringList{});
    QCOMPARE(DevServer::connectionCount(), 0);
    delete f;
    f = nullptr;
}

void TestLists::addUserSucceeds()
{
    syncInstantly();
    f->select(QStringLiteral("Sales' desk"));
    f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("o'brien"), bobId));
    // Cleared after the selection, so that the exact comparison below starts with the click.
    f->ui.log.clear();
    traceCalls(*f);
    window().cmdAddUser->click();

    QCOMPARE(f->ui.log, AroundCall + QStringList{"message:    Directory sync complete for subscriber add"});
    // One pause of 2000 is enough when the sync is instant: the first look at the ticket after it
    // finds the result. The ticket is then deleted on the server, which is the second procedure in
    // the list below.
    QCOMPARE(f->pause.pauses, QList<int>{2000});
    const auto calls = DevServer::calls();
    QCOMPARE(procedures(), (QStringList{"csp_SystemDListMemberCreate", "sp_DeleteDirectorySyncTicket"}));
    const QJsonObject args = calls[0].args;
    QCOMPARE(args.value("@SystemDListObjectID").toString(),
             DevServer::scalar("SELECT " + DevServer::guidTextSql("system_dlist_object_id") +
                               " FROM distribution_list WHERE alias = 'Sales'' desk'")
                 .toString());
    QCOMPARE(args.value("@SystemDListDirectoryID").toString(),
             DevServer::scalar("SELECT directory_id FROM distribution_list WHERE alias = 'Sales'' desk'").toString());
    QCOMPARE(args.value("@SubscriberObjectID").toString(), bobId.toLower());
    QCOMPARE(args.value("@SubscriberDirectoryID").toString(),
             DevServer::scalar("SELECT directory_id FROM subscriber WHERE alias = 'o''brien'").toString());
    QCOMPARE(args.value("@DirectorySync").toString(), QStringLiteral("1"));
    // Adding a member sends flag 1; creating and deleting a list send 2, as their tests check.
    QCOMPARE(args.value("@DirectorySyncFlags").toString(), QStringLiteral("1"));
    QCOMPARE(args.value("@DirectorySyncTicket").toString(), TicketOnServer);
    QCOMPARE(calls[1].args.value("@Ticket").toString(), TicketOnServer);
    // Sorted before comparing, so that the test does not depend on the order in which the window
    // lists members.
    QStringList members = window().listMembers->entries();
    members.sort();
    QCOMPARE(members, (QStringList{"ann", "o'brien"}));
}

// The rows stop the operation at different points: before the search dialog, in it, at the
// subscriber, at the membership test and at the list. A text that starts with "(error):" comes
// from the error handler, the others are the operation's own refusals.
void TestLists::addUserRefuses_data()
{
    QTest::addColumn<QString>("list");     // "" = nothing selected
    QTest::addColumn<QString>("pick");     // subscriber alias, "<cancel>", "<cannot show>", "<unknown>"
    QTest::addColumn<QString>("expected"); // the one message, "" for none
    QTest::newRow("no list selected") << ""
                                      << ""
                                      << "You must first select a distribution list to add users to";
    QTest::newRow("search cancelled") << "Sales' desk"
                                      << "<cancel>"
                                      << "";
    QTest::newRow("dialog cannot be shown, earlier pick not used")
        << "Sales' desk"
        << "<cannot show>"
        << "(error):401 (Can't show non-modal form when modal form is displayed) in procedure cmdAddUser_Click of "
           "Form frmMain";
    QTest::newRow("already a member") << "Sales' desk"
                                      << "ann"
                                      << "This subscriber is already a member of the selected distribution list";
    QTest::newRow("subscriber without directory id")
        << "Night_Shift"
        << "unsynced"
        << "Error! The selected subscriber has a NULL directory ID - this usually means they did not synch to the "
           "directory properly when created.";
    QTest::newRow("subscriber not found") << "Sales' desk"
                                          << "<unknown>"
                                          << "Error!  Subscriber could not be found by SubscriberObjectID="
                                             "{00000000-0000-0000-0000-0000000000AA}";
    // The pick is a word that the test turns into a doubled view, and "<o'brien>" is a
    // placeholder. Bob's id is new in each run and not known when this table is built, so
    // addUserRefuses() fills it in.
    QTest::newRow("subscriber found twice") << "Night_Shift"
                                            << "o'brien twice"
                                            << "Error!  More than one subscriber found by SubscriberObjectID=<o'brien>";
    // The membership test comes before the list's look-up, so it decides for this list too.
    QTest::newRow("already a member of a list without directory id")
        << "NoDir"
        << "ann"
        << "This subscriber is already a member of the selected distribution list";
    QTest::newRow("list without directory id")
        << "NoDir"
        << "o'brien"
        << "Error! The DirectoryID of the selected distribution list is NULL - this usually means there was a "
           "problem synching the list to the directory when it was created.";
    QTest::newRow("two lists with one alias")
        << "Twice"
        << "o'brien"
        << "Error!  Found more than one match in the distribution list table for selected alias.";
    QTest::newRow("list gone since the load") << "Gone"
                                              << "o'brien"
                                              << "Error!  Could not find distribution list by selected alias.";
}

void TestLists::addUserRefuses()
{
    QFETCH(QString, list);
    QFETCH(QString, pick);
    QFETCH(QString, expected);
    // QString::arg() replaces every %1 with the same SQL text. The rows are a list without a
    // directory id, two lists that share one alias, and a list that is deleted again below.
    DevServer::exec(
        QStringLiteral("INSERT INTO distribution_list (system_dlist_object_id, alias, display_name, directory_id)"
                       " VALUES (%1, 'NoDir', 'NoDir', NULL), (%1, 'Twice', 'Twice 1', 'd1'),"
                       " (%1, 'Twice', 'Twice 2', 'd2'), (%1, 'Gone', 'Gone', 'd3')")
            .arg(DevServer::newGuidSql()));
    DevServer::addMember(QStringLiteral("NoDir"), QStringLiteral("ann"));
    // The order matters: the window has to load "Gone" before the server loses it, so that the
    // user can still select a list whose look-up then finds no row.
    window().LoadDistributionLists();
    DevServer::exec("DELETE FROM distribution_list WHERE alias = 'Gone'");
    // Holds the replaced view until the test function ends, by whatever return, and stays empty
    // for the other rows.
    std::optional<ReplacedView> twice;
    if (pick == "o'brien twice") {
        // The second half of the UNION repeats o'brien's row, so a look-up by his object id finds
        // two rows while other subscribers are still found once.
        twice.emplace(QStringLiteral("vw_Subscriber"),
                      QStringLiteral("SELECT * FROM vw_Subscriber_kept UNION ALL"
                                     " SELECT * FROM vw_Subscriber_kept WHERE Alias = 'o''brien'"));
        pick = QStringLiteral("o'brien");
        expected.replace(QStringLiteral("<o'brien>"), bobId);
    }
    // An earlier accepted pick that must never be reused.
    f->picker.strObjectID = annId;
    f->picker.strAlias = QStringLiteral("ann");
    if (!list.isEmpty())
        f->select(list);
    // Turns the alias in the table into this run's id. The special words in angle brackets are
    // handled before the map is asked; an alias that is missing here would give an empty id and
    // test something else.
    const QHash<QString, QString> ids{{"ann", annId}, {"o'brien", bobId}, {"unsynced", nullDirId}};
    if (pick == "<cancel>")
        f->picker.script.push_back(ScriptedPicker::cancel());
    else if (pick == "<cannot show>")
        f->picker.script.push_back(ScriptedPicker::cannotShow());
    else if (pick == "<unknown>")
        f->picker.script.push_back(ScriptedPicker::accept("ghost", "{00000000-0000-0000-0000-0000000000AA}"));
    else if (!pick.isEmpty())
        f->picker.script.push_back(ScriptedPicker::accept(pick, ids.value(pick)));
    // Cleared after the load and the selection, so that the messages and the pointer check below
    // belong to the click.
    f->ui.log.clear();
    const QStringList membersBefore = window().listMembers->entries();

    window().cmdAddUser->click();

    QCOMPARE(messages(), expected.isEmpty() ? QStringList{} : QStringList{expected});
    // The hourglass goes with the changing call, so its absence shows that the operation stopped
    // before it. The empty call record alone would not tell this from a call that the server
    // refused.
    QVERIFY(!f->ui.log.contains("pointer:hourglass"));
    QCOMPARE(procedures(), QStringList{});
    QCOMPARE(window().listMembers->entries(), membersBefore);
    // A dialog that could not be shown does not count as shown, and with no list selected the
    // operation must not open it at all.
    QCOMPARE(f->picker.shows, (list.isEmpty() || pick == "<cannot show>") ? 0 : 1);
}

// Leaves out syncInstantly(), so the ticket is never completed and the wait gives up after 20
// pauses. Failure of the sync does not undo the change on the server.
void TestLists::addUserSyncNeverCompletes()
{
    f->select(QStringLiteral("Night_Shift"));
    f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("ann"), annId));
    window().cmdAddUser->click();
    QCOMPARE(messages(), QStringList{"(error)SQL Sync to directory failed when adding subscriber to DL" + LogHint});
    QCOMPARE(f->pause.pauses.size(), 20);
    // The server did add the member, and the refreshed list shows it.
    QCOMPARE(window().listMembers->entries(), QStringList{"ann"});
    // The ticket is still on the server, because it was not completed and so not removed.
    QCOMPARE(count("SELECT count(*) FROM directory_sync_ticket"), 1);
}

// An error from the call does not end the operation. It is reported first, then the wait runs for
// a ticket that the server does not know, and the sync failure follows as a second message.
void TestLists::addUserServerRefusesCall()
{
    failProcedure(QStringLiteral("csp_SystemDListMemberCreate"), QStringLiteral("The directory is read-only."));
    f->select(QStringLiteral("Night_Shift"));
    f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("ann"), annId));
    window().cmdAddUser->click();
    const QStringList shown = messages();
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown[0].startsWith("(error):-2147467259 (") && shown[0].contains("The directory is read-only."),
             qPrintable(shown[0]));
    QVERIFY(shown[0].endsWith(") in procedure cmdAddUser_Click of Form frmMain"));
    QCOMPARE(shown[1], "(error)SQL Sync to directory failed when adding subscriber to DL" + LogHint);
    QCOMPARE(f->pause.pauses.size(), 20); // the server never got the ticket
    QCOMPARE(window().listMembers->entries(), QStringList{});
    // The one membership left is Ann's on "Sales' desk", from init().
    QCOMPARE(count("SELECT count(*) FROM list_member"), 1);
}

// With the view gone the membership test cannot answer. The operation has to stop there and must
// not take the failed query for "not a member", which would add the subscriber.
void TestLists::addUserMembershipQueryFails()
{
    DevServer::hideView(QStringLiteral("vw_SystemDListMember"), QStringLiteral("vw_hidden_member"));
    // A scope guard, because a failing check returns early and the next tests need the view.
    auto restore = qScopeGuard(
        [] { DevServer::restoreView(QStringLiteral("vw_SystemDListMember"), QStringLiteral("vw_hidden_member")); });
    f->select(QStringLiteral("Night_Shift"));
    // Selecting a list comes after the view was hidden and may have logged something of its own;
    // clearing here leaves the one message of the click.
    f->ui.log.clear();
    f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("ann"), annId));
    window().cmdAddUser->click();
    QCOMPARE(messages().size(), 1);
    QVERIFY(messages()[0].endsWith(") in procedure cmdAddUser_Click of Form frmMain"));
    QCOMPARE(procedures(), QStringList{});
}

// The alias is the display name with an underscore for each space, neither trimmed nor merged: "
// Help  Desk " has two, two and one, and gives "__Help__Desk_". The longer rows approach the limit
// of 40 characters from below.
void TestLists::createListSucceeds_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("alias");
    QTest::newRow("three words") << "East Coast Sales"
                                 << "East_Coast_Sales";
    QTest::newRow("leading, trailing and repeated spaces") << "  Help  Desk "
                                                           << "__Help__Desk_";
    QTest::newRow("spaces only") << "   "
                                 << "___";
    QTest::newRow("apostrophe") << "Sales' annex"
                                << "Sales'_annex";
    QTest::newRow("40 characters") << QString(40, u'x') << QString(40, u'x');
    // The emoji takes two UTF-16 units: 38 letters and one emoji are 40 units but 39 characters.
    // The next row has 39 letters and the emoji, 41 units but 40 characters, and must still pass.
    QTest::newRow("40 UTF-16 units with an emoji")
        << QString(38, u'y') + QString::fromUtf8("😀") << QString(38, u'y') + QString::fromUtf8("😀");
    // Characters as the user counts them, whatever their UTF-16 units.
    QTest::newRow("39 letters and an emoji: 40 characters in 41 units")
        << QString(39, u'y') + QString::fromUtf8("😀") << QString(39, u'y') + QString::fromUtf8("😀");
    QTest::newRow("40 letters with combining accents: 80 units")
        << QStringLiteral("e\u0301").repeated(40) << QStringLiteral("e\u0301").repeated(40);
    // Counts to exactly 40: 36 letters, a space, the family, a space and the flag. The joiners
    // inside the family do not count, and the alias changes the two spaces alone.
    QTest::newRow("a family emoji and a flag, one character each")
        << QString(36, u'f') + QString::fromUtf8(" 👨\u200D👩\u200D👧 🇩🇪")
        << QString(36, u'f') + QString::fromUtf8("_👨\u200D👩\u200D👧_🇩🇪");
    QTest::newRow("tab is no space") << "Tab\tName"
                                     << "Tab\tName";
}

// Besides the call itself this checks the window afterwards: the lists are loaded again and the
// selection is gone, while the members shown earlier stay as they were.
void TestLists::createListSucceeds()
{
    QFETCH(QString, displayName);
    QFETCH(QString, alias);
    syncInstantly();
    f->select(QStringLiteral("Sales' desk"));
    const QStringList membersBefore = window().listMembers->entries();
    f->ui.inputAnswers.push_back(displayName);
    f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("ann"), annId));
    f->ui.log.clear();
    traceCalls(*f);
    window().cmdCreateList->click();

    // The question for the name comes before the repaint and the hourglass, so the user does not
    // answer it under a busy pointer.
    QCOMPARE(f->ui.log, QStringList{"input:Enter display name for new public distribution list|Enter distribution "
                                    "list display name"} +
                            AroundCall +
                            QStringList{"message:The directory sync is complete for new distribution list"});
    const auto calls = DevServer::calls();
    QCOMPARE(procedures(), (QStringList{"csp_DistributionListCreate", "sp_DeleteDirectorySyncTicket"}));
    const QJsonObject args = calls[0].args;
    QCOMPARE(args.value("@Alias").toString(), alias);
    QCOMPARE(args.value("@DisplayName").toString(), displayName);
    QCOMPARE(args.value("@AdministratorObjectID").toString(), annId.toLower());
    QCOMPARE(args.value("@Undeletable").toString(), QStringLiteral("0"));
    QCOMPARE(args.value("@DirectorySync").toString(), QStringLiteral("1"));
    QCOMPARE(args.value("@DirectorySyncFlags").toString(), QStringLiteral("2"));
    QCOMPARE(args.value("@DirectorySyncTicket").toString(), TicketOnServer);
    QVERIFY(window().listDLs->entries().contains(alias));
    QVERIFY(!window().listDLs->hasSelection());
    QCOMPARE(window().listMembers->entries(), membersBefore);
}

// Where two messages are expected, a line break separates them and the test splits the text there.
// The last column says how often the administrator search was shown: 0 means that the name was
// refused before it.
void TestLists::createListRefuses_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("pick"); // "", "<cancel>", "<cannot show>", "<empty id>"
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("shows");
    const QString noAdmin = "You must select a subscriber to act as the administrator for the new list... please "
                            "try again.";
    QTest::newRow("input cancelled") << ""
                                     << ""
                                     << "" << 0;
    QTest::newRow("41 characters") << QString(41, u'x') << ""
                                   << "Easy there Tex.  Keep the display name under 40 characters please." << 0;
    // 40 letters and an emoji are 41 characters in 42 units. Together with the accepted row of 40
    // characters in 41 units this fixes the limit at characters, not units.
    QTest::newRow("41 characters, the last an emoji")
        << QString(40, u'x') + QString::fromUtf8("😀") << ""
        << "Easy there Tex.  Keep the display name under 40 characters please." << 0;
    QTest::newRow("41 letters with combining accents")
        << QStringLiteral("a\u0308").repeated(41) << ""
        << "Easy there Tex.  Keep the display name under 40 characters please." << 0;
    // Only the case differs from the "Night Shift" that init() made, so the check has to ignore
    // case.
    QTest::newRow("display name taken, in another case")
        << "night shift"
        << ""
        << "That display name conflicts with one or more public distribution lists already in the database.  Please "
           "select a unique display name."
        << 0;
    QTest::newRow("administrator search cancelled") << "New List"
                                                    << "<cancel>" << noAdmin << 1;
    QTest::newRow("picked subscriber without object id") << "New List"
                                                         << "<empty id>" << noAdmin << 1;
    // The failure to show the dialog is reported, and the operation goes on to find no
    // administrator. If the earlier pick were still there, it would be used here and a list
    // created.
    QTest::newRow("dialog cannot be shown, earlier pick not used")
        << "New List"
        << "<cannot show>"
        << "(error):401 (Can't show non-modal form when modal form is displayed) in procedure cmdCreateList_Click of "
           "Form frmMain\n" +
               noAdmin
        << 0;
}

void TestLists::createListRefuses()
{
    QFETCH(QString, displayName);
    QFETCH(QString, pick);
    QFETCH(QString, expected);
    QFETCH(int, shows);
    f->picker.strObjectID = annId; // an earlier pick
    f->ui.inputAnswers.push_back(displayName);
    if (pick == "<cancel>")
        f->picker.script.push_back(ScriptedPicker::cancel());
    else if (pick == "<cannot show>")
        f->picker.script.push_back(ScriptedPicker::cannotShow());
    else if (pick == "<empty id>")
        f->picker.script.push_back(ScriptedPicker::accept("nobody", QString()));
    // Compared at the end: a refused creation must leave the window's lists as they were.
    const QStringList before = window().listDLs->entries();
    window().cmdCreateList->click();
    QCOMPARE(messages(), expected.isEmpty() ? QStringList{} : expected.split(u'\n'));
    QCOMPARE(f->picker.shows, shows);
    QCOMPARE(procedures(), QStringList{});
    QCOMPARE(window().listDLs->entries(), before);
}

void TestLists::createListAliasTakenIsLeftToServer()
{
    // "Night Shift" the display name is taken; "Night_Shift" the alias comes from "Night Shift " too, but
    // another display name passes the check and the server refuses the alias.
    f->ui.inputAnswers.push_back(QStringLiteral("Night_Shift"));
    // The administrator is needed because this name passes the display name check, so the
    // operation gets as far as the server.
    f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("ann"), annId));
    window().cmdCreateList->click();
    const QStringList shown = messages();
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown[0].contains("already exists") &&
                 shown[0].endsWith(") in procedure cmdCreateList_Click of Form frmMain"),
             qPrintable(shown[0]));
    QCOMPARE(shown[1], "(error)SQL Sync to directory failed when adding new distributionlist" + LogHint);
    QCOMPARE(f->pause.pauses.size(), 20);
    // Still the one list from init(); the refused call added no second row with the alias.
    QCOMPARE(count("SELECT count(*) FROM distribution_list WHERE alias = 'Night_Shift'"), 1);
}

void TestLists::deleteListSucceeds_data()
{
    QTest::addColumn<bool>("reordered");
    QTest::newRow("procedure as the server declares it") << false;
    QTest::newRow("parameters declared in another order") << true;
}

void TestLists::deleteListSucceeds()
{
    QFETCH(bool, reordered);
    // Parameters go by their names: a positional call would swap the ticket with the list and
    // the sync flag with the flags.
    std::optional<DeleteDeclaredInAnotherOrder> declared;
    // Declared before the click and undone when the test function ends. The expected values below
    // are the same for both orders, because the call record is read by parameter name.
    if (reordered)
        declared.emplace();
    syncInstantly();
    f->select(QStringLiteral("Sales' desk"));
    // Read before the click, as the row is gone afterwards.
    const QString id = DevServer::scalar("SELECT " + DevServer::guidTextSql("system_dlist_object_id") +
                                         " FROM distribution_list WHERE alias = 'Sales'' desk'")
                           .toString();
    f->ui.yesNoAnswers.push_back(true);
    f->ui.log.clear();
    traceCalls(*f);
    window().cmdDeleteList->click();
    // No repaint and no events before this call.
    QCOMPARE(f->ui.log, (QStringList{"ask:Are you sure you want to delete the selected distribution list?",
                                     "pointer:hourglass", "calls:0", "pointer:default", "calls:1", "pause:2000",
                                     "message:The directory sync is complete for the distribution list removal"}));
    const auto calls = DevServer::calls();
    QCOMPARE(procedures(), (QStringList{"csp_DistributionListDelete", "sp_DeleteDirectorySyncTicket"}));
    QCOMPARE(calls[0].args.value("@SystemDListObjectID").toString(), id);
    QCOMPARE(calls[0].args.value("@DirectorySync").toString(), QStringLiteral("1"));
    QCOMPARE(calls[0].args.value("@DirectorySyncFlags").toString(), QStringLiteral("2"));
    QCOMPARE(calls[0].args.value("@DirectorySyncTicket").toString(), TicketOnServer);
    QCOMPARE(window().listDLs->entries(), QStringList{"Night_Shift"});
    QVERIFY(!window().listDLs->hasSelection());
    QCOMPARE(window().listMembers->entries(), QStringList{"ann"}); // until another list is selected
}

void TestLists::ticketCannotBeMade_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QString>("syncFailed");
    QTest::newRow("add user") << "add"
                              << "cmdAddUser_Click of Form frmMain"
                              << "(error)SQL Sync to directory failed when adding subscriber to DL";
    QTest::newRow("create list") << "create"
                                 << "cmdCreateList_Click of Form frmMain"
                                 << "(error)SQL Sync to directory failed when adding new distributionlist";
    QTest::newRow("delete list") << "delete"
                                 << "cmdDeleteList_Click of Form frmMain"
                                 << "(error)SQL Sync to directory failed when deleting the distributionlist";
}

// Runs the same failure through all three operations; they differ in the procedure named in the
// error and in the last message.
void TestLists::ticketCannotBeMade()
{
    QFETCH(QString, operation);
    QFETCH(QString, tail);
    QFETCH(QString, syncFailed);
    syncInstantly();
    // Removes the ticket that init() queued, so that the source's failure is what the operation
    // meets.
    f->guids.queued.clear();
    f->guids.fail = true;
    if (operation == "add") {
        f->select(QStringLiteral("Night_Shift"));
        f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("ann"), annId));
        window().cmdAddUser->click();
    } else if (operation == "create") {
        f->ui.inputAnswers.push_back(QStringLiteral("New List"));
        f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("ann"), annId));
        window().cmdCreateList->click();
    } else {
        f->select(QStringLiteral("Night_Shift"));
        f->ui.yesNoAnswers.push_back(true);
        window().cmdDeleteList->click();
    }
    // The GUID source's failure is the operation's; the call goes without a ticket, which the
    // server refuses, and the wait for the missing ticket ends at its first query.
    const QStringList shown = messages();
    // In order: the GUID failure, the refused call, the failed query of the wait, and the sync
    // failure. The first three do not end the operation.
    QVERIFY2(shown.size() == 4, qPrintable(shown.join(u'\n')));
    QCOMPARE(shown[0], "(error):-2147221005 (Invalid class string) in procedure " + tail);
    QVERIFY2(shown[1].startsWith("(error):-2147467259 (") && shown[1].endsWith(") in procedure " + tail),
             qPrintable(shown[1]));
    QVERIFY2(shown[2].endsWith(") in procedure WaitForSyncToFinished of Module module1"), qPrintable(shown[2]));
    QCOMPARE(shown[3], syncFailed + LogHint);
    QVERIFY(!f->ui.ended);
    QCOMPARE(procedures(), QStringList{});
    // One pause, then the query fails and the wait stops. A ticket that merely stays incomplete
    // would take 20 pauses.
    QCOMPARE(f->pause.pauses.size(), 1);
}

void TestLists::deleteListRefuses_data()
{
    QTest::addColumn<QString>("list"); // "" = nothing selected
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("expected");
    QTest::newRow("answered No") << "Sales' desk" << false << "";
    // The answer is Yes, so the refusal comes from the look-up by alias and not from the question.
    QTest::newRow("nothing selected") << "" << true << "Unable to find distribution list by the selected alias.";
    QTest::newRow("null object id") << "NoId" << true
                                    << "The SystemDListObjectId property for the selected distribution list is NULL.";
    // One of the two rows has a null id, yet the message is about the number of matches: that
    // check has to win over the one for a null id.
    QTest::newRow("two rows for one alias, one with an id")
        << "Twice" << true << "More than one match for in the distribution list table for the selected alias.";
}

void TestLists::deleteListRefuses()
{
    QFETCH(QString, list);
    QFETCH(bool, answer);
    QFETCH(QString, expected);
    // Three lists beside the two from init(), which gives the 5 that the last check expects.
    // "Twice" is inserted once with and once without an object id.
    DevServer::exec(
        QStringLiteral("INSERT INTO distribution_list (system_dlist_object_id, alias, display_name, directory_id)"
                       " VALUES (NULL, 'NoId', 'NoId', 'd0'), (NULL, 'Twice', 'Twice 1', 'd1'),"
                       " (%1, 'Twice', 'Twice 2', 'd2')")
            .arg(DevServer::newGuidSql()));
    window().LoadDistributionLists();
    if (!list.isEmpty())
        f->select(list);
    f->ui.yesNoAnswers.push_back(answer);
    window().cmdDeleteList->click();
    QCOMPARE(messages(), expected.isEmpty() ? QStringList{} : QStringList{expected});
    QCOMPARE(procedures(), QStringList{});
    QCOMPARE(count("SELECT count(*) FROM distribution_list"), 5);
}

void TestLists::deleteListServerDownKeepsRunning()
{
    // Done while the server still runs, so that the failure belongs to the delete and not to
    // loading the members.
    f->select(QStringLiteral("Sales' desk"));
    DevServer::stop();
    // Starts the server again if a check fails on the way, since the later tests need it.
    auto restart = qScopeGuard([] { DevServer::start(); });
    f->ui.yesNoAnswers.push_back(true);
    window().cmdDeleteList->click();
    // One message, not two: with no connection the operation ends at its first query and does not
    // go on to the wait, unlike a deletion that the server refuses.
    QCOMPARE(messages().size(), 1);
    QVERIFY(messages()[0].startsWith("(error):-2147467259 ("));
    QVERIFY(messages()[0].endsWith(") in procedure cmdDeleteList_Click of Form frmMain"));
    QVERIFY(!f->ui.ended);
    // The guard is switched off before the explicit start, so the server is not started twice. It
    // has to run now for the count below.
    restart.dismiss();
    DevServer::start();
    QCOMPARE(count("SELECT count(*) FROM distribution_list"), 2);
}

void TestLists::deleteListServerRefusesDeletion()
{
    // The two dialects write a boolean differently; the first text is for PostgreSQL and the
    // second for T-SQL.
    DevServer::exec(DevServer::sql("UPDATE distribution_list SET undeletable = true WHERE alias = 'Night_Shift'",
                                   "UPDATE distribution_list SET undeletable = 1 WHERE alias = 'Night_Shift'"));
    f->select(QStringLiteral("Night_Shift"));
    f->ui.yesNoAnswers.push_back(true);
    window().cmdDeleteList->click();
    const QStringList shown = messages();
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown[0].contains("cannot be deleted") &&
                 shown[0].endsWith(") in procedure cmdDeleteList_Click of Form frmMain"),
             qPrintable(shown[0]));
    QCOMPARE(shown[1], "(error)SQL Sync to directory failed when deleting the distributionlist" + LogHint);
    QCOMPARE(f->pause.pauses.size(), 20);
    QVERIFY(!f->ui.ended);
    // The refused list is still on the server and shown again.
    QCOMPARE(window().listDLs->entries(), (QStringList{"Night_Shift", "Sales' desk"}));
}

// The expected logs are those of the undisturbed operations in the tests above, so a change in the
// order of an operation's steps has to be made there and here.
void TestLists::noOperationInsideAnother_data()
{
    QTest::addColumn<QString>("button");  // the operation's
    QTest::addColumn<QStringList>("log"); // as the operation gives it when it runs alone
    QTest::addColumn<QStringList>("lists");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QStringList>("procedures");
    const QStringList lists{"Night_Shift", "Sales' desk"};
    QTest::newRow("add user") << "cmdAddUser"
                              << AroundCall + QStringList{"message:    Directory sync complete for subscriber add"}
                              << lists << QStringList{"ann", "o'brien"}
                              << QStringList{"csp_SystemDListMemberCreate", "sp_DeleteDirectorySyncTicket"};
    QTest::newRow("create list")
        << "cmdCreateList"
        << QStringList{"input:Enter display name for new public distribution list|Enter distribution list display "
                       "name"} +
               AroundCall + QStringList{"message:The directory sync is complete for new distribution list"}
        << QStringList{"Night_Desk", "Night_Shift", "Sales' desk"} << QStringList{"ann"}
        << QStringList{"csp_DistributionListCreate", "sp_DeleteDirectorySyncTicket"};
    QTest::newRow("delete list")
        << "cmdDeleteList"
        << QStringList{"ask:Are you sure you want to delete the selected distribution list?",
                       "pointer:hourglass",
                       "calls:0",
                       "pointer:default",
                       "calls:1",
                       "pause:2000",
                       "message:The directory sync is complete for the distribution list removal"}
        << QStringList{"Night_Shift"} << QStringList{"ann"}
        << QStringList{"csp_DistributionListDelete", "sp_DeleteDirectorySyncTicket"};
}

void TestLists::noOperationInsideAnother()
{
    // While an operation runs, the user clicks every button and presses F5, at the hourglass and
    // during the wait: what the windows would get at once, and what waits until the operation
    // has ended. None of it starts anything, the operation ends as it does alone, and afterwards
    // the buttons work again. Each question is scripted once: a second operation would find no
    // answer and show in unexpected().
    QFETCH(QString, button);
    QFETCH(QStringList, log);
    QFETCH(QStringList, lists);
    QFETCH(QStringList, members);
    QFETCH(QStringList, procedures);
    syncInstantly();
    frmMain &w = window();
    w.show();
    // Real mouse and key events are sent below, so the window has to be shown and active first;
    // other tests call click() and need neither.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    f->select(QStringLiteral("Sales' desk"));
    if (button == "cmdAddUser") {
        f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("o'brien"), bobId));
    } else if (button == "cmdCreateList") {
        f->ui.inputAnswers.push_back(QStringLiteral("Night Desk"));
        f->picker.script.push_back(ScriptedPicker::accept(QStringLiteral("ann"), annId));
    } else {
        f->ui.yesNoAnswers.push_back(true);
    }
    const QList<QPushButton *> buttons{w.cmdAddUser, w.cmdCreateList, w.cmdDeleteList};
    // The sync is instant, so an undisturbed operation comes through interrupt() exactly twice: at
    // the hourglass and in its one pause.
    int interruptions = 0;
    auto interrupt = [&] {
        // Once at the hourglass and once in the wait: an operation that got in would come here again.
        if (++interruptions > 2)
            return;
        for (QPushButton *b : buttons) {
            // Delivered at once, inside the running operation. The posted pair below waits in the
            // queue until events are processed, which may be during the operation or after it.
            // Both ways have to be harmless.
            QTest::mouseClick(b, Qt::LeftButton);
            const QPointF at = QRectF(b->rect()).center();
            const QPointF global = b->mapToGlobal(at);
            // Qt takes over a posted event and deletes it after delivery, so it has to be
            // allocated with new and must not be deleted here.
            QCoreApplication::postEvent(b, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                           Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(b, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                           Qt::NoButton, Qt::NoModifier));
        }
        QTest::keyClick(&w, Qt::Key_F5);
    };
    f->ui.log.clear();
    // Replaces traceCalls(), which could not also interrupt. It writes the same "calls:" entries,
    // so the expected logs are the same.
    f->ui.onLog = [&](const QString &entry) {
        if (!entry.startsWith(QLatin1String("pointer:")))
            return;
        const bool hourglass = entry == QLatin1String("pointer:hourglass"); // before the log grows
        // Written before the interruption, so that the count stays next to its pointer entry
        // whatever the clicks might log.
        f->ui.log << QStringLiteral("calls:%1").arg(DevServer::calls().size());
        if (hourglass)
            interrupt();
    };
    f->pause.onPause = [&](int) { interrupt(); };
    // Finds the button by its object name, which the table gives; a wrong name yields null and is
    // caught by the check below.
    QPushButton *first = w.findChild<QPushButton *>(button);
    QVERIFY(first);
    QTest::mouseClick(first, Qt::LeftButton);
    // Delivers the posted clicks before the checks. Without this, a click that started an
    // operation late would go unnoticed here.
    QCoreApplication::processEvents(); // whatever still waits
    QCOMPARE(interruptions, 2);
    QCOMPARE(f->ui.log, log);
    // The scope operator is needed: the fetched column of the same name hides the function in this
    // test.
    QCOMPARE(::procedures(), procedures);
    QCOMPARE(f->picker.shows, button == "cmdDeleteList" ? 0 : 1);
    QCOMPARE(w.listDLs->entries(), lists);
    // Adding a member keeps the list selected; creating and deleting load the lists again, which
    // leaves none selected.
    QCOMPARE(w.listDLs->selectedText(), button == "cmdAddUser" ? QStringLiteral("Sales' desk") : QString());
    QStringList shown = w.listMembers->entries();
    shown.sort();
    QCOMPARE(shown, members);

    // Once it has ended, a click starts an operation as always.
    f->ui.onLog = nullptr;
    // Both callbacks refer to local variables of this test and would interrupt the next click, so
    // they are taken off first.
    f->pause.onPause = nullptr;
    f->ui.log.clear();
    // Answering No ends the operation at its question. That is enough to show that the button
    // reacts again, and it needs neither a ticket nor a change on the server.
    f->ui.yesNoAnswers.push_back(false);
    QTest::mouseClick(w.cmdDeleteList, Qt::LeftButton);
    QCOMPARE(f->ui.log, QStringList{"ask:Are you sure you want to delete the selected distribution list?"});
}

QTEST_MAIN(TestLists)
#include "tst_lists.moc"
