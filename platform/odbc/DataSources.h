// SPDX-License-Identifier: MIT
// The data sources of the ODBC driver manager's configuration, as the driver manager reads them.
#pragma once

#include <QString>
#include <optional>

namespace platform::odbc {

/// Whether the user's or the system's odbc.ini (wherever ODBCINI and ODBCSYSINI put them)
/// defines the data source `name`, compared without regard to case. The driver manager is asked,
/// not the files: its rules decide which definition counts.
bool dataSourceDefined(const QString &name);

/// The value of `key` (compared without regard to case) in the data source `name`, as the driver
/// manager reads its odbc.ini; nothing when it is not set.
std::optional<QString> dataSourceValue(const QString &name, const QString &key);

} // namespace platform::odbc
