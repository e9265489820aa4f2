// SPDX-License-Identifier: MIT
// libFuzzer entry point: the decoding of the two version numbers and of one group of version text.
//
// The first 8 bytes are the Version Number and the Build Number; the rest is group text, read once
// as raw Latin-1 (it must not crash) and once mapped onto the hexadecimal digits, where the result
// is checked against strtod, which reads a decimal number with an E exponent the same way once
// D is written as E.
#include "app/CorvaneVersion.h"
#include "platform/Failure.h"
#include "platform/FailureHandler.h"
#include "platform/Ui.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

class CountingUi final : public platform::Ui {
public:
    int messages = 0;
    void message(const QString &) override { ++messages; }
    bool askYesNo(const QString &) override { return false; }
    QString inputBox(const QString &, const QString &) override { return {}; }
    std::optional<platform::Secret> passwordBox(const QString &, const QString &) override { return std::nullopt; }
    void setPointer(QWidget *, platform::Pointer) override {}
    void repaint(QWidget *) override {}
    void processEvents() override {}
    void showModal(QDialog *) override {}
    void endProgram(int) override {}
};

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_version: %s\n", what);
        std::abort();
    }
}

/// The expected reading of hexadecimal-digit text; nullopt for an overflow.
std::optional<qint16> expectedGroup(const QString &group)
{
    std::string text = group.toStdString();
    for (char &c : text)
        if (c == 'D')
            c = 'E';
    const double value = std::strtod(text.c_str(), nullptr);
    if (value > 32767)
        return std::nullopt;
    return qint16(value);
}

/// readDecimalGroup as a step that can fail: nullopt for an overflow.
std::optional<qint16> readGroup(QStringView group)
{
    try {
        return readDecimalGroup(group);
    } catch (const platform::Failure &failure) {
        check(failure.number() == platform::failure::Overflow, "a failure other than overflow");
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size >= 8) {
        qint32 versionNumber = 0;
        qint32 buildNumber = 0;
        std::memcpy(&versionNumber, data, 4);
        std::memcpy(&buildNumber, data + 4, 4);
        CountingUi ui;
        platform::FailureHandler handler(ui, QStringLiteral("getVersion of Module CorvaneVersion"));
        const VersionInfo version = decodeVersion(versionNumber, buildNumber, handler);

        const QString versionText = versionHexText(versionNumber);
        const QString buildText = versionHexText(buildNumber);
        check(versionText.size() == 8 && buildText.size() == 8, "hex text not eight digits");
        int overflows = 0;
        const auto expectField = [&](qint16 field, const QString &group) {
            const std::optional<qint16> expected = expectedGroup(group);
            overflows += expected ? 0 : 1;
            check(field == expected.value_or(0), "a decimal group decoded wrongly");
        };
        expectField(version.Major, versionText.first(4));
        expectField(version.Minor, versionText.last(4));
        expectField(version.Build, buildText.first(4));
        check(version.Revision == qint16(quint16(quint32(buildNumber) & 0xFFFF)), "revision decoded wrongly");
        check(ui.messages == overflows, "overflow messages do not match the overflows");
        check(version.Text == QStringLiteral("%1.%2(%3.%4)")
                                  .arg(version.Major)
                                  .arg(version.Minor)
                                  .arg(version.Build)
                                  .arg(version.Revision),
              "text does not show the fields");
        data += 8;
        size -= 8;
    }

    const QByteArrayView rest(reinterpret_cast<const char *>(data), qsizetype(size));
    readGroup(QString::fromLatin1(rest));

    QString hexGroup;
    for (char byte : rest)
        hexGroup += QLatin1Char("0123456789ABCDEF"[byte & 0xF]);
    const std::optional<qint16> actual = readGroup(hexGroup);
    const std::optional<qint16> expected = expectedGroup(hexGroup);
    check(actual == expected, "a hexadecimal-digit group decoded wrongly");
    return 0;
}
