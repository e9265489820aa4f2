// SPDX-License-Identifier: MIT
// The module CorvaneVersion: the installed server's version and the gate that refuses an old one.
#pragma once

#include "app/VersionInfo.h"

#include <QString>
#include <QStringView>

namespace platform {
class FailureHandler;
class RegistrySource;
class Ui;
} // namespace platform

/// The installed server's version: zeros and empty text until the gate has run.
extern VersionInfo InstalledVersion;

/// Reads "Version Number" and "Build Number" of HKEY_LOCAL_MACHINE\Software\Halbrake\ from
/// `registry` and decodes them (decodeVersion). A missing key or value reads as 0. Failures are
/// reported through `ui` with the tail "getVersion of Module CorvaneVersion"; the field that a
/// failed step would have set stays 0.
VersionInfo getVersion(platform::RegistrySource &registry, platform::Ui &ui);

/// True when InstalledVersion is the given version or a later one, comparing Major, Minor,
/// Build and Revision in that order as signed numbers.
bool IsVersionAtLeast(qint16 major, qint16 minor, qint16 build, qint16 revision);

/// The first step of the main window's load: sets InstalledVersion from getVersion and, for a
/// server older than 4.0(2.112), shows the refusal, ends the program through `ui` and returns
/// false. Returns true when the load may go on.
bool PassVersionGate(platform::RegistrySource &registry, platform::Ui &ui);

/// Why the gate refused, for the standard error beside its message: which file the version was
/// read from and what was wrong with it, or the version that it holds. `problem` is the file's
/// own (RegFileSource::problem()), empty when it was read.
QString refusalExplanation(const QString &registryFile, const QString &problem, platform::RegistrySource &registry);

/// Decodes the two registry numbers. Each is written as eight upper-case hexadecimal digits
/// (a negative one as its two's complement); Major, Minor and Build are four-digit groups of
/// that text read as decimal numbers (readDecimalGroup), Revision the last group of the build
/// number read as a signed 16-bit hexadecimal number. Each group is a step of its own through
/// `handler`: an overflow is reported there and leaves that field 0.
VersionInfo decodeVersion(qint32 versionNumber, qint32 buildNumber, platform::FailureHandler &handler);

/// `number` as upper-case hexadecimal digits, zero-padded to eight: 0x4000A gives "0004000A".
QString versionHexText(qint32 number);

/// Reads a group of the version text as a decimal number, the way a text is read as a number:
///  - the number is the group's leading decimal digits ("0004" is 4, "012E" is 12);
///  - D or E directly followed by a digit continues it as a decimal exponent, which takes all
///    the digits that follow ("1E02" and "1D02" are 100, "0E05" is 0, "1E0A" is 1);
///  - reading stops at any other character: A, B, C and F, a D or E without a digit after it
///    ("12E" is 12), or a D or E with no digits before it, so a group starting with a letter is 0
///    ("D", "E12" and "A000" are 0). The version text holds only 0-9 and A-F, so neither a sign
///    nor a decimal point can occur; any character other than these stops the reading too.
/// The exponent is never negative, so the result is a whole number of at least 0.
/// \throws platform::Failure Overflow (6) when it exceeds 32767 ("1E05", "4E04").
qint16 readDecimalGroup(QStringView group);
