// SPDX-License-Identifier: MIT
#include "support/DevServer.h"

#include "directory/module1.h"
#include "platform/Odbc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <cstdio>

namespace testsupport {

namespace odbc = platform::odbc;

namespace {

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

void runScript(const QString &command)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(QStringLiteral(PL_DEVSERVER_SCRIPT), {command});
    if (!script.waitForFinished(120000) || script.exitCode() != 0)
        qFatal("the stand-in server did not %s", qPrintable(command));
}

// Takes the stand-in's connection settings (ODBCSYSINI, PGHOST, PGPORT, PGUSER) from its
// script before main() runs, so that every test program reaches the server that the test
// fixture started, wherever the script put its socket.
const bool environmentTaken = [] {
    FILE *out = ::popen("\"" PL_DEVSERVER_SCRIPT "\" env", "r");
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

} // namespace

QVariantList DevServer::query(const QString &sql, const QVariantList &values)
{
    odbc::Connection connection(module1::connectionText());
    odbc::Statement statement(connection);
    odbc::Parameters params;
    bindAll(params, values);
    statement.execute(sql, params);
    QVariantList rows;
    if (statement.columnCount() == 0)
        return rows;
    while (statement.fetch()) {
        const std::optional<QString> value = statement.text(1);
        rows.append(value ? QVariant(*value) : QVariant());
    }
    return rows;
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

void DevServer::reset()
{
    exec(QStringLiteral("SELECT dev_reset()"));
}

QString DevServer::addSubscriber(const QString &alias, const QString &first, const QString &last,
                                 const QString &extension, int type)
{
    return scalar(QStringLiteral("SELECT dev_add_subscriber(?, ?, ?, ?, ?, ?)::text"),
                  {alias, first, last, QStringLiteral("%1 %2").arg(first, last), extension, type})
        .toString()
        .toUpper();
}

QString DevServer::addSubscriberWithoutDirectoryId(const QString &alias)
{
    return scalar(QStringLiteral("SELECT dev_add_subscriber(?, ?, ?, ?, ?, 1, NULL)::text"),
                  {alias, alias, alias, alias, QStringLiteral("9999")})
        .toString()
        .toUpper();
}

QString DevServer::addList(const QString &alias, const QString &displayName)
{
    return scalar(QStringLiteral("SELECT dev_add_list(?, ?)::text"), {alias, displayName}).toString().toUpper();
}

void DevServer::addMember(const QString &listAlias, const QString &subscriberAlias)
{
    exec(QStringLiteral("SELECT dev_add_member(?, ?)"), {listAlias, subscriberAlias});
}

QList<DevServer::Call> DevServer::calls()
{
    QList<Call> result;
    const QVariantList rows =
        query(QStringLiteral("SELECT json_build_array(procedure, args)::text FROM dev_calls ORDER BY id"));
    for (const QVariant &row : rows) {
        const QJsonArray pair = QJsonDocument::fromJson(row.toString().toUtf8()).array();
        result.append({pair.at(0).toString(), pair.at(1).toObject()});
    }
    return result;
}

int DevServer::connectionCount()
{
    return scalar(QStringLiteral("SELECT dev_connections()")).toInt();
}

void DevServer::stop()
{
    runScript(QStringLiteral("stop"));
}

void DevServer::start()
{
    runScript(QStringLiteral("start"));
}

} // namespace testsupport
