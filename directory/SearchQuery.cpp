// SPDX-License-Identifier: MIT
#include "directory/SearchQuery.h"

namespace directory {

namespace {

const QString SelectedColumns =
    QStringLiteral("vw_Subscriber.Alias, vw_Subscriber.DisplayName, vw_CallHandler.DtmfAccessId,"
                   " vw_Subscriber.FirstName, vw_Subscriber.LastName, vw_Subscriber.SubscriberObjectID");

QString searchQuery(const QString &condition)
{
    return QStringLiteral("SELECT ") + SelectedColumns +
           QStringLiteral(" FROM vw_CallHandler INNER JOIN vw_Subscriber"
                          " ON vw_CallHandler.CallHandlerObjectId = vw_Subscriber.CallHandlerObjectId"
                          " WHERE (vw_Subscriber.SubscriberType = 1 OR vw_Subscriber.SubscriberType = 3)") +
           condition + QStringLiteral(" GROUP BY ") + SelectedColumns;
}

QString filterColumn(SearchBy by)
{
    switch (by) {
    case SearchBy::FirstName:
        return QStringLiteral("vw_Subscriber.FirstName");
    case SearchBy::LastName:
        return QStringLiteral("vw_Subscriber.LastName");
    case SearchBy::Alias:
        return QStringLiteral("vw_Subscriber.Alias");
    case SearchBy::Extension:
        break;
    }
    return QStringLiteral("vw_CallHandler.DtmfAccessId");
}

} // namespace

const QStringList SearchColumns = {QStringLiteral("Alias"),        QStringLiteral("DisplayName"),
                                   QStringLiteral("DtmfAccessId"), QStringLiteral("FirstName"),
                                   QStringLiteral("LastName"),     QStringLiteral("SubscriberObjectID")};

QString subscriberSearchQuery(SearchBy by, const QString &text, QStringList *values)
{
    // A leading "*" lists everyone, whatever follows it.
    if (text.startsWith(u'*'))
        return searchQuery({});
    // Only "*" is translated; "%", "_" and "[" keep their meaning to LIKE.
    QString pattern = text;
    values->append(pattern.replace(u'*', u'%'));
    return searchQuery(QStringLiteral(" AND ") + filterColumn(by) + QStringLiteral(" LIKE ?"));
}

QString subscriberByAliasQuery(const QString &alias, QStringList *values)
{
    values->append(alias);
    return searchQuery(QStringLiteral(" AND vw_Subscriber.Alias = ?"));
}

} // namespace directory
