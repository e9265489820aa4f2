// SPDX-License-Identifier: MIT
// A Corvane server's version, as the version gate decodes it from the registry.
#pragma once

#include <QString>

/// A server version, shown as Major.Minor(Build.Revision), for example 4.0(2.112).
struct VersionInfo {
    qint16 Major = 0;
    qint16 Minor = 0;
    qint16 Build = 0;
    qint16 Revision = 0;
    QString Text;
};
