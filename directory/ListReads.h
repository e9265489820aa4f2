// SPDX-License-Identifier: MIT
// The two list reads: the aliases of all distribution lists, and the aliases of one list's
// members, each as the main window shows them and as the shell prints them.
#pragma once

#include "directory/ListEntries.h"
#include "directory/RowSet.h"
#include "platform/FailureHandler.h"

#include <QString>
#include <exception>
#include <optional>

namespace directory {

/// Reads every row's `column` into entries. A row whose value cannot be read is reported and
/// left out; a row set that cannot be moved on is reported once and the reading ends. `handler`
/// is a FailureHandler, or DeferredFailures where the reading runs on another thread.
template <typename Handler>
ListEntries readColumn(RowSet &rs, const QString &column, Handler &handler)
{
    // A column read whole, the only one and with no null, is taken as it is, without a copy.
    if (std::optional<platform::odbc::Cells> cells = rs.takeOnlyColumn(column))
        return ListEntries(std::move(*cells));
    ListEntries values;
    if (!handler.run([&] { rs.MoveFirst(); }))
        return values;
    for (;;) {
        bool atEnd = true;
        if (!handler.run([&] { atEnd = rs.Eof(); }) || atEnd)
            break;
        handler.run([&] { values.append(rs.FieldTextView(column)); });
        if (!handler.run([&] { rs.MoveNext(); }))
            break;
    }
    return values;
}

/// What reading the list of lists gave, with its failures kept, to be reported on the thread
/// that shows them: those before the list is filled, and the close's after it.
struct ListAliases {
    bool opened = false;
    ListEntries aliases;
    platform::DeferredFailures reading;
    platform::DeferredFailures closing;
    std::exception_ptr unexpected; // anything but a Failure: it ended the reading
};

/// Reads the aliases of every distribution list with `connection`, in the query's order. No
/// list at all is no failure. Safe on any thread where the connection asks for no password.
ListAliases readListAliases(const QString &connection) noexcept;

/// The aliases of the members of the list `listAlias`, in the order the server returns them.
/// Failures are reported through `handler`: a row set that did not open cannot count its rows
/// either, and that is reported as well; either way the read ends with no entries.
ListEntries readMemberAliases(const QString &listAlias, const QString &connection, platform::FailureHandler &handler);

} // namespace directory
