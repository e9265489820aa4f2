// SPDX-License-Identifier: MIT
// The subscriber search's rows, read a page at a time in the extension's order.
#pragma once

#include "directory/SearchQuery.h"

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

namespace directory {

class RowSet;

/// The rows of a subscriber search, exactly those of subscriberSearchQuery, read in parts so
/// that the first rows come at once whatever the size of the directory: a server that must
/// group the whole result before it sends a row (a merge join, a sort, then the grouping) sends
/// the first page of the same rows in the extension's order straight from its index.
///
/// The rows with an extension come first, by the extension and the subscriber's identifier,
/// then those without one, by the identifier. Each part is read as a first page of PageRows rows,
/// then, where the grid goes on past it, the rest of the part in one read that goes on from the
/// last row read (by its key, never by a count of rows skipped, so that a row added or removed
/// meanwhile never shows twice or goes missing). A server that does not take the page's limit
/// gets the whole query at once, as it did before pages, for the rest of the run.
///
/// Every operation throws platform::Failure (or OdbcError) as the user should see it; the
/// rows read before a failure stay.
class SearchRows {
public:
    static constexpr int PageRows = 256;

    SearchRows();
    ~SearchRows();
    SearchRows(const SearchRows &) = delete;
    SearchRows &operator=(const SearchRows &) = delete;

    /// Runs the search and reads its first page. \throws as RowSet::Open; nothing stays open then.
    void Open(SearchBy by, const QString &text, const QString &connectionString);
    bool isOpen() const noexcept { return open_; }
    /// Gives up the rows and every connection. A read that the server is still sending is given
    /// up on another thread (closeInBackground), so that closing never waits for the server.
    void Close() noexcept;

    int columnCount() const;
    QString columnName(int column) const;
    /// Reads up to and including `row` (from 0); false when there is no such row.
    bool fetchTo(qint64 row);
    std::optional<QStringView> cell(qint64 row, int column) const;
    qint64 fetchedRows() const noexcept { return fetched_; }
    /// Gives back the memory of the rows before `row` (RowSet::releaseRowsBefore): for a reader
    /// that goes forward once, as one that prints them, so that a search of any size holds only
    /// a few blocks. Their cells read as nothing from then on; the rows after `row` and the place
    /// where the next part goes on are kept.
    void releaseBefore(qint64 row) noexcept;
    bool fetchedAll() const noexcept { return next_ == Step::Done && (parts_.empty() || lastIsComplete()); }

private:
    enum class Step { FirstPage, Rest, WithoutFirstPage, WithoutRest, Done };
    struct Part;

    /// Opens the next part; false when there is none.
    bool openNext();
    bool lastIsComplete() const;
    void countFetched();

    SearchBy by_ = SearchBy::LastName;
    QString text_;
    QString connection_;
    bool open_ = false;
    bool paged_ = true;
    Step next_ = Step::Done;
    std::vector<Part> parts_;
    qint64 fetched_ = 0;
};

/// Gives up `rows` on a thread of its own: a result with rows still coming makes the driver
/// cancel it and wait for the server's answer, which the user need not wait for.
void closeInBackground(std::unique_ptr<RowSet> rows) noexcept;
/// Waits until every row set given up in the background has been closed: at the program's end.
void finishBackgroundCloses() noexcept;

} // namespace directory
