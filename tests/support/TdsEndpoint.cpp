// SPDX-License-Identifier: MIT
#include "support/TdsEndpoint.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testsupport {

namespace {

// Message types in the packet header.
constexpr std::uint8_t SqlBatch = 0x01;
// The reader of packets keeps a type from this group with each message and handle() branches on
// it; TabularResult is the exception, as Connection::send() stamps it on what goes out.
constexpr std::uint8_t RpcRequest = 0x03;
constexpr std::uint8_t TabularResult = 0x04;
constexpr std::uint8_t Attention = 0x06;
constexpr std::uint8_t TransactionManager = 0x0E;
constexpr std::uint8_t Login7 = 0x10;
constexpr std::uint8_t PreLogin = 0x12;

// Status bit of a packet that closes its message; receive() gathers packets until it sees this
// bit, and send() sets it on the last one.
constexpr std::uint8_t EndOfMessage = 0x01;
// Type and status take a byte each, length and process id two each, packet id and window a byte
// each: 8 in all. The length field counts these bytes too.
constexpr int HeaderSize = 8;
// The packet size that holds until the login's answer has set another.
constexpr std::uint32_t InitialPacketSize = 4096;

// Tokens.
constexpr std::uint8_t ReturnStatusToken = 0x79;
constexpr std::uint8_t ColMetadataToken = 0x81;
constexpr std::uint8_t ErrorToken = 0xAA;
constexpr std::uint8_t LoginAckToken = 0xAD;
constexpr std::uint8_t RowToken = 0xD1;
constexpr std::uint8_t EnvChangeToken = 0xE3;
constexpr std::uint8_t DoneToken = 0xFD;
constexpr std::uint8_t DoneProcToken = 0xFE;

// DONE status bits and the command numbers that go with them.
constexpr std::uint16_t DoneFinal = 0x0000;
// These are bits, so a status may combine them: DoneCount with the "more follows" bit 0x0001 gives
// 0x0011. Without DoneCount the client does not take the row count as valid.
constexpr std::uint16_t DoneError = 0x0002;
constexpr std::uint16_t DoneCount = 0x0010;
constexpr std::uint16_t DoneAttention = 0x0020;
constexpr std::uint16_t SelectCommand = 0xC1;

constexpr std::uint8_t NVarCharType = 0xE7;
// The declared maximum is in bytes, so a cell holds at most 4000 UTF-16 units; answerRequest()
// cuts longer values to that.
constexpr std::uint16_t NVarCharBytes = 8000;

// Latin1_General, case-insensitive, accent-sensitive (LCID 0x0409, sort order 52).
const QByteArray Collation("\x09\x04\xD0\x00\x34", 5);

const QString ServerName = QStringLiteral("tds-endpoint");
const QString ProductName = QStringLiteral("Pellandor TDS endpoint");

// Versions as LOGIN7 carries them, read little-endian. The high byte rises with the protocol
// version, so a plain numeric comparison tells whether a client speaks at least a given one.
constexpr std::uint32_t Tds70 = 0x70000000;
constexpr std::uint32_t Tds74 = 0x74000004;

/// Builds a message in the protocol's byte order: little-endian, except where a name says BE.
class Writer {
public:
    // The message so far. The methods append to it and return the writer, so a chain of calls
    // reads in the order of the bytes on the wire.
    QByteArray bytes;

    Writer &u8(std::uint8_t v)
    {
        bytes.append(char(v));
        return *this;
    }
    // Low byte first: 0x1234 goes out as 34 12, and u16be gives 12 34. The wider methods are built
    // on these two, so the order is settled here.
    Writer &u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Writer &u16be(std::uint16_t v) { return u8(v >> 8).u8(v & 0xFF); }
    Writer &u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Writer &u32be(std::uint32_t v) { return u16be(v >> 16).u16be(v & 0xFFFF); }
    Writer &u64(std::uint64_t v) { return u32(std::uint32_t(v)).u32(std::uint32_t(v >> 32)); }
    Writer &raw(const QByteArray &data)
    {
        bytes.append(data);
        return *this;
    }
    Writer &utf16(const QString &text)
    {
        // Units are written as they stand, surrogate halves included, which is why the length
        // prefixes below count units and not characters.
        for (QChar c : text)
            u16(c.unicode());
        return *this;
    }
    /// Text with its length in UTF-16 units as one byte.
    Writer &bVarChar(const QString &text) { return u8(std::uint8_t(text.size())).utf16(text); }
    /// Text with its length in UTF-16 units as two bytes.
    Writer &usVarChar(const QString &text) { return u16(std::uint16_t(text.size())).utf16(text); }
    /// A token whose body follows its two-byte length.
    Writer &token(std::uint8_t type, const QByteArray &body)
    {
        // The body must be complete before this call, since its length goes in front of it, and
        // must stay below 65536 bytes to fit the two-byte field.
        return u8(type).u16(std::uint16_t(body.size())).raw(body);
    }
};

// Needs two bytes at `at`; the callers check the size first. The casts to an unsigned byte matter
// where char is signed: 0xD0 would otherwise extend to a negative value and spoil the high byte.
std::uint16_t readU16(const QByteArray &data, qsizetype at)
{
    return std::uint16_t(std::uint8_t(data[at]) | std::uint8_t(data[at + 1]) << 8);
}

std::uint32_t readU32(const QByteArray &data, qsizetype at)
{
    return std::uint32_t(readU16(data, at)) | std::uint32_t(readU16(data, at + 2)) << 16;
}

// Reads 2 * `units` bytes from `at`, which the caller must know to be there. Going unit by unit
// keeps the little-endian order on any host and needs no alignment.
QString fromUtf16(const QByteArray &data, qsizetype at, qsizetype units)
{
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(readU16(data, at + 2 * i));
    return text;
}

// The client hides each byte of a password by swapping its nibbles and XORing it with 0xA5.
QByteArray revealPassword(QByteArray bytes)
{
    for (char &c : bytes) {
        // Undoes the steps in reverse, XOR first and then the swap. The letter 'a' (0x61) travels
        // as 0xB3: 0xB3 ^ 0xA5 is 0x16, and swapping its nibbles gives 0x61 again.
        const std::uint8_t b = std::uint8_t(c) ^ 0xA5;
        c = char(std::uint8_t(b << 4 | b >> 4));
    }
    return bytes;
}

/// Reads a LOGIN7 message; false if it is too short or a field points outside it.
bool parseLogin(const QByteArray &msg, TdsEndpoint::Login &login)
{
    constexpr qsizetype FixedPart = 86; // up to and with the attach-file field, as in 7.0
    if (msg.size() < FixedPart)
        return false;
    // The message is kept whole beside the parsed fields, so a test can look at bytes that have no
    // field of their own.
    login.raw = msg;
    login.tdsVersion = readU32(msg, 4);
    login.packetSize = readU32(msg, 8);
    login.clientProgramVersion = readU32(msg, 12);
    login.clientProcessId = readU32(msg, 16);
    login.optionFlags1 = std::uint8_t(msg[24]);
    login.optionFlags2 = std::uint8_t(msg[25]);
    login.typeFlags = std::uint8_t(msg[26]);
    login.optionFlags3 = std::uint8_t(msg[27]);

    // Cleared by any field that reaches past the message. Parsing goes on with an empty value for
    // it, and the result is reported once at the end, so `login` is partly filled when false is
    // returned.
    bool ok = true;
    // Each field is an offset and a length in UTF-16 units at `at`.
    auto units = [&](qsizetype at) -> QByteArray {
        const qsizetype offset = readU16(msg, at);
        // Widened before the arithmetic: an offset and a length can each be 65535, and 65535 +
        // 131070 does not fit in 16 bits.
        const qsizetype bytes = 2 * qsizetype(readU16(msg, at + 2));
        if (offset + bytes > msg.size()) {
            ok = false;
            return {};
        }
        return msg.mid(offset, bytes);
    };
    auto text = [&](qsizetype at) {
        const QByteArray bytes = units(at);
        return fromUtf16(bytes, 0, bytes.size() / 2);
    };
    login.hostName = text(36);
    login.userName = text(40);
    // The hiding works on bytes, so they are revealed before they are joined into UTF-16 units.
    const QByteArray password = revealPassword(units(44));
    login.password = fromUtf16(password, 0, password.size() / 2);
    login.appName = text(48);
    login.serverName = text(52);
    login.libraryName = text(60);
    login.language = text(64);
    login.database = text(68);

    // The SSPI length counts bytes, not UTF-16 units, so this field does not go through units().
    const qsizetype sspiOffset = readU16(msg, 78);
    qsizetype sspiBytes = readU16(msg, 80);
    // 0xFFFF means that the length may not fit in two bytes; the four-byte field at 90 then holds
    // it, provided that the message reaches its end at 94.
    if (sspiBytes == 0xFFFF && msg.size() >= 94)
        sspiBytes = readU32(msg, 90);
    if (sspiOffset + sspiBytes > msg.size())
        return false;
    login.sspi = msg.mid(sspiOffset, sspiBytes);
    login.hasSspi = sspiBytes > 0;
    return ok;
}

/// The version that LOGINACK reports for the one the client asked for.
std::uint32_t answeredVersion(std::uint32_t asked)
{
    // 7.0 and the first 7.1 are reported in another form than they were asked for, the listed
    // later ones are echoed. An unlisted number below 7.0 gets 7.0, and any other gets 7.4:
    // 0x72000000 is answered with 0x74000004.
    switch (asked) {
    case Tds70:
        return 0x07000000;
    case 0x71000000:
        return 0x07010000;
    case 0x71000001:
    case 0x72090002:
    case 0x730A0003:
    case 0x730B0003:
    case Tds74:
        return asked;
    default:
        return asked < Tds70 ? 0x07000000 : Tds74;
    }
}

// One client as the server thread sees it. Bytes arrive in `in`, receive() moves packet bodies to
// `message`, a complete message goes to handle(), and the answer waits in `out` until run() has
// sent it. The objects live in run()'s own list and are touched by that thread alone, so they need
// no lock.
struct Connection {
    int fd = -1;
    // A copy taken when the connection is accepted: a later setMode() affects new connections and
    // leaves this one as it is.
    TdsEndpoint::Mode mode = TdsEndpoint::Mode::Accept;
    std::uint16_t spid = 0;
    QByteArray in;      // bytes not yet cut into packets
    QByteArray message; // packets of the message being received
    std::uint8_t messageType = 0;
    QByteArray out; // bytes not yet sent
    // Closes the connection once `out` is empty, so that a last answer still reaches the client;
    // `closed` drops it at the end of the round, with whatever is unsent.
    bool closeWhenSent = false;
    bool closed = false;
    bool loggedIn = false;
    std::uint32_t version = Tds74; // as the client asked for it
    std::uint32_t packetSize = InitialPacketSize;

    // These decide the width of fields in later tokens, so `version` must be set from the login
    // before anything is written for the client.
    bool tds72() const { return version >= 0x72000000; }
    bool tds71() const { return version >= 0x71000000; }

    /// Cuts a message into packets of the packet size and queues them.
    void send(const QByteArray &payload)
    {
        // With 4096-byte packets there is room for 4088: a payload of 5000 becomes bodies of 4088
        // and 912 bytes, with 4096 and 920 in their length fields. The loop tests at its end, so
        // even an empty payload yields one packet that ends the message.
        const qsizetype room = qsizetype(packetSize) - HeaderSize;
        std::uint8_t packetId = 1;
        qsizetype at = 0;
        do {
            const qsizetype size = std::min(room, payload.size() - at);
            const bool last = at + size == payload.size();
            Writer header;
            // Length and process id are big-endian here, unlike the token data in the payload. The
            // packet id starts at 1 for each message and wraps from 255 to 0.
            header.u8(TabularResult).u8(last ? EndOfMessage : 0).u16be(std::uint16_t(size + HeaderSize)).u16be(spid);
            header.u8(packetId++).u8(0);
            out += header.bytes;
            out += payload.mid(at, size);
            at += size;
        } while (at < payload.size());
    }

    void done(Writer &w, std::uint8_t token, std::uint16_t status, std::uint16_t command, std::uint64_t count) const
    {
        // The count is eight bytes wide from 7.2 on and four before, so the token takes 13 or 9
        // bytes. A wrong width would make the client read the next token from the wrong place.
        w.u8(token).u16(status).u16(command);
        if (tds72())
            w.u64(count);
        else
            w.u32(std::uint32_t(count));
    }

    void error(Writer &w, int number, std::uint8_t state, std::uint8_t severity, const QString &message) const
    {
        Writer body;
        // The empty last name is the procedure's. The line number after it, always 1, grew from
        // two bytes to four in 7.2.
        body.u32(std::uint32_t(number)).u8(state).u8(severity).usVarChar(message).bVarChar(ServerName).bVarChar({});
        if (tds72())
            body.u32(1);
        else
            body.u16(1);
        w.token(ErrorToken, body.bytes);
    }
};

QByteArray preLoginAnswer()
{
    // Options: version, encryption, instance, thread id, MARS; then the terminator.
    struct Option {
        std::uint8_t type;
        QByteArray data;
    };
    const Option options[] = {
        {0x00, QByteArray("\x10\x00\x07\xD0\x00\x00", 6)}, // 16.0.2000, sub-build 0
        {0x01, QByteArray(1, '\x02')},                     // encryption not supported
        {0x02, QByteArray(1, '\x00')},                     // the default instance
        {0x03, QByteArray()},
        {0x04, QByteArray(1, '\x00')}, // no MARS
    };
    Writer head;
    QByteArray data;
    // Five entries of five bytes and the terminator put the first value at 26. The version takes 6
    // bytes, so encryption is at 32, the instance at 33, and the empty thread id shares offset 34
    // with MARS.
    std::uint16_t offset = std::uint16_t(std::size(options) * 5 + 1);
    for (const Option &o : options) {
        head.u8(o.type).u16be(offset).u16be(std::uint16_t(o.data.size()));
        offset += std::uint16_t(o.data.size());
        data += o.data;
    }
    head.u8(0xFF);
    return head.bytes + data;
}

} // namespace

// What the test's thread and the server thread share. The mutex guards the mode, the replies, the
// counters and the two lists. The descriptors and the port are set before the thread starts and
// the descriptors are closed after it has ended, so they are read without the lock.
struct TdsEndpoint::State {
    mutable std::mutex mutex;
    Mode mode;
    Reply reply;
    // When set, answers procedure calls in place of `reply`; batches go on getting `reply`.
    std::optional<Reply> callReply;
    int connections = 0;
    int attentions = 0;
    QList<Login> logins;
    QList<Request> requests;

    int listener = -1;
    // The pipe by which the destructor gets the thread out of poll(), which otherwise waits
    // without a timeout.
    int wakeRead = -1;
    int wakeWrite = -1;
    std::uint16_t port = 0;
    std::thread thread;

    void run();
    void receive(Connection &c);
    void handle(Connection &c, std::uint8_t type, const QByteArray &msg);
    void answerLogin(Connection &c, const QByteArray &msg);
    void answerRequest(Connection &c, std::uint8_t type, const QByteArray &msg);
};

TdsEndpoint::TdsEndpoint(Mode mode, std::uint16_t port) : state_(std::make_unique<State>())
{
    state_->mode = mode;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("TdsEndpoint: pipe2 failed");
    state_->wakeRead = wake[0];
    state_->wakeWrite = wake[1];

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    const int reuse = 1;
    // A fixed port may still have old connections in TIME_WAIT from an earlier endpoint, and
    // bind() would then fail. With port 0 the system picks a free one, so this is not needed.
    if (fd >= 0 && port != 0)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // Taken before the close() calls, which may overwrite errno.
        const std::string reason = std::strerror(errno);
        if (fd >= 0)
            close(fd);
        close(wake[0]);
        close(wake[1]);
        throw std::runtime_error("TdsEndpoint: cannot listen on 127.0.0.1: " + reason);
    }
    state_->listener = fd;
    // Read back through getsockname(), since with port 0 the number is not known until bind() has
    // chosen it.
    state_->port = ntohs(address.sin_port);
    // Started last, because run() uses the descriptors at once. It holds the State's own address,
    // which stays valid until the destructor has joined the thread.
    state_->thread = std::thread([s = state_.get()] { s->run(); });
}

TdsEndpoint::~TdsEndpoint()
{
    const char stop = 0;
    while (write(state_->wakeWrite, &stop, 1) < 0 && errno == EINTR) {
    }
    // The thread must be gone before the descriptors are closed: it may still be polling them, and
    // a closed number can be given to another file.
    state_->thread.join();
    close(state_->listener);
    close(state_->wakeRead);
    close(state_->wakeWrite);
}

std::uint16_t TdsEndpoint::port() const
{
    return state_->port;
}

void TdsEndpoint::setMode(Mode mode)
{
    std::lock_guard lock(state_->mutex);
    state_->mode = mode;
}

void TdsEndpoint::setReply(const Reply &reply)
{
    std::lock_guard lock(state_->mutex);
    state_->reply = reply;
}

void TdsEndpoint::setCallReply(const std::optional<Reply> &reply)
{
    std::lock_guard lock(state_->mutex);
    state_->callReply = reply;
}

int TdsEndpoint::connectionCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

// Returns a copy made under the lock, so the caller can go through it while the server thread
// appends more.
QList<TdsEndpoint::Login> TdsEndpoint::logins() const
{
    std::lock_guard lock(state_->mutex);
    return state_->logins;
}

QList<TdsEndpoint::Request> TdsEndpoint::requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

int TdsEndpoint::attentionCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->attentions;
}

// One thread serves every connection: each round polls, accepts at most one client, reads and
// writes where possible, and then removes what is closed. Nothing here may block on a single
// client, which is why the sockets are non-blocking.
void TdsEndpoint::State::run()
{
    std::list<Connection> open;
    std::vector<pollfd> fds;
    for (;;) {
        // Rebuilt each round in the order of `open`, after two fixed entries; the loop below
        // relies on that order to match results with connections.
        fds.assign({{wakeRead, POLLIN, 0}, {listener, POLLIN, 0}});
        for (const Connection &c : open)
            fds.push_back({c.fd, short(POLLIN | (c.out.isEmpty() ? 0 : POLLOUT)), 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at first, so that a stop wins over pending traffic. The byte need not be read, as
        // the loop is not entered again.
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                Connection c;
                c.fd = fd;
                // Held to the end of this block, so the mode and the connection's number are taken
                // together and connectionCount() never sees half of it.
                std::lock_guard lock(mutex);
                c.mode = mode;
                // The first client gets 51, the thousandth 1050, and the next starts at 51 again.
                c.spid = std::uint16_t(51 + connections % 1000);
                ++connections;
                open.push_back(std::move(c));
            }
        }
        auto pfd = fds.begin() + 2;
        for (Connection &c : open) {
            if (pfd == fds.end())
                break; // accepted in this round, not polled yet
            const short events = (pfd++)->revents;
            // A hang-up or an error is handled by reading too: recv() then reports it and
            // receive() marks the connection closed.
            if (events & (POLLIN | POLLHUP | POLLERR))
                receive(c);
            // Tries to send at once, without waiting for POLLOUT. What the socket does not take
            // stays in `out`, and the next round asks for POLLOUT because of it.
            while (!c.closed && !c.out.isEmpty()) {
                // MSG_NOSIGNAL turns a write to a client that has gone into an error return;
                // otherwise SIGPIPE would end the whole test process.
                const ssize_t sent = ::send(c.fd, c.out.constData(), size_t(c.out.size()), MSG_NOSIGNAL);
                if (sent > 0) {
                    c.out.remove(0, sent);
                } else {
                    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                        c.closed = true;
                    break;
                }
            }
            if (c.out.isEmpty() && c.closeWhenSent)
                c.closed = true;
        }
        // Done after the loop: removing a connection inside it would upset the iteration and the
        // pairing with the poll results.
        open.remove_if([](const Connection &c) {
            if (c.closed)
                close(c.fd);
            return c.closed;
        });
    }
    for (const Connection &c : open)
        close(c.fd);
}

void TdsEndpoint::State::receive(Connection &c)
{
    char buffer[16384];
    for (;;) {
        // Reads until the socket has no more to give, so several packets, or part of one, may be
        // in `in` afterwards.
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            c.in.append(buffer, n);
            continue;
        }
        // Does not return yet: messages that came before the end are still cut out and recorded
        // below. Their answers are not sent, as run() skips a closed connection.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            c.closed = true;
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // Reads and drops, so the client sees an open connection that accepts its bytes and gives no
    // answer. The check comes after the read so that its leaving is still noticed.
    if (c.mode == Mode::Silent) {
        c.in.clear();
        return;
    }
    while (c.in.size() >= HeaderSize) {
        const std::uint16_t length = std::uint16_t(std::uint8_t(c.in[2]) << 8 | std::uint8_t(c.in[3]));
        // The length includes the header, so a smaller one is malformed; a length of 0 would also
        // remove nothing from `in` and keep this loop going for ever.
        if (length < HeaderSize) {
            c.closed = true;
            return;
        }
        // The rest of the packet is still on its way; the part stays in `in` for the next call.
        if (c.in.size() < length)
            break;
        const std::uint8_t type = std::uint8_t(c.in[0]);
        const std::uint8_t status = std::uint8_t(c.in[1]);
        // The first packet with content decides the type of the whole message.
        if (c.message.isEmpty())
            c.messageType = type;
        c.message += c.in.mid(HeaderSize, length - HeaderSize);
        c.in.remove(0, length);
        if (status & EndOfMessage) {
            // Emptied before the message is handled, so the next packet starts a new one.
            const QByteArray message = std::exchange(c.message, {});
            handle(c, c.messageType, message);
        }
    }
}

void TdsEndpoint::State::handle(Connection &c, std::uint8_t type, const QByteArray &msg)
{
    switch (type) {
    case PreLogin:
        // A pre-login after the login gets no answer; in the same way requests before the login
        // are ignored below.
        if (!c.loggedIn)
            c.send(preLoginAnswer());
        break;
    case Login7:
        answerLogin(c, msg);
        break;
    case SqlBatch:
    case RpcRequest:
    case TransactionManager:
        if (c.loggedIn)
            answerRequest(c, type, msg);
        break;
    case Attention: {
        std::lock_guard lock(mutex);
        // Counted before the mode is looked at, so a test can see that a silent endpoint was asked
        // to cancel, though the client gets no acknowledgement.
        ++attentions;
        if (c.mode == Mode::SilentAfterLogin)
            break;
        Writer w;
        // The attention bit is what tells the client that its cancel has arrived and that nothing
        // more of the old answer follows.
        c.done(w, DoneToken, DoneAttention, 0, 0);
        c.send(w.bytes);
        break;
    }
    default:
        break;
    }
}

void TdsEndpoint::State::answerLogin(Connection &c, const QByteArray &msg)
{
    Login login;
    if (!parseLogin(msg, login)) {
        c.closed = true;
        return;
    }
    {
        std::lock_guard lock(mutex);
        // Recorded before the mode decides, so logins() also holds those that are refused.
        logins.append(login);
    }
    c.version = login.tdsVersion;
    Writer w;
    // A refusal is an error token and a final DONE, after which the connection closes once both
    // are sent. The client learns the reason instead of seeing a lost connection.
    if (c.mode == Mode::Refuse) {
        c.error(w, 18456, 1, 14, QStringLiteral("Login failed for user '%1'.").arg(login.userName));
        c.done(w, DoneToken, DoneError, 0, 0);
        c.send(w.bytes);
        c.closeWhenSent = true;
        return;
    }

    auto envChange = [&](std::uint8_t type, const QString &now, const QString &before) {
        Writer body;
        body.u8(type).bVarChar(now).bVarChar(before);
        w.token(EnvChangeToken, body.bytes);
    };
    const QString master = QStringLiteral("master");
    // Whatever database was asked for is confirmed as the current one; an empty name gives master.
    envChange(1, login.database.isEmpty() ? master : login.database, master);
    if (c.tds71()) {
        Writer body;
        // The collation is raw bytes with a byte count, not text, so it cannot go through
        // envChange(). The closing 0 is the empty old value.
        body.u8(7).u8(std::uint8_t(Collation.size())).raw(Collation).u8(0);
        w.token(EnvChangeToken, body.bytes);
    }
    envChange(2, QStringLiteral("us_english"), {});

    Writer ack;
    // The version is big-endian here, though the login carried it little-endian. The last four
    // bytes are 16, 0 and the build 0x07D0 = 2000, in agreement with the pre-login answer.
    ack.u8(1).u32be(answeredVersion(c.version)).bVarChar(ProductName).u8(16).u8(0).u8(0x07).u8(0xD0);
    w.token(LoginAckToken, ack.bytes);

    // A size from 512 to 32767 is taken as asked, so 8000 stays 8000; anything else, such as 0,
    // gives 4096.
    const std::uint32_t packetSize = login.packetSize >= 512 && login.packetSize <= 32767 ? login.packetSize
                                                                                          : InitialPacketSize;
    envChange(4, QString::number(packetSize), QString::number(InitialPacketSize));
    c.done(w, DoneToken, DoneFinal, 0, 0);
    c.send(w.bytes);
    // Set after send(), because the answer that announces the new size must itself go out in
    // packets of the old one.
    c.packetSize = packetSize;
    c.loggedIn = true;
}

void TdsEndpoint::State::answerRequest(Connection &c, std::uint8_t type, const QByteArray &msg)
{
    // From 7.2 on a request starts with its headers, their total length first.
    qsizetype at = 0;
    // The total counts its own four bytes: with 22 the text starts at offset 22. The limit to the
    // message size keeps a total that is too large from pointing outside, and leaves an empty
    // text.
    if (c.tds72() && msg.size() >= 4)
        at = std::min<qsizetype>(readU32(msg, 0), msg.size());

    Request request;
    request.raw = msg;
    if (type == SqlBatch) {
        request.kind = Request::Kind::Batch;
        request.text = fromUtf16(msg, at, (msg.size() - at) / 2);
    } else if (type == RpcRequest) {
        request.kind = Request::Kind::Rpc;
        if (at + 2 <= msg.size()) {
            // A name length of 0xFFFF means that a number follows instead of a name. A request cut
            // short leaves both fields as they were, but is still recorded with its raw bytes.
            const std::uint16_t nameUnits = readU16(msg, at);
            if (nameUnits == 0xFFFF && at + 4 <= msg.size())
                request.procedureId = readU16(msg, at + 2);
            else if (at + 2 + 2 * qsizetype(nameUnits) <= msg.size())
                request.text = fromUtf16(msg, at + 2, nameUnits);
        }
    }

    Reply reply;
    {
        // The reply is copied under the lock and used after it, so a setReply() from the test
        // cannot change an answer half-way.
        std::lock_guard lock(mutex);
        if (type != TransactionManager)
            requests.append(request);
        reply = type == RpcRequest && callReply ? *callReply : this->reply;
    }
    // After the recording, so the test can see the request that is left without an answer.
    if (c.mode == Mode::SilentAfterLogin)
        return;

    Writer w;
    // Transaction requests get a plain DONE whatever reply is set, and do not appear in
    // requests().
    if (type == TransactionManager) {
        c.done(w, DoneToken, DoneFinal, 0, 0);
        c.send(w.bytes);
        return;
    }
    const bool rpc = type == RpcRequest;
    std::uint16_t status = DoneFinal;
    std::uint16_t command = 0;
    std::uint64_t count = 0;
    switch (reply.kind) {
    case Reply::Kind::Done:
        break;
    case Reply::Kind::Rows: {
        // Two ways to script rows: with `columns` empty, `column` is the single heading and each
        // string in `rows` is a row; otherwise `table` holds whole rows.
        const QStringList columns = reply.columns.isEmpty() ? QStringList{reply.column} : reply.columns;
        QList<QStringList> rows;
        if (reply.columns.isEmpty())
            for (const QString &value : reply.rows)
                rows.append(QStringList{value});
        else
            rows = reply.table;
        w.u8(ColMetadataToken).u16(std::uint16_t(columns.size()));
        for (const QString &column : columns) {
            if (c.tds72())
                w.u32(0);
            else
                w.u16(0);
            w.u16(0x0001).u8(NVarCharType).u16(NVarCharBytes); // nullable
            if (c.tds71())
                w.raw(Collation);
            w.bVarChar(column);
        }
        for (const QStringList &row : rows) {
            w.u8(RowToken);
            for (qsizetype i = 0; i < columns.size(); ++i) {
                // A row shorter than the headings gives a null string here, so its missing cells
                // go out as NULL.
                const QString value = row.value(i);
                // Null and empty differ: a null string becomes the NULL mark 0xFFFF, an empty one
                // a value of length 0.
                if (value.isNull()) {
                    w.u16(0xFFFF);
                    continue;
                }
                const QString cell = value.left(NVarCharBytes / 2);
                w.u16(std::uint16_t(2 * cell.size())).utf16(cell);
            }
        }
        status = DoneCount;
        command = SelectCommand;
        count = std::uint64_t(rows.size());
        break;
    }
    case Reply::Kind::Error:
        c.error(w, reply.errorNumber, 1, 16, reply.errorMessage);
        status = DoneError;
        break;
    }
    // A call that returns rows ends in three tokens: DONEINPROC with the row count and the bit for
    // more to come (0x0010 | 0x0001 = 0x0011), the return status, then DONEPROC. An error skips
    // the first and gives return status 1.
    if (rpc) {
        // A procedure ends its statements with DONEINPROC, then gives its return status.
        if (reply.kind == Reply::Kind::Rows)
            c.done(w, 0xFF, std::uint16_t(status | 0x0001), command, count);
        w.u8(ReturnStatusToken).u32(reply.kind == Reply::Kind::Error ? 1 : 0);
        c.done(w, DoneProcToken, reply.kind == Reply::Kind::Error ? DoneError : DoneFinal, 0, 0);
    } else {
        c.done(w, DoneToken, status, command, count);
    }
    c.send(w.bytes);
}

} // namespace testsupport
