// SPDX-License-Identifier: MIT
// Reaching the server through the data source CorvaneDb, as an administrator's Linux machine does:
// FreeTDS registered as "SQL Server", a data source that names the server, its port and a login
// but no password, and a TDS endpoint of the tests' own in the server's place that records what
// arrives. The password is asked for once, reaches the server exactly as typed, is kept nowhere
// but in memory, and a cancelled box or a refused login is asked again only at the next action.
#include "app/Application.h"
#include "app/Program.h"
#include "directory/ListQueries.h"
#include "directory/ProcedureCall.h"
#include "directory/RowSet.h"
#include "directory/module1.h"
#include "platform/login/DataSource.h"
#include "platform/login/PasswordPrompt.h"
#include "platform/odbc/Odbc.h"
#include "search/RowSetModel.h"
#include "search/frmSubscriberSearch.h"
#include "shell/Arguments.h"
#include "shell/Shell.h"
#include "support/CapturingConsole.h"
#include "support/KerberosCache.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDriver.h"
#include "support/TdsEndpoint.h"
#include "support/Watchdog.h"

#include <QAction>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <odbcinst.h>
#include <unistd.h>

using testsupport::MainWindowFixture;
using testsupport::ModalDriver;
using testsupport::ScriptedUi;
using testsupport::TdsEndpoint;

namespace {

const QString Login = QStringLiteral("pellandor_admin");
const QString SecondLogin = QStringLiteral("second_admin");

/// Runs a command of the shell in this process, with the test's console.
int runShell(testsupport::CapturingConsole &console, const QStringList &arguments)
{
    const shell::Invocation invocation = shell::parse(QStringList{QStringLiteral("pellandor")} + arguments);
    if (invocation.kind != shell::Invocation::Kind::Command)
        return -1;
    testsupport::FakeGuids guids;
    testsupport::FakePause pause;
    platform::RegFileSource registry = testsupport::supportedRegistry();
    shell::ShellServices services{console, guids, pause, registry, QString(), QString()};
    return shell::run(invocation, services);
}

/// A pipe whose read end holds `text` and its end, as a script hands a password over.
int pipeHolding(const QByteArray &text)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    const ssize_t written = ::write(ends[1], text.constData(), static_cast<std::size_t>(text.size()));
    ::close(ends[1]);
    return written == text.size() ? ends[0] : -1;
}

/// A handled failure's message from `procedure`, with the database client's number.
bool isFailure(const QString &shown, const QString &procedure)
{
    static const QRegularExpression form(QStringLiteral("^\\(error\\):-2147467259 \\((.+)\\) in procedure (.+)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(shown);
    return match.hasMatch() && match.captured(2) == procedure;
}

QStringList prompts(const ScriptedUi &ui)
{
    return ui.log.filter(QRegularExpression(QStringLiteral("^password:")));
}

/// Every file under `root` that holds `secret` in UTF-8, UTF-16 or Latin-1.
QStringList filesHolding(const QString &root, const QString &secret)
{
    const QList<QByteArray> forms{secret.toUtf8(),
                                  QByteArray(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2),
                                  secret.toLatin1()};
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        for (const QByteArray &form : forms)
            if (content.contains(form)) {
                found << file.fileName();
                break;
            }
    }
    return found;
}

/// Writes `text` as the whole of the file `path` (an odbc.ini), and makes the driver manager
/// read its files again: it keeps each value that it has read for about 20 seconds, and any
/// write through the installer's API ends that, here the removal of a section that is not
/// there, which changes nothing.
bool rewriteOdbcIni(const QString &path, const QByteArray &text)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        return false;
    out.close();
    return bool(SQLWritePrivateProfileString("PellandorTestNone", nullptr, nullptr, "odbc.ini"));
}

} // namespace

Q_DECLARE_METATYPE(TdsEndpoint::Mode)

class TestLogin : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home_;
    std::unique_ptr<TdsEndpoint> endpoint_;

    TdsEndpoint &endpoint() { return *endpoint_; }
    QString server() const { return QStringLiteral("127.0.0.1, port %1").arg(endpoint_->port()); }

private slots:
    void initTestCase();
    void init();

    void refusedCursorIsAskedAboutOnce(); // first: the answer is kept for the run
    void catalogLookAlikesAreNoParameters();
    void dataSourceIsUsed();
    void passwordArrivesExactly_data();
    void passwordArrivesExactly();
    void integratedLoginAsksNothing_data();
    void integratedLoginAsksNothing();
    void editedDataSourceIsReadAgain();
    void cancelAsksAgainAtTheNextAction();
    void everyNextActionAsksAgain_data();
    void everyNextActionAsksAgain();
    void refusedLoginForgetsThePassword();
    void neverTwiceWithinOneAction();
    void forgottenPasswordIsZeroedInPlace();
    void realBoxKeepsThePasswordInMemoryOnly();
    void shellReadsThePasswordFromADescriptor();
    void shellWithoutTerminalOrDescriptorSaysSo();
    void serverThatNeverAnswers_data();
    void serverThatNeverAnswers();
};

void TestLogin::initTestCase()
{
    QVERIFY2(QFile::exists(QStringLiteral(PL_TDSODBC_DRIVER)),
             "FreeTDS's ODBC driver (Debian package tdsodbc) is not installed: " PL_TDSODBC_DRIVER);
    QVERIFY(home_.isValid());
    endpoint_ = std::make_unique<TdsEndpoint>();
    // The machine's own configuration stays out: the driver, the data source, FreeTDS's
    // settings and every folder where a program keeps its files are the test's. The data source
    // names another database: the tool must still ask for CorvaneDb.
    const QDir home(home_.path());
    for (const char *dir : {"odbc", "config", "cache", "data", "state", "run"})
        QVERIFY(home.mkpath(QLatin1String(dir)));
    auto write = [&](const QString &name, const QByteArray &text) {
        QFile file(home.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(QStringLiteral("odbc/odbcinst.ini"), "[SQL Server]\nDriver=" PL_TDSODBC_DRIVER "\n");
    write(QStringLiteral("odbc/odbc.ini"), QStringLiteral("[CorvaneDb]\nDriver=SQL Server\nServer=127.0.0.1\n"
                                                          "Port=%1\nTDS_Version=7.4\nUID=%2\nDatabase=master\n"
                                                          "[Second]\nDriver=SQL Server\nServer=127.0.0.1\n"
                                                          "Port=%1\nTDS_Version=7.4\nUID=%3\n")
                                               .arg(endpoint().port())
                                               .arg(Login, SecondLogin)
                                               .toUtf8());
    write(QStringLiteral("odbc/user.ini"), "");
    write(QStringLiteral("odbc/freetds.conf"), "[global]\n");
    qputenv("ODBCSYSINI", home.filePath(QStringLiteral("odbc")).toLocal8Bit());
    qputenv("ODBCINI", home.filePath(QStringLiteral("odbc/user.ini")).toLocal8Bit());
    qputenv("FREETDSCONF", home.filePath(QStringLiteral("odbc/freetds.conf")).toLocal8Bit());
    qputenv("HOME", home_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", home.filePath(QStringLiteral("state")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")).toLocal8Bit());
    qunsetenv("TDSDUMP");
    qunsetenv("TDSVER");
}

void TestLogin::init()
{
    // Every test logs in afresh: what it checks is what a login sends.
    platform::odbc::sessions::closeIdle();
    endpoint().setMode(TdsEndpoint::Mode::Accept);
    endpoint().setCallReply(std::nullopt);
    endpoint().setReply(TdsEndpoint::Reply::resultSet(QStringLiteral("Alias"), {QStringLiteral("Sales")}));
}

void TestLogin::refusedCursorIsAskedAboutOnce()
{
    // A server that fails every cursor call (as the T-SQL test engine fails the keyset cursor's):
    // whether it opens one is asked with a one-row query, never with the query itself, which such
    // a server may run whole before it refuses; the rows then come forward-only, and later
    // server-side reads of the run ask no more.
    MainWindowFixture f;
    f.ui.passwordAnswers.push_back(QStringLiteral("Secret1"));
    endpoint().setReply(
        TdsEndpoint::Reply::resultSet(QStringLiteral("Alias"), {QStringLiteral("Sales"), QStringLiteral("Support")}));
    endpoint().setCallReply(
        TdsEndpoint::Reply::error(16902, QStringLiteral("value parameter should be of integer type")));
    const QString query = QStringLiteral("SELECT Alias FROM vw_Subscriber WHERE Alias LIKE 'S%'");
    const QByteArray queryText(reinterpret_cast<const char *>(query.utf16()), query.size() * 2);
    auto readAll = [&] {
        directory::RowSet rs; // server-side, as it is made
        rs.Open(query, {}, module1::connectionText());
        QStringList rows;
        for (; !rs.Eof(); rs.MoveNext())
            rows << rs.FieldText(QStringLiteral("Alias"));
        return rows;
    };
    const QStringList expected{QStringLiteral("Sales"), QStringLiteral("Support")};
    for (int open = 0; open < 2; ++open) {
        const qsizetype before = endpoint().requests().size();
        QCOMPARE(readAll(), expected);
        int calls = 0, batches = 0;
        for (const TdsEndpoint::Request &request : endpoint().requests().mid(before)) {
            if (request.kind == TdsEndpoint::Request::Kind::Rpc) {
                ++calls;
                QVERIFY2(!request.raw.contains(queryText), "the query went in a cursor call");
            } else {
                batches += request.text == query;
            }
        }
        QCOMPARE(batches, 1);
        if (open == 0)
            QVERIFY(calls > 0); // the question
        else
            QCOMPARE(calls, 0);
    }
    endpoint().setCallReply(std::nullopt);
    QCOMPARE(prompts(f.ui).size(), 1);
    QCOMPARE(f.unexpected(), QStringList{});
}

void TestLogin::catalogLookAlikesAreNoParameters()
{
    // A server whose catalog answers the parameter query with look-alikes of the procedure, as
    // one that reads the name as a pattern despite its escape would: another name that the
    // pattern matches, a longer one, and the same name in another schema. Only the named
    // procedure's parameters, of the first schema it is found in, may be set, and the call goes
    // to it.
    MainWindowFixture f;
    f.ui.passwordAnswers.push_back(QStringLiteral("Secret1"));
    const QStringList columns{"PROCEDURE_QUALIFIER",
                              "PROCEDURE_OWNER",
                              "PROCEDURE_NAME",
                              "COLUMN_NAME",
                              "COLUMN_TYPE",
                              "DATA_TYPE",
                              "TYPE_NAME",
                              "PRECISION",
                              "LENGTH",
                              "SCALE",
                              "RADIX",
                              "NULLABLE",
                              "REMARKS",
                              "COLUMN_DEF",
                              "SQL_DATA_TYPE",
                              "SQL_DATETIME_SUB",
                              "CHAR_OCTET_LENGTH",
                              "ORDINAL_POSITION",
                              "IS_NULLABLE"};
    auto parameter = [](const QString &schema, const QString &procedure, const QString &name, int kind, int type,
                        int ordinal) {
        return QStringList{"CorvaneDb",
                           schema,
                           procedure + ";1",
                           name,
                           QString::number(kind),
                           QString::number(type),
                           "int",
                           "10",
                           "4",
                           "0",
                           "10",
                           "1",
                           QString(),
                           QString(),
                           QString::number(type),
                           QString(),
                           QString(),
                           QString::number(ordinal),
                           "YES"};
    };
    const QString named = QStringLiteral("csp_DistributionListDelete");
    constexpr int Input = 1, ReturnValue = 5, Integer = 4, Guid = -11;
    endpoint().setReply(TdsEndpoint::Reply::resultTable(
        columns, {parameter("dbo", "cspXDistributionListDelete", "@LookAlike", Input, Integer, 1),
                  parameter("dbo", named, "@RETURN_VALUE", ReturnValue, Integer, 0),
                  parameter("dbo", named, "@SystemDListObjectID", Input, Guid, 1),
                  parameter("dbo", named, "@DirectorySync", Input, Integer, 2),
                  parameter("dbo", named, "@DirectorySyncFlags", Input, Integer, 3),
                  parameter("dbo", named, "@DirectorySyncTicket", Input, Guid, 4),
                  parameter("dbo", named + "_old", "@Old", Input, Integer, 1),
                  parameter("tenant", named, "@Tenant", Input, Integer, 1)}));
    endpoint().setCallReply(std::nullopt); // the catalog's call too; the change's own drops its rows
    const qsizetype before = endpoint().requests().size();
    directory::ProcedureCall call(module1::connectionText());
    call.SetProcedure(named);
    for (const char *stranger : {"@LookAlike", "@Old", "@Tenant", "@RETURN_VALUE"}) {
        bool refused = false;
        try {
            call.SetParameter(QLatin1String(stranger), directory::ParameterType::Integer, 1);
        } catch (const platform::Failure &failure) {
            refused = failure.number() == platform::failure::ItemNotFound;
            if (!refused)
                qWarning("%s: %d %s", stranger, failure.number(), qPrintable(failure.description()));
        }
        QVERIFY2(refused, stranger);
    }
    call.SetParameter(QStringLiteral("@SystemDListObjectID"), directory::ParameterType::Guid,
                      QStringLiteral("{0F5E2A7C-1B3D-4E6F-8A9B-0C1D2E3F4A5B}"));
    call.SetParameter(QStringLiteral("@DirectorySync"), directory::ParameterType::Integer, 1);
    call.SetParameter(QStringLiteral("@DirectorySyncFlags"), directory::ParameterType::Integer, 2);
    call.SetParameter(QStringLiteral("@DirectorySyncTicket"), directory::ParameterType::Guid,
                      QStringLiteral("{1C9E4F1A-7B35-4E58-9D2B-3A64F0C1D2E3}"));
    call.Execute();
    QStringList sent;
    for (const TdsEndpoint::Request &request : endpoint().requests().mid(before))
        sent << QStringLiteral("%1:%2").arg(request.kind == TdsEndpoint::Request::Kind::Rpc ? "rpc" : "batch",
                                            request.text);
    // The catalog's call, then the change's, to the named procedure.
    QCOMPARE(sent, (QStringList{"rpc:sp_sproc_columns", "rpc:" + named}));
    QCOMPARE(prompts(f.ui).size(), 1);
    QCOMPARE(f.unexpected(), QStringList{});
}

void TestLogin::dataSourceIsUsed()
{
    // The connection text names the data source, and the connection goes where it says, with
    // its login, to CorvaneDb.
    QCOMPARE(module1::connectionText(), QStringLiteral("DSN=CorvaneDb;DATABASE=CorvaneDb"));
    MainWindowFixture f;
    f.ui.passwordAnswers.push_back(QStringLiteral("Secret1"));
    const int before = endpoint().logins().size();
    f.load();
    QCOMPARE(module1::ConnectionString, QStringLiteral("DSN=CorvaneDb;DATABASE=CorvaneDb"));
    QCOMPARE(prompts(f.ui), QStringList{QStringLiteral("password:%1|%2").arg(Login, server())});
    const auto logins = endpoint().logins();
    QCOMPARE(logins.size(), before + 1);
    QCOMPARE(logins.last().userName, Login);
    QCOMPARE(logins.last().database, QStringLiteral("CorvaneDb"));
    QCOMPARE(endpoint().requests().last().text, QStringLiteral("SELECT Alias FROM vw_DistributionList ORDER BY Alias"));
    QCOMPARE(f.window->listDLs->entries(), QStringList{QStringLiteral("Sales")});
    // Asked once per run: the next action runs on the session that the load left behind,
    // without a question and without another login.
    const qsizetype requestsBefore = endpoint().requests().size();
    f.select(QStringLiteral("Sales"));
    QCOMPARE(prompts(f.ui).size(), 1);
    QCOMPARE(endpoint().logins().size(), before + 1);
    // The driver sends the query with its markers named: its text up to the first.
    const QString query = directory::MemberAliasesQuery.left(directory::MemberAliasesQuery.indexOf(u'?'));
    const QByteArray queryText(reinterpret_cast<const char *>(query.utf16()), query.size() * 2);
    const auto requests = endpoint().requests().mid(requestsBefore);
    QVERIFY(std::any_of(requests.begin(), requests.end(),
                        [&](const TdsEndpoint::Request &request) { return request.raw.contains(queryText); }));
    QCOMPARE(f.unexpected(), QStringList{});
}

void TestLogin::passwordArrivesExactly_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("semicolon") << "pass;word";
    QTest::newRow("closing brace") << "pass}word";
    QTest::newRow("brace and semicolon, which end a braced value") << "pa};UID=sa;PWD=x";
    QTest::newRow("opening brace") << "{pass";
    QTest::newRow("equals sign") << "pass=word";
    QTest::newRow("leading and trailing blanks") << "  pass word  ";
    QTest::newRow("blanks only") << "   ";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Grüße€ пароль 😀");
    QTest::newRow("quotes and backslash") << "it's \"so\" \\secret\\";
}

void TestLogin::passwordArrivesExactly()
{
    QFETCH(QString, password);
    // Once with a plain password, for what every other field of the login should be. Each load
    // must show the list and nothing else.
    QStringList shown;
    auto loginWith = [&](const QString &typed) {
        MainWindowFixture f;
        f.ui.passwordAnswers.push_back(typed);
        f.load();
        shown << f.ui.messages() + f.unexpected() + f.window->listDLs->entries();
        return endpoint().logins().last();
    };
    const TdsEndpoint::Login plain = loginWith(QStringLiteral("Secret1"));
    const TdsEndpoint::Login login = loginWith(password);
    QCOMPARE(shown, (QStringList{"Sales", "Sales"}));
    QCOMPARE(login.password, password);
    QCOMPARE(login.userName, plain.userName);
    QCOMPARE(login.database, plain.database);
    QCOMPARE(login.hostName, plain.hostName);
    QCOMPARE(login.appName, plain.appName);
    QCOMPARE(login.serverName, plain.serverName);
    QCOMPARE(login.libraryName, plain.libraryName);
    QCOMPARE(login.language, plain.language);
    QCOMPARE(login.optionFlags2, plain.optionFlags2);
    QVERIFY(!login.integratedSecurity());
}

void TestLogin::integratedLoginAsksNothing_data()
{
    QTest::addColumn<QString>("login"); // the data source's lines for it
    QTest::newRow("UID and Trusted_Connection=Yes") << QStringLiteral("UID=%1\nTrusted_Connection=Yes\n").arg(Login);
    QTest::newRow("UID and trusted_connection=yes") << QStringLiteral("UID=%1\ntrusted_connection=yes\n").arg(Login);
    QTest::newRow("no UID") << QString();
}

void TestLogin::integratedLoginAsksNothing()
{
    // An integrated login is the driver's own: no password box, and the login that reaches the
    // server carries neither the data source's SQL login nor a password, but the driver's
    // Kerberos ticket. The ticket is the test's own, in a credential cache of its own.
    QFETCH(QString, login);
    const QString odbcIni = QDir(home_.path()).filePath(QStringLiteral("odbc/odbc.ini"));
    QFile file(odbcIni);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray kept = file.readAll();
    file.close();
    QTemporaryDir kerberos;
    const auto [config, cache] = testsupport::writeKerberosCache(kerberos.path(), "PELLANDOR.TEST", "alice",
                                                                 endpoint().port());
    qputenv("KRB5_CONFIG", config.toLocal8Bit());
    qputenv("KRB5CCNAME", ("FILE:" + cache).toLocal8Bit());
    // The driver has read Trusted_Connection at every login before: the rewrite makes the
    // driver manager read the files again.
    auto rewrite = [&](const QByteArray &text) { return rewriteOdbcIni(odbcIni, text); };
    auto restore = qScopeGuard([&] {
        rewrite(kept);
        qunsetenv("KRB5_CONFIG");
        qunsetenv("KRB5CCNAME");
    });
    QVERIFY(rewrite(QStringLiteral("[CorvaneDb]\nDriver=SQL Server\nServer=127.0.0.1\nPort=%1\nTDS_Version=7.4\n%2"
                                   "Database=master\n")
                        .arg(endpoint().port())
                        .arg(login)
                        .toUtf8()));

    MainWindowFixture f;
    const qsizetype before = endpoint().logins().size();
    f.load();
    QCOMPARE(prompts(f.ui), QStringList{});
    QCOMPARE(f.ui.messages(), QStringList{});
    QCOMPARE(f.window->listDLs->entries(), QStringList{QStringLiteral("Sales")});
    const QList<TdsEndpoint::Login> logins = endpoint().logins();
    QCOMPARE(logins.size(), before + 1);
    const TdsEndpoint::Login &arrived = logins.last();
    QCOMPARE(arrived.userName, QString());
    QCOMPARE(arrived.password, QString());
    QVERIFY(arrived.integratedSecurity());
    QVERIFY(arrived.hasSspi);
    QVERIFY2(!arrived.sspi.contains(Login.toUtf8()), arrived.sspi.toHex().constData());
    // A Kerberos token (its mechanism's identifier 1.2.840.113554.1.2.2) with the ticket for this
    // server.
    QVERIFY2(arrived.sspi.contains(QByteArray::fromHex("06092a864886f712010202")) &&
                 arrived.sspi.contains("MSSQLSvc") &&
                 arrived.sspi.contains("127.0.0.1:" + QByteArray::number(endpoint().port())),
             arrived.sspi.toHex().constData());
    QCOMPARE(arrived.database, QStringLiteral("CorvaneDb"));
    QCOMPARE(f.unexpected(), QStringList{});
}

void TestLogin::editedDataSourceIsReadAgain()
{
    // What a data source sets is read once and kept while odbc.ini stays as it is: an edit made
    // while the program runs counts from the next look-up on, even one that keeps the file's
    // size.
    const QString odbcIni = QDir(home_.path()).filePath(QStringLiteral("odbc/odbc.ini"));
    QFile file(odbcIni);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray kept = file.readAll();
    file.close();
    auto rewrite = [&](const QByteArray &text) { return rewriteOdbcIni(odbcIni, text); };
    auto restore = qScopeGuard([&] { rewrite(kept); });
    using platform::login::findDataSource;
    const QString name = QStringLiteral("CorvaneDb");
    QCOMPARE(findDataSource(name).value().login, Login);
    QCOMPARE(findDataSource(name).value().password, std::nullopt);

    QByteArray edited = kept;
    edited.replace("UID=" + Login.toUtf8() + "\n", "UID=" + Login.toUtf8().chopped(1) + "x\n");
    QCOMPARE(edited.size(), kept.size());
    QVERIFY(rewrite(edited));
    QCOMPARE(findDataSource(name).value().login, Login.chopped(1) + u'x');

    auto withPassword = [&](const QByteArray &password) {
        QByteArray text = edited;
        return text.replace("x\n", "x\nPWD=" + password + "\n");
    };
    QVERIFY(rewrite(withPassword("Kept1")));
    QCOMPARE(findDataSource(name).value().password, QStringLiteral("Kept1"));
    QVERIFY(rewrite(withPassword("Kept2")));
    QCOMPARE(findDataSource(name).value().password, QStringLiteral("Kept2"));

    QVERIFY(rewrite(kept));
    QCOMPARE(findDataSource(name).value().login, Login);
    QCOMPARE(findDataSource(QStringLiteral("NoSuchSource")), std::nullopt);
}

void TestLogin::cancelAsksAgainAtTheNextAction()
{
    MainWindowFixture f;
    f.ui.passwordAnswers.push_back(std::nullopt);
    const int before = endpoint().connectionCount();
    f.load();
    // Cancel: the list of lists fails as with a refused login, and nothing reached the server.
    QCOMPARE(prompts(f.ui).size(), 1);
    QCOMPARE(f.ui.messages().size(), 1);
    QVERIFY2(isFailure(f.ui.messages()[0], QStringLiteral("LoadDistributionLists of Form frmMain")),
             qPrintable(f.ui.messages()[0]));
    QVERIFY(f.ui.messages()[0].contains(Login));
    QCOMPARE(endpoint().connectionCount(), before);
    QCOMPARE(f.window->listDLs->count(), 0);
    QVERIFY(!f.ui.ended);

    // The next action asks again, and goes on with the password given.
    endpoint().setReply(TdsEndpoint::Reply::resultSet(QStringLiteral("SystemDListObjectID")));
    f.ui.yesNoAnswers.push_back(true);
    f.ui.passwordAnswers.push_back(QStringLiteral("Secret1"));
    f.ui.log.clear();
    f.window->cmdDeleteList->click();
    QCOMPARE(f.ui.log.mid(0, 2), (QStringList{"ask:Are you sure you want to delete the selected distribution list?",
                                              QStringLiteral("password:%1|%2").arg(Login, server())}));
    QCOMPARE(f.ui.messages(), QStringList{"Unable to find distribution list by the selected alias."});
    QCOMPARE(endpoint().logins().last().password, QStringLiteral("Secret1"));
    QCOMPARE(f.unexpected(), QStringList{});
}

void TestLogin::everyNextActionAsksAgain_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("messages"); // what the action shows once it has logged in
    const QStringList none;
    QTest::newRow("select a list") << "select a list" << none;
    QTest::newRow("click the list still selected") << "click the list still selected" << none;
    QTest::newRow("Add User") << "Add User"
                              << QStringList{"Error!  More than one subscriber found by SubscriberObjectID="
                                             "{0F5E2A7C-1B3D-4E6F-8A9B-0C1D2E3F4A5B}"};
    QTest::newRow("Create List")
        << "Create List"
        << QStringList{"That display name conflicts with one or more public distribution lists already in the "
                       "database.  Please select a unique display name."};
    QTest::newRow("Delete List") << "Delete List"
                                 << QStringList{"More than one match for in the distribution list table for the "
                                                "selected alias."};
    QTest::newRow("Refresh") << "Refresh" << none;
    QTest::newRow("the search dialog's Search") << "Search" << none;
}

void TestLogin::everyNextActionAsksAgain()
{
    // After a password that the user cancelled, whatever the next action is, it asks once, and
    // goes on with the password given. Every query is answered with the rows Sales and Support.
    QFETCH(QString, action);
    QFETCH(QStringList, messages);
    endpoint().setReply(
        TdsEndpoint::Reply::resultSet(QStringLiteral("Alias"), {QStringLiteral("Sales"), QStringLiteral("Support")}));
    MainWindowFixture f;
    f.ui.passwordAnswers.push_back(QStringLiteral("Secret1"));
    frmMain &w = f.load();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.listDLs->entries(), (QStringList{"Sales", "Support"}));
    // The server refuses the kept password at the next action, a selection, whose read fails and
    // which forgets it; then the user cancels the box that the next connection shows. (A session
    // that the load left stays logged in whatever the server thinks of the password now: closed,
    // so that the selection logs in again.)
    platform::odbc::sessions::closeIdle();
    endpoint().setMode(TdsEndpoint::Mode::Refuse);
    f.select(QStringLiteral("Sales"));
    QCOMPARE(w.listMembers->count(), 0);
    endpoint().setMode(TdsEndpoint::Mode::Accept);
    f.ui.passwordAnswers.push_back(std::nullopt);
    f.passwords.beginAction();
    QCOMPARE(f.passwords.password(Login, server()), std::nullopt);
    QCOMPARE(prompts(f.ui).size(), 2);

    f.ui.log.clear();
    f.ui.passwordAnswers.push_back(QStringLiteral("Secret1"));
    const int before = endpoint().logins().size();
    frmSubscriberSearch dialog(f.ui);
    if (action == "select a list") {
        f.select(QStringLiteral("Support"));
    } else if (action == "click the list still selected") {
        const QPoint onSales = w.listDLs->visualRect(w.listDLs->model()->index(0, 0)).center();
        QTest::mouseClick(w.listDLs->viewport(), Qt::LeftButton, {}, onSales);
        QCOMPARE(w.listDLs->selectedText(), QStringLiteral("Sales"));
    } else if (action == "Add User") {
        f.picker.script.push_back(testsupport::ScriptedPicker::accept(
            QStringLiteral("ann"), QStringLiteral("{0F5E2A7C-1B3D-4E6F-8A9B-0C1D2E3F4A5B}")));
        w.cmdAddUser->click();
    } else if (action == "Create List") {
        f.ui.inputAnswers.push_back(QStringLiteral("Night Desk"));
        w.cmdCreateList->click();
    } else if (action == "Delete List") {
        f.ui.yesNoAnswers.push_back(true);
        w.cmdDeleteList->click();
    } else if (action == "Refresh") {
        w.mnuRefresh->trigger();
        QCOMPARE(w.listDLs->selectedText(), QStringLiteral("Sales"));
    } else {
        dialog.Load();
        dialog.cmdSearch->click();
        // The endpoint's rows, whichever part of the search asked for them.
        QCOMPARE(dialog.gridModel->cellText(0, 0), QStringLiteral("Sales"));
    }
    QCOMPARE(prompts(f.ui), QStringList{QStringLiteral("password:%1|%2").arg(Login, server())});
    QVERIFY(endpoint().logins().size() > before);
    QCOMPARE(endpoint().logins().last().password, QStringLiteral("Secret1"));
    QCOMPARE(f.ui.messages(), messages);
    if (action == "select a list" || action == "click the list still selected" || action == "Refresh")
        QCOMPARE(w.listMembers->entries(), (QStringList{"Sales", "Support"}));
    QCOMPARE(f.unexpected(), QStringList{});
}

void TestLogin::refusedLoginForgetsThePassword()
{
    // An earlier login of the same user left its sessions behind.
    {
        MainWindowFixture earlier;
        earlier.ui.passwordAnswers.push_back(QStringLiteral("Secret1"));
        earlier.load();
        QCOMPARE(earlier.ui.messages(), QStringList{});
    }
    QVERIFY(platform::odbc::sessions::idleCount() > 0);
    MainWindowFixture f;
    endpoint().setMode(TdsEndpoint::Mode::Refuse);
    f.ui.passwordAnswers.push_back(QStringLiteral("wrong"));
    f.load();
    // A refused login keeps nothing: no session of that login is handed out after it.
    QCOMPARE(platform::odbc::sessions::idleCount(), 0);
    QCOMPARE(f.ui.messages().size(), 1);
    QVERIFY2(isFailure(f.ui.messages()[0], QStringLiteral("LoadDistributionLists of Form frmMain")),
             qPrintable(f.ui.messages()[0]));
    QVERIFY2(f.ui.messages()[0].contains(QLatin1String("Login failed")), qPrintable(f.ui.messages()[0]));
    QCOMPARE(endpoint().logins().last().password, QStringLiteral("wrong"));

    // The refused password is gone: the next action asks for it, and the right one works.
    endpoint().setMode(TdsEndpoint::Mode::Accept);
    endpoint().setReply(TdsEndpoint::Reply::resultSet(QStringLiteral("Alias"))); // no list of that name
    f.ui.log.clear();
    f.ui.passwordAnswers.push_back(QStringLiteral("right"));
    f.ui.inputAnswers.push_back(QStringLiteral("Night Desk"));
    f.picker.script.push_back(testsupport::ScriptedPicker::cancel());
    f.window->cmdCreateList->click();
    QCOMPARE(prompts(f.ui).size(), 1);
    QCOMPARE(endpoint().logins().last().password, QStringLiteral("right"));
    // The uniqueness check ran: on to the pick, which was cancelled.
    QCOMPARE(f.ui.messages(), QStringList{"You must select a subscriber to act as the administrator for the new "
                                          "list... please try again."});
    QCOMPARE(f.unexpected(), QStringList{});
}

void TestLogin::neverTwiceWithinOneAction()
{
    // However many connections one action makes after a cancel or a refusal, it asks once; a
    // password that worked is asked for no more, and one that the server refuses later is asked
    // for again once, at the next connection.
    ScriptedUi ui;
    platform::login::PasswordPrompt prompt(ui);
    ui.passwordAnswers = {std::nullopt, QStringLiteral("one"), QStringLiteral("two")};
    prompt.beginAction();
    QCOMPARE(prompt.password(Login, server()), std::nullopt);
    QCOMPARE(prompt.password(Login, server()), std::nullopt);
    QCOMPARE(prompts(ui).size(), 1);
    prompt.beginAction();
    QCOMPARE(prompt.password(Login, server()), QStringLiteral("one"));
    QCOMPARE(prompt.password(Login, server()), QStringLiteral("one"));
    prompt.refused(Login);
    QCOMPARE(prompt.password(Login, server()), std::nullopt); // asked already in this action
    prompt.beginAction();
    QCOMPARE(prompt.password(Login, server()), QStringLiteral("two"));
    QCOMPARE(prompt.password(Login, server()), QStringLiteral("two"));
    prompt.beginAction();
    prompt.refused(Login);
    QCOMPARE(prompt.password(Login, server()), std::nullopt);
    QCOMPARE(prompts(ui).size(), 4);
    QCOMPARE(ui.unexpected, QStringList{QStringLiteral("password:") + Login}); // the fourth found no answer
}

void TestLogin::forgottenPasswordIsZeroedInPlace()
{
    // The password is handed out as a view of the prompt's one buffer, and a refusal overwrites
    // that buffer where it lies: nothing of the typed text is left behind in it.
    ScriptedUi ui;
    platform::login::PasswordPrompt prompt(ui);
    ui.passwordAnswers = {QStringLiteral("Gl4ss};PWD=x")};
    prompt.beginAction();
    const std::optional<QStringView> given = prompt.password(Login, server());
    QCOMPARE(given, QStringLiteral("Gl4ss};PWD=x"));
    const char16_t *buffer = prompt.kept().buffer();
    const qsizetype capacity = prompt.kept().capacity();
    QCOMPARE(given->utf16(), buffer);
    QVERIFY(capacity >= given->size());
    prompt.refused(Login);
    QVERIFY(std::all_of(buffer, buffer + capacity, [](char16_t c) { return c == 0; }));
    QCOMPARE(prompt.kept().buffer(), buffer);
    QCOMPARE(ui.unexpected, QStringList{});
}

void TestLogin::realBoxKeepsThePasswordInMemoryOnly()
{
    // The real program and its real password box, typed into as a user would.
    // Typed key by key: the characters a connection text cannot carry, ASCII for the keyboard.
    const QString password = QStringLiteral("Gl4ss-Sp0ol};PWD={x}=1");
    QTemporaryDir registryDir;
    const QString registry = registryDir.filePath(QStringLiteral("registry.reg"));
    QFile file(registry);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Halbrake]\r\n"
               "\"Version Number\"=dword:00040000\r\n\"Build Number\"=dword:00030047\r\n");
    file.close();
    ModalDriver driver;
    driver.inputs.push_back({password, true});
    QString title;
    {
        Program program(*static_cast<Application *>(qApp), registry);
        // Once the main window shows, the user looks at it and leaves.
        QTimer leave;
        connect(&leave, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("frmMain") && w->isVisible()) {
                    leave.stop();
                    title = w->windowTitle();
                    w->findChild<QPushButton *>(QStringLiteral("cmdExit"))->click();
                }
        });
        leave.start(20);
        QCOMPARE(program.run(), 0);
    }
    QCOMPARE(endpoint().logins().last().password, password);
    // One box: captioned like the main window, naming the login and the server, masked, with
    // OK and Cancel; the password in no text that was shown.
    QCOMPARE(driver.log,
             QStringList{QStringLiteral("input:Password for the login %1 on the server %2:").arg(Login, server())});
    QCOMPARE(driver.shapes, QStringList{"Pellandor Sample|input|OK Cancel||masked"});
    QCOMPARE(title, QStringLiteral("Pellandor Sample"));
    QCOMPARE(endpoint().requests().last().text, QStringLiteral("SELECT Alias FROM vw_DistributionList ORDER BY Alias"));
    // Nor in any file the program could have written: its home, its settings, caches and logs.
    QCOMPARE(filesHolding(home_.path(), password), QStringList{});
}

void TestLogin::shellReadsThePasswordFromADescriptor()
{
    // A script hands the password over on a descriptor: it arrives exactly, is never shown, and
    // is in no file and no variable of the environment; --dsn reaches the other data source.
    const QString password = QStringLiteral("Gl4ss-Sp0ol};PWD={x}=1 ü");
    for (const QString &source : {QString(), QStringLiteral("Second")}) {
        testsupport::CapturingConsole console;
        const int fd = pipeHolding(password.toUtf8() + "\n");
        QVERIFY(fd >= 0);
        QStringList arguments{QStringLiteral("--password-fd"), QString::number(fd), QStringLiteral("lists")};
        if (!source.isEmpty())
            arguments << QStringLiteral("--dsn") << source;
        QCOMPARE(runShell(console, arguments), 0);
        ::close(fd);
        QCOMPARE(console.out, QByteArray("Sales\n"));
        QCOMPARE(console.messages, QStringList{});
        QCOMPARE(console.questions, QStringList{}); // nothing asked on a terminal
        QCOMPARE(endpoint().logins().last().password, password);
        QCOMPARE(endpoint().logins().last().userName, source.isEmpty() ? Login : SecondLogin);
    }
    QCOMPARE(filesHolding(home_.path(), password), QStringList{});
    for (const QString &variable : QProcess::systemEnvironment())
        QVERIFY(!variable.contains(password));
}

void TestLogin::shellWithoutTerminalOrDescriptorSaysSo()
{
    // No terminal to ask on and no descriptor: said once, before any login is tried.
    const qsizetype logins = endpoint().logins().size();
    testsupport::CapturingConsole console;
    QCOMPARE(runShell(console, {QStringLiteral("lists")}), 1);
    QCOMPARE(console.messages,
             QStringList{QStringLiteral("pellandor: the data source CorvaneDb logs in as %1 and holds no password, and "
                                        "there is no terminal to ask for it on: give it through --password-fd.")
                             .arg(Login)});
    QCOMPARE(endpoint().logins().size(), logins);
    QVERIFY(console.out.isEmpty());
}

void TestLogin::serverThatNeverAnswers_data()
{
    QTest::addColumn<TdsEndpoint::Mode>("mode");
    QTest::newRow("takes the connection, answers no login") << TdsEndpoint::Mode::Silent;
    QTest::newRow("logs in, answers no query") << TdsEndpoint::Mode::SilentAfterLogin;
}

void TestLogin::serverThatNeverAnswers()
{
    // The driver gives up by itself, within the login or the query timeout: the load ends in its
    // message and the tool goes on. Once the server answers again, all works.
    QFETCH(TdsEndpoint::Mode, mode);
    MainWindowFixture f;
    f.ui.passwordAnswers.push_back(QStringLiteral("Secret1"));
    endpoint().setMode(mode);
    QElapsedTimer took;
    took.start();
    {
        // The driver's login timeout, or its query timeout and its cancel's, end the load; a
        // driver or a tool without them would wait for good.
        const testsupport::Watchdog watchdog(90, QStringLiteral("the load's end on a server that never answers"));
        f.load();
    }
    qInfo("the load ended %.1f s after it began", took.elapsed() / 1000.0);
    QCOMPARE(f.ui.messages().size(), 1);
    QVERIFY2(isFailure(f.ui.messages()[0], QStringLiteral("LoadDistributionLists of Form frmMain")),
             qPrintable(f.ui.messages()[0]));
    QVERIFY(!f.ui.ended);
    endpoint().setMode(TdsEndpoint::Mode::Accept);
    f.ui.log.clear();
    f.window->LoadDistributionLists();
    QCOMPARE(f.window->listDLs->entries(), QStringList{QStringLiteral("Sales")});
    QCOMPARE(f.ui.messages(), QStringList{});
    QCOMPARE(f.unexpected(), QStringList{});
}

int main(int argc, char **argv)
{
    Program::prepareEnvironment();
    Application app(argc, argv);
    TestLogin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_login.moc"
