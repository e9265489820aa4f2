// SPDX-License-Identifier: MIT
// Hostile text through every way in which text reaches a query: the selected list's alias (its
// members, Add User and Delete List on it), the display name of a new list, and the search text
// in each of the four search options. Each string is matched or stored exactly as given; none
// changes a query, finds rows that it should not, touches other rows or makes the server fail.
#include "directory/module1.h"
#include "search/RowSetModel.h"
#include "search/frmSubscriberSearch.h"
#include "support/DevServer.h"
#include "support/MainWindowFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QtTest>

using testsupport::DevServer;
using testsupport::MainWindowFixture;
using testsupport::ScriptedPicker;
using testsupport::ScriptedUi;

namespace {

const QString NoObject = QStringLiteral("00000000-0000-0000-0000-000000000000");

/// Every row that the tests may touch, as text, in a fixed order; the rows of the list with
/// object id `exceptList` (and its memberships) left out.
QString snapshot(const QString &exceptList = NoObject)
{
    return DevServer::scalar(
               QStringLiteral(
                   "SELECT string_agg(r, E'\\n' ORDER BY r) FROM ("
                   " SELECT 'list ' || row(l.*)::text AS r FROM distribution_list l"
                   "  WHERE l.system_dlist_object_id IS DISTINCT FROM ?::uuid"
                   " UNION ALL SELECT 'member ' || row(m.*)::text FROM list_member m"
                   "  JOIN distribution_list l ON l.id = m.list_id WHERE l.system_dlist_object_id IS DISTINCT FROM ?::uuid"
                   " UNION ALL SELECT 'subscriber ' || row(s.*)::text FROM subscriber s"
                   " UNION ALL SELECT 'handler ' || row(c.*)::text FROM call_handler c"
                   " UNION ALL SELECT 'ticket ' || row(t.*)::text FROM directory_sync_ticket t) rows"),
               {exceptList, exceptList})
        .toString();
}

/// A text that `text`, read as a LIKE pattern, matches without being equal to it: each "%"
/// stands for a run of characters, each "_" for one, and a character after a backslash (the
/// stand-in's escape in LIKE) for itself. `text` itself where nothing acts as a wildcard.
QString wildcardMatch(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%')
            out += QStringLiteral("-any run-");
        else if (c == u'_')
            out += u'Q';
        else if (c == u'\\' && i + 1 < text.size())
            out += text[++i];
        else
            out += c;
    }
    return out;
}

enum class By { FirstName, LastName, Alias, Extension };

const struct {
    By by;
    const char *name;
    const char *column; // of the stand-in's tables
} SearchOptions[] = {{By::FirstName, "first name", "s.first_name"},
                     {By::LastName, "last name", "s.last_name"},
                     {By::Alias, "alias", "s.alias"},
                     {By::Extension, "extension", "c.dtmf_access_id"}};

const QString AddOk = QStringLiteral("    Directory sync complete for subscriber add");
const QString CreateOk = QStringLiteral("The directory sync is complete for new distribution list");
const QString DeleteOk = QStringLiteral("The directory sync is complete for the distribution list removal");

} // namespace

class TestHostile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void listSelection_data() { hostileStrings(); }
    void listSelection();
    void createListDisplayName_data() { hostileStrings(); }
    void createListDisplayName();
    void searchText_data() { hostileStrings(); }
    void searchText();

private:
    static void hostileStrings();
};

void TestHostile::hostileStrings()
{
    QTest::addColumn<QString>("text");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, two UTF-16 units
    QTest::newRow("apostrophe") << "O'Brien's desk";
    QTest::newRow("apostrophe breaking out of a literal") << "x' OR '1'='1";
    QTest::newRow("double quotes") << "The \"A\" team";
    QTest::newRow("double quote breaking out of an identifier") << "x\" OR \"1\"=\"1";
    QTest::newRow("percent sign") << "100% Club";
    QTest::newRow("percent sign alone") << "%";
    QTest::newRow("underscore") << "a_b";
    QTest::newRow("underscore alone") << "_";
    QTest::newRow("bracketed character set") << "[abc]";
    QTest::newRow("negated character set") << "[^a]x";
    QTest::newRow("unbalanced brackets") << "x[y ]z";
    QTest::newRow("parentheses and braces") << "(a){b}<c>";
    QTest::newRow("question mark, the parameter marker") << "what? ?";
    QTest::newRow("call escape") << "{call csp_DistributionListDelete(?)}";
    QTest::newRow("function escape") << "{fn USER()}";
    QTest::newRow("semicolon and a second statement") << "a; DELETE FROM subscriber; --";
    QTest::newRow("line comment") << "a -- rest";
    QTest::newRow("block comment") << "a /* b */ c";
    QTest::newRow("unterminated block comment") << "/* open";
    QTest::newRow("dollar quoting") << "$$; SELECT 1; $$";
    QTest::newRow("backslash") << "back\\slash";
    QTest::newRow("backslash before a wildcard") << "50\\%";
    QTest::newRow("trailing backslash") << "ends with \\";
    QTest::newRow("tab") << "tab\there";
    QTest::newRow("other control characters") << "bell\x07 esc\x1b unit\x1f";
    QTest::newRow("the word NULL") << "NULL";
    QTest::newRow("Greek") << QString::fromUtf8("Λίστα διανομής");
    QTest::newRow("Cyrillic") << QString::fromUtf8("Список рассылки");
    QTest::newRow("Japanese") << QString::fromUtf8("配布リスト");
    QTest::newRow("Arabic, right to left") << QString::fromUtf8("قائمة التوزيع");
    QTest::newRow("Hebrew with bidi embedding and marks")
        << QString::fromUtf8("\u202B\u05E8\u05E9\u05D9\u05DE\u05D4\u202C \u200Fx\u200E");
    QTest::newRow("combining marks") << QString::fromUtf8("Cafe\u0301 Zoe\u0308");
    QTest::newRow("zero-width space and byte-order mark") << QString::fromUtf8("zero\u200Bwidth\uFEFF");
    QTest::newRow("emoji, surrogate pairs") << "Team " + emoji + QString::fromUtf8("\xF0\x9F\x8E\x89");
    QTest::newRow("emoji joined by ZWJ") << QString::fromUtf8("\xF0\x9F\x91\xA9\u200D\xF0\x9F\x92\xBB devs");
    QTest::newRow("dotted capital I") << QString::fromUtf8("İstanbul");
    QTest::newRow("40 UTF-16 units") << QString(38, u'w') + emoji;
    QTest::newRow("41 UTF-16 units, 40 characters") << QString(39, u'w') + emoji;
    QTest::newRow("41 characters") << QString(40, u'w') + emoji;
    QTest::newRow("leading and trailing spaces") << "  padded  ";
    QTest::newRow("spaces only") << "   ";
    QTest::newRow("leading star and an injection") << "*' OR 1=1 --";
    QTest::newRow("inner star") << "a*b";
}

void TestHostile::initTestCase()
{
    module1::ConnectionString = module1::connectionText();
}

void TestHostile::init()
{
    DevServer::reset();
    DevServer::exec(QStringLiteral("UPDATE dev_control SET sync_mode = 'instant', sync_result = 0"));
}

void TestHostile::listSelection()
{
    QFETCH(QString, text);
    // The hostile list with one member; lists whose aliases a wrong comparison would take for
    // it; a subscriber whose alias is the hostile text too, to be added.
    const QString listId = DevServer::addList(text, QStringLiteral("Hostile list"));
    DevServer::addList(text + u'x', QStringLiteral("Longer"));
    if (wildcardMatch(text).compare(text, Qt::CaseInsensitive) != 0)
        DevServer::addList(wildcardMatch(text), QStringLiteral("Pattern match"));
    DevServer::addSubscriber(QStringLiteral("member"), QStringLiteral("Mem"), QStringLiteral("Ber"), "1001");
    DevServer::addSubscriber(QStringLiteral("bystander"), QStringLiteral("By"), QStringLiteral("Stander"), "1002");
    const QString hostileId = DevServer::addSubscriber(text, QStringLiteral("Hos"), QStringLiteral("Tile"), "1003");
    DevServer::addMember(text, QStringLiteral("member"));
    DevServer::addMember(text + u'x', QStringLiteral("bystander"));
    const QString before = snapshot(listId);

    MainWindowFixture f;
    f.load();
    QCOMPARE(f.window->listDLs->entries().count(text), 1);
    QCOMPARE(f.window->listDLs->count(), DevServer::scalar("SELECT count(*) FROM distribution_list").toInt());
    f.select(text);
    QCOMPARE(f.window->listDLs->selectedText(), text);
    QCOMPARE(f.window->listMembers->entries(), QStringList{"member"});

    // Add User on it, with the subscriber of the same alias.
    f.picker.script.push_back(ScriptedPicker::accept(text, hostileId));
    f.window->cmdAddUser->click();
    QCOMPARE(f.ui.messages(), QStringList{AddOk});
    QStringList members = f.window->listMembers->entries();
    members.sort();
    QStringList expectedMembers{QStringLiteral("member"), text};
    expectedMembers.sort();
    QCOMPARE(members, expectedMembers);
    auto calls = DevServer::calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[0].procedure, QStringLiteral("csp_SystemDListMemberCreate"));
    QCOMPARE(calls[0].args.value("@SystemDListObjectID").toString(), listId.toLower());
    QCOMPARE(calls[0].args.value("@SubscriberObjectID").toString(), hostileId.toLower());

    // The membership test finds the hostile alias on the hostile list.
    f.ui.log.clear();
    f.picker.script.push_back(ScriptedPicker::accept(text, hostileId));
    f.window->cmdAddUser->click();
    QCOMPARE(f.ui.messages(), QStringList{"This subscriber is already a member of the selected distribution list"});
    QCOMPARE(DevServer::calls().size(), 2);

    // Delete List removes that list and nothing else.
    f.ui.log.clear();
    f.ui.yesNoAnswers.push_back(true);
    f.window->cmdDeleteList->click();
    QCOMPARE(f.ui.messages(), QStringList{DeleteOk});
    calls = DevServer::calls();
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls[2].procedure, QStringLiteral("csp_DistributionListDelete"));
    QCOMPARE(calls[2].args.value("@SystemDListObjectID").toString(), listId.toLower());
    QCOMPARE(f.window->listDLs->entries().count(text), 0);
    QCOMPARE(DevServer::scalar("SELECT count(*) FROM distribution_list WHERE system_dlist_object_id = ?::uuid",
                               {listId})
                 .toInt(),
             0);
    QCOMPARE(snapshot(listId), before);
    QCOMPARE(f.unexpected(), QStringList{});
}

void TestHostile::createListDisplayName()
{
    QFETCH(QString, text);
    const QString adminId = DevServer::addSubscriber(QStringLiteral("admin"), QStringLiteral("Ad"),
                                                     QStringLiteral("Min"), "1001");
    // Display names that a comparison other than equality would take for the new one.
    DevServer::addList(QStringLiteral("longer"), text + u'x');
    DevServer::addList(QStringLiteral("shorter"), text.chopped(1));
    if (wildcardMatch(text).compare(text, Qt::CaseInsensitive) != 0)
        DevServer::addList(QStringLiteral("pattern_match"), wildcardMatch(text));
    const QString before = snapshot();

    MainWindowFixture f;
    f.load();
    f.ui.inputAnswers.push_back(text);
    f.picker.script.push_back(ScriptedPicker::accept(QStringLiteral("admin"), adminId));
    f.window->cmdCreateList->click();

    // Characters as the user counts them: a letter with its accents, an emoji, a joined emoji
    // sequence is one.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    int length = 0;
    while (characters.toNextBoundary() >= 0)
        ++length;
    if (length > 40) {
        QCOMPARE(f.ui.messages(), QStringList{"Easy there Tex.  Keep the display name under 40 characters please."});
        QCOMPARE(DevServer::calls().size(), 0);
        QCOMPARE(snapshot(), before);
        f.picker.script.clear();
        return;
    }
    QString alias = text;
    alias.replace(u' ', u'_');
    QCOMPARE(f.ui.messages(), QStringList{CreateOk});
    const auto calls = DevServer::calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[0].args.value("@DisplayName").toString(), text);
    QCOMPARE(calls[0].args.value("@Alias").toString(), alias);
    // Stored exactly as sent, and shown by its alias.
    const QString newId =
        DevServer::scalar("SELECT system_dlist_object_id::text FROM distribution_list WHERE alias = ?", {alias})
            .toString();
    QVERIFY(!newId.isEmpty());
    QCOMPARE(DevServer::scalar(
                 "SELECT display_name::text FROM distribution_list WHERE system_dlist_object_id = ?::uuid", {newId})
                 .toString(),
             text);
    QCOMPARE(DevServer::scalar("SELECT alias::text FROM distribution_list WHERE system_dlist_object_id = ?::uuid",
                               {newId})
                 .toString(),
             alias);
    QCOMPARE(f.window->listDLs->entries().count(alias), 1);
    QCOMPARE(snapshot(newId), before);

    // The same display name again is now taken.
    f.ui.log.clear();
    f.ui.inputAnswers.push_back(text);
    f.window->cmdCreateList->click();
    QCOMPARE(f.ui.messages(),
             QStringList{"That display name conflicts with one or more public distribution lists already in the "
                         "database.  Please select a unique display name."});
    QCOMPARE(DevServer::calls().size(), 2);
    QCOMPARE(f.unexpected(), QStringList{});
}

void TestHostile::searchText()
{
    QFETCH(QString, text);
    // A subscriber whose every searched field is the hostile text; ones that a pattern or a
    // prefix would find beside it; everyday subscribers; one of type 2 that is never listed.
    const QString fixture = QStringLiteral(
        "SELECT dev_add_subscriber(?, ?, ?, 'Hostile', ?), dev_add_subscriber(?, ?, ?, 'Longer', ?),"
        " dev_add_subscriber(?, ?, ?, 'Pattern', ?), dev_add_subscriber('ann', 'Ann', 'Lee', 'Ann Lee', '1001'),"
        " dev_add_subscriber('obrien', 'Pat', 'O''Brien', 'Pat', '1002'),"
        " dev_add_subscriber('pct', 'Per', '100% Club', 'Per', '1003'),"
        " dev_add_subscriber('under', 'Ulla', 'a_b', 'Ulla', '1004'),"
        " dev_add_subscriber('hidden', ?, ?, 'Hidden', ?, 2)");
    const QString longer = text + u'x';
    const QString pattern = wildcardMatch(text);
    DevServer::exec(fixture, {text, text, text, text, longer, longer, longer, longer, pattern, pattern, pattern,
                              pattern, text, text, text});
    auto idOf = [](const char *displayName) {
        return DevServer::scalar(QStringLiteral("SELECT upper(subscriber_object_id::text) FROM subscriber"
                                                " WHERE display_name::text = ?"),
                                 {QString::fromLatin1(displayName)})
            .toString();
    };
    const QString hostileId = idOf("Hostile"), patternId = idOf("Pattern"), hiddenId = idOf("Hidden");
    const QString before = snapshot();

    ScriptedUi ui;
    frmSubscriberSearch dialog(ui);
    dialog.Load();
    for (const auto &option : SearchOptions) {
        QRadioButton *button = option.by == By::FirstName  ? dialog.optSearchByFirstName
                               : option.by == By::LastName ? dialog.optSearchByLastName
                               : option.by == By::Alias    ? dialog.optSearchByAlias
                                                           : dialog.optSearchByExtension;
        button->setChecked(true);
        dialog.txtSearchString->setText(text);
        QCOMPARE(dialog.txtSearchString->text(), text);
        const qsizetype shownBefore = ui.messages().size();
        dialog.cmdSearch->click();
        RowSetModel *grid = dialog.gridModel;
        while (grid->canFetchMore({}))
            grid->fetchMore({});
        QStringList found;
        for (int row = 0; row < grid->rowCount(); ++row)
            found << grid->cellText(row, 5).toUpper();
        found.sort();

        // The same choice of rows, asked of the stand-in's tables directly: everyone of type 1
        // or 3 with a call handler after a leading "*", else the column LIKE the text with its
        // "*" made "%".
        QString sql = QStringLiteral("SELECT upper(s.subscriber_object_id::text) FROM subscriber s"
                                     " JOIN call_handler c ON c.call_handler_object_id = s.call_handler_object_id"
                                     " WHERE s.subscriber_type IN (1, 3)");
        QVariantList values;
        if (!text.startsWith(u'*')) {
            sql += QStringLiteral(" AND %1 LIKE ?").arg(QLatin1String(option.column));
            values << QString(text).replace(u'*', u'%');
        }
        QStringList expected;
        bool serverRefuses = false;
        try {
            for (const QVariant &id : DevServer::query(sql, values))
                expected << id.toString();
        } catch (const platform::Failure &) {
            serverRefuses = true; // a pattern that ends in the escape character
        }
        expected.sort();
        const QByteArray where = option.name;
        QVERIFY2(grid->isBound() != serverRefuses, where);
        // A search that the server refuses says so once; any other shows nothing.
        const QStringList shown = ui.messages().mid(shownBefore);
        QVERIFY2(shown.size() == (serverRefuses ? 1 : 0), where + ": " + shown.join(u'|').toUtf8());
        if (serverRefuses)
            QVERIFY2(shown[0].endsWith(QLatin1String(") in procedure cmdSearch_Click of Form frmSubscriberSearch")),
                     where);
        QVERIFY2(found == expected,
                 where + ": found " + found.join(u' ').toUtf8() + ", expected " + expected.join(u' ').toUtf8());
        QVERIFY2(!found.contains(hiddenId), where);
        if (serverRefuses || text.startsWith(u'*'))
            continue;
        // Without "[" (a wildcard to the real server) and "\" (the stand-in's escape) the text
        // finds itself, and "%" or "_" in it act as wildcards.
        if (!text.contains(u'[') && !text.contains(u'\\'))
            QVERIFY2(found.contains(hostileId), where);
        if (text.contains(u'%') || text.contains(u'_'))
            QVERIFY2(found.contains(patternId), where);
        // Text with none of these finds exactly the rows whose column equals it.
        if (!text.contains(QRegularExpression(QStringLiteral("[%_\\[\\\\*]")))) {
            QStringList equal;
            for (const QVariant &id :
                 DevServer::query(QStringLiteral("SELECT upper(s.subscriber_object_id::text) FROM subscriber s"
                                                 " JOIN call_handler c"
                                                 " ON c.call_handler_object_id = s.call_handler_object_id"
                                                 " WHERE s.subscriber_type IN (1, 3) AND %1 = ?")
                                      .arg(QLatin1String(option.column)),
                                  {text}))
                equal << id.toString();
            equal.sort();
            QVERIFY2(found == equal, where);
        }
    }
    dialog.cmdCancel->click();
    QCOMPARE(snapshot(), before);
    QCOMPARE(DevServer::calls().size(), 0);
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
