// SPDX-License-Identifier: MIT
#include "platform/DataSource.h"

#include "platform/Odbc.h"

#include <odbcinst.h>

#include <QStringList>
#include <algorithm>
#include <vector>

namespace platform::odbc {

namespace {

// The keys that the data source `name` sets, as the driver manager reads its odbc.ini. The narrow
// calls are used: the wide ones of this driver manager mangle a default value on the way, so that
// "not set" could not be told from a value, and the file's text is UTF-8 either way.
QStringList keys(const QByteArray &name)
{
    std::vector<char> list(4096, '\0');
    // A null key asks for the names of the section's keys, each ended by a NUL. For "UID", "PWD"
    // the walk below starts names at 0 and 4 and stops at 8; a negative length gives an empty
    // list.
    const int length = SQLGetPrivateProfileString(name.constData(), nullptr, "", list.data(),
                                                  static_cast<int>(list.size()), "odbc.ini");
    QStringList found;
    for (int i = 0; i < length && list[static_cast<std::size_t>(i)] != '\0';) {
        const QByteArray key(list.data() + i);
        found << QString::fromUtf8(key);
        i += static_cast<int>(key.size()) + 1;
    }
    return found;
}

// The value of `key` in the data source `name`, or nothing when it is not set.
std::optional<QString> attribute(const QString &name, const char16_t *key)
{
    const QByteArray section = name.toUtf8();
    const QString wanted = QString::fromUtf16(key);
    // The key is looked up among those present first, so that a key set to nothing gives an empty
    // string and only a missing one gives nullopt. The value is then read under the file's own
    // spelling, found whatever its case.
    const QStringList present = keys(section);
    const auto found = std::find_if(present.begin(), present.end(), [&](const QString &k) {
        return k.compare(wanted, Qt::CaseInsensitive) == 0;
    });
    if (found == present.end())
        return std::nullopt;
    std::vector<char> value(4096, '\0');
    const int length = SQLGetPrivateProfileString(section.constData(), found->toUtf8().constData(), "", value.data(),
                                                  static_cast<int>(value.size()), "odbc.ini");
    if (length < 0)
        return std::nullopt;
    return QString::fromUtf8(value.data());
}

// The order of `keys` is the precedence. A key that is present but empty still ends the search:
// with "UID=" and "User=bob", the login is empty.
std::optional<QString> firstAttribute(const QString &name, std::initializer_list<const char16_t *> keys)
{
    for (const char16_t *key : keys)
        if (std::optional<QString> value = attribute(name, key))
            return value;
    return std::nullopt;
}

bool isYes(const std::optional<QString> &value)
{
    // A key that is not set counts as no, and so does every text other than the three below, such
    // as "on".
    if (!value)
        return false;
    const QString v = value->trimmed();
    return v.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
           v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1");
}

} // namespace

bool hasDataSource(const QString &name)
{
    Handle<SQL_HANDLE_ENV> env(SQL_NULL_HANDLE);
    SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR found[SQL_MAX_DSN_LENGTH + 1];
        SQLWCHAR description[256];
        SQLSMALLINT foundLength = 0;
        SQLSMALLINT descriptionLength = 0;
        const SQLRETURN rc = SQLDataSourcesW(env.get(), direction, found, SQL_MAX_DSN_LENGTH + 1, &foundLength,
                                             description, 256, &descriptionLength);
        // The end of the list and an error both end the search as "not found".
        if (!succeeded(rc))
            return false;
        // Without this step each turn would ask for the first entry again and the loop could run
        // forever.
        direction = SQL_FETCH_NEXT;
        // The driver manager reports the full length of a name even where it cut it, so the length
        // is held to what the buffer can contain.
        const QString foundName = QString::fromUtf16(reinterpret_cast<const char16_t *>(found),
                                                     std::clamp<SQLSMALLINT>(foundLength, 0, SQL_MAX_DSN_LENGTH));
        if (foundName.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
}

std::optional<DataSource> findDataSource(const QString &name)
{
    // Past this check a missing key no longer means a missing source: login and server fall back
    // to empty text, while the password stays nullopt, so that "not set" differs from "empty".
    if (!hasDataSource(name))
        return std::nullopt;
    DataSource source;
    source.name = name;
    source.login = firstAttribute(name, {u"UID", u"User", u"Username"}).value_or(QString());
    source.password = firstAttribute(name, {u"PWD", u"Password"});
    source.integratedLogin = isYes(attribute(name, u"Trusted_Connection"));
    source.server = firstAttribute(name, {u"Server", u"Servername", u"Address", u"Host"}).value_or(QString());
    // Server "db1" with Port "2638" becomes "db1, port 2638"; an empty Port adds nothing.
    if (const std::optional<QString> port = attribute(name, u"Port"); port && !port->isEmpty())
        source.server += QStringLiteral(", port ") + *port;
    return source;
}

// Splits a connection string in one pass, with `i` at the start of the next pair. Keys come out
// trimmed and in upper case, so look-ups must use upper case; of a repeated key the last value
// stays.
QMap<QString, QString> connectionAttributes(const QString &text)
{
    QMap<QString, QString> attributes;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype equals = text.indexOf(u'=', i);
        const qsizetype semicolon = text.indexOf(u';', i);
        // In "abc;UID=x" the semicolon at 3 comes before the equals sign at 7, so "abc" is skipped
        // and reading goes on at 4.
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
        // A braced value may contain semicolons, and a doubled closing brace stands for one:
        // "{a;b}}c}" gives "a;b}c". Its spaces are kept, unlike those around a plain value.
        if (i < n && text[i] == u'{') {
            for (++i; i < n; ++i) {
                if (text[i] == u'}') {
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
            // Text between the closing brace and the next semicolon is dropped. An unclosed brace
            // has taken everything to the end, so `i` is already `n`.
            const qsizetype end = text.indexOf(u';', i);
            i = end < 0 ? n : end + 1;
        } else {
            const qsizetype end = text.indexOf(u';', i);
            value = text.mid(i, (end < 0 ? n : end) - i).trimmed();
            i = end < 0 ? n : end + 1;
        }
        if (!key.isEmpty())
            attributes.insert(key, value);
    }
    return attributes;
}

} // namespace platform::odbc
