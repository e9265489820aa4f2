// SPDX-License-Identifier: MIT
#include "directory/SearchQuery.h"

namespace directory {

namespace {

const QString SelectedColumns = QStringLiteral(
    "vw_Subscriber.Alias, vw_Subscriber.DisplayName, vw_CallHandler.DtmfAccessId,"
    " vw_Subscriber.FirstName, vw_Subscriber.LastName, vw_Subscriber.SubscriberObjectID");

// The columns that a part's rows are ordered by lead its grouping, so that the server groups
// them in the order it reads them.
const QString ExtensionFirst = QStringLiteral(
    "vw_CallHandler.DtmfAccessId, vw_Subscriber.SubscriberObjectID, vw_Subscriber.Alias,"
    " vw_Subscriber.DisplayName, vw_Subscriber.FirstName, vw_Subscriber.LastName");
const QString IdentifierFirst = QStringLiteral(
    "vw_Subscriber.SubscriberObjectID, vw_CallHandler.DtmfAccessId, vw_Subscriber.Alias,"
    " vw_Subscriber.DisplayName, vw_Subscriber.FirstName, vw_Subscriber.LastName");

QString searchQuery(const QString &condition, const QString &grouping = SelectedColumns)
{
    return QStringLiteral("SELECT ") + SelectedColumns +
           QStringLiteral(" FROM vw_CallHandler INNER JOIN vw_Subscriber"
                          " ON vw_CallHandler.CallHandlerObjectId = vw_Subscriber.CallHandlerObjectId"
                          " WHERE (vw_Subscriber.SubscriberType = 1 OR vw_Subscriber.SubscriberType = 3)") +
           condition + QStringLiteral(" GROUP BY ") + grouping;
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

namespace {

/// The search's filter: none for a text that begins with "*", whatever follows it; otherwise a
/// LIKE with every "*" made "%" ("%", "_" and "[" keep their meaning to LIKE).
QString filter(SearchBy by, const QString &text, QStringList *values)
{
    if (text.startsWith(u'*'))
        return {};
    QString pattern = text;
    values->append(pattern.replace(u'*', u'%'));
    return QStringLiteral(" AND ") + filterColumn(by) + QStringLiteral(" LIKE ?");
}

} // namespace

QString subscriberSearchQuery(SearchBy by, const QString &text, QStringList *values)
{
    return searchQuery(filter(by, text, values));
}

QString subscriberSearchPartQuery(SearchBy by, const QString &text, SearchPart part,
                                  const std::optional<SearchKey> &after, int limit, QStringList *values)
{
    QString condition = filter(by, text, values);
    QString order;
    if (part == SearchPart::WithExtension) {
        condition += QStringLiteral(" AND vw_CallHandler.DtmfAccessId IS NOT NULL");
        if (after) {
            // After the key, by the server's own comparison of each column: the row's place in
            // the order the server gives them, whatever its collation.
            condition += QStringLiteral(" AND (vw_CallHandler.DtmfAccessId > ? OR (vw_CallHandler.DtmfAccessId = ?"
                                        " AND vw_Subscriber.SubscriberObjectID > ?))");
            *values << after->extension << after->extension << after->objectId;
        }
        order = QStringLiteral(" ORDER BY vw_CallHandler.DtmfAccessId, vw_Subscriber.SubscriberObjectID");
    } else {
        condition += QStringLiteral(" AND vw_CallHandler.DtmfAccessId IS NULL");
        if (after) {
            condition += QStringLiteral(" AND vw_Subscriber.SubscriberObjectID > ?");
            *values << after->objectId;
        }
        order = QStringLiteral(" ORDER BY vw_Subscriber.SubscriberObjectID");
    }
    QString sql = searchQuery(condition, part == SearchPart::WithExtension ? ExtensionFirst : IdentifierFirst) + order;
    // The standard form of a limit, which both engines of the tool's servers take.
    if (limit > 0)
        sql += QStringLiteral(" OFFSET 0 ROWS FETCH NEXT %1 ROWS ONLY").arg(limit);
    return sql;
}

QString subscriberByAliasQuery(const QString &alias, QStringList *values)
{
    values->append(alias);
    return searchQuery(QStringLiteral(" AND vw_Subscriber.Alias = ?"));
}

} // namespace directory
