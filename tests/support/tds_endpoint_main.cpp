// SPDX-License-Identifier: MIT
// The tests' TDS endpoint as a program, to try a client against by hand:
//   tds-endpoint [--port N] [--mode accept|refuse|silent|silent-after-login]
//                [--column NAME [--row VALUE]...] [--error NUMBER MESSAGE]
// It prints its port, then each login and request as a JSON line as they arrive, until
// interrupted. Without --column or --error, requests get a plain done.
#include "support/TdsEndpoint.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

using testsupport::TdsEndpoint;

namespace {

// The signal handlers do nothing but set this flag, and the loop in main reads it once per round.
// Its type is one that the language lets a handler write while the program runs.
volatile std::sig_atomic_t stopping = 0;

// Compact JSON holds no line breaks, so each object is exactly one line. The flush matters when
// the output is a pipe or a file: stdout is then buffered in blocks, and a reader would see
// nothing for a long time.
void print(const QJsonObject &object)
{
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

QJsonObject describe(const TdsEndpoint::Login &l)
{
    // The version is printed in hexadecimal without a prefix, so 0x74000004 reads "74000004". In
    // optionFlags the type flags stand third, between the second and third option flags.
    return {{"login", QJsonObject{{"tdsVersion", QString::number(l.tdsVersion, 16)},
                                  {"packetSize", qint64(l.packetSize)},
                                  {"hostName", l.hostName},
                                  {"userName", l.userName},
                                  {"password", l.password},
                                  {"appName", l.appName},
                                  {"serverName", l.serverName},
                                  {"libraryName", l.libraryName},
                                  {"language", l.language},
                                  {"database", l.database},
                                  {"optionFlags", QString::asprintf("%02x %02x %02x %02x", l.optionFlags1,
                                                                    l.optionFlags2, l.typeFlags, l.optionFlags3)},
                                  {"integratedSecurity", l.integratedSecurity()},
                                  {"sspi", QString::fromLatin1(l.sspi.toHex())}}}};
}

QJsonObject describe(const TdsEndpoint::Request &r)
{
    if (r.kind == TdsEndpoint::Request::Kind::Batch)
        return {{"batch", r.text}};
    return {{"rpc", r.text}, {"procedureId", r.procedureId}};
}

int usage(const char *program)
{
    std::fprintf(stderr,
                 "usage: %s [--port N] [--mode accept|refuse|silent|silent-after-login]\n"
                 "          [--column NAME [--row VALUE]...] [--error NUMBER MESSAGE]\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    unsigned long port = 0;
    TdsEndpoint::Mode mode = TdsEndpoint::Mode::Accept;
    TdsEndpoint::Reply reply = TdsEndpoint::Reply::done();
    for (int i = 1; i < argc; ++i) {
        // True only if the option's values are there too, so the argv[++i] that follow stay in
        // range. With "--error 5" as the whole command line, argc is 3 and 1 + 2 < 3 fails, which
        // leads to the usage text.
        const auto is = [&](const char *option, int values) {
            return std::strcmp(argv[i], option) == 0 && i + values < argc;
        };
        if (is("--port", 1)) {
            port = std::strtoul(argv[++i], nullptr, 10);
            // Checked before the cast to 16 bits below, which would turn 65536 into 0, the request
            // for a free port.
            if (port > 65535)
                return usage(argv[0]);
        } else if (is("--mode", 1)) {
            const QString name = QString::fromLocal8Bit(argv[++i]);
            if (name == u"accept")
                mode = TdsEndpoint::Mode::Accept;
            else if (name == u"refuse")
                mode = TdsEndpoint::Mode::Refuse;
            else if (name == u"silent")
                mode = TdsEndpoint::Mode::Silent;
            else if (name == u"silent-after-login")
                mode = TdsEndpoint::Mode::SilentAfterLogin;
            else
                return usage(argv[0]);
        } else if (is("--column", 1)) {
            // This replaces the whole reply, so a later --column or --error drops the rows
            // gathered before it.
            reply = TdsEndpoint::Reply::resultSet(QString::fromLocal8Bit(argv[++i]));
        } else if (is("--row", 1) && reply.kind == TdsEndpoint::Reply::Kind::Rows) {
            // Rows are taken only once --column has made the reply a result set; an earlier --row
            // ends in the usage text.
            reply.rows << QString::fromLocal8Bit(argv[++i]);
        } else if (is("--error", 2)) {
            // Read in a statement of its own, because two ++i among one call's arguments would
            // have no fixed order.
            const int number = std::atoi(argv[++i]);
            reply = TdsEndpoint::Reply::error(number, QString::fromLocal8Bit(argv[++i]));
        } else {
            return usage(argv[0]);
        }
    }

    std::signal(SIGINT, [](int) { stopping = 1; });
    std::signal(SIGTERM, [](int) { stopping = 1; });
    TdsEndpoint endpoint(mode, std::uint16_t(port));
    endpoint.setReply(reply);
    // Printed after the reply is set, so a client that learns the port from this line gets the
    // chosen answer.
    print({{"port", endpoint.port()}});
    // How many entries of each list are already printed. The endpoint returns its full lists,
    // oldest first, so each round prints just the tail beyond these counts.
    qsizetype logins = 0;
    qsizetype requests = 0;
    while (!stopping) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto newLogins = endpoint.logins();
        for (; logins < newLogins.size(); ++logins)
            print(describe(newLogins[logins]));
        const auto newRequests = endpoint.requests();
        for (; requests < newRequests.size(); ++requests)
            print(describe(newRequests[requests]));
    }
    return 0;
}
