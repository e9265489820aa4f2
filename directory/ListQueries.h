// SPDX-License-Identifier: MIT
// The queries on lists and their members that more than one place runs: the main window's
// lists, the membership test before adding a member, and the benchmarks that time them.
#pragma once

#include <QString>

namespace directory {

/// Every distribution list's alias, in alias order.
inline const QString ListAliasesQuery = QStringLiteral("SELECT Alias FROM vw_DistributionList ORDER BY Alias");

/// The aliases of one list's members, in the order in which the server returns them. Binds the
/// list's alias.
inline const QString MemberAliasesQuery = QStringLiteral(
    "SELECT vw_Subscriber.Alias FROM vw_Subscriber"
    " INNER JOIN vw_SystemDListMember"
    " ON vw_Subscriber.DirectoryID = vw_SystemDListMember.DirectoryID"
    " WHERE vw_SystemDListMember.ParentAlias = ?");

/// The member query narrowed to one subscriber: a row when that subscriber is a member. Binds the
/// list's alias, then the subscriber's.
inline const QString MembershipQuery = MemberAliasesQuery + QStringLiteral(" AND vw_Subscriber.Alias = ?");

} // namespace directory
