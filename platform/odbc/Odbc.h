// SPDX-License-Identifier: MIT
// A thin layer over the ODBC C API: connections, statements, bound values, one error type. The
// API's own headers stay inside this room (Api.h); nothing here needs them.
#pragma once

#include "platform/Failure.h"
#include "platform/odbc/Cells.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace platform::odbc {

/// One diagnostic record of a handle.
struct Diagnostic {
    QString sqlState;
    qint32 nativeError = 0;
    QString message;
};

/// A failed ODBC call. Its number is the client's generic failure number and its
/// description is the first diagnostic's message, as the driver gave it.
class OdbcError : public Failure {
public:
    /// `connectionLost`: the connection was found dead after the failure, whatever the records
    /// say (a driver may report a dropped connection as a general error).
    OdbcError(QString function, QList<Diagnostic> records, bool connectionLost = false);

    const QString &function() const noexcept { return function_; }
    /// SQLSTATE of the first record, "HY000" if there is none.
    QString sqlState() const;
    const QList<Diagnostic> &records() const noexcept { return records_; }
    /// Whether the server refused the login: 28000, or, from a driver that reports the refusal
    /// before the login has come that far, the server's own number for a refused login.
    bool isLoginRefused() const;
    /// Whether the connection failed, rather than what was asked of it: none could be made, it
    /// was lost, or the server did not answer in time. Another connection may do better.
    bool connectionLost() const;

private:
    QString function_;
    QList<Diagnostic> records_;
    bool lost_ = false;
};

/// How one connection logs in. Where `dataSource` is set, it connects through that data source
/// with SQLConnect: the driver, server and everything else are the data source's, and the login
/// and password are the ones given here, never written into a connection text (which not every
/// driver reads by the rules: a password holding "};" could add attributes of its own).
/// Otherwise `connectionText` goes to the driver as it stands.
struct Login {
    QString connectionText;
    QString dataSource;
    /// Empty: no login name goes out (the driver's own login, or the data source's).
    QString user;
    /// Where a password goes out. A view of the caller's text, which must outlive the connect.
    std::optional<QStringView> password;
    /// Asked for before connecting, so that the login itself names this database, and checked
    /// after it: a connection that stands in another database fails.
    QString database;
    /// Which password `password` is: a number that the password's source gives each password it
    /// takes, so that a session that logged in with one is never handed out for another.
    std::uint64_t passwordSerial = 0;
};

/// How a connection logs in, each time it needs a session and none that its login left behind
/// can be taken.
class Logins {
public:
    virtual ~Logins() = default;
    /// What to log in with now. Its password view holds until the next call.
    /// \throws OdbcError when there is nothing to log in with (no password to try).
    virtual Login login() = 0;
    /// The server refused the login that login() gave last.
    virtual void refused() noexcept = 0;
};

struct Session;

/// One connection: a session with the server, on an environment of its own.
///
/// Logging in costs a round trip or more (on a T-SQL server through FreeTDS, a new session and
/// its first query cost about a quarter of a second), so a connection made from Logins holds a
/// session only while it needs one: while a statement is open on it, or automatic commit is off.
/// In between, the session is left behind, clean, for the next statement of any connection of
/// the same login: no open statement, no results left unread, automatic commit on, in the
/// database asked for. The statements of one change so run on one session, one after the other,
/// and the server's process for it stays warm. A session is taken again only when it passes a
/// check that needs no answer from the server where the driver's socket is known (the driver's
/// own dead flag, and nothing sent by the server while it was idle), or a one-row query
/// elsewhere; one that fails it is closed, never handed to the driver again. Idle sessions close
/// after a minute (sessions::IdleSeconds), and at the program's end (sessions::end). Nothing that was read
/// is kept with a session.
///
/// The destructor gives the session back or disconnects, and ignores any failure in doing so;
/// call disconnect() to learn whether disconnecting worked.
class Connection {
public:
    /// Seconds that a connection attempt may take before the driver gives up, so that a server
    /// that does not answer ends in a message instead of a window that never answers.
    static constexpr unsigned LoginTimeoutSeconds = 15;

    /// A connection of its holder's own: its session is made now, kept until the connection
    /// goes, and never left for another.
    /// \throws OdbcError when the connection cannot be made, or stands in another database than
    ///         the one asked for and the driver cannot change it.
    explicit Connection(const Login &login);
    /// A connection whose sessions are shared with the other connections of its login, as above.
    /// One is taken, or made, now: a connection that cannot be made fails here.
    /// \throws OdbcError as above.
    explicit Connection(std::unique_ptr<Logins> logins);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    /// Closes the session held now; it is not kept for another connection.
    void disconnect();
    /// Turns the driver's automatic commit of every statement on or off. Off, the connection
    /// keeps its session until it is on again; a session left with it off is closed when the
    /// connection goes, not kept.
    void setAutoCommit(bool on);

private:
    friend class Statement;
    /// The session that the connection holds, taken or made first where it holds none.
    /// \throws OdbcError when none can be had.
    Session &session();
    /// Leaves the session behind when nothing holds the connection to it.
    void releaseIfIdle() noexcept;

    std::unique_ptr<Logins> logins_; // none: the connection's own session
    std::unique_ptr<Session> session_;
};

/// The sessions that connections leave behind.
namespace sessions {
/// An idle session is closed after this many seconds.
constexpr int IdleSeconds = 60;
/// At most this many idle sessions of one login are kept; a change holds three at a time (its
/// call, the ticket wait's call and its poll).
constexpr int MaxIdlePerLogin = 4;
/// Closes every idle session now.
void closeIdle() noexcept;
/// Closes every idle session and ends the thread that watches them: at the program's end. A
/// connection made afterwards starts afresh.
void end() noexcept;
/// How many idle sessions are kept now.
int idleCount() noexcept;
/// How long a session is kept idle from now on: IdleSeconds, unless a test that watches the
/// keeper close it asks for less.
void keepIdleFor(std::chrono::milliseconds limit) noexcept;
} // namespace sessions

/// The cursor of a statement that returns rows.
enum class Cursor {
    ForwardOnly,    ///< the rows come once, in order, as they are fetched
    KeysetReadOnly, ///< a read-only keyset cursor on the server
};

/// A parameter of a stored procedure as the server declares it.
struct ProcedureParameter {
    QString name;
    std::int16_t kind = 1;    ///< SQL_PARAM_INPUT (1), SQL_PARAM_INPUT_OUTPUT (2), ...
    std::int16_t sqlType = 0; ///< 0 when the driver does not say

    /// Whether a value is passed in: not a return value or a result column.
    bool isInput() const noexcept;
};

/// Values bound to the "?" markers of one statement. The list owns the buffers and their
/// length indicators, which must stay put until the statement has been executed.
///
/// A value given for a declared procedure parameter goes to the driver as the type that the
/// server declares for it, so that the driver converts it (and refuses text that the type
/// cannot hold); without one, text goes as wide text.
class Parameters {
public:
    Parameters();
    ~Parameters();
    Parameters(const Parameters &) = delete;
    Parameters &operator=(const Parameters &) = delete;

    void text(const QString &value, const ProcedureParameter *declared = nullptr);
    void integer(qint32 value);
    void null(const ProcedureParameter *declared = nullptr);

    qsizetype size() const { return static_cast<qsizetype>(items_.size()); }

private:
    friend class Statement;
    struct Item;
    /// Binds every value in order to the markers of the statement `stmt`.
    void bind(void *stmt);

    // A list keeps each item's address fixed while it grows, which the bound pointers need.
    std::list<Item> items_;
};

/// One statement handle on a connection.
class Statement {
public:
    /// The most rows that fetchRows reads with one SQLFetch.
    static constexpr qsizetype BlockRows = 256;
    /// Seconds that a statement may wait for the server before the driver gives up. FreeTDS
    /// would then wait as long again for the answer to its cancel, and psqlODBC has no timeout on
    /// the client at all: a call still waiting a second after this ends with its connection
    /// closed under it (HYT00), so that no call waits much longer than this.
    static constexpr unsigned QueryTimeoutSeconds = 30;

    /// \throws OdbcError when the connection has no session and none can be had.
    explicit Statement(Connection &connection);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    /// Before executing. A driver that offers less than the cursor asked for says so with a
    /// warning and gives the nearest kind, which reads the same.
    void setCursor(Cursor cursor);

    /// The parameters that the server declares for the procedure `name`, in their declared
    /// order: of exactly that procedure, compared without regard to case, never of another
    /// whose name `name` matches as a pattern.
    std::vector<ProcedureParameter> procedureParameters(const QString &name);

    /// Prepares and executes `sql` with `params` bound to its markers.
    void execute(const QString &sql, Parameters &params);
    /// Executes `sql` without markers.
    void execute(const QString &sql);

    int columnCount();
    QString columnName(int column);
    /// The rows of the result, where the driver knows them before they are read; -1 otherwise.
    qint64 rowCount() noexcept;
    /// Moves to the next row; false past the last one.
    bool fetch();
    /// The current row's value of `column` (from 1) as text, or nothing for null.
    std::optional<QString> text(int column);
    /// Reads the next rows, at most `maxRows` (at least one), and appends every column of each
    /// to `cells` as text or null, row after row. Returns the number of rows read, 0 past the
    /// last one. A row that the driver cannot deliver throws after the rows before it have been
    /// appended whole. Not to be mixed with fetch() and text() on one result.
    qsizetype fetchRows(Cells &cells, qsizetype maxRows);
    /// Reads past every result that the last execution left, rows unread, and throws the
    /// first error among them: an error that comes after a result is the statement's failure too.
    void finishResults();
    /// Once the rows of the result that is wanted have been read to the end: reads past any
    /// results after it, ignoring what they hold, so that nothing is left pending on the session.
    void endResults() noexcept;

private:
    struct State;
    bool bindBlock();
    void appendRow(Cells &cells, std::size_t row);
    /// Throws the failure of `function` on this statement, with its diagnostics.
    [[noreturn]] void fail(const char *function);
    [[noreturn]] void fail(const char *function, QList<Diagnostic> records);
    void check(short rc, const char *function);

    std::unique_ptr<State> d_;
};

} // namespace platform::odbc
