// SPDX-License-Identifier: MIT
#include "directory/SearchRows.h"

#include "directory/RowSet.h"
#include "platform/odbc/Odbc.h"

#include <QHash>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace directory {

namespace {

// The grid's columns, as the search selects them.
constexpr int ExtensionColumn = 2;
constexpr int ObjectIdColumn = 5;

// Whether a failed page is worth the whole query instead: not when the connection is gone or
// the server did not answer in time, which the whole query would only repeat.
bool mayBeThePage(const platform::odbc::OdbcError &error)
{
    const QString state = error.sqlState();
    return !state.startsWith(QLatin1String("08")) && state != QLatin1String("HYT00") && state != QLatin1String("HYT01");
}

// The connection texts whose server took the whole query where it refused a page, in this run.
QHash<QString, bool> &pagesRefused()
{
    static QHash<QString, bool> refused;
    return refused;
}

/// Closes the row sets given up in the background, one after the other, on a thread of its own.
class BackgroundCloser {
public:
    ~BackgroundCloser() { finish(); }

    void close(std::unique_ptr<RowSet> rows)
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            stopping_ = false;
            thread_ = std::thread([this] { work(); });
        }
        queue_.push_back(std::move(rows));
        wake_.notify_one();
    }

    void finish() noexcept
    {
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable())
                return;
            stopping_ = true;
            wake_.notify_one();
        }
        thread_.join();
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return; // stopping, with nothing left to close
            std::unique_ptr<RowSet> rows = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            rows.reset(); // a result still coming is cancelled here, and its connection given up
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<RowSet>> queue_;
    std::thread thread_;
    bool stopping_ = false;
};

BackgroundCloser &closer()
{
    static BackgroundCloser instance;
    return instance;
}

} // namespace

struct SearchRows::Part {
    std::unique_ptr<RowSet> rows;
    qint64 start = 0;
    Step step = Step::FirstPage;
};

SearchRows::SearchRows() = default;

SearchRows::~SearchRows()
{
    Close();
}

void SearchRows::Open(SearchBy by, const QString &text, const QString &connectionString)
{
    Close();
    by_ = by;
    text_ = text;
    connection_ = connectionString;
    paged_ = !pagesRefused().value(connectionString);
    next_ = Step::FirstPage;
    open_ = true;
    try {
        openNext();
    } catch (...) {
        Close();
        throw;
    }
    countFetched();
}

void SearchRows::Close() noexcept
{
    if (!parts_.empty() && parts_.back().rows->isOpen() && !parts_.back().rows->fetchedAll())
        closeInBackground(std::move(parts_.back().rows));
    parts_.clear();
    open_ = false;
    next_ = Step::Done;
    fetched_ = 0;
}

int SearchRows::columnCount() const
{
    return parts_.empty() ? int(SearchColumns.size()) : parts_.front().rows->columnCount();
}

QString SearchRows::columnName(int column) const
{
    return parts_.empty() ? SearchColumns.value(column) : parts_.front().rows->columnName(column);
}

bool SearchRows::lastIsComplete() const
{
    return parts_.back().rows->fetchedAll();
}

void SearchRows::countFetched()
{
    fetched_ = parts_.empty() ? 0 : parts_.back().start + parts_.back().rows->fetchedRows();
}

bool SearchRows::openNext()
{
    if (!paged_) {
        if (next_ == Step::Done)
            return false;
        // The whole query, as before pages: the server refused one.
        auto rows = std::make_unique<RowSet>();
        QStringList values;
        rows->Open(subscriberSearchQuery(by_, text_, &values), values, connection_);
        countFetched();
        parts_.push_back({std::move(rows), fetched_, Step::Done});
        next_ = Step::Done;
        return true;
    }
    std::optional<SearchKey> after;
    if (!parts_.empty()) {
        const Part &last = parts_.back();
        const RowSet &rows = *last.rows;
        // A first page that was not full is its part's every row: on to the next part.
        if (last.step == Step::FirstPage && rows.fetchedRows() < PageRows)
            next_ = Step::WithoutFirstPage;
        else if (last.step == Step::WithoutFirstPage && rows.fetchedRows() < PageRows)
            next_ = Step::Done;
        if ((next_ == Step::Rest || next_ == Step::WithoutRest) && rows.fetchedRows() > 0) {
            const qint64 row = rows.fetchedRows() - 1;
            after = SearchKey{rows.cell(row, ExtensionColumn).value_or(QStringView()).toString(),
                              rows.cell(row, ObjectIdColumn).value_or(QStringView()).toString()};
        }
    }
    if (next_ == Step::Done)
        return false;

    const Step step = next_;
    const bool page = step == Step::FirstPage || step == Step::WithoutFirstPage;
    const SearchPart part = step == Step::FirstPage || step == Step::Rest ? SearchPart::WithExtension
                                                                          : SearchPart::WithoutExtension;
    QStringList values;
    const QString sql = subscriberSearchPartQuery(by_, text_, part, after, page ? PageRows : 0, &values);
    auto rows = std::make_unique<RowSet>();
    // A page is read whole at once; the rest of a part comes from the server as the grid needs
    // it, forward only: the rows read are kept here, and nothing ever goes back on the cursor.
    rows->setCursorLocation(page ? CursorLocation::Client : CursorLocation::ServerForwardOnly);
    try {
        rows->Open(sql, values, connection_);
    } catch (const platform::odbc::OdbcError &error) {
        if (parts_.empty() && step == Step::FirstPage && mayBeThePage(error)) {
            // Perhaps the server takes no limit in this form: the whole query, where it runs, says
            // so, and is what this run's searches ask for from now on.
            paged_ = false;
            openNext();
            pagesRefused().insert(connection_, true);
            return true;
        }
        throw;
    }
    countFetched(); // the rows before this part: every row of the parts before it
    parts_.push_back({std::move(rows), fetched_, step});
    switch (step) {
    case Step::FirstPage:
        next_ = Step::Rest;
        break;
    case Step::Rest:
        next_ = Step::WithoutFirstPage;
        break;
    case Step::WithoutFirstPage:
        next_ = Step::WithoutRest;
        break;
    case Step::WithoutRest:
    case Step::Done:
        next_ = Step::Done;
        break;
    }
    return true;
}

bool SearchRows::fetchTo(qint64 row)
{
    if (!open_)
        throw platform::Failure(platform::failure::ClosedRowSet,
                                QStringLiteral("Operation is not allowed when the object is closed."));
    while (row >= fetched_) {
        if (!parts_.empty() && !parts_.back().rows->fetchedAll()) {
            // A block at least, however few rows are asked for: a reader that goes row by row
            // must not cost a round trip a row.
            Part &last = parts_.back();
            const qint64 wanted = std::max(row, fetched_ + PageRows - 1);
            last.rows->fetchTo(wanted - last.start);
            countFetched();
            continue; // the row is there now, or the part has ended: on to the next one
        }
        if (!openNext())
            return false;
        countFetched();
    }
    return true;
}

void SearchRows::releaseBefore(qint64 row) noexcept
{
    // Each part keeps its last row read: the next part goes on after its key.
    for (Part &part : parts_)
        part.rows->releaseRowsBefore(std::min(row - part.start, part.rows->fetchedRows() - 1));
}

std::optional<QStringView> SearchRows::cell(qint64 row, int column) const
{
    for (auto part = parts_.rbegin(); part != parts_.rend(); ++part)
        if (row >= part->start)
            return part->rows->cell(row - part->start, column);
    return std::nullopt;
}

void closeInBackground(std::unique_ptr<RowSet> rows) noexcept
{
    try {
        closer().close(std::move(rows));
    } catch (...) {
        // No thread to be had: closed here, waiting as a close waits.
        rows.reset();
    }
}

void finishBackgroundCloses() noexcept
{
    closer().finish();
}

} // namespace directory
