// SPDX-License-Identifier: MIT
// Row sets and procedure calls against the stand-in server, through the real ODBC path.
#include "directory/ProcedureCall.h"
#include "directory/RowSet.h"
#include "directory/module1.h"
#include "platform/odbc/Odbc.h"
#include "support/DevServer.h"
#include "support/DriverWithoutBoundGetData.h"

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

/// `count` lists made by the server in one statement, numbered i = 1..count; the alias and
/// display name are SQL expressions of i for each engine.
void addLists(int count, const QString &pgAlias, const QString &tsqlAlias, const QString &pgName,
              const QString &tsqlName)
{
    if (DevServer::isTsql()) {
        DevServer::exec(QStringLiteral("EXEC dev_ensure_numbers %1").arg(count));
        DevServer::exec(QStringLiteral("INSERT INTO distribution_list (system_dlist_object_id, alias, display_name,"
                                       " directory_id) SELECT NEWID(), %1, %2, CONVERT(nvarchar(36), NEWID())"
                                       " FROM dev_numbers WHERE i <= %3")
                            .arg(tsqlAlias, tsqlName)
                            .arg(count));
    } else {
        DevServer::exec(QStringLiteral("SELECT dev_add_list(%1, %2) FROM generate_series(1, %3) i")
                            .arg(pgAlias, pgName)
                            .arg(count));
    }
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
    void fullDeclaredSizeWithoutReadingAgain_data();
    void fullDeclaredSizeWithoutReadingAgain();
    void onlyColumnIsTakenWhole_data();
    void onlyColumnIsTakenWhole();
    void parameterFromRowColumnPassesItsValue();
    void unsetParameterTakesServerDefault();
    void unsetParameterBeforeLastOneSet();
    void rejectedCallFailsWithDriverMessage();
    void errorAfterResultFailsTheCall();
    void parametersOfExactlyTheNamedProcedure();
    void sameNameInAnotherSchemaIsAnotherProcedure_data();
    void sameNameInAnotherSchemaIsAnotherProcedure();
    void textOutsideTheCodePageIsNeverStoredAltered();
    void trailingBlanksCompareByEngine();
    void connectionsAreGivenBack();
    void serverDownFailsWithConnectionError();
};

void TestDirectory::boundValueMatchesExactly_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("decoy"); // would match too if the value were pasted into the SQL or taken as a pattern
    QTest::newRow("apostrophe") << "Sales' desk"
                                << "Sales desk";
    QTest::newRow("percent sign") << "100% Support"
                                  << "1000 Support";
    QTest::newRow("underscore") << "Night_Shift"
                                << "NightXShift";
    QTest::newRow("inner spaces") << "Help  Desk North"
                                  << "Help Desk North";
    QTest::newRow("leading and trailing spaces") << "  Padded  "
                                                 << "Padded";
    QTest::newRow("quote injection") << "x' OR '1'='1"
                                     << "x";
    QTest::newRow("comment and semicolon") << "a'; DELETE FROM distribution_list; --"
                                           << "a";
    QTest::newRow("brackets") << "[Ops]"
                              << "O";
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
    QCOMPARE(DevServer::count(QStringLiteral("vw_DistributionList")), 2);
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
    addLists(1000, QStringLiteral("'L' || i"), QStringLiteral("'L' + CONVERT(nvarchar(12), i)"),
             QStringLiteral("'L' || i"), QStringLiteral("'L' + CONVERT(nvarchar(12), i)"));
    RowSet rs;
    QCOMPARE(rs.cursorLocation(), CursorLocation::Server);
    rs.Open(QStringLiteral("SELECT Alias FROM vw_DistributionList"), {}, module1::ConnectionString);
    QVERIFY(rs.fetchTo(9));
    QCOMPARE(rs.fetchedRows(), 10);
    QCOMPARE(rs.RecordCount(), 1000);
    // Neither stand-in's driver says how many rows a cursor has before they are read (the
    // T-SQL engine's rows come forward only, psqlODBC's from a declared cursor): the count is
    // known, and exact, once every row has been read.
    QCOMPARE(rs.fetchedRows(), 1000);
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
    addLists(600, QStringLiteral("'L' || lpad(i::text, 4, '0')"),
             QStringLiteral("'L' + RIGHT('000' + CONVERT(nvarchar(12), i), 4)"),
             QStringLiteral(
                 "CASE i WHEN 300 THEN repeat('long ', 300) || '😀' WHEN 301 THEN NULL ELSE 'Name ' || i END"),
             QStringLiteral("CASE i WHEN 300 THEN REPLICATE(CONVERT(nvarchar(max), N'long '), 300) + N'😀'"
                            " WHEN 301 THEN NULL ELSE N'Name ' + CONVERT(nvarchar(12), i) END"));
    RowSet rs;
    rs.setCursorLocation(location);
    rs.Open(QStringLiteral("SELECT Alias, DisplayName FROM vw_DistributionList ORDER BY Alias"), {},
            module1::ConnectionString);
    rs.MoveFirst();
    for (int i = 1; i <= 600; ++i, rs.MoveNext()) {
        QCOMPARE(rs.FieldText(QStringLiteral("Alias")), QStringLiteral("L%1").arg(i, 4, 10, QLatin1Char('0')));
        if (i == 300)
            QCOMPARE(rs.FieldText(QStringLiteral("DisplayName")),
                     QString(QStringLiteral("long ")).repeated(300) + QString::fromUtf8("😀"));
        else if (i == 301)
            QVERIFY(rs.FieldIsNull(QStringLiteral("DisplayName")));
        else
            QCOMPARE(rs.FieldText(QStringLiteral("DisplayName")), QStringLiteral("Name %1").arg(i));
    }
    QVERIFY(rs.Eof());
}

void TestDirectory::fullDeclaredSizeWithoutReadingAgain_data()
{
    QTest::addColumn<CursorLocation>("location");
    QTest::newRow("client side") << CursorLocation::Client;
    QTest::newRow("server side") << CursorLocation::Server;
}

void TestDirectory::fullDeclaredSizeWithoutReadingAgain()
{
    // On a driver that cannot read a bound value again, each cell holds its column's whole
    // declared size: a value of exactly that size comes out whole, as do the shorter ones and a
    // null around it.
    QFETCH(CursorLocation, location);
    const QString full = QStringLiteral("0123456789").repeated(10); // the column's 100 characters
    DevServer::addList(QStringLiteral("A"), full);
    DevServer::addList(QStringLiteral("B"), full.chopped(1));
    DevServer::addList(QStringLiteral("C"), QStringLiteral("short"));
    DevServer::exec(QStringLiteral("UPDATE distribution_list SET display_name = NULL WHERE alias = 'C'"));
    const testsupport::DriverWithoutBoundGetData driver;
    const int before = testsupport::DriverWithoutBoundGetData::answers();
    const int readBefore = testsupport::DriverWithoutBoundGetData::valuesReadOneByOne();
    RowSet rs;
    rs.setCursorLocation(location);
    rs.Open(DevServer::sql(QStringLiteral("SELECT Alias, CAST(DisplayName AS varchar(100)) AS DisplayName"
                                          " FROM vw_DistributionList ORDER BY Alias"),
                           QStringLiteral("SELECT Alias, CAST(DisplayName AS nvarchar(100)) AS DisplayName"
                                          " FROM vw_DistributionList ORDER BY Alias")),
            {}, module1::ConnectionString);
    QCOMPARE(allRows(rs, QStringLiteral("Alias")), (QStringList{"A", "B", "C"}));
    QVERIFY(testsupport::DriverWithoutBoundGetData::answers() > before); // the driver was asked
    // In bound blocks, each cell of its column's declared size: no value was read on its own.
    QCOMPARE(testsupport::DriverWithoutBoundGetData::valuesReadOneByOne(), readBefore);
    rs.MoveFirst();
    QCOMPARE(rs.FieldText(QStringLiteral("DisplayName")), full);
    rs.MoveNext();
    QCOMPARE(rs.FieldText(QStringLiteral("DisplayName")), full.chopped(1));
    rs.MoveNext();
    QVERIFY(rs.FieldIsNull(QStringLiteral("DisplayName")));
}

void TestDirectory::onlyColumnIsTakenWhole_data()
{
    QTest::addColumn<CursorLocation>("location");
    QTest::addColumn<QString>("select");
    QTest::addColumn<bool>("taken");
    QTest::newRow("the only column, read whole") << CursorLocation::Client << "Alias" << true;
    QTest::newRow("one of two columns") << CursorLocation::Client << "Alias, DisplayName" << false;
    QTest::newRow("a column with a null") << CursorLocation::Client << "DisplayName AS Alias" << false;
    QTest::newRow("not read whole") << CursorLocation::Server << "Alias" << false;
}

void TestDirectory::onlyColumnIsTakenWhole()
{
    // Taken or not, every alias is there once, in order: in the cells taken, or still in the
    // row set.
    QFETCH(CursorLocation, location);
    QFETCH(QString, select);
    QFETCH(bool, taken);
    addLists(1500, QStringLiteral("'L' || lpad(i::text, 4, '0')"),
             QStringLiteral("'L' + RIGHT('000' + CONVERT(nvarchar(12), i), 4)"),
             QStringLiteral("CASE i WHEN 1200 THEN NULL ELSE 'L' || lpad(i::text, 4, '0') END"),
             QStringLiteral("CASE i WHEN 1200 THEN NULL ELSE N'L' + RIGHT('000' + CONVERT(nvarchar(12), i), 4) END"));
    RowSet rs;
    rs.setCursorLocation(location);
    rs.Open(QStringLiteral("SELECT %1 FROM vw_DistributionList ORDER BY vw_DistributionList.Alias").arg(select), {},
            module1::ConnectionString);
    const std::optional<platform::odbc::Cells> cells = rs.takeOnlyColumn(QStringLiteral("Alias"));
    QCOMPARE(cells.has_value(), taken);
    if (taken) {
        QCOMPARE(cells->size(), 1500);
        for (int i = 1; i <= 1500; ++i)
            QCOMPARE(cells->at(i - 1)->toString(), QStringLiteral("L%1").arg(i, 4, 10, QLatin1Char('0')));
        // What is left is a row set without rows, which closes as any other.
        QVERIFY(rs.Eof());
        QCOMPARE(rs.RecordCount(), 0);
    } else {
        rs.MoveFirst();
        for (int i = 1; i <= 1500; ++i, rs.MoveNext()) {
            if (i == 1200 && select.startsWith(QLatin1String("DisplayName")))
                QVERIFY(rs.FieldIsNull(QStringLiteral("Alias")));
            else
                QCOMPARE(rs.FieldText(QStringLiteral("Alias")), QStringLiteral("L%1").arg(i, 4, 10, QLatin1Char('0')));
        }
        QVERIFY(rs.Eof());
    }
    rs.Close();
}

void TestDirectory::parameterFromRowColumnPassesItsValue()
{
    const QString ticket = QStringLiteral("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    DevServer::addTicket(ticket, 0);
    RowSet rs;
    rs.Open(QStringLiteral("SELECT * FROM vw_DirectorySyncTicket WHERE Ticket = ?"), {ticket},
            module1::ConnectionString);
    QCOMPARE(rs.RecordCount(), 1);
    ProcedureCall call(module1::ConnectionString);
    call.SetProcedure(QStringLiteral("sp_DeleteDirectorySyncTicket"));
    call.SetParameter(QStringLiteral("@ticket"), ParameterType::Guid, rs.FieldValue(QStringLiteral("Ticket")));
    call.Execute();
    QCOMPARE(DevServer::count(QStringLiteral("directory_sync_ticket")), 0);
    const auto calls = DevServer::calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].args.value(QStringLiteral("@Ticket")).toString(),
             QStringLiteral("6b29fc40-ca47-1067-b31d-00dd010662da"));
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
    QCOMPARE(DevServer::count(QStringLiteral("vw_DistributionList")), 0);
}

void TestDirectory::unsetParameterBeforeLastOneSet()
{
    // @DirectorySync, between two parameters that are set, is left to its default.
    const QString id = DevServer::addList(QStringLiteral("Gone"), QStringLiteral("Gone"));
    ProcedureCall call(module1::ConnectionString);
    call.SetProcedure(QStringLiteral("csp_DistributionListDelete"));
    call.SetParameter(QStringLiteral("@SystemDListObjectID"), ParameterType::Guid, id);
    call.SetParameter(QStringLiteral("@DirectorySyncFlags"), ParameterType::Integer, 2);
    if (!DevServer::isTsql()) {
        // The PostgreSQL stand-in's engine takes no DEFAULT among a function's arguments: the
        // call is refused with its message, and nothing is done.
        QCOMPARE(failureOf([&] { call.Execute(); }), failure::Driver);
        QCOMPARE(DevServer::count(QStringLiteral("vw_DistributionList")), 1);
        return;
    }
    call.Execute();
    const auto calls = DevServer::calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].args.value(QStringLiteral("@DirectorySync")).toString(), QStringLiteral("0"));
    QCOMPARE(calls[0].args.value(QStringLiteral("@DirectorySyncFlags")).toString(), QStringLiteral("2"));
    QCOMPARE(DevServer::count(QStringLiteral("vw_DistributionList")), 0);
}

void TestDirectory::rejectedCallFailsWithDriverMessage()
{
    ProcedureCall call(module1::ConnectionString);
    call.SetProcedure(QStringLiteral("csp_DistributionListDelete"));
    call.SetParameter(QStringLiteral("@SystemDListObjectID"), ParameterType::Guid, QVariant());
    call.SetParameter(QStringLiteral("@DirectorySync"), ParameterType::Integer, 1);
    try {
        call.Execute(); // @SystemDListObjectID is required
        QFAIL("the server accepted a call without its required parameter");
    } catch (const platform::Failure &f) {
        QCOMPARE(f.number(), failure::Driver);
        QVERIFY2(f.description().contains(QLatin1String("expects parameter @SystemDListObjectID")),
                 qPrintable(f.description()));
    }
}

void TestDirectory::errorAfterResultFailsTheCall()
{
    // The procedure returns a row and then raises an error: the call has failed.
    ProcedureCall call(module1::ConnectionString);
    call.SetProcedure(QStringLiteral("dev_rows_then_error"));
    call.SetParameter(QStringLiteral("@Value"), ParameterType::Integer, 7);
    try {
        call.Execute();
        QFAIL("an error raised after a result set was taken for success");
    } catch (const platform::Failure &f) {
        QCOMPARE(f.number(), failure::Driver);
        QVERIFY2(f.description().contains(QLatin1String("failed after its rows")), qPrintable(f.description()));
    }
}

void TestDirectory::parametersOfExactlyTheNamedProcedure()
{
    // cspXDistributionListCreate matches "csp_DistributionListCreate" read as a LIKE pattern:
    // the parameters must be those of the procedure named, so that every one set reaches it.
    const QString admin = DevServer::addSubscriber(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                                                   QStringLiteral("1001"));
    ProcedureCall call(module1::ConnectionString);
    call.SetProcedure(QStringLiteral("csp_DistributionListCreate"));
    QCOMPARE(failureOf([&] { call.SetParameter(QStringLiteral("@LookAlike"), ParameterType::Integer, 1); }),
             failure::ItemNotFound);
    call.SetParameter(QStringLiteral("@Alias"), ParameterType::VarChar, QStringLiteral("New_List"));
    call.SetParameter(QStringLiteral("@DisplayName"), ParameterType::VarChar, QStringLiteral("New List"));
    call.SetParameter(QStringLiteral("@AdministratorObjectID"), ParameterType::Guid, admin);
    call.SetParameter(QStringLiteral("@Undeletable"), ParameterType::Integer, 0);
    call.Execute();
    const auto calls = DevServer::calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].procedure, QStringLiteral("csp_DistributionListCreate"));
    QCOMPARE(DevServer::count(QStringLiteral("vw_DistributionList")), 1);
}

void TestDirectory::sameNameInAnotherSchemaIsAnotherProcedure_data()
{
    QTest::addColumn<QString>("schema");
    // The catalog lists the procedures by schema: after and before the default one (dbo, public).
    QTest::newRow("a schema after the default one") << "tenant";
    QTest::newRow("a schema before the default one") << "archive";
}

void TestDirectory::sameNameInAnotherSchemaIsAnotherProcedure()
{
    // csp_DistributionListDelete in a schema of its own as well, with parameters of its own: the
    // call reaches the one in the default schema, and only its parameters may be set.
    QFETCH(QString, schema);
    const QString id = DevServer::addList(QStringLiteral("Old"), QStringLiteral("Old"));
    if (DevServer::isTsql()) {
        DevServer::exec(QStringLiteral("CREATE SCHEMA %1").arg(schema));
        DevServer::exec(QStringLiteral("CREATE PROCEDURE %1.csp_DistributionListDelete @Other int,"
                                       " @SystemDListObjectID nvarchar(10) AS SELECT 1")
                            .arg(schema));
    } else {
        DevServer::exec(QStringLiteral("CREATE SCHEMA %1").arg(schema));
        DevServer::exec(QStringLiteral("CREATE FUNCTION %1.\"csp_DistributionListDelete\"(\"@Other\" integer,"
                                       " \"@SystemDListObjectID\" varchar) RETURNS void LANGUAGE sql AS 'SELECT'")
                            .arg(schema));
    }
    auto drop = qScopeGuard([&] {
        DevServer::exec(DevServer::sql(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema),
                                       QStringLiteral("DROP PROCEDURE %1.csp_DistributionListDelete").arg(schema)));
        if (DevServer::isTsql())
            DevServer::exec(QStringLiteral("DROP SCHEMA %1").arg(schema));
    });
    ProcedureCall call(module1::ConnectionString);
    call.SetProcedure(QStringLiteral("csp_DistributionListDelete"));
    QCOMPARE(failureOf([&] { call.SetParameter(QStringLiteral("@Other"), ParameterType::Integer, 1); }),
             failure::ItemNotFound);
    call.SetParameter(QStringLiteral("@SystemDListObjectID"), ParameterType::Guid, id);
    call.SetParameter(QStringLiteral("@DirectorySync"), ParameterType::Integer, 0);
    call.SetParameter(QStringLiteral("@DirectorySyncFlags"), ParameterType::Integer, 2);
    call.SetParameter(QStringLiteral("@DirectorySyncTicket"), ParameterType::Guid, QVariant());
    call.Execute();
    const auto calls = DevServer::calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].procedure, QStringLiteral("csp_DistributionListDelete"));
    QCOMPARE(calls[0].args.value("@SystemDListObjectID").toString(), id.toLower());
    QCOMPARE(DevServer::count(QStringLiteral("vw_DistributionList")), 0);
}

void TestDirectory::textOutsideTheCodePageIsNeverStoredAltered()
{
    // The directory ids are varchar on the T-SQL stand-in: text that its code page cannot hold
    // must fail the call there, never arrive changed. The PostgreSQL stand-in holds any text,
    // so the value reaches its procedure exactly, which says so in its refusal.
    const QString listId = DevServer::addList(QStringLiteral("Sales"), QStringLiteral("Sales"));
    const QString subscriberId = DevServer::addSubscriber(QStringLiteral("ann"), QStringLiteral("Ann"),
                                                          QStringLiteral("Lee"), QStringLiteral("1001"));
    const QString text = QString::fromUtf8("Отдел продаж 📞");
    ProcedureCall call(module1::ConnectionString);
    call.SetProcedure(QStringLiteral("csp_SystemDListMemberCreate"));
    call.SetParameter(QStringLiteral("@SystemDListObjectID"), ParameterType::Guid, listId);
    call.SetParameter(QStringLiteral("@SystemDListDirectoryID"), ParameterType::VarChar, text);
    call.SetParameter(QStringLiteral("@SubscriberObjectID"), ParameterType::Guid, subscriberId);
    call.SetParameter(QStringLiteral("@SubscriberDirectoryID"), ParameterType::VarChar, QVariant());
    try {
        call.Execute();
        QFAIL("the call went through with text that the server cannot hold");
    } catch (const platform::Failure &f) {
        QCOMPARE(f.number(), failure::Driver);
        if (DevServer::isTsql())
            QVERIFY2(f.description().contains(QLatin1String("character set")), qPrintable(f.description()));
        else
            QVERIFY2(f.description().contains(text), qPrintable(f.description()));
    }
    QCOMPARE(DevServer::count(QStringLiteral("list_member")), 0);
    QCOMPARE(DevServer::calls().size(), 0);
}

void TestDirectory::trailingBlanksCompareByEngine()
{
    // The T-SQL engine compares as SQL Server does: "=" ignores trailing blanks, and LIKE those of
    // the value but not those of the pattern. PostgreSQL's comparisons see every blank.
    DevServer::addList(QStringLiteral("Sales"), QStringLiteral("Sales"));
    DevServer::addList(QStringLiteral("Sales  "), QStringLiteral("Sales padded"));
    const auto matches = [](const QString &comparison, const QString &value) {
        RowSet rs;
        rs.setCursorLocation(CursorLocation::Client);
        rs.Open(QStringLiteral("SELECT Alias FROM vw_DistributionList WHERE Alias ") + comparison +
                    QStringLiteral(" ?"),
                {value}, module1::ConnectionString);
        return rs.RecordCount();
    };
    QCOMPARE(matches(QStringLiteral("="), QStringLiteral("Sales")), DevServer::isTsql() ? 2 : 1);
    QCOMPARE(matches(QStringLiteral("LIKE"), QStringLiteral("Sales")), DevServer::isTsql() ? 2 : 1);
    QCOMPARE(matches(QStringLiteral("LIKE"), QStringLiteral("Sales  ")), 1);
}

void TestDirectory::connectionsAreGivenBack()
{
    // A row set holds a session while its rows wait on the server; one read whole holds none
    // once it is open, and a call none between its statements (the sessions that they leave
    // behind idle are not counted). Every one is given back.
    DevServer::addList(QStringLiteral("Sales"), QStringLiteral("Sales"));
    DevServer::addList(QStringLiteral("Support"), QStringLiteral("Support"));
    const QString lists = QStringLiteral("SELECT Alias FROM vw_DistributionList");
    const int baseline = DevServer::connectionCount();
    {
        RowSet rs; // server-side: its rows are read as they are needed
        rs.Open(lists, {}, module1::ConnectionString);
        QCOMPARE(DevServer::connectionCount(), baseline + 1);
        rs.Close();
        QCOMPARE(DevServer::connectionCount(), baseline);
        rs.Open(lists, {}, module1::ConnectionString);
        RowSet whole;
        whole.setCursorLocation(CursorLocation::Client);
        whole.Open(lists, {}, module1::ConnectionString);
        ProcedureCall call(module1::ConnectionString);
        QCOMPARE(DevServer::connectionCount(), baseline + 1);
        QCOMPARE(whole.RecordCount(), 2);
    } // released without a Close
    QCOMPARE(DevServer::connectionCount(), baseline);
    RowSet failed;
    QVERIFY(
        failureOf([&] { failed.Open(QStringLiteral("SELECT broken FROM nowhere"), {}, module1::ConnectionString); }));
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
        // psqlODBC says 08001, FreeTDS 08S01: both of the class of a connection that failed.
        QVERIFY2(e.sqlState().startsWith(QLatin1String("08")), qPrintable(e.sqlState()));
        QVERIFY(!e.description().isEmpty());
    }
    QVERIFY(!rs.isOpen());
    QCOMPARE(failureOf([] { ProcedureCall call(module1::ConnectionString); }), failure::Driver);
}

QTEST_GUILESS_MAIN(TestDirectory)
#include "tst_directory.moc"
