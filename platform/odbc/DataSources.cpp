// SPDX-License-Identifier: MIT
#include "platform/odbc/DataSources.h"

#include "platform/odbc/Api.h"

#include <odbcinst.h>

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform::odbc {

namespace {

// The keys that the data source `name` sets, as the driver manager reads its odbc.ini. The narrow
// calls are used: the wide ones of this driver manager mangle a default value on the way, so that
// "not set" could not be told from a value, and the file's text is UTF-8 either way.
QStringList keys(const QByteArray &name)
{
    std::vector<char> list(4096, '\0');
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

std::optional<QString> profileValue(const QByteArray &section, const QString &key)
{
    std::vector<char> value(4096, '\0');
    const int length = SQLGetPrivateProfileString(section.constData(), key.toUtf8().constData(), "", value.data(),
                                                  static_cast<int>(value.size()), "odbc.ini");
    if (length < 0)
        return std::nullopt;
    return QString::fromUtf8(value.data());
}

bool definedNow(const QString &name)
{
    Handle<SQL_HANDLE_ENV> env = newEnvironment();
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR found[SQL_MAX_DSN_LENGTH + 1];
        SQLWCHAR description[256];
        SQLSMALLINT foundLength = 0;
        SQLSMALLINT descriptionLength = 0;
        const SQLRETURN rc = SQLDataSourcesW(env.get(), direction, found, SQL_MAX_DSN_LENGTH + 1, &foundLength,
                                             description, 256, &descriptionLength);
        if (!succeeded(rc))
            return false;
        direction = SQL_FETCH_NEXT;
        const QString foundName = QString::fromUtf16(reinterpret_cast<const char16_t *>(found),
                                                     std::clamp<SQLSMALLINT>(foundLength, 0, SQL_MAX_DSN_LENGTH));
        if (foundName.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
}

// The driver manager reads the files again for every value asked of it (with the user's entry in
// the password database and both odbc.ini each time), and every connection of the program looks
// up its data source: a change's few statements cost some twenty reads of each file that way.
// What a data source sets is therefore kept, for as long as neither file's text changes; a
// password is not kept, but read again when it is asked for.

/// A digest of a file's whole text, or nothing where there is none: both files are a few hundred
/// bytes, read in microseconds, and an edit that keeps a file's size and time is still seen. The
/// text itself is not kept: it may hold a password.
std::optional<QByteArray> digestOf(const QByteArray &path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(&file);
    return digest.result();
}

/// The driver manager's two odbc.ini, where it looks for them: ODBCINI or the user's home's
/// .odbc.ini, and odbc.ini in ODBCSYSINI or in /etc.
struct Configuration {
    QByteArray userPath;
    QByteArray systemPath;
    std::optional<QByteArray> user;
    std::optional<QByteArray> system;

    bool operator==(const Configuration &) const = default;
};

QByteArray homeFolder()
{
    static const QByteArray home = [] {
        const passwd *entry = ::getpwuid(::getuid());
        return entry && entry->pw_dir ? QByteArray(entry->pw_dir) : QByteArray();
    }();
    return home;
}

Configuration currentConfiguration()
{
    Configuration now;
    const char *user = std::getenv("ODBCINI");
    now.userPath = user && *user ? QByteArray(user) : homeFolder() + "/.odbc.ini";
    const char *system = std::getenv("ODBCSYSINI");
    now.systemPath = (system && *system ? QByteArray(system) : QByteArray("/etc")) + "/odbc.ini";
    now.user = digestOf(now.userPath);
    now.system = digestOf(now.systemPath);
    return now;
}

bool isSecret(const QString &key)
{
    return key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
}

/// A data source as the driver manager read it: whether it is defined, and the keys it sets with
/// their values (a password's left out).
struct Section {
    bool defined = false;
    QStringList keys;
    QHash<QString, QString> values; // by the key as the file spells it
};

Section readSection(const QString &name)
{
    Section section;
    section.defined = definedNow(name);
    const QByteArray utf8 = name.toUtf8();
    section.keys = keys(utf8);
    for (const QString &key : std::as_const(section.keys))
        if (!isSecret(key))
            if (std::optional<QString> value = profileValue(utf8, key))
                section.values.insert(key, *value);
    return section;
}

class KeptSections {
public:
    Section of(const QString &name)
    {
        const Configuration now = currentConfiguration();
        std::lock_guard lock(mutex_);
        if (!(now == seen_)) {
            sections_.clear();
            seen_ = now;
        }
        const QString key = name.toCaseFolded();
        auto found = sections_.constFind(key);
        if (found == sections_.constEnd())
            found = sections_.insert(key, readSection(name));
        return *found;
    }

private:
    std::mutex mutex_;
    Configuration seen_;
    QHash<QString, Section> sections_;
};

KeptSections &keptSections()
{
    static KeptSections kept;
    return kept;
}

} // namespace

bool dataSourceDefined(const QString &name)
{
    return keptSections().of(name).defined;
}

std::optional<DataSourceSettings> dataSourceSettings(const QString &name)
{
    const Section section = keptSections().of(name);
    if (!section.defined)
        return std::nullopt;
    DataSourceSettings settings;
    for (const QString &key : section.keys) {
        std::optional<QString> value;
        if (isSecret(key))
            value = profileValue(name.toUtf8(), key);
        else if (const auto kept = section.values.constFind(key); kept != section.values.constEnd())
            value = *kept;
        if (value)
            settings.append({key, *value});
    }
    return settings;
}

} // namespace platform::odbc
