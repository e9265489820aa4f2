// SPDX-License-Identifier: MIT
#include "platform/login/DataSource.h"

#include "platform/odbc/DataSources.h"

namespace platform::login {

namespace {

/// The first of `keys` (compared without regard to case, in the order given) that the data
/// source sets.
std::optional<QString> firstAttribute(const odbc::DataSourceSettings &settings,
                                      std::initializer_list<const char16_t *> keys)
{
    // The outer loop runs over the keys, so their order decides and not that of the settings: with
    // User=a before UID=b, a search for UID, then User gives b. A key set to empty text still
    // counts as found.
    for (const char16_t *key : keys) {
        const QString wanted = QString::fromUtf16(key);
        for (const auto &[name, value] : settings)
            if (name.compare(wanted, Qt::CaseInsensitive) == 0)
                return value;
    }
    return std::nullopt;
}

bool isYes(const std::optional<QString> &value)
{
    if (!value)
        return false;
    const QString v = value->trimmed();
    return v.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
           v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1");
}

} // namespace

bool hasDataSource(const QString &name)
{
    return odbc::dataSourceDefined(name);
}

std::optional<DataSource> findDataSource(const QString &name)
{
    // One look-up for all: each of them checks that neither odbc.ini has changed.
    const std::optional<odbc::DataSourceSettings> settings = odbc::dataSourceSettings(name);
    if (!settings)
        return std::nullopt;
    DataSource source;
    source.name = name;
    source.login = firstAttribute(*settings, {u"UID", u"User", u"Username"}).value_or(QString());
    // Kept optional, unlike the login: an empty password that the data source sets is still one it
    // holds, so needsPassword() is false for it.
    source.password = firstAttribute(*settings, {u"PWD", u"Password"});
    source.integratedLogin = isYes(firstAttribute(*settings, {u"Trusted_Connection"}));
    source.server = firstAttribute(*settings, {u"Server", u"Servername", u"Address", u"Host"}).value_or(QString());
    // Server db1 with Port 1433 reads "db1, port 1433", which is text for the password box.
    if (const std::optional<QString> port = firstAttribute(*settings, {u"Port"}); port && !port->isEmpty())
        source.server += QStringLiteral(", port ") + *port;
    return source;
}

QMap<QString, QString> connectionAttributes(const QString &text)
{
    QMap<QString, QString> attributes;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype equals = text.indexOf(u'=', i);
        const qsizetype semicolon = text.indexOf(u';', i);
        // Here the next "=" belongs to a later pair. In "abc;DSN=x" the semicolon at 3 comes
        // before the "=" at 7, so the scan resumes at 4.
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            // A pair without "=": nothing to take from it.
            if (semicolon < 0)
                break;
            i = semicolon + 1;
            continue;
        }
        const QString key = text.mid(i, equals - i).trimmed().toUpper();
        i = equals + 1;
        QString value;
        if (i < n && text[i] == u'{') {
            for (++i; i < n; ++i) {
                if (text[i] == u'}') {
                    // A doubled brace stands for one and the value goes on: "{a}}b;c}" gives
                    // "a}b;c".
                    if (i + 1 < n && text[i + 1] == u'}') {
                        value += u'}';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i];
            }
            // Drops whatever stands between the closing brace and the next semicolon. Without a
            // closing brace the loop has taken the rest of the text, so i is n and the scan ends.
            const qsizetype end = text.indexOf(u';', i);
            i = end < 0 ? n : end + 1;
        } else {
            const qsizetype end = text.indexOf(u';', i);
            // Spaces around a plain value are trimmed, while those inside braces are kept.
            value = text.mid(i, (end < 0 ? n : end) - i).trimmed();
            i = end < 0 ? n : end + 1;
        }
        if (!key.isEmpty())
            attributes.insert(key, value);
    }
    return attributes;
}

} // namespace platform::login
