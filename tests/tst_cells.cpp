// SPDX-License-Identifier: MIT
// The fetched rows' cells: every value back as it went in, across the buffers they are kept in.
#include "platform/odbc/Cells.h"

#include <QTest>

using platform::odbc::Cells;

class TestCells : public QObject {
    Q_OBJECT
private slots:
    void keepsValuesAndNulls_data();
    void keepsValuesAndNulls();
    void releasedBuffersReadAsNothing();
};

namespace {

// Cell i: null every seventh, empty every eleventh, else "v<i>" with a long one every 500th.
std::optional<QString> value(int i)
{
    if (i % 7 == 3)
        return std::nullopt;
    if (i % 11 == 5)
        return QString();
    if (i % 500 == 17)
        return QString(5000, QChar(u'a' + i % 26)) + QString::number(i);
    return QStringLiteral("v%1").arg(i);
}

} // namespace

void TestCells::keepsValuesAndNulls_data()
{
    // The cells are kept 1,024 to a buffer: the counts go up to, across and well past an edge,
    // and a truncation cuts inside a buffer, at an edge and to nothing.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("keep"); // -1: no truncation
    QTest::newRow("a few") << 10 << -1;
    QTest::newRow("one buffer full") << 1024 << -1;
    QTest::newRow("one past a buffer") << 1025 << -1;
    QTest::newRow("many buffers") << 5000 << -1;
    QTest::newRow("cut inside a buffer") << 5000 << 2500;
    QTest::newRow("cut at a buffer's end") << 5000 << 2048;
    QTest::newRow("cut one into a buffer") << 5000 << 2049;
    QTest::newRow("cut to nothing") << 5000 << 0;
    QTest::newRow("cut past the end") << 100 << 200;
}

void TestCells::keepsValuesAndNulls()
{
    QFETCH(int, count);
    QFETCH(int, keep);
    Cells cells;
    for (int i = 0; i < count; ++i) {
        if (const std::optional<QString> v = value(i))
            cells.append(*v);
        else
            cells.appendNull();
    }
    int kept = count;
    if (keep >= 0) {
        cells.truncate(keep);
        kept = std::min(keep, count);
        // What follows a truncation lands where the cut was.
        cells.append(QStringLiteral("after"));
        cells.appendNull();
    }
    QCOMPARE(cells.size(), keep >= 0 ? kept + 2 : count);
    for (int i = 0; i < kept; ++i) {
        const std::optional<QStringView> got = cells.at(i);
        const std::optional<QString> expected = value(i);
        QCOMPARE(got.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(got->toString(), *expected);
    }
    if (keep >= 0) {
        QCOMPARE(cells.at(kept)->toString(), QStringLiteral("after"));
        QVERIFY(!cells.at(kept + 1));
    }
    QVERIFY(cells.hasNull() == (kept > 3 || keep >= 0)); // the first null is cell 3

    // A move takes every cell and leaves none behind.
    const qsizetype size = cells.size();
    Cells moved = std::move(cells);
    QCOMPARE(moved.size(), size);
    if (kept > 0)
        QCOMPARE(moved.at(0)->toString(), *value(0));
    QCOMPARE(cells.size(), 0);
    QVERIFY(!cells.hasNull());
    cells = std::move(moved);
    QCOMPARE(cells.size(), size);
    QCOMPARE(moved.size(), 0);

    cells.clear();
    QCOMPARE(cells.size(), 0);
    cells.append(QStringLiteral("again"));
    cells.append(QString()); // empty, which is no null
    QCOMPARE(cells.at(0)->toString(), QStringLiteral("again"));
    QVERIFY(!cells.hasNull());
}

void TestCells::releasedBuffersReadAsNothing()
{
    // 5,000 cells: four full buffers and a part one. Giving back before cell 2,500 gives back
    // the first two; the third, which holds cell 2,500, stays, and so does everything after it.
    Cells cells;
    for (int i = 0; i < 5000; ++i) {
        if (const std::optional<QString> v = value(i))
            cells.append(*v);
        else
            cells.appendNull();
    }
    const std::size_t held = cells.bytes();
    cells.releaseBefore(2500);
    QVERIFY(cells.bytes() < held);
    QCOMPARE(cells.size(), 5000);
    QVERIFY(!cells.at(0) && !cells.at(2047));
    for (int i = 2048; i < 5000; ++i) {
        const std::optional<QStringView> got = cells.at(i);
        const std::optional<QString> expected = value(i);
        QCOMPARE(got.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(got->toString(), *expected);
    }
    // The last buffer is never given back, however far the reader has gone: the cells that
    // follow go on filling it.
    cells.releaseBefore(1000000);
    QCOMPARE(cells.at(4099)->toString(), *value(4099));
    cells.append(QStringLiteral("after"));
    QCOMPARE(cells.at(5000)->toString(), QStringLiteral("after"));
    QCOMPARE(cells.size(), 5001);

    // A cut among the given-back buffers leaves the size asked for, and what follows lands there.
    cells.truncate(3000);
    QCOMPARE(cells.size(), 3000);
    QVERIFY(!cells.at(2999));
    cells.append(QStringLiteral("again"));
    QCOMPARE(cells.size(), 3001);
    QCOMPARE(cells.at(3000)->toString(), QStringLiteral("again"));

    // A move takes the given-back state along; the cells moved from start afresh.
    Cells moved = std::move(cells);
    QVERIFY(!moved.at(0));
    QCOMPARE(moved.at(3000)->toString(), QStringLiteral("again"));
    cells.append(QStringLiteral("fresh"));
    QCOMPARE(cells.at(0)->toString(), QStringLiteral("fresh"));
}

QTEST_APPLESS_MAIN(TestCells)
#include "tst_cells.moc"
