// SPDX-License-Identifier: MIT
// Reaching the server through the data source CorvaneDb, as an administrator's Linux machine does:
// FreeTDS registered as "SQL Server", a data source that names the server, its port and a login
// but no password, and a TDS endpoint of the tests' own in the server's place that records what
// arrives. The password is asked for once, reaches the server exactly as typed, is kept nowhere
// but in memory, and a cancelled box or a refused login is asked again only at the next action.
#include "app/Application.h"
#include "app/Program.h"
#include "directory/ListQueries.h"
#include "directory/RowSet.h"
#include "directory/module1.h"
#include "platform/login/PasswordPrompt.h"
#include "platform/odbc/Odbc.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDriver.h"
#include "support/TdsEndpoint.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::MainWindowFixture;
using testsupport::ModalDriver;
using testsupport::ScriptedUi;
using testsupport::TdsEndpoint;

namespace {

const QString Login = QStringLiteral("pellandor_admin");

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
    void dataSourceIsUsed();
    void passwordArrivesExactly_data();
    void passwordArrivesExactly();
    void cancelAsksAgainAtTheNextAction();
    void refusedLoginForgetsThePassword();
    void neverTwiceWithinOneAction();
    void forgottenPasswordIsZeroedInPlace();
    void realBoxKeepsThePasswordInMemoryOnly();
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
                                                          "Port=%1\nTDS_Version=7.4\nUID=%2\nDatabase=master\n")
                                               .arg(endpoint().port())
                                               .arg(Login)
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
    endpoint().setCallReply(TdsEndpoint::Reply::error(16902, QStringLiteral("value parameter should be of integer type")));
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
    QCOMPARE(driver.log, QStringList{QStringLiteral("input:Password for the login %1 on the server %2:").arg(Login, server())});
    QCOMPARE(driver.shapes, QStringList{"Pellandor Sample|input|OK Cancel||masked"});
    QCOMPARE(title, QStringLiteral("Pellandor Sample"));
    QCOMPARE(endpoint().requests().last().text, QStringLiteral("SELECT Alias FROM vw_DistributionList ORDER BY Alias"));
    // Nor in any file the program could have written: its home, its settings, caches and logs.
    QCOMPARE(filesHolding(home_.path(), password), QStringList{});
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
    f.load();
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
