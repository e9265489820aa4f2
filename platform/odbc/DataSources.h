// SPDX-License-Identifier: MIT
// The data sources of the ODBC driver manager's configuration, as the driver manager reads them.
#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace platform::odbc {

/// Whether the user's or the system's odbc.ini (wherever ODBCINI and ODBCSYSINI put them)
/// defines the data source `name`, compared without regard to case. The driver manager is asked,
/// not the files: its rules decide which definition counts.
bool dataSourceDefined(const QString &name);

/// A data source's settings: each key as the file spells it, with its value.
using DataSourceSettings = QList<std::pair<QString, QString>>;

/// Every key that the data source `name` sets, with its value, as the driver manager reads its
/// odbc.ini; nothing when it is not defined. What it sets is read once and kept while neither
/// odbc.ini changes; a password (PWD, Password) is read again at every call, and never kept.
std::optional<DataSourceSettings> dataSourceSettings(const QString &name);

} // namespace platform::odbc
