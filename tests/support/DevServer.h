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
/// connection that it opens and closes for each call, so that it never shows in a count.
class DevServer {
public:
    /// Empties every table and resets the controls.
    static void reset();
    /// Runs `sql` with `values` bound to its markers; returns the first column of every row
    /// (a null QVariant for null).
    static QVariantList query(const QString &sql, const QVariantList &values = {});
    static QVariant scalar(const QString &sql, const QVariantList &values = {});
    static void exec(const QString &sql, const QVariantList &values = {});

    /// Fixture helpers; they return the new object's identifier as upper-case text.
    static QString addSubscriber(const QString &alias, const QString &first, const QString &last,
                                 const QString &extension, int type = 1);
    /// As addSubscriber, with a null DirectoryID.
    static QString addSubscriberWithoutDirectoryId(const QString &alias);
    static QString addList(const QString &alias, const QString &displayName);
    static void addMember(const QString &listAlias, const QString &subscriberAlias);

    /// The procedure calls that reached the server, oldest first.
    struct Call {
        QString procedure;
        QJsonObject args;
    };
    static QList<Call> calls();

    /// Client connections to CorvaneDb other than the one asking.
    static int connectionCount();

    static void stop();
    static void start();
};

} // namespace testsupport
