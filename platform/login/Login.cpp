// SPDX-License-Identifier: MIT
#include "platform/login/Login.h"

#include "platform/login/DataSource.h"
#include "platform/odbc/Odbc.h"

namespace platform::login {

namespace {

PasswordSource *thePasswordSource = nullptr;

// A text that names a data source and no driver connects through the data source.
bool namesDataSource(const QMap<QString, QString> &attributes)
{
    return attributes.contains(QStringLiteral("DSN")) && !attributes.contains(QStringLiteral("DRIVER"));
}

std::unique_ptr<odbc::Connection> connectDataSource(const QString &name, const QString &database, Reuse reuse)
{
    const DataSource source = findDataSource(name).value_or(DataSource{name, {}, {}, false, {}});
    // An integrated login is the driver's own: it is given neither login nor password.
    std::optional<QStringView> password;
    if (!source.integratedLogin && source.password)
        password = QStringView(*source.password);
    const bool asked = source.needsPassword();
    if (asked) {
        if (thePasswordSource)
            password = thePasswordSource->password(source.login, source.server);
        // No password, no login: the connection fails as a refused login does.
        if (!password)
            throw odbc::OdbcError(
                QStringLiteral("SQLConnect"),
                {{QStringLiteral("28000"), 18456,
                  QStringLiteral("Login failed for user '%1': no password was given.").arg(source.login)}});
    }
    odbc::Login login;
    login.dataSource = name;
    login.user = source.integratedLogin ? QString() : source.login;
    login.password = password;
    login.passwordSerial = asked && thePasswordSource ? thePasswordSource->passwordSerial() : 0;
    login.database = database;
    login.reuse = reuse == Reuse::Sessions;
    try {
        return std::make_unique<odbc::Connection>(login);
    } catch (const odbc::OdbcError &error) {
        if (asked && thePasswordSource && error.isLoginRefused())
            thePasswordSource->refused(source.login);
        throw;
    }
}

} // namespace

void setPasswordSource(PasswordSource *source) noexcept
{
    thePasswordSource = source;
}

PasswordSource *passwordSource() noexcept
{
    return thePasswordSource;
}

bool asksForPassword(const QString &connectionText)
{
    const QMap<QString, QString> attributes = connectionAttributes(connectionText);
    if (!namesDataSource(attributes))
        return false;
    const std::optional<DataSource> source = findDataSource(attributes.value(QStringLiteral("DSN")));
    return source && source->needsPassword();
}

std::unique_ptr<odbc::Connection> connect(const QString &connectionText, Reuse reuse)
{
    const QMap<QString, QString> attributes = connectionAttributes(connectionText);
    if (namesDataSource(attributes))
        return connectDataSource(attributes.value(QStringLiteral("DSN")), attributes.value(QStringLiteral("DATABASE")),
                                 reuse);
    odbc::Login login;
    login.connectionText = connectionText;
    login.database = attributes.value(QStringLiteral("DATABASE"));
    login.reuse = reuse == Reuse::Sessions;
    return std::make_unique<odbc::Connection>(login);
}

} // namespace platform::login
