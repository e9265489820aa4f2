// SPDX-License-Identifier: MIT
#include "platform/odbc/Sessions.h"

#include <QScopeGuard>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform::odbc {

namespace {

using Clock = Session::Clock;
using namespace std::chrono_literals;

// FreeTDS hands out its socket through SQLGetInfo with this number of its own (its odbcss.h,
// which Debian does not install).
constexpr SQLUSMALLINT FreeTdsSocketInfo = 1301;

// How often the keeper looks at the deadlines of waiting calls while any session is in use, and
// how long it goes on looking after the last one was given back, so that a burst of operations
// does not wake it for every session it takes.
constexpr auto Tick = 250ms;
constexpr auto TickingAfterUse = 2s;

std::int64_t nanos(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

/// The idle sessions and the keeper: one per process.
class Pool {
public:
    ~Pool() { end(); }

    std::unique_ptr<Session> take(const QString &key);
    void giveBack(std::unique_ptr<Session> session) noexcept;
    void closeIdle(const QString &prefix) noexcept;
    void watch(Session *session);
    void unwatch(Session *session) noexcept;
    void end() noexcept;
    int idleCount() noexcept;
    void keepIdleFor(std::chrono::milliseconds limit) noexcept;

private:
    /// Moves the idle sessions whose key begins with `prefix` to `out`. Under the lock.
    void takeIdle(const QString &prefix, std::vector<std::unique_ptr<Session>> &out);
    /// Makes sure that the keeper runs and looks at the deadlines. Under the lock.
    void keepWatch();
    void keep(unsigned generation);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Session *> live_;                // every session, idle or in use
    std::vector<std::unique_ptr<Session>> idle_; // the last given back last
    std::thread keeper_;
    unsigned generation_ = 0; // a keeper runs while it is the one of this generation
    bool ticking_ = false;    // the keeper looks at the deadlines every Tick
    Clock::duration idleLimit_ = std::chrono::seconds(sessions::IdleSeconds);
};

Pool &thePool()
{
    static Pool pool;
    return pool;
}

void Pool::takeIdle(const QString &prefix, std::vector<std::unique_ptr<Session>> &out)
{
    for (auto it = idle_.begin(); it != idle_.end();) {
        if ((*it)->key.startsWith(prefix)) {
            out.push_back(std::move(*it));
            it = idle_.erase(it);
        } else {
            ++it;
        }
    }
}

void Pool::keepWatch()
{
    if (!keeper_.joinable())
        keeper_ = std::thread([this, generation = generation_] { keep(generation); });
    if (!ticking_) {
        ticking_ = true;
        wake_.notify_one();
    }
}

std::unique_ptr<Session> Pool::take(const QString &key)
{
    std::unique_lock lock(mutex_);
    // The one given back last: the warmest.
    const auto found = std::find_if(idle_.rbegin(), idle_.rend(),
                                    [&](const std::unique_ptr<Session> &s) { return s->key == key; });
    if (found == idle_.rend())
        return nullptr;
    std::unique_ptr<Session> session = std::move(*found);
    idle_.erase(std::next(found).base());
    keepWatch();
    const Clock::duration idleLimit = idleLimit_;
    lock.unlock();
    if (Clock::now() - session->idleSince < idleLimit && session->usable())
        return session;
    // Dropped by the server while it was idle: so are the others of the same login, most
    // likely. None of them is handed out.
    session.reset();
    std::vector<std::unique_ptr<Session>> dropped;
    lock.lock();
    takeIdle(key, dropped);
    lock.unlock();
    dropped.clear();
    return nullptr;
}

void Pool::giveBack(std::unique_ptr<Session> session) noexcept
{
    if (!session)
        return;
    bool clean = session->connected && !session->key.isEmpty() && !session->cut && !session->lost &&
                 !session->unfinished && !session->autoCommitOff && session->openStatements == 0 &&
                 !session->driverSaysDead() && !session->serverSpokeOrClosed();
    try {
        clean = clean && session->inDatabase();
    } catch (...) {
        clean = false;
    }
    if (!clean)
        return; // closed here
    {
        std::lock_guard lock(mutex_);
        const auto sameLogin = std::count_if(idle_.begin(), idle_.end(),
                                             [&](const std::unique_ptr<Session> &s) { return s->key == session->key; });
        if (sameLogin < sessions::MaxIdlePerLogin) {
            session->idleSince = Clock::now();
            idle_.push_back(std::move(session));
            keepWatch(); // so that the keeper knows when to close it
            return;
        }
    }
    // No room: closed here, outside the lock, which its end takes too.
    session.reset();
}

void Pool::closeIdle(const QString &prefix) noexcept
{
    std::vector<std::unique_ptr<Session>> closing;
    {
        std::lock_guard lock(mutex_);
        takeIdle(prefix, closing);
    }
    closing.clear();
}

void Pool::watch(Session *session)
{
    std::lock_guard lock(mutex_);
    live_.push_back(session);
    keepWatch();
}

void Pool::unwatch(Session *session) noexcept
{
    std::lock_guard lock(mutex_);
    live_.erase(std::remove(live_.begin(), live_.end(), session), live_.end());
}

void Pool::end() noexcept
{
    std::thread keeper;
    std::vector<std::unique_ptr<Session>> closing;
    {
        std::lock_guard lock(mutex_);
        ++generation_; // the keeper ends; a connection made after this starts another
        keeper = std::move(keeper_);
        ticking_ = false;
        takeIdle(QString(), closing);
        wake_.notify_all();
    }
    if (keeper.joinable())
        keeper.join();
    closing.clear();
}

int Pool::idleCount() noexcept
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(idle_.size());
}

void Pool::keepIdleFor(std::chrono::milliseconds limit) noexcept
{
    std::lock_guard lock(mutex_);
    idleLimit_ = limit;
    wake_.notify_all(); // the keeper works out when to wake again
}

void Pool::keep(unsigned generation)
{
    std::unique_lock lock(mutex_);
    Clock::time_point lastUse = Clock::now();
    while (generation == generation_) {
        const Clock::time_point now = Clock::now();
        std::vector<std::unique_ptr<Session>> closing;
        // A call that has waited past its deadline: its socket is shut down, so that the driver
        // returns at once with the connection dead, instead of waiting for a server that does
        // not answer (and, in FreeTDS, as long again for the answer to its cancel). The idle
        // sessions of the same login go too: they lead to the same server.
        for (Session *session : live_) {
            const std::int64_t until = session->waitingUntil.load(std::memory_order_acquire);
            if (until != 0 && until <= nanos(now) && session->socket >= 0 && !session->cut.load()) {
                session->cut.store(true);
                ::shutdown(session->socket, SHUT_RDWR);
                if (!session->key.isEmpty())
                    takeIdle(session->key, closing);
            }
        }
        const Clock::duration idleLimit = idleLimit_;
        for (auto it = idle_.begin(); it != idle_.end();) {
            if (now - (*it)->idleSince >= idleLimit) {
                closing.push_back(std::move(*it));
                it = idle_.erase(it);
            } else {
                ++it;
            }
        }
        if (!closing.empty()) {
            // Disconnecting an idle session needs no answer from the server; still, not under
            // the lock that every connection takes.
            lock.unlock();
            closing.clear();
            lock.lock();
            continue;
        }
        if (live_.size() > idle_.size())
            lastUse = now;
        ticking_ = now - lastUse < TickingAfterUse;
        Clock::time_point next = ticking_ ? now + Tick : Clock::time_point::max();
        for (const std::unique_ptr<Session> &session : idle_)
            next = std::min(next, session->idleSince + idleLimit);
        if (next == Clock::time_point::max())
            wake_.wait(lock);
        else
            wake_.wait_until(lock, next);
    }
}

bool isStreamSocket(int fd, int &family)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
        return false;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    family = address.ss_family;
    return true;
}

enum class End { Local, Peer };

/// The TCP port of a socket's own end or of its peer's; -1 where it has none.
int portOf(int fd, End end)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto *name = reinterpret_cast<sockaddr *>(&address);
    if ((end == End::Local ? ::getsockname(fd, name, &length) : ::getpeername(fd, name, &length)) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

QString peerPath(int fd)
{
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0 || address.sun_family != AF_UNIX)
        return {};
    return QString::fromLocal8Bit(address.sun_path,
                                  static_cast<qsizetype>(::strnlen(address.sun_path, sizeof address.sun_path)));
}

/// A one-row query's integer columns (nothing for null); false when it fails. Reads every
/// result to its end, so that the session stays clean.
bool queryIntegers(SQLHDBC dbc, const char16_t *sql, std::vector<std::optional<long>> &values) noexcept
{
    SQLHSTMT stmt = SQL_NULL_HANDLE;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
        return false;
    const auto free = qScopeGuard([stmt] { SQLFreeHandle(SQL_HANDLE_STMT, stmt); });
    if (!succeeded(SQLExecDirectW(stmt, wide(QStringView(sql)), SQL_NTS)) || !succeeded(SQLFetch(stmt)))
        return false;
    for (std::size_t c = 0; c < values.size(); ++c) {
        SQLINTEGER value = 0;
        SQLLEN indicator = 0;
        if (!succeeded(SQLGetData(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_SLONG, &value, 0, &indicator)))
            return false;
        values[c] = indicator == SQL_NULL_DATA ? std::nullopt : std::optional<long>(value);
    }
    SQLRETURN rc;
    while (succeeded(rc = SQLFetch(stmt))) {
    }
    while (succeeded(rc = SQLMoreResults(stmt))) {
    }
    return rc == SQL_NO_DATA;
}

/// psqlODBC gives no way to its connection's socket: it is the one socket that the connect
/// opened and that leads to the server of this session. The server says where it sees the
/// session come from: over TCP, the client's and its own port, which must be the socket's;
/// over a local socket (no ports), the socket's peer is the server's socket file, whose name
/// ends in ".s.PGSQL." and the port. Anything else, or more than one such socket, and the
/// socket stays unknown.
int findPostgreSqlSocket(SQLHDBC dbc, const SocketList &before)
{
    const SocketList after = SocketList::now();
    std::vector<int> opened;
    for (const SocketList::Entry &entry : after.entries) {
        const bool old = std::any_of(before.entries.begin(), before.entries.end(), [&](const SocketList::Entry &e) {
            return e.fd == entry.fd && e.inode == entry.inode;
        });
        if (!old)
            opened.push_back(entry.fd);
    }
    if (opened.empty())
        return -1;
    std::vector<std::optional<long>> where(3);
    if (!queryIntegers(dbc, u"SELECT inet_client_port(), inet_server_port(), current_setting('port')::integer",
                       where) ||
        !where[2])
        return -1;
    int found = -1;
    for (const int fd : opened) {
        int family = 0;
        if (!isStreamSocket(fd, family))
            continue;
        bool matches = false;
        if (family == AF_UNIX)
            matches = !where[0] && peerPath(fd).endsWith(QStringLiteral("/.s.PGSQL.%1").arg(*where[2]));
        else if (family == AF_INET || family == AF_INET6)
            matches = where[0] && where[1] && portOf(fd, End::Local) == *where[0] && portOf(fd, End::Peer) == *where[1];
        if (!matches)
            continue;
        if (found >= 0)
            return -1; // two candidates: which is this session's cannot be told
        found = fd;
    }
    return found;
}

} // namespace

SocketList SocketList::now()
{
    SocketList list;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return list;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const int fd = std::atoi(entry->d_name);
        struct stat status {};
        if (fd != ::dirfd(dir) && ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode))
            list.entries.push_back({fd, static_cast<unsigned long>(status.st_ino)});
    }
    ::closedir(dir);
    return list;
}

Session::Session()
{
    pool::watch(this);
}

Session::~Session()
{
    pool::unwatch(this);
    if (connected)
        SQLDisconnect(dbc.get()); // nothing to do about a failure here
    dbc.reset();
    env.reset();
    if (socket >= 0)
        ::close(socket);
}

bool Session::driverSaysDead() const noexcept
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (!succeeded(SQLGetConnectAttr(dbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr)))
        return false;
    return dead == SQL_CD_TRUE;
}

bool Session::serverSpokeOrClosed() const noexcept
{
    if (socket < 0)
        return false;
    pollfd watched{socket, POLLIN | POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) != 0;
}

bool Session::answersProbe() noexcept
{
    Waiting waiting(*this);
    std::vector<std::optional<long>> one(1);
    if (queryIntegers(dbc.get(), u"SELECT 1", one))
        return true;
    lost = true;
    return false;
}

bool Session::usable() noexcept
{
    if (!connected || cut || lost || driverSaysDead() || serverSpokeOrClosed())
        return false;
    return socket >= 0 || answersProbe();
}

QString Session::currentCatalog() const
{
    SQLWCHAR name[256] = {};
    SQLINTEGER bytes = 0;
    if (!succeeded(
            SQLGetConnectAttrW(dbc.get(), SQL_ATTR_CURRENT_CATALOG, name, sizeof name - sizeof(SQLWCHAR), &bytes)))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(name),
                              std::clamp<SQLINTEGER>(bytes / SQLINTEGER(sizeof(SQLWCHAR)), 0, 255));
}

bool Session::inDatabase() const
{
    if (database.isEmpty())
        return true;
    const QString current = currentCatalog();
    return current.isEmpty() || current.compare(database, Qt::CaseInsensitive) == 0;
}

void Session::learnDriver(const SocketList &before)
{
    SQLWCHAR name[256] = {};
    SQLSMALLINT bytes = 0;
    if (succeeded(SQLGetInfoW(dbc.get(), SQL_DRIVER_NAME, name, sizeof name - sizeof(SQLWCHAR), &bytes))) {
        const QString file = QString::fromUtf16(reinterpret_cast<const char16_t *>(name),
                                                std::clamp<SQLSMALLINT>(bytes / 2, 0, 255))
                                 .toLower();
        if (file.contains(QLatin1String("tdsodbc")))
            driver = Driver::FreeTds;
        else if (file.contains(QLatin1String("psqlodbc")))
            driver = Driver::PostgreSql;
    }
    int own = -1;
    if (driver == Driver::FreeTds) {
        SQLULEN fd = 0;
        if (succeeded(SQLGetInfo(dbc.get(), FreeTdsSocketInfo, &fd, sizeof fd, nullptr)))
            own = static_cast<int>(fd);
    } else if (driver == Driver::PostgreSql) {
        own = findPostgreSqlSocket(dbc.get(), before);
    }
    if (own >= 0)
        socket = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
}

Waiting::Waiting(Session &session) noexcept
    : session_(session),
      outer_(session_.waitingUntil.exchange(nanos(Clock::now() + CallLimit), std::memory_order_acq_rel))
{
}

Waiting::~Waiting()
{
    session_.waitingUntil.store(outer_, std::memory_order_release);
}

std::mutex &connectMutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace pool {

std::unique_ptr<Session> take(const QString &key)
{
    return thePool().take(key);
}

void giveBack(std::unique_ptr<Session> session) noexcept
{
    thePool().giveBack(std::move(session));
}

void closeIdle(const QString &prefix) noexcept
{
    thePool().closeIdle(prefix);
}

void watch(Session *session)
{
    thePool().watch(session);
}

void unwatch(Session *session) noexcept
{
    thePool().unwatch(session);
}

} // namespace pool

namespace sessions {

void closeIdle() noexcept
{
    thePool().closeIdle(QString());
}

void end() noexcept
{
    thePool().end();
}

int idleCount() noexcept
{
    return thePool().idleCount();
}

void keepIdleFor(std::chrono::milliseconds limit) noexcept
{
    thePool().keepIdleFor(limit);
}

} // namespace sessions

} // namespace platform::odbc
