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

/// How a connection text logs in, each time its connection needs a new session. A data source's
/// settings are read once, when the connection is made.
class TextLogins final : public odbc::Logins {
public:
    explicit TextLogins(const QString &connectionText)
    {
        const QMap<QString, QString> attributes = connectionAttributes(connectionText);
        database_ = attributes.value(QStringLiteral("DATABASE"));
        if (!namesDataSource(attributes)) {
            text_ = connectionText;
            return;
        }
        const QString name = attributes.value(QStringLiteral("DSN"));
        source_ = findDataSource(name).value_or(DataSource{name, {}, {}, false, {}});
    }

    odbc::Login login() override
    {
        odbc::Login login;
        login.database = database_;
        if (!source_) {
            login.connectionText = text_;
            return login;
        }
        const DataSource &source = *source_;
        // An integrated login is the driver's own: it is given neither login nor password.
        if (!source.integratedLogin && source.password)
            login.password = QStringView(*source.password);
        if (source.needsPassword()) {
            if (thePasswordSource) {
                login.password = thePasswordSource->password(source.login, source.server);
                login.passwordSerial = thePasswordSource->passwordSerial();
            }
            // No password, no login: the connection fails as a refused login does.
            if (!login.password)
                throw odbc::OdbcError(
                    QStringLiteral("SQLConnect"),
                    {{QStringLiteral("28000"), 18456,
                      QStringLiteral("Login failed for user '%1': no password was given.").arg(source.login)}});
        }
        login.dataSource = source.name;
        login.user = source.integratedLogin ? QString() : source.login;
        return login;
    }

    void refused() noexcept override
    {
        if (source_ && source_->needsPassword() && thePasswordSource)
            thePasswordSource->refused(source_->login);
    }

private:
    QString text_;
    QString database_;
    std::optional<DataSource> source_;
};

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
    auto logins = std::make_unique<TextLogins>(connectionText);
    if (reuse == Reuse::Sessions)
        return std::make_unique<odbc::Connection>(std::move(logins));
    const odbc::Login login = logins->login();
    try {
        return std::make_unique<odbc::Connection>(login);
    } catch (const odbc::OdbcError &error) {
        if (error.isLoginRefused())
            logins->refused();
        throw;
    }
}

} // namespace platform::login
