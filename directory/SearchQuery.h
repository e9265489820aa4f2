// SPDX-License-Identifier: MIT
// The subscriber search's query: the search dialog runs it, and the shell prints its rows.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace directory {

/// The column that a search filters on.
enum class SearchBy { FirstName, LastName, Alias, Extension };

/// The six columns of a search's rows, in the order of the query.
extern const QStringList SearchColumns;

/// The query of the subscribers of type 1 or 3 with a call handler, each distinct row once, in no
/// order asked for. A `text` that begins with "*" lists them all, whatever follows; any other
/// text is a LIKE pattern on the column of `by`, with every "*" made "%" and nothing else changed
/// ("%", "_" and "[" keep their meaning to LIKE), appended to `values` to be bound.
QString subscriberSearchQuery(SearchBy by, const QString &text, QStringList *values);

/// The same rows for the subscriber whose alias equals `alias` (under the server's comparison
/// rules, as a bound value, never as a pattern), appended to `values`.
QString subscriberByAliasQuery(const QString &alias, QStringList *values);

/// The search's rows in two parts, each in an order that an index on the extension can give
/// without sorting the whole result first: those with an extension by the extension and the
/// subscriber's identifier, then those without one by the identifier.
enum class SearchPart { WithExtension, WithoutExtension };

/// Where a part's read goes on: after the row with this extension (WithExtension only) and
/// this subscriber's identifier.
struct SearchKey {
    QString extension;
    QString objectId;
};

/// The rows of subscriberSearchQuery(by, text) that belong to `part` and come after `after` (all
/// of the part without it), in the part's order; at most `limit` of them, all for 0. The values
/// to bind are appended to `values`. Every row of the search is in exactly one part, once.
QString subscriberSearchPartQuery(SearchBy by, const QString &text, SearchPart part,
                                  const std::optional<SearchKey> &after, int limit, QStringList *values);

} // namespace directory
