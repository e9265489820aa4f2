// SPDX-License-Identifier: MIT
// A Kerberos credential cache of the test's own, holding a service ticket for a TDS endpoint,
// so that an integrated login (GSSAPI, as FreeTDS makes it without a SQL login) goes out to the
// endpoint without a KDC.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <cstdint>

namespace testsupport {

/// Writes, into `dir`, a krb5.conf whose default realm is `realm` and a credential cache (the
/// file format of MIT Kerberos, version 4) whose client is `client`@`realm`, with one ticket for
/// the service MSSQLSvc/127.0.0.1:`port`@`realm`, the name under which FreeTDS asks for the
/// server at that address. Whoever then points KRB5_CONFIG and KRB5CCNAME at them logs in to the
/// endpoint as `client` with no KDC to ask: the client never reads the ticket's encrypted part
/// (the endpoint does not either), it only needs the session key, which is in the cache.
/// Returns the paths of the configuration and of the cache.
inline std::pair<QString, QString> writeKerberosCache(const QString &dir, const QByteArray &realm,
                                                      const QByteArray &client, std::uint16_t port)
{
    // DER, as far as a ticket needs it.
    auto der = [](std::uint8_t tag, const QByteArray &body) {
        QByteArray out(1, char(tag));
        const qsizetype n = body.size();
        if (n < 0x80) {
            out += char(n);
        } else if (n < 0x100) {
            out += char(0x81);
            out += char(n);
        } else {
            out += char(0x82);
            out += char(n >> 8);
            out += char(n & 0xFF);
        }
        return out + body;
    };
    auto integer = [&](int value) { return der(0x02, QByteArray(1, char(value))); }; // 0..127 only
    auto generalString = [&](const QByteArray &text) { return der(0x1B, text); };
    auto principalName = [&](int type, const QList<QByteArray> &parts) {
        QByteArray names;
        for (const QByteArray &part : parts)
            names += generalString(part);
        return der(0x30, der(0xA0, integer(type)) + der(0xA1, der(0x30, names)));
    };
    auto random = [](int bytes) {
        QByteArray out(bytes, Qt::Uninitialized);
        for (char &c : out)
            c = char(QRandomGenerator::global()->bounded(256));
        return out;
    };
    constexpr int PrincipalType = 1, ServiceType = 2, Aes256 = 18;
    const QList<QByteArray> service{"MSSQLSvc", "127.0.0.1:" + QByteArray::number(port)};
    const QByteArray encryptedPart =
        der(0x30, der(0xA0, integer(Aes256)) + der(0xA1, integer(1)) + der(0xA2, der(0x04, random(64))));
    const QByteArray ticket =
        der(0x61, der(0x30, der(0xA0, integer(5)) + der(0xA1, generalString(realm)) +
                                der(0xA2, principalName(ServiceType, service)) + der(0xA3, encryptedPart)));

    // The cache: big-endian throughout.
    QByteArray cache;
    auto u8 = [&](std::uint8_t v) { cache += char(v); };
    auto u16 = [&](std::uint16_t v) {
        u8(std::uint8_t(v >> 8));
        u8(std::uint8_t(v));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(std::uint16_t(v >> 16));
        u16(std::uint16_t(v));
    };
    auto data = [&](const QByteArray &bytes) {
        u32(std::uint32_t(bytes.size()));
        cache += bytes;
    };
    auto principal = [&](std::uint32_t type, const QList<QByteArray> &parts) {
        u32(type);
        u32(std::uint32_t(parts.size()));
        data(realm);
        for (const QByteArray &part : parts)
            data(part);
    };
    const auto now = std::uint32_t(QDateTime::currentSecsSinceEpoch());
    u16(0x0504);                        // version 4
    u16(0);                             // no header tags
    principal(PrincipalType, {client}); // the cache's default principal
    principal(PrincipalType, {client});
    principal(ServiceType, service);
    u16(Aes256); // the session key
    data(random(32));
    u32(now);        // auth time
    u32(now);        // start time
    u32(now + 3600); // end time
    u32(0);          // renew till
    u8(0);           // no session key of another ticket
    u32(0);          // ticket flags
    u32(0);          // addresses
    u32(0);          // authorization data
    data(ticket);
    data({}); // no second ticket

    const QDir folder(dir);
    const QString config = folder.filePath(QStringLiteral("krb5.conf"));
    const QString cachePath = folder.filePath(QStringLiteral("krb5cc"));
    QFile configFile(config);
    if (configFile.open(QIODevice::WriteOnly))
        configFile.write("[libdefaults]\n default_realm = " + realm +
                         "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n rdns = false\n"
                         " dns_canonicalize_hostname = false\n");
    QFile cacheFile(cachePath);
    if (cacheFile.open(QIODevice::WriteOnly)) {
        cacheFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        cacheFile.write(cache);
    }
    return {config, cachePath};
}

} // namespace testsupport
