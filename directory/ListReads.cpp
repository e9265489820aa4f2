// SPDX-License-Identifier: MIT
#include "directory/ListReads.h"

#include "directory/ListQueries.h"

namespace directory {

ListAliases readListAliases(const QString &connection) noexcept
{
    ListAliases read;
    try {
        RowSet rsLists;
        // With every row fetched during Open, readColumn can take the single column whole unless
        // it holds a null.
        rsLists.setCursorLocation(CursorLocation::Client);
        read.opened = read.reading.run([&] { rsLists.Open(ListAliasesQuery, {}, connection); });
        // A failed Open leaves the row set closed, and Close would throw on it.
        if (!read.opened)
            return read;
        bool empty = false;
        // No distribution list at all is no failure: the list stays empty.
        if (read.reading.run([&] { empty = rsLists.Eof(); }) && !empty)
            read.aliases = readColumn(rsLists, QStringLiteral("Alias"), read.reading);
        read.closing.run([&] { rsLists.Close(); });
    } catch (...) {
        // An exception leaving this noexcept function would end the program, so it travels in the
        // result.
        read.unexpected = std::current_exception();
    }
    return read;
}

ListEntries readMemberAliases(const QString &listAlias, const QString &connection, platform::FailureHandler &handler)
{
    RowSet rsMembers;
    rsMembers.setCursorLocation(CursorLocation::Client);
    handler.run([&] { rsMembers.Open(MemberAliasesQuery, {listAlias}, connection); });
    qint64 count = 0;
    // The client-side Open has already counted the rows, so this does not go back to the server.
    if (!handler.run([&] { count = rsMembers.RecordCount(); }) || count == 0)
        return {};
    // The destructor of rsMembers gives up the connection on return.
    return readColumn(rsMembers, QStringLiteral("Alias"), handler);
}

} // namespace directory
