// SPDX-License-Identifier: MIT
// A TDS server of our own for the tests: it listens on 127.0.0.1, records what a client sends
// at login and after it, and answers as the test chose.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace testsupport {

/// Serves TDS 7.0 to 7.4 without encryption on 127.0.0.1, on a free port that it picks when it is
/// made; one thread serves every connection, and the destructor stops it and closes every socket.
/// Everything it records is taken before it answers, so once a client call has returned, what
/// that call sent is there to read. Every member may be called from any thread.
class TdsEndpoint {
public:
    /// How a connection is answered. A connection keeps the mode that was set when it was accepted.
    enum class Mode {
        Accept,           ///< logs in, then answers every request with reply()
        Refuse,           ///< answers the login as for a wrong password, then closes
        Silent,           ///< reads whatever comes and never answers
        SilentAfterLogin, ///< logs in as Accept, then never answers (not even a cancel)
    };

    /// One LOGIN7 message as it arrived.
    struct Login {
        std::uint32_t tdsVersion = 0; ///< as the client asks for it: 0x74000004 is 7.4
        std::uint32_t packetSize = 0;
        std::uint32_t clientProgramVersion = 0;
        std::uint32_t clientProcessId = 0;
        std::uint8_t optionFlags1 = 0;
        std::uint8_t optionFlags2 = 0; ///< 0x80: integrated security
        std::uint8_t typeFlags = 0;
        std::uint8_t optionFlags3 = 0;
        QString hostName;
        QString userName;
        QString password; ///< decoded
        QString appName;
        QString serverName;
        QString libraryName;
        QString language;
        QString database;
        QByteArray sspi; ///< the integrated-security block, empty if none was sent
        bool hasSspi = false;
        QByteArray raw; ///< the whole message, packet headers left out

        bool integratedSecurity() const { return optionFlags2 & 0x80; }
    };

    /// A SQL batch or a procedure call that reached a logged-in connection.
    struct Request {
        enum class Kind { Batch, Rpc };
        Kind kind = Kind::Batch;
        QString text;                  ///< the batch's text, or the called procedure's name
        std::uint16_t procedureId = 0; ///< for a call by number (10 is sp_executesql), else 0
        QByteArray raw;                ///< the whole message, packet headers left out
    };

    /// What Accept mode answers to every request.
    struct Reply {
        enum class Kind { Done, Rows, Error };
        Kind kind = Kind::Done;
        QString column;   ///< Rows: the NVARCHAR column's name
        QStringList rows; ///< Rows: one value per row, at most 4000 UTF-16 units; none gives an empty result set
        int errorNumber = 0;
        QString errorMessage;
        /// Rows of several NVARCHAR columns, in place of column and rows when there are any: each
        /// row has one value per column, a null QString for NULL.
        QStringList columns;
        QList<QStringList> table;

        /// Success without a result set.
        static Reply done() { return {}; }
        static Reply resultSet(const QString &column, const QStringList &rows = {})
        {
            return {Kind::Rows, column, rows, 0, {}, {}, {}};
        }
        static Reply resultTable(const QStringList &columns, const QList<QStringList> &rows)
        {
            return {Kind::Rows, {}, {}, 0, {}, columns, rows};
        }
        /// An error of class 16, state 1.
        static Reply error(int number, const QString &message)
        {
            return {Kind::Error, {}, {}, number, message, {}, {}};
        }
    };

    /// Port 0 picks a free one; the tests always let it pick.
    explicit TdsEndpoint(Mode mode = Mode::Accept, std::uint16_t port = 0);
    ~TdsEndpoint();
    TdsEndpoint(const TdsEndpoint &) = delete;
    TdsEndpoint &operator=(const TdsEndpoint &) = delete;

    std::uint16_t port() const;

    /// For the connections accepted from now on.
    void setMode(Mode mode);
    /// For the requests that arrive from now on.
    void setReply(const Reply &reply);
    /// For the procedure calls that arrive from now on, in place of setReply's; none: the same.
    void setCallReply(const std::optional<Reply> &reply);

    /// Connections accepted so far, in every mode.
    int connectionCount() const;
    /// Every LOGIN7 received, oldest first.
    QList<Login> logins() const;
    /// Every batch and call received, oldest first.
    QList<Request> requests() const;
    /// Attention (cancel) messages received, answered or not.
    int attentionCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace testsupport
