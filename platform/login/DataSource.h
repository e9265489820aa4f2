// SPDX-License-Identifier: MIT
// The data sources of the ODBC driver manager's configuration, and the attributes of a
// connection text.
#pragma once

#include <QMap>
#include <QString>
#include <optional>

namespace platform::login {

/// A data source as the driver manager's configuration defines it, with what the tool takes
/// from it itself: the driver reads the rest (server, port, protocol version, encryption).
struct DataSource {
    QString name;
    /// UID, User or Username; empty when the data source names none.
    QString login;
    /// PWD or Password, when the data source holds one.
    std::optional<QString> password;
    /// Trusted_Connection=Yes: the driver logs in with the user's own credentials.
    bool integratedLogin = false;
    /// The server as a person would name it: Server (or Servername, Address, Host), and Port.
    QString server;

    /// Whether connecting needs a password that the data source does not hold.
    bool needsPassword() const { return !login.isEmpty() && !password && !integratedLogin; }
};

/// Whether the user's or the system's odbc.ini defines the data source `name`.
bool hasDataSource(const QString &name);

/// The data source `name` of the user's or the system's odbc.ini (wherever ODBCINI and
/// ODBCSYSINI put them), as the driver manager finds it; nothing when neither defines it.
std::optional<DataSource> findDataSource(const QString &name);

/// The attributes of an ODBC connection text, keys in upper case, by the rules of the ODBC
/// connection string: "key=value" pairs split by ";", a value in braces may hold ";" and a
/// "}" written twice. The last of a key that appears twice counts.
QMap<QString, QString> connectionAttributes(const QString &text);

} // namespace platform::login
