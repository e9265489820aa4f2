// SPDX-License-Identifier: MIT
// The subscriber search's query: the search dialog runs it, and the shell prints its rows.
#pragma once

#include <QString>
#include <QStringList>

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

} // namespace directory
