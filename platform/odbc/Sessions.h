// SPDX-License-Identifier: MIT
// The physical sessions behind the connections: the idle ones kept for the next connection of
// the same login, and the keeper that closes them after a while and ends a call that waits on a
// server that no longer answers. Inside the ODBC room only.
#pragma once

#include "platform/odbc/Api.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::odbc {

/// The sockets of this process, by descriptor and inode: compared before and after a connect,
/// they show the socket that the connect opened.
struct SocketList {
    struct Entry {
        int fd;
        unsigned long inode;
    };
    std::vector<Entry> entries;
    static SocketList now();
};

/// One session with the server: an environment and a connection handle that is logged in, and
/// what is known about its state.
///
/// The destructor disconnects (ignoring any failure) and frees the handles, the connection
/// handle before the environment; it never throws.
struct Session {
    enum class Driver { FreeTds, PostgreSql, Other };
    using Clock = std::chrono::steady_clock;

    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    /// Which logins may take this session when it is idle; empty: it is never given back.
    QString key;
    /// The catalog that the session must be in to be given back; empty: none was asked for.
    QString database;
    Driver driver = Driver::Other;
    /// A duplicate of the driver's socket (-1 where the driver does not give it away): looked
    /// at for what the server sent while the session was idle, and shut down when a call has
    /// waited too long. A duplicate, so that the number always names this session's socket, also
    /// once the driver has closed its own.
    int socket = -1;

    Handle<SQL_HANDLE_ENV> env;
    Handle<SQL_HANDLE_DBC> dbc;
    bool connected = false;

    /// Until when (the steady clock's nanoseconds) the call now waiting for the server may wait;
    /// 0 while none does. Written by the session's user, read by the keeper.
    std::atomic<std::int64_t> waitingUntil{0};
    /// The keeper shut the socket down under a call that waited too long.
    std::atomic<bool> cut{false};

    // What the session's user has left on it; a session is given back only clean.
    int openStatements = 0;
    bool unfinished = false; ///< a statement went with results that were not read to the end
    bool autoCommitOff = false;
    bool lost = false; ///< a call failed in a way that leaves the session in doubt
    Clock::time_point idleSince;

    /// What the driver says without asking the server: the connection is dead.
    bool driverSaysDead() const noexcept;
    /// Whether the server sent anything, or closed, since the session's last call: an idle
    /// session has nothing to read, so anything there means that the server has dropped it (a
    /// restart, an administrator's kill). False where the socket is not known.
    bool serverSpokeOrClosed() const noexcept;
    /// Asks the server with a one-row query whether it still holds the session: for a driver
    /// whose socket is not known. False (the session is then lost) when the query fails.
    bool answersProbe() noexcept;
    /// Whether the session can be used again, as far as can be told without a round trip where
    /// the socket is known, and with the probe elsewhere.
    bool usable() noexcept;
    /// The catalog that the driver says the session is in; empty when it does not say.
    QString currentCatalog() const;
    /// Whether the session stands in `database` (compared without regard to case, as a server
    /// gives the name in its own spelling), or no database was asked for, or the driver does not
    /// say.
    bool inDatabase() const;
    /// Takes the driver's name and, where the driver gives it (FreeTDS) or it can be found
    /// (psqlODBC), the socket, once the session is logged in. `before` are the process's sockets
    /// as they were just before the connect.
    void learnDriver(const SocketList &before);
};

/// Marks a call that waits for the server on `session`, for as long as the guard lives: the
/// keeper shuts the session's socket down when the call is still waiting at the deadline, so
/// that the call returns at once, its session dead. (FreeTDS would wait as long again for the
/// answer to its cancel; psqlODBC has no timeout of its own on the client.) A guard inside
/// another gives the outer one's deadline back when it goes.
class Waiting {
public:
    explicit Waiting(Session &session) noexcept;
    ~Waiting();
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;

private:
    Session &session_;
    std::int64_t outer_;
};

/// Seconds that a call that waits for the server may take before the keeper ends it: the query
/// timeout that the driver is given, and a second more, so that a live server's own answer to
/// the timeout (the statement cancelled, the session kept) comes first.
constexpr std::chrono::seconds CallLimit{31};

/// Serialises the connects of the process: the socket that a connect opens is the one that is
/// new when it returns.
std::mutex &connectMutex();

namespace pool {

/// An idle session of `key` that passed its check, or nullptr. A session that fails the check
/// is closed, and with it every other idle session of the key: they went to the same server.
std::unique_ptr<Session> take(const QString &key);
/// Gives a session back, to be kept when it is clean and there is room, or closes it.
void giveBack(std::unique_ptr<Session> session) noexcept;
/// Closes the idle sessions whose key begins with `prefix`.
void closeIdle(const QString &prefix) noexcept;
/// The keeper watches the session's calls from now on, until unwatch (Session's constructor
/// and destructor call these).
void watch(Session *session);
void unwatch(Session *session) noexcept;

} // namespace pool

} // namespace platform::odbc
