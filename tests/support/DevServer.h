// SPDX-License-Identifier: MIT
// The tests' hand on the stand-in server: fixtures, controls and what reached it.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace testsupport {

/// Talks to the stand-in's CorvaneDb through the same ODBC driver as the product, on a
/// connection of each thread's own that no connection count includes.
///
/// A test program runs against one of two stand-ins, chosen by PELLANDOR_TEST_ENGINE: the
/// PostgreSQL one (the default) or the T-SQL engine through FreeTDS and the data source
/// CorvaneDb ("tsql"). Where the T-SQL engine is not there, the program says SKIPPED with the
/// reason and ends with status 77 before its first test, which CTest shows as skipped.
class DevServer {
public:
    enum class Engine { Postgres, Tsql };
    static Engine engine();
    static bool isTsql() { return engine() == Engine::Tsql; }
    /// The text for this run's engine.
    static QString sql(const QString &postgres, const QString &tsql) { return isTsql() ? tsql : postgres; }

    /// SQL for a new random GUID, and for the text of a GUID column in lower case.
    static QString newGuidSql() { return sql(QStringLiteral("gen_random_uuid()"), QStringLiteral("NEWID()")); }
    static QString guidTextSql(const QString &column)
    {
        return sql(column + QStringLiteral("::text"), QStringLiteral("lower(CONVERT(nvarchar(36), %1))").arg(column));
    }

    /// Empties every table and resets the controls.
    static void reset();
    /// Runs `sql` with `values` bound to its markers; returns the first column of every row
    /// (a null QVariant for null).
    static QVariantList query(const QString &sql, const QVariantList &values = {});
    /// Every column of every row.
    static QList<QVariantList> rows(const QString &sql, const QVariantList &values = {});
    static QVariant scalar(const QString &sql, const QVariantList &values = {});
    static void exec(const QString &sql, const QVariantList &values = {});
    /// The rows of a table or view.
    static int count(const QString &table);

    /// Fixture helpers; they return the new object's identifier as upper-case text.
    static QString addSubscriber(const QString &alias, const QString &first, const QString &last,
                                 const QString &extension, int type = 1);
    /// As addSubscriber, with a null DirectoryID.
    static QString addSubscriberWithoutDirectoryId(const QString &alias);
    static QString addList(const QString &alias, const QString &displayName);
    static void addMember(const QString &listAlias, const QString &subscriberAlias);
    /// A ticket row with `result` (null: still pending).
    static void addTicket(const QString &ticket, const QVariant &result);

    /// dev_control: how the procedures make tickets, and which one fails (empty: none).
    static void setSync(const QString &mode, int result = 0);
    static void failProcedure(const QString &procedure, const QString &message = QString());

    /// The procedure calls that reached the server, oldest first. GUIDs in lower case.
    struct Call {
        QString procedure;
        QJsonObject args;
    };
    static QList<Call> calls();

    /// Gives up this thread's helper connection; the next helper call makes a new one.
    static void disconnect();

    /// Client connections to CorvaneDb other than the one asking, once the idle sessions that
    /// the tool keeps for reuse are closed and the sessions whose clients have just gone have
    /// ended: the sessions that the tool holds outside those it keeps.
    static int connectionCount();

    /// Gives a view ("VIEW") or a procedure ("PROCEDURE") another name.
    static void renameObject(const QString &kind, const QString &from, const QString &to);
    /// Takes the view `name` away under another name, and gives it back, so that queries on it
    /// fail as on a server without it.
    static void hideView(const QString &name, const QString &hiddenName);
    static void restoreView(const QString &name, const QString &hiddenName);

    static void stop();
    static void start();
    /// Whether the server runs.
    static bool running();
    /// Stops and continues the server with all its sessions (SIGSTOP, SIGCONT): a server that
    /// keeps every connection open and answers nothing.
    static void freeze();
    static void thaw();

    /// The script that manages this run's stand-in.
    static QString script();
};

} // namespace testsupport
