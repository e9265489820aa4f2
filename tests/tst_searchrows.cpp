// SPDX-License-Identifier: MIT
// The search's rows read in pages: exactly the rows of the whole query, on both stand-ins, at a
// directory of 10,000 subscribers with the cases that pages must get right.
#include "directory/RowSet.h"
#include "directory/SearchQuery.h"
#include "directory/SearchRows.h"
#include "directory/module1.h"
#include "support/DevServer.h"

#include <QtTest>
#include <algorithm>

using directory::SearchBy;
using directory::SearchRows;
using testsupport::DevServer;

namespace {

using Row = QStringList; // the six columns, "<null>" for null

Row rowOf(const std::function<std::optional<QStringView>(int)> &cell)
{
    Row row;
    for (int c = 0; c < 6; ++c) {
        const std::optional<QStringView> value = cell(c);
        row << (value ? value->toString() : QStringLiteral("<null>"));
    }
    return row;
}

/// Every row of the search, as the pages give them, in their order; with `forwardOnce`, each
/// row's memory given back once it is read, as the shell's print does, and `firstGivenBack`
/// says whether the first row's was by the end.
QList<Row> pagedRows(SearchBy by, const QString &text, bool forwardOnce = false, bool *firstGivenBack = nullptr)
{
    SearchRows rows;
    rows.Open(by, text, module1::ConnectionString);
    QList<Row> all;
    for (qint64 r = 0; rows.fetchTo(r); ++r) {
        all << rowOf([&](int c) { return rows.cell(r, c); });
        if (forwardOnce)
            rows.releaseBefore(r + 1);
    }
    if (firstGivenBack)
        *firstGivenBack = !all.isEmpty() && !rows.cell(0, 5).has_value();
    return all;
}

/// Every row of the whole query, as the search ran it before pages.
QList<Row> wholeRows(SearchBy by, const QString &text)
{
    directory::RowSet rs;
    rs.setCursorLocation(directory::CursorLocation::Client);
    QStringList values;
    rs.Open(directory::subscriberSearchQuery(by, text, &values), values, module1::ConnectionString);
    QList<Row> all;
    for (qint64 r = 0; rs.fetchTo(r); ++r)
        all << rowOf([&](int c) { return rs.cell(r, c); });
    return all;
}

QList<Row> sorted(QList<Row> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

void setExtension(const QString &alias, const QVariant &extension)
{
    DevServer::exec(QStringLiteral("UPDATE call_handler SET dtmf_access_id = ? WHERE call_handler_object_id ="
                                   " (SELECT call_handler_object_id FROM subscriber WHERE alias = ?)"),
                    {extension, alias});
}

} // namespace

Q_DECLARE_METATYPE(SearchBy)

class TestSearchRows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void exactlyTheWholeQuerysRows_data();
    void exactlyTheWholeQuerysRows();
    void rowsWithAnExtensionComeFirstInItsOrder();
    void changesBetweenPagesNeverShowTwiceOrGoMissing();
    void closeWithRowsLeftDoesNotWait();
};

void TestSearchRows::initTestCase()
{
    module1::ConnectionString = module1::connectionText();
    DevServer::reset();
    DevServer::exec(DevServer::sql(QStringLiteral("SELECT dev_generate(10000, 10, 10)"),
                                   QStringLiteral("EXEC dev_generate 10000, 10, 10")));
    // What pages must get right: subscribers without an extension; two subscribers with one
    // extension; and a run of 300 equal extensions, longer than a page, so that the first page
    // ends inside it.
    for (int i = 0; i < 3; ++i)
        DevServer::addSubscriber(QStringLiteral("noext%1").arg(i), QStringLiteral("No"), QStringLiteral("Extension"),
                                 QStringLiteral("x"));
    for (int i = 0; i < 3; ++i)
        setExtension(QStringLiteral("noext%1").arg(i), QVariant());
    DevServer::addSubscriber(QStringLiteral("twin1"), QStringLiteral("Twin"), QStringLiteral("One"),
                             QStringLiteral("0000500"));
    DevServer::addSubscriber(QStringLiteral("twin2"), QStringLiteral("Twin"), QStringLiteral("Two"),
                             QStringLiteral("0000500"));
    for (int i = 0; i < 300; ++i)
        DevServer::addSubscriber(QStringLiteral("run%1").arg(i), QStringLiteral("Run"), QStringLiteral("Along"),
                                 QStringLiteral("0000001"));
}

void TestSearchRows::exactlyTheWholeQuerysRows_data()
{
    QTest::addColumn<SearchBy>("by");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("forwardOnce");
    QTest::newRow("everyone") << SearchBy::LastName << QStringLiteral("*") << false;
    QTest::newRow("the run of one extension") << SearchBy::Extension << QStringLiteral("0000001") << false;
    QTest::newRow("no extension") << SearchBy::LastName << QStringLiteral("Extension") << false;
    QTest::newRow("a last name's beginning") << SearchBy::LastName << QStringLiteral("S*") << false;
    QTest::newRow("nobody") << SearchBy::Alias << QStringLiteral("no such alias") << false;
    // Read forward once, each row given back once read: the pages still go on from the right key.
    QTest::newRow("everyone, forward once") << SearchBy::LastName << QStringLiteral("*") << true;
    QTest::newRow("the run, forward once") << SearchBy::Extension << QStringLiteral("0000001") << true;
}

void TestSearchRows::exactlyTheWholeQuerysRows()
{
    QFETCH(SearchBy, by);
    QFETCH(QString, text);
    QFETCH(bool, forwardOnce);
    bool firstGivenBack = false;
    const QList<Row> paged = pagedRows(by, text, forwardOnce, &firstGivenBack);
    // Rows reach past the first buffer of cells: the first row's memory went back.
    if (forwardOnce && paged.size() > 2 * SearchRows::PageRows)
        QVERIFY(firstGivenBack);
    if (forwardOnce)
        QCOMPARE(paged, pagedRows(by, text)); // the same rows in the same order as kept ones
    const QList<Row> whole = wholeRows(by, text);
    QCOMPARE(paged.size(), whole.size());
    QCOMPARE(sorted(paged), sorted(whole));
}

void TestSearchRows::rowsWithAnExtensionComeFirstInItsOrder()
{
    const QList<Row> rows = pagedRows(SearchBy::LastName, QStringLiteral("*"));
    QVERIFY(rows.size() > 4 * SearchRows::PageRows);
    // The run of equal extensions comes whole, the first page ending inside it.
    qsizetype runStart = -1;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i][2] == QLatin1String("0000001")) {
            runStart = i;
            break;
        }
    QVERIFY(runStart >= 0);
    QVERIFY2(runStart < SearchRows::PageRows && runStart + 300 > SearchRows::PageRows, "no page ends inside the run");
    for (qsizetype i = runStart; i < runStart + 300; ++i)
        QCOMPARE(rows[i][2], QStringLiteral("0000001"));
    // Then the rest by extension, and those without one last.
    const qsizetype withoutExtension = std::count_if(rows.begin(), rows.end(),
                                                     [](const Row &r) { return r[2] == QLatin1String("<null>"); });
    QCOMPARE(withoutExtension, 3);
    for (qsizetype i = rows.size() - withoutExtension; i < rows.size(); ++i)
        QCOMPARE(rows[i][2], QStringLiteral("<null>"));
}

void TestSearchRows::changesBetweenPagesNeverShowTwiceOrGoMissing()
{
    SearchRows rows;
    rows.Open(SearchBy::LastName, QStringLiteral("*"), module1::ConnectionString);
    QVERIFY(rows.fetchTo(SearchRows::PageRows - 1));
    QList<Row> read;
    for (qint64 r = 0; r < SearchRows::PageRows; ++r)
        read << rowOf([&](int c) { return rows.cell(r, c); });
    // Meanwhile: one subscriber added after the page, one removed after it, one added before it.
    DevServer::addSubscriber(QStringLiteral("late"), QStringLiteral("Late"), QStringLiteral("Comer"),
                             QStringLiteral("9999999"));
    DevServer::addSubscriber(QStringLiteral("early"), QStringLiteral("Early"), QStringLiteral("Bird"),
                             QStringLiteral("0000000"));
    DevServer::exec(QStringLiteral("DELETE FROM subscriber WHERE alias = 'twin2'"));
    for (qint64 r = SearchRows::PageRows; rows.fetchTo(r); ++r)
        read << rowOf([&](int c) { return rows.cell(r, c); });

    auto aliases = [](const QList<Row> &list) {
        QStringList names;
        for (const Row &row : list)
            names << row[0];
        return names;
    };
    QStringList names = aliases(read);
    QCOMPARE(names.removeDuplicates(), 0);
    QVERIFY(names.contains(QLatin1String("late")));   // after the page: read
    QVERIFY(!names.contains(QLatin1String("twin2"))); // removed after the page: gone
    QVERIFY(!names.contains(QLatin1String("early"))); // added before the page's end: not read
    // Every other row of the search as it is now is there, once.
    QStringList now = aliases(wholeRows(SearchBy::LastName, QStringLiteral("*")));
    now.removeAll(QStringLiteral("early"));
    QCOMPARE(sorted(read).size(), now.size());
    std::sort(now.begin(), now.end());
    QStringList got = names;
    std::sort(got.begin(), got.end());
    QCOMPARE(got, now);

    DevServer::exec(QStringLiteral("DELETE FROM subscriber WHERE alias IN ('late', 'early')"));
    DevServer::addSubscriber(QStringLiteral("twin2"), QStringLiteral("Twin"), QStringLiteral("Two"),
                             QStringLiteral("0000500"));
}

void TestSearchRows::closeWithRowsLeftDoesNotWait()
{
    // Past the first page the rest of the part is read from the server as the grid needs it:
    // closing then leaves no connection behind once the closing in the background has ended.
    const int before = DevServer::connectionCount();
    {
        SearchRows rows;
        rows.Open(SearchBy::LastName, QStringLiteral("*"), module1::ConnectionString);
        QVERIFY(rows.fetchTo(SearchRows::PageRows + 10));
        QVERIFY(!rows.fetchedAll());
        rows.Close();
        QVERIFY(!rows.isOpen());
    }
    directory::finishBackgroundCloses();
    QCOMPARE(DevServer::connectionCount(), before);
}

QTEST_GUILESS_MAIN(TestSearchRows)
#include "tst_searchrows.moc"
