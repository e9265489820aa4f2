// SPDX-License-Identifier: MIT
// Row sets and procedure calls against the stand-in server, through the real ODBC path.
#include "directory/ProcedureCall.h"
#include "directory/RowSet.h"
#include "directory/module1.h"
#include "platform/Odbc.h"
#include "support/DevServer.h"

#include <QtTest>

using directory::CursorLocation;
using directory::ParameterType;
using directory::ProcedureCall;
using directory::RowSet;
using testsupport::DevServer;
namespace failure = platform::failure;

namespace {

// The failure number that `step` throws, or 0 when it does not throw.
template <typename Step>
qint32 failureOf(Step &&step)
{
    try {
        step();
    } catch (const platform::Failure &f) {
        return f.number();
    }
    return 0;
}

QStringList allRows(RowSet &rs, const QString &column)
{
    QStringList rows;
    if (rs.Eof())
        return rows;
    rs.MoveFirst();
    while (!rs.Eof()) {
        rows << rs.FieldText(column);
        rs.MoveNext();
    }
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(CursorLocation)

class TestDirectory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { module1::ConnectionString = module1::connectionText(); }
    void init() { DevServer::reset(); }

    void boundValueMatchesExactly_data();
    void boundValueMatchesExactly();
    void emptyResultIsOpenAndAtEnd();
    void failuresCarryTheirNumbers();
    void reopenedRowSetKeepsItsCursorLocation();
    void serverSideRowSetReadsAsNeeded();
    void longAndWideTextRoundTrips();
    void blocksKeepLongAndNullValues_data();
    void blocksKeepLongAndNullValues();
    void parameterFromRowColumnPassesItsValue();
    void unsetParameterTakesServerDefault();
    void rejectedCallFailsWithDriverMessage();
    void connectionsAreGivenBack();
    void serverDownFailsWithConnectionError();
};

void TestDirectory::boundValueMatchesExactly_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("decoy"); // would match too if the value were pasted into the SQL or taken as a pattern
    QTest::newRow("apostrophe") << "Sales' desk" << "Sales desk";
    QTest::newRow("percent sign") << "100% Support" << "1000 Support";
    QTest::newRow("underscore") << "Night_Shift" << "NightXShift";
    QTest::newRow("inner spaces") << "Help  Desk North" << "Help Desk North";
    QTest::newRow("leading and trailing spaces") << "  Padded  " << "Padded";
    QTest::newRow("quote injection") << "x' OR '1'='1" << "x";
    QTest::newRow("comment and semicolon") << "a'; DELETE FROM distribution_list; --" << "a";
    QTest::newRow("brackets") << "[Ops]" << "O";
    QTest::newRow("non-Latin and emoji") << QString::fromUtf8("Отдел продаж 📞") << QString::fromUtf8("Отдел");
}

void TestDirectory::boundValueMatchesExactly()
{
    QFETCH(QString, alias);
    QFETCH(QString, decoy);
    DevServer::addList(alias, alias);
    DevServer::addList(decoy, decoy);
    RowSet rs;
    rs.setCursorLocation(CursorLocation::Client);
    rs.Open(QStringLiteral("SELECT Alias FROM vw_DistributionList WHERE Alias = ?"), {alias},
            module1::ConnectionString);
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(allRows(rs, QStringLiteral("Alias")), QStringList{alias});
    rs.Close();
    // Nothing was changed by the value either.
    QCOMPARE(DevServer::scalar(QStringLiteral("SELECT count(*) FROM vw_DistributionList")).toInt(), 2);
}

void TestDirectory::emptyResultIsOpenAndAtEnd()
{
    RowSet rs;
    rs.setCursorLocation(CursorLocation::Client);
    rs.Open(QStringLiteral("SELECT Alias FROM vw_DistributionList WHERE Alias = ?"), {QStringLiteral("none")},
            module1::ConnectionString);
    QVERIFY(rs.isOpen());
    QCOMPARE(rs.RecordCount(), 0);
    QVERIFY(rs.Eof());
    QCOMPARE(failureOf([&] { rs.MoveFirst(); }), failure::NoCurrentRow);
    QVERIFY(rs.Eof());
}

void TestDirectory::failuresCarryTheirNumbers()
{
    DevServer::addList(QStringLiteral("Sales"), QStringLiteral("Sales"));
    DevServer::exec(QStringLiteral("UPDATE distribution_list SET directory_id = NULL"));
    RowSet rs;
    QCOMPARE(failureOf([&] { rs.RecordCount(); }), failure::ClosedRowSet);
    QCOMPARE(failureOf([&] { rs.Close(); }), failure::ClosedRowSet);
    QCOMPARE(failureOf([&] { rs.FieldValue(QStringLiteral("Alias")); }), failure::ClosedRowSet);

    rs.Open(QStringLiteral("SELECT Alias, DirectoryID FROM vw_DistributionList"), {}, module1::ConnectionString);
    QCOMPARE(failureOf([&] { rs.FieldValue(QStringLiteral("NoSuchColumn")); }), failure::ItemNotFound);
    QCOMPARE(failureOf([&] { rs.FieldIsNull(QStringLiteral("NoSuchColumn")); }), failure::ItemNotFound);
    QCOMPARE(failureOf([&] { rs.setCursorLocation(CursorLocation::Client); }), failure::OpenRowSet);
    QVERIFY(rs.FieldIsNull(QStringLiteral("directoryid"))); // names without regard to case
    QVERIFY(rs.FieldValue(QStringLiteral("DirectoryID")).isNull());
    QCOMPARE(failureOf([&] { rs.FieldText(QStringLiteral("DirectoryID")); }), failure::InvalidUseOfNull);
    rs.MoveNext();
    QVERIFY(rs.Eof());
    QCOMPARE(failureOf([&] { rs.MoveNext(); }), failure::NoCurrentRow);
    QCOMPARE(failureOf([&] { rs.FieldValue(QStringLiteral("Alias")); }), failure::NoCurrentRow);
    rs.Close();

    QCOMPARE(failureOf([&] {
                 rs.Open(QStringLiteral("SELECT NoSuchColumn FROM vw_DistributionList"), {}, module1::ConnectionString);
             }),
             failure::Driver);
    QVERIFY(!rs.isOpen());

    ProcedureCall call(module1::ConnectionString);
    call.SetProcedure(QStringLiteral("sp_DeleteDirectorySyncTicket"));
    QCOMPARE(failureOf([&] { call.SetParameter(QStringLiteral("@NoSuchParameter"), ParameterType::Guid, {}); }),
             failure::ItemNotFound);
    QCOMPARE(failureOf([&] {
                 call.SetParameter(QStringLiteral("@Ticket"), ParameterType::Integer, QStringLiteral("not a number"));
             }),
             failure::TypeMismatch);
}

void TestDirectory::reopenedRowSetKeepsItsCursorLocation()
{
    DevServer::addList(QStringLiteral("A"), QStringLiteral("A"));
    DevServer::addList(QStringLiteral("B"), QStringLiteral("B"));
    RowSet rs;
    rs.setCursorLocation(CursorLocation::Client);
    rs.Open(QStringLiteral("SELECT Alias FROM vw_DistributionList ORDER BY Alias"), {}, module1::ConnectionString);
    rs.Close();
    rs.Open(QStringLiteral("SELECT DisplayName FROM vw_DistributionList WHERE Alias = ?"), {QStringLiteral("B")},
            module1::ConnectionString);
    QCOMPARE(rs.cursorLocation(), CursorLocation::Client);
    QVERIFY(rs.fetchedAll()); // a client-side row set holds every row once it is open
    QCOMPARE(allRows(rs, QStringLiteral("DisplayName")), QStringList{QStringLiteral("B")});
}

void TestDirectory::serverSideRowSetReadsAsNeeded()
{
    DevServer::exec(QStringLiteral("SELECT dev_add_list('L' || i, 'L' || i) FROM generate_series(1, 1000) i"));
    RowSet rs;
    QCOMPARE(rs.cursorLocation(), CursorLocation::Server);
    rs.Open(QStringLiteral("SELECT Alias FROM vw_DistributionList"), {}, module1::ConnectionString);
    QCOMPARE(rs.RecordCount(), 1000);
    QVERIFY(rs.fetchedRows() < 1000);
    QVERIFY(rs.fetchTo(9));
    QCOMPARE(rs.fetchedRows(), 10);
    QCOMPARE(allRows(rs, QStringLiteral("Alias")).size(), 1000);
    QVERIFY(!rs.fetchTo(1000));
}

void TestDirectory::longAndWideTextRoundTrips()
{
    // Longer than the first read buffer, with characters outside the Basic Multilingual Plane.
    const QString name = QString(700, u'x') + QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd 😀") + QString(300, u'y');
    DevServer::addList(QStringLiteral("Long"), name);
    RowSet rs;
    rs.Open(QStringLiteral("SELECT DisplayName FROM vw_DistributionList WHERE DisplayName = ?"), {name},
            module1::ConnectionString);
    QCOMPARE(rs.FieldText(QStringLiteral("DisplayName")), name);
}

void TestDirectory::blocksKeepLongAndNullValues_data()
{
    QTest::addColumn<CursorLocation>("location");
    QTest::newRow("client side") << CursorLocation::Client;
    QTest::newRow("server side") << CursorLocation::Server;
}

void TestDirectory::blocksKeepLongAndNullValues()
{
    // Rows are read in blocks: a value longer than its column's buffer and a null, in the
    // middle of a block, must come out as they are, and so must the rows around them.
    QFETCH(CursorLocation, location);
    DevServer::exec(QStringLiteral("SELECT dev_add_list('L' || lpad(i::text, 4, '0'),"
                                   " CASE i WHEN 300 THEN repeat('long ', 300) || '😀' WHEN 301 THEN NULL"
                                   " ELSE 'Name ' || i END) FROM generate_series(1, 600) i"));
    RowSet rs;
    rs.setCursorLocation(location);
    rs.Open(QStringLiteral("SELECT Alias, DisplayName FROM vw_DistributionList ORDER BY Alias"), {},
            module1::ConnectionString);
    rs.MoveFirst();
    for (int i = 1; i <= 600; ++i, rs.MoveNext()) {
        QCOMPARE(rs.FieldText(QStringLiteral("Alias")), QStringLiteral("L%1").arg(i, 4, 10, QLatin1Char('0')));
        if (i == 300)
            QCOMPARE(rs.FieldText(QStringLiteral("DisplayName")), QString(QStringLiteral("long ")).repeated(300) + QString::fromUtf8("😀"));
        else if (i == 301)
            QVERIFY(rs.FieldIsNull(QStringLiteral("DisplayName")));
        else
            QCOMPARE(rs.FieldText(QStringLiteral("DisplayName")), QStringLiteral("Name %1").arg(i));
    }
    QVERIFY(rs.Eof());
}

void TestDirectory::parameterFromRowColumnPassesItsValue()
{
    const QString ticket = QStringLiteral("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    DevServer::exec(QStringLiteral("INSERT INTO directory_sync_ticket (ticket, result) VALUES (?::uuid, 0)"),
                    {ticket});
    RowSet rs;
    rs.Open(QStringLiteral("SELECT * FROM vw_DirectorySyncTicket WHERE Ticket = ?"), {ticket},
            module1::ConnectionString);
    QCOMPARE(rs.RecordCount(), 1);
    ProcedureCall call(module1::ConnectionString);
    call.SetProcedure(QStringLiteral("sp_DeleteDirectorySyncTicket"));
    call.SetParameter(QStringLiteral("@ticket"), ParameterType::Guid, rs.FieldValue(QStringLiteral("Ticket")));
    call.Execute();
    QCOMPARE(DevServer::scalar(QStringLiteral("SELECT count(*) FROM directory_sync_ticket")).toInt(), 0);
    const auto calls = DevServer::calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].args.value(QStringLiteral("@Ticket")).toString(), QStringLiteral("6b29fc40-ca47-1067-b31d-00dd010662da"));
}

void TestDirectory::unsetParameterTakesServerDefault()
{
    const QString id = DevServer::addList(QStringLiteral("Gone"), QStringLiteral("Gone"));
    ProcedureCall call(module1::ConnectionString);
    call.SetProcedure(QStringLiteral("csp_DistributionListDelete"));
    call.SetParameter(QStringLiteral("@SystemDListObjectID"), ParameterType::Guid, id);
    call.Execute();
    const auto calls = DevServer::calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].args.value(QStringLiteral("@DirectorySync")).toString(), QStringLiteral("0"));
    QVERIFY(calls[0].args.value(QStringLiteral("@DirectorySyncTicket")).isNull());
    QCOMPARE(DevServer::scalar(QStringLiteral("SELECT count(*) FROM vw_DistributionList")).toInt(), 0);
}

void TestDirectory::rejectedCallFailsWithDriverMessage()
{
    ProcedureCall call(module1::ConnectionString);
    call.SetProcedure(QStringLiteral("csp_DistributionListDelete"));
    call.SetParameter(QStringLiteral("@DirectorySync"), ParameterType::Integer, 1);
    try {
        call.Execute(); // @SystemDListObjectID, which comes first, is required
        QFAIL("the server accepted a call without its required parameter");
    } catch (const platform::Failure &f) {
        QCOMPARE(f.number(), failure::Driver);
        QVERIFY2(f.description().contains(QLatin1String("expects parameter @SystemDListObjectID")),
                 qPrintable(f.description()));
    }
}

void TestDirectory::connectionsAreGivenBack()
{
    const int baseline = DevServer::connectionCount();
    {
        RowSet rs;
        rs.setCursorLocation(CursorLocation::Client);
        rs.Open(QStringLiteral("SELECT Alias FROM vw_DistributionList"), {}, module1::ConnectionString);
        QCOMPARE(DevServer::connectionCount(), baseline + 1);
        rs.Close();
        QCOMPARE(DevServer::connectionCount(), baseline);
        rs.Open(QStringLiteral("SELECT Alias FROM vw_DistributionList"), {}, module1::ConnectionString);
        ProcedureCall call(module1::ConnectionString);
        QCOMPARE(DevServer::connectionCount(), baseline + 2);
    } // released without a Close
    QCOMPARE(DevServer::connectionCount(), baseline);
    RowSet failed;
    QVERIFY(failureOf([&] {
        failed.Open(QStringLiteral("SELECT broken FROM nowhere"), {}, module1::ConnectionString);
    }));
    QCOMPARE(DevServer::connectionCount(), baseline);
}

void TestDirectory::serverDownFailsWithConnectionError()
{
    DevServer::stop();
    auto restart = qScopeGuard([] { DevServer::start(); });
    RowSet rs;
    try {
        rs.Open(QStringLiteral("SELECT Alias FROM vw_DistributionList"), {}, module1::ConnectionString);
        QFAIL("opened a row set on a stopped server");
    } catch (const platform::odbc::OdbcError &e) {
        QCOMPARE(e.number(), failure::Driver);
        QCOMPARE(e.sqlState(), QStringLiteral("08001"));
        QVERIFY(!e.description().isEmpty());
    }
    QVERIFY(!rs.isOpen());
    QCOMPARE(failureOf([] { ProcedureCall call(module1::ConnectionString); }), failure::Driver);
}

QTEST_GUILESS_MAIN(TestDirectory)
#include "tst_directory.moc"
