// SPDX-License-Identifier: MIT
// The references that the product's database work is measured against: the same queries and
// calls made with the ODBC C API the plain way, nothing of the product in between.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace bench {

/// How a plain fetch reads.
enum class PlainRead {
    PerCell, ///< SQLFetch row by row and SQLGetData of every column (SQL_C_WCHAR) into one buffer
    Blocks,  ///< every column bound (SQL_C_WCHAR, at its declared size), 256 rows a SQLFetch
};

/// The cursor that a plain fetch asks for.
enum class PlainCursor {
    ForwardOnly,
    /// A read-only keyset cursor; where the server refuses it, forward-only on the same
    /// connection, every time.
    KeysetOrForwardOnly,
    /// As the product's server-side row sets ask: the same, but once the server has refused the
    /// keyset cursor, forward-only at once for the rest of the process.
    AsTheProduct,
};

/// What one plain fetch took. Every time is in milliseconds from the call.
struct PlainFetch {
    qint64 rows = 0;
    int columns = 0;
    double connectedMs = 0; ///< connected
    double executedMs = 0;  ///< SQLExecDirect has returned
    double firstRowMs = 0;  ///< the first row's columns are in the buffer
    double allRowsMs = 0;   ///< every row asked for has been read
    double closedMs = 0;    ///< statement freed and disconnected
    bool keysetRefused = false;
    quint64 checksum = 0; ///< sum of the returned lengths, so that no read can be left out
};

struct PlainOptions {
    QStringList values; ///< bound to the markers as SQL_C_WCHAR text
    PlainRead read = PlainRead::PerCell;
    PlainCursor cursor = PlainCursor::ForwardOnly;
    qint64 maxRows = -1;                ///< stop after this many rows (-1: all), then close
    QStringList *firstColumn = nullptr; ///< collects the first column's values as text
};

/// One connection made once and kept, for the references that run on a warm session: what the
/// product's own reuse of its sessions is measured against.
class WarmSession {
public:
    /// Connects as plainFetch does. \throws std::runtime_error when it cannot.
    explicit WarmSession(const QString &connection);
    ~WarmSession();
    WarmSession(const WarmSession &) = delete;
    WarmSession &operator=(const WarmSession &) = delete;

    struct Session;
    Session &session() { return *session_; }

private:
    std::unique_ptr<Session> session_;
};

/// Connects with `connection` as the product does (a fresh environment; "DSN=name;DATABASE=db":
/// SQLConnect with the data source's own login and password and the database asked for first;
/// any other text: SQLDriverConnect), runs `sql`, reads the rows, frees the statement and
/// disconnects. \throws std::runtime_error with the driver's message when a call fails.
PlainFetch plainFetch(const QString &connection, const QString &sql, const PlainOptions &options = {});
/// The same on `warm`: no connect, and the statement freed at the end (closedMs) instead of the
/// disconnect.
PlainFetch plainFetch(WarmSession &warm, const QString &sql, const PlainOptions &options = {});

/// Runs a statement whose rows do not matter, for setting up the stand-in.
void plainExec(const QString &connection, const QString &sql);

/// The columns of the first row as text (empty when there is none).
QStringList plainFirstRow(const QString &connection, const QString &sql);

/// One of the changes as its raw database work: the queries and procedure calls that the
/// product makes for it, each on a connection of its own as the product makes them, the
/// procedure's declared parameters read as the product reads them, the values bound. The
/// stand-in must complete the ticket at once. Returns the milliseconds it took.
/// \throws std::runtime_error when a call fails or a row is not there.
double rawCreateList(const QString &connection, const QString &displayName, const QString &administratorId,
                     const QString &ticket);
double rawAddMember(const QString &connection, const QString &listAlias, const QString &subscriberAlias,
                    const QString &subscriberId, const QString &ticket);
double rawDeleteList(const QString &connection, const QString &listAlias, const QString &ticket);
/// The same raw work, every query and call of it on `warm`, one after the other.
double rawCreateList(WarmSession &warm, const QString &displayName, const QString &administratorId,
                     const QString &ticket);
double rawAddMember(WarmSession &warm, const QString &listAlias, const QString &subscriberAlias,
                    const QString &subscriberId, const QString &ticket);
double rawDeleteList(WarmSession &warm, const QString &listAlias, const QString &ticket);

} // namespace bench
