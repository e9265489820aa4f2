// SPDX-License-Identifier: MIT
#include "support/DevServer.h"

#include "directory/module1.h"
#include "platform/Failure.h"
#include "platform/login/Login.h"
#include "platform/odbc/Odbc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace testsupport {

namespace odbc = platform::odbc;

namespace {

constexpr int SkippedStatus = 77;

DevServer::Engine chosenEngine()
{
    return qgetenv("PELLANDOR_TEST_ENGINE") == "tsql" ? DevServer::Engine::Tsql : DevServer::Engine::Postgres;
}

const char *scriptPath()
{
    return chosenEngine() == DevServer::Engine::Tsql ? PL_TSQL_DEVSERVER_SCRIPT : PL_DEVSERVER_SCRIPT;
}

void bindAll(odbc::Parameters &params, const QVariantList &values)
{
    for (const QVariant &value : values) {
        if (value.isNull())
            params.null();
        else if (value.typeId() == QMetaType::Int)
            params.integer(value.toInt());
        else
            params.text(value.toString());
    }
}

// Bumped whenever the server is stopped, started or frozen: a connection made before is gone.
std::atomic<int> serverGeneration{0};

void runScript(const QString &command)
{
    ++serverGeneration;
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(QString::fromLocal8Bit(scriptPath()), {command});
    if (!script.waitForFinished(120000) || script.exitCode() != 0)
        qFatal("the stand-in server did not %s", qPrintable(command));
}

// Takes the stand-in's connection settings from its script before main() runs, so that every
// test program reaches the server that the test fixture started, wherever the script put it.
// A T-SQL run where the engine is missing ends here, as skipped, with the script's reason.
const bool environmentTaken = [] {
    const QByteArray script = scriptPath();
    if (chosenEngine() == DevServer::Engine::Tsql) {
        if (std::system(("\"" + script + "\" available >/dev/null 2>&1").constData()) != 0) {
            std::fflush(stdout);
            std::system(("\"" + script + "\" available").constData());
            std::fprintf(stderr, "SKIPPED: the T-SQL stand-in is not available here (reason above)\n");
            std::exit(SkippedStatus);
        }
    }
    FILE *out = ::popen(("\"" + script + "\" env").constData(), "r");
    if (!out)
        return false;
    char line[4096];
    while (std::fgets(line, sizeof line, out)) {
        QByteArray text = QByteArray(line).trimmed();
        if (!text.startsWith("export "))
            continue;
        text = text.mid(7);
        const qsizetype equals = text.indexOf('=');
        if (equals > 0)
            qputenv(text.left(equals).constData(), text.mid(equals + 1));
    }
    return ::pclose(out) == 0;
}();

// Each thread keeps one connection for its helper calls, made again when the server went away
// meanwhile: a new connection per call costs a login, and on the T-SQL engine also the warming
// of a new session, which for most tests is more than the test itself. Its session is the
// caller's own, which no connection count includes.
thread_local std::unique_ptr<odbc::Connection> connection;

template <typename Use>
auto withConnection(Use &&use)
{
    thread_local int generation = -1;
    thread_local QString text;
    const QString wanted = module1::connectionText();
    for (int attempt = 0;; ++attempt) {
        if (!connection || generation != serverGeneration || text != wanted) {
            connection.reset();
            connection = platform::login::connect(wanted, platform::login::Reuse::Own);
            generation = serverGeneration;
            text = wanted;
        }
        try {
            return use(*connection);
        } catch (const odbc::OdbcError &error) {
            // A connection that broke since its last use is made again, once.
            connection.reset();
            if (attempt > 0 || !error.sqlState().startsWith(QLatin1String("08")))
                throw;
        }
    }
}

QString upperGuid(const QVariant &value)
{
    return value.toString().toUpper();
}

} // namespace

DevServer::Engine DevServer::engine()
{
    return chosenEngine();
}

QString DevServer::script()
{
    return QString::fromLocal8Bit(scriptPath());
}

QList<QVariantList> DevServer::rows(const QString &sql, const QVariantList &values)
{
    return withConnection([&](odbc::Connection &connection) {
        odbc::Statement statement(connection);
        odbc::Parameters params;
        bindAll(params, values);
        statement.execute(sql, params);
        QList<QVariantList> rows;
        const int columns = statement.columnCount();
        if (columns > 0) {
            while (statement.fetch()) {
                QVariantList row;
                for (int c = 1; c <= columns; ++c) {
                    const std::optional<QString> value = statement.text(c);
                    row.append(value ? QVariant(*value) : QVariant());
                }
                rows.append(row);
            }
        }
        statement.finishResults();
        return rows;
    });
}

QVariantList DevServer::query(const QString &sql, const QVariantList &values)
{
    QVariantList first;
    for (const QVariantList &row : rows(sql, values))
        first.append(row.value(0));
    return first;
}

QVariant DevServer::scalar(const QString &sql, const QVariantList &values)
{
    const QVariantList rows = query(sql, values);
    return rows.isEmpty() ? QVariant() : rows.first();
}

void DevServer::exec(const QString &sql, const QVariantList &values)
{
    query(sql, values);
}

int DevServer::count(const QString &table)
{
    return scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt();
}

void DevServer::reset()
{
    exec(sql(QStringLiteral("SELECT dev_reset()"), QStringLiteral("EXEC dev_reset")));
}

QString DevServer::addSubscriber(const QString &alias, const QString &first, const QString &last,
                                 const QString &extension, int type)
{
    return upperGuid(scalar(sql(QStringLiteral("SELECT dev_add_subscriber(?, ?, ?, ?, ?, ?)::text"),
                                QStringLiteral("EXEC dev_add_subscriber ?, ?, ?, ?, ?, ?")),
                            {alias, first, last, QStringLiteral("%1 %2").arg(first, last), extension, type}));
}

QString DevServer::addSubscriberWithoutDirectoryId(const QString &alias)
{
    return upperGuid(scalar(sql(QStringLiteral("SELECT dev_add_subscriber(?, ?, ?, ?, ?, 1, NULL)::text"),
                                QStringLiteral("EXEC dev_add_subscriber ?, ?, ?, ?, ?, 1, NULL")),
                            {alias, alias, alias, alias, QStringLiteral("9999")}));
}

QString DevServer::addList(const QString &alias, const QString &displayName)
{
    return upperGuid(
        scalar(sql(QStringLiteral("SELECT dev_add_list(?, ?)::text"), QStringLiteral("EXEC dev_add_list ?, ?")),
               {alias, displayName}));
}

void DevServer::addMember(const QString &listAlias, const QString &subscriberAlias)
{
    exec(sql(QStringLiteral("SELECT dev_add_member(?, ?)"), QStringLiteral("EXEC dev_add_member ?, ?")),
         {listAlias, subscriberAlias});
}

void DevServer::addTicket(const QString &ticket, const QVariant &result)
{
    exec(sql(QStringLiteral("INSERT INTO directory_sync_ticket (ticket, result) VALUES (?::uuid, ?::integer)"),
             QStringLiteral("INSERT INTO directory_sync_ticket (ticket, result) VALUES (?, ?)")),
         {ticket, result.isNull() ? QVariant() : QVariant(result.toInt())});
}

void DevServer::setSync(const QString &mode, int result)
{
    exec(QStringLiteral("UPDATE dev_control SET sync_mode = ?, sync_result = ?"), {mode, result});
}

void DevServer::failProcedure(const QString &procedure, const QString &message)
{
    exec(QStringLiteral("UPDATE dev_control SET fail_procedure = ?, fail_message = ?"),
         {procedure.isEmpty() ? QVariant() : QVariant(procedure), message.isNull() ? QVariant() : QVariant(message)});
}

QList<DevServer::Call> DevServer::calls()
{
    QList<Call> result;
    if (isTsql()) {
        qint64 id = -1;
        for (const QVariantList &row :
             rows(QStringLiteral("SELECT c.id, c.[procedure], a.name, a.value FROM dev_calls c"
                                 " LEFT JOIN dev_call_args a ON a.call_id = c.id ORDER BY c.id"))) {
            if (row[0].toLongLong() != id) {
                id = row[0].toLongLong();
                result.append({row[1].toString(), {}});
            }
            if (!row[2].isNull())
                result.last().args.insert(row[2].toString(),
                                          row[3].isNull() ? QJsonValue() : QJsonValue(row[3].toString()));
        }
        return result;
    }
    for (const QVariant &row :
         query(QStringLiteral("SELECT json_build_array(procedure, args)::text FROM dev_calls ORDER BY id"))) {
        const QJsonArray pair = QJsonDocument::fromJson(row.toString().toUtf8()).array();
        result.append({pair.at(0).toString(), pair.at(1).toObject()});
    }
    return result;
}

void DevServer::disconnect()
{
    connection.reset();
}

int DevServer::connectionCount()
{
    // The idle sessions that the tool keeps for reuse are closed first: what is counted is what
    // is held outside them, which must be nothing once an operation is over.
    odbc::sessions::closeIdle();
    // A session whose client has just gone ends on the server a moment later (the client does
    // not wait for that): the count is read until it has settled, so that only sessions that
    // stay open are counted.
    const QString count = sql(QStringLiteral("SELECT dev_connections()"), QStringLiteral("EXEC dev_connections"));
    int last = scalar(count).toInt();
    for (int same = 0, reads = 0; same < 3 && reads < 150; ++reads) {
        QThread::msleep(20);
        const int now = scalar(count).toInt();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

void DevServer::renameObject(const QString &kind, const QString &from, const QString &to)
{
    if (!isTsql()) {
        exec(QStringLiteral("ALTER %1 %2 RENAME TO %3")
                 .arg(kind == QLatin1String("PROCEDURE") ? QStringLiteral("FUNCTION") : kind, from, to));
        return;
    }
    // The T-SQL engine's own renaming breaks the text of what it renames: the object is made
    // again under the new name from its definition, and the old one dropped.
    QString definition = scalar(QStringLiteral("SELECT definition FROM sys.sql_modules WHERE object_id = OBJECT_ID(?)"),
                                {from})
                             .toString();
    const QRegularExpression head(QStringLiteral("^(\\s*CREATE\\s+%1\\s+)(\\[?dbo\\]?\\.)?\\[?%2\\]?")
                                      .arg(kind == QLatin1String("PROCEDURE") ? QStringLiteral("PROC(EDURE)?") : kind,
                                           QRegularExpression::escape(from)),
                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = head.match(definition);
    if (!match.hasMatch())
        throw platform::Failure(platform::failure::Unexpected,
                                QStringLiteral("no definition of %1 %2 to rename").arg(kind, from));
    definition.replace(match.capturedStart(), match.capturedLength(), match.captured(1) + to);
    exec(definition);
    exec(QStringLiteral("DROP %1 %2").arg(kind, from));
}

void DevServer::hideView(const QString &name, const QString &hiddenName)
{
    renameObject(QStringLiteral("VIEW"), name, hiddenName);
}

void DevServer::restoreView(const QString &name, const QString &hiddenName)
{
    renameObject(QStringLiteral("VIEW"), hiddenName, name);
}

void DevServer::stop()
{
    runScript(QStringLiteral("stop"));
}

void DevServer::start()
{
    runScript(QStringLiteral("start"));
}

bool DevServer::running()
{
    QProcess status;
    status.start(script(), {QStringLiteral("status")});
    return status.waitForFinished(60000) && status.exitStatus() == QProcess::NormalExit && status.exitCode() == 0;
}

void DevServer::freeze()
{
    runScript(QStringLiteral("freeze"));
}

void DevServer::thaw()
{
    runScript(QStringLiteral("thaw"));
}

} // namespace testsupport
