// SPDX-License-Identifier: MIT
#include "app/CorvaneVersion.h"

#include "app/RegistryAPI.h"
#include "platform/Failure.h"
#include "platform/FailureHandler.h"
#include "platform/Ui.h"

#include <algorithm>
#include <limits>
#include <tuple>

// Finds out which server version is installed and stops the program when it is too old.
// PassVersionGate() has getVersion() read two registry numbers, which decodeVersion() writes as
// hexadecimal text and cuts into groups of four digits. The result is kept in InstalledVersion,
// which IsVersionAtLeast() and refusalExplanation() read, so the gate has to run before either
// gives a useful answer. A number that is missing counts as 0, so an absent version is refused
// like an old one.
VersionInfo InstalledVersion;

namespace {

constexpr qint32 Int16Max = std::numeric_limits<qint16>::max();

// The bound is tested first, so pos may lie at or past the end of the text.
bool isDigit(QStringView text, qsizetype pos)
{
    return pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9';
}

// Upper case is enough, as versionHexText() writes no lower-case letters.
bool isExponentLetter(QChar c)
{
    return c == u'D' || c == u'E';
}

/// Reads the digits at `pos`, saturating just above `limit` so that no digit string overflows.
qint32 readDigits(QStringView text, qsizetype &pos, qint32 limit)
{
    // With a limit of 32767, "99999" goes 9, 99, 999, 9999 and then stays at 32768, which tells
    // the caller that it was too large. pos still moves past all the digits.
    qint32 value = 0;
    for (; isDigit(text, pos); ++pos)
        value = std::min(value * 10 + (text[pos].unicode() - u'0'), limit + 1);
    return value;
}

/// The last group of the build text as a signed 16-bit hexadecimal number: 8000 to FFFF are
/// -32768 to -1.
qint16 readHexGroup(QStringView group)
{
    return qint16(group.toUShort(nullptr, 16));
}

qint32 numberOf(const RegistryValue &value)
{
    // Kind 4 with an empty default gives a number or nothing; nothing counts as 0.
    const qint32 *number = std::get_if<qint32>(&value);
    return number ? *number : 0;
}

} // namespace

// The cast to unsigned keeps a minus sign out: -1 gives "FFFFFFFF". A 32-bit number never needs
// more than eight digits, so the text is exactly eight long, as the cuts in decodeVersion()
// require.
QString versionHexText(qint32 number)
{
    return QString::number(quint32(number), 16).toUpper().rightJustified(8, u'0');
}

qint16 readDecimalGroup(QStringView group)
{
    qsizetype pos = 0;
    qint32 value = readDigits(group, pos, Int16Max);
    if (pos > 0 && pos + 1 < group.size() && isExponentLetter(group[pos]) && isDigit(group, pos + 1)) {
        ++pos;
        // Any exponent of 5 or more overflows a non-zero mantissa already.
        for (qint32 exponent = readDigits(group, pos, 5); exponent > 0 && value > 0 && value <= Int16Max; --exponent)
            value *= 10;
    }
    // The loop stops at the first product above the limit, so value cannot overflow its 32 bits.
    // "3E04" climbs from 3 to 30000 and passes.
    if (value > Int16Max)
        throw platform::Failure(platform::failure::Overflow, QStringLiteral("Overflow"));
    return qint16(value);
}

// For example 0x40000 becomes "00040000", so Major is 4 and Minor 0; 0x20070 becomes "00020070",
// so Build is 2 and Revision, read as hexadecimal, 112. The text is then "4.0(2.112)".
VersionInfo decodeVersion(qint32 versionNumber, qint32 buildNumber, platform::FailureHandler &handler)
{
    VersionInfo version;
    const QString versionText = versionHexText(versionNumber);
    handler.run([&] { version.Major = readDecimalGroup(QStringView(versionText).first(4)); });
    handler.run([&] { version.Minor = readDecimalGroup(QStringView(versionText).last(4)); });
    const QString buildText = versionHexText(buildNumber);
    handler.run([&] { version.Build = readDecimalGroup(QStringView(buildText).first(4)); });
    // Needs no handler step: four hexadecimal digits always fit in 16 bits.
    version.Revision = readHexGroup(QStringView(buildText).last(4));
    version.Text =
        QStringLiteral("%1.%2(%3.%4)").arg(version.Major).arg(version.Minor).arg(version.Build).arg(version.Revision);
    return version;
}

VersionInfo getVersion(platform::RegistrySource &registry, platform::Ui &ui)
{
    platform::FailureHandler handler(ui, QStringLiteral("getVersion of Module CorvaneVersion"));
    const QString keyPath = QStringLiteral("Software\\Halbrake\\");
    qint32 versionNumber = 0;
    qint32 buildNumber = 0;
    // The two reads are separate steps, so that a failure in the first does not keep the second
    // from being tried.
    handler.run([&] {
        versionNumber = numberOf(ReadRegistryValue(registry, platform::RegistryRoot::LocalMachine, keyPath,
                                                   QStringLiteral("Version Number"), RegistryKind::Number));
    });
    handler.run([&] {
        buildNumber = numberOf(ReadRegistryValue(registry, platform::RegistryRoot::LocalMachine, keyPath,
                                                 QStringLiteral("Build Number"), RegistryKind::Number));
    });
    return decodeVersion(versionNumber, buildNumber, handler);
}

// The first field that differs decides: 4.0(3.0) passes for 4.0(2.112) because 3 is above 2, and
// Revision is not looked at.
bool IsVersionAtLeast(qint16 major, qint16 minor, qint16 build, qint16 revision)
{
    const VersionInfo &installed = InstalledVersion;
    return std::tie(installed.Major, installed.Minor, installed.Build, installed.Revision) >=
           std::tie(major, minor, build, revision);
}

QString refusalExplanation(const QString &registryFile, const QString &problem, platform::RegistrySource &registry)
{
    if (!problem.isEmpty())
        return QStringLiteral("The installed server's version could not be read from %1: %2.")
            .arg(registryFile, problem);
    // Read again because getVersion() turns a missing value into 0, after which it can't be told
    // from a stored 0.
    const RegistryValue version = ReadRegistryValue(registry, platform::RegistryRoot::LocalMachine,
                                                    QStringLiteral("Software\\Halbrake\\"),
                                                    QStringLiteral("Version Number"), RegistryKind::Number);
    if (!std::holds_alternative<qint32>(version))
        return QStringLiteral("%1 holds no \"Version Number\" under HKEY_LOCAL_MACHINE\\Software\\Halbrake: copy "
                              "the server's own registry export there.")
            .arg(registryFile);
    return QStringLiteral("The installed server's version in %1 is %2, older than 4.0(2.112).")
        .arg(registryFile, InstalledVersion.Text);
}

bool PassVersionGate(platform::RegistrySource &registry, platform::Ui &ui)
{
    // Has to be set before the check below, which compares this global and not a value passed to
    // it.
    InstalledVersion = getVersion(registry, ui);
    if (IsVersionAtLeast(4, 0, 2, 112))
        return true;
    ui.message(QStringLiteral("This code sample only works on Corvane 4.0(3) and later.  Exiting..."));
    ui.endProgram(1);
    return false;
}
