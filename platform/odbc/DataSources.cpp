// SPDX-License-Identifier: MIT
#include "platform/odbc/DataSources.h"

#include "platform/odbc/Api.h"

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

} // namespace

bool dataSourceDefined(const QString &name)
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

std::optional<QString> dataSourceValue(const QString &name, const QString &key)
{
    const QByteArray section = name.toUtf8();
    const QStringList present = keys(section);
    const auto found = std::find_if(present.begin(), present.end(),
                                    [&](const QString &k) { return k.compare(key, Qt::CaseInsensitive) == 0; });
    if (found == present.end())
        return std::nullopt;
    std::vector<char> value(4096, '\0');
    const int length = SQLGetPrivateProfileString(section.constData(), found->toUtf8().constData(), "", value.data(),
                                                  static_cast<int>(value.size()), "odbc.ini");
    if (length < 0)
        return std::nullopt;
    return QString::fromUtf8(value.data());
}

} // namespace platform::odbc
