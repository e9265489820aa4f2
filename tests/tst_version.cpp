// SPDX-License-Identifier: MIT
// The version gate, the registry reader and the registry export file behind them.
#include "app/CorvaneVersion.h"
#include "app/RegistryAPI.h"
#include "platform/Failure.h"
#include "platform/RegFileSource.h"
#include "support/ScriptedUi.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using platform::RegFileSource;
using platform::RegistrySource;

namespace {

const QString Refusal = QStringLiteral("This code sample only works on Corvane 4.0(3) and later.  Exiting...");
const QString OverflowMessage = QStringLiteral("(error):6 (Overflow) in procedure getVersion of Module CorvaneVersion");
const QString HalbrakeKey = QStringLiteral("Software\\Halbrake\\");

// The header line and the blank line after it end in CRLF, so a body can start straight away with
// its first section.
QByteArray version5(const QByteArray &body)
{
    return "Windows Registry Editor Version 5.00\r\n\r\n" + body;
}

QByteArray regedit4(const QByteArray &body)
{
    return "REGEDIT4\r\n\r\n" + body;
}

// Builds the bytes by hand, low byte first, so the result does not depend on the byte order of the
// machine. The loop runs over UTF-16 units: "ü" (U+00FC) becomes FC 00, and a character outside
// the basic plane becomes two units, four bytes.
QByteArray utf16le(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

/// The server's key as its own export shows it, with the values that are given.
QByteArray halbrakeExport(std::optional<quint32> version, std::optional<quint32> build)
{
    // The doubled backslashes in InstallPath are the export format's own escape, so the value
    // holds a single one. This entry is written even when both numbers are left out, so the key
    // then still exists.
    QByteArray body = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halbrake]\r\n\"InstallPath\"=\"C:\\\\Halbrake\"\r\n";
    // Tests whether a number was given, not whether it is zero: 0 writes dword:00000000, while
    // nullopt writes no line at all. 0x40000 becomes "40000" and is padded to 00040000.
    if (version)
        body += "\"Version Number\"=dword:" + QByteArray::number(*version, 16).rightJustified(8, '0') + "\r\n";
    if (build)
        body += "\"Build Number\"=dword:" + QByteArray::number(*build, 16).rightJustified(8, '0') + "\r\n";
    return version5(body);
}

/// Counts the keys that are open, so that a test sees every opened key closed again.
class CountingSource final : public RegistrySource {
public:
    // Takes the source by value and moves it in, so the wrapper owns the registry for as long as
    // the test reads from it.
    explicit CountingSource(RegFileSource inner) : inner_(std::move(inner)) {}

    // Goes up on a successful open and down on every close. A leaked key leaves it above zero, and
    // one close too many leaves it below, so a comparison with 0 catches both.
    int openKeys = 0;

    qint32 openKey(platform::RegistryRoot root, const QByteArray &keyPath, Key &key) override
    {
        const qint32 result = inner_.openKey(root, keyPath, key);
        // A failed open gives the caller no key to close, so counting it would look like a leak.
        if (result == platform::regresult::Success)
            ++openKeys;
        return result;
    }
    qint32 queryValue(Key key, const QByteArray &valueName, quint32 &type, char *data, quint32 &size) override
    {
        return inner_.queryValue(key, valueName, type, data, size);
    }
    void closeKey(Key key) override
    {
        --openKeys;
        inner_.closeKey(key);
    }

private:
    RegFileSource inner_;
};

// The prefix keeps the kind of the result in the comparison: the text "5" and the number 5 would
// otherwise look alike. It also tells empty text ("text:") from an empty byte array ("bytes:").
QString describe(const RegistryValue &value)
{
    if (const auto *number = std::get_if<qint32>(&value))
        return QStringLiteral("number:%1").arg(*number);
    if (const auto *text = std::get_if<QString>(&value))
        return QStringLiteral("text:") + *text;
    if (const auto *bytes = std::get_if<QByteArray>(&value))
        return QStringLiteral("bytes:") + QString::fromLatin1(bytes->toHex());
    return QStringLiteral("empty");
}

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row. The
// private helpers are not slots, so they are not run as tests themselves.
class TestVersion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void gate_data();
    void gate();
    void readRegistryValue_data();
    void readRegistryValue();
    void exportFile_data();
    void exportFile();

private:
    void addColumns();
    void checkRead();
    QString writeFile(const QByteArray &contents);

    QTemporaryDir dir_;
    // Numbers the files written so far, so that no row reuses or overwrites the file of an earlier
    // one.
    int files_ = 0;
};

void TestVersion::initTestCase()
{
    // When this check fails, Qt Test runs none of the test functions, so no row tries to write
    // into a directory that does not exist.
    QVERIFY(dir_.isValid());
}

QString TestVersion::writeFile(const QByteArray &contents)
{
    const QString path = dir_.filePath(QStringLiteral("registry%1.reg").arg(++files_));
    QFile file(path);
    // Ends the whole run, since QVERIFY leaves its function with a plain return, which a function
    // returning a QString cannot have. A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestVersion::gate_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file at all
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QStringList>("failures"); // messages before the gate decides

    const auto row = [](const char *name, std::optional<quint32> version, std::optional<quint32> build,
                        const char *text, bool passes, const QStringList &failures = {}) {
        QTest::newRow(name) << halbrakeExport(version, build) << QString::fromLatin1(text) << passes << failures;
    };
    // The worked case for the format: version 0x00040000 splits into 0004 and 0000, giving 4.0.
    // Build 0x00020070 splits into 0002, read as 2, and 0070, taken as the number 0x70 = 112.
    row("4.0(2.112) is the minimum and passes", 0x40000, 0x20070, "4.0(2.112)", true);
    row("4.0(2.111) is refused", 0x40000, 0x2006F, "4.0(2.111)", false);
    // The same four digits, 0010, are read in two ways: the minor takes them as decimal text and
    // gives 10, the revision takes them as a hexadecimal number and gives 16.
    row("minor reads 0010 as ten, revision as sixteen", 0x40010, 0x20010, "4.10(2.16)", true);
    row("A stops a group at once", 0x4000A, 0, "4.0(0.0)", false);
    // The revision is a signed 16-bit number, so FFFF is -1 and falls below 112. The highest
    // revision that passes for 4.0(2.x) is therefore 7FFF, 32767.
    row("revision FFFF is -1", 0x40000, 0x2FFFF, "4.0(2.-1)", false);
    row("revision 8000 is -32768", 0x40000, 0x28000, "4.0(2.-32768)", false);
    row("every later 4.0(2.x) passes", 0x40000, 0x27FFF, "4.0(2.32767)", true);
    row("minor decides before a missing build", 0x40001, std::nullopt, "4.1(0.0)", true);
    // 9999 holds only decimal digits and reads as 9999, while FFFF in the next row has no leading
    // digit and reads as 0.
    row("3.99 is refused whatever the build", 0x30099, 0x99997FFF, "3.99(9999.32767)", false);
    row("5.0 passes whatever the build", 0x50000, 0xFFFFFFFF, "5.0(0.-1)", true);
    row("no values read as 0.0(0.0)", std::nullopt, std::nullopt, "0.0(0.0)", false);
    row("a negative number is written with eight digits", 0x80040000, 0, "8004.0(0.0)", true);
    // 1E02 is read as 1 × 10^2 = 100. An E or D counts as an exponent only when digits follow it,
    // which is why 012E further down gives 12.
    row("E and digits are an exponent: 1E02 is 100", 0x1E020000, 0, "100.0(0.0)", true);
    row("D and digits are an exponent: 1D01 is 10", 0x41D01, 0x20070, "4.10(2.112)", true);
    row("E without a digit stops: 012E is 12", 0x4012E, 0, "4.12(0.0)", true);
    row("a zero mantissa stays 0: 0E05", 0x0E050004, 0x20070, "0.4(2.112)", false);
    row("a group starting with E reads 0", 0xE0040000, 0x20070, "0.0(2.112)", false);
    // 3E04 is 30000, which still fits the signed 16-bit limit of 32767. 1E05 in the next row is
    // 100000 and does not.
    row("the largest exponent that fits: 3E04", 0x40000, 0x3E040070, "4.0(30000.112)", true);
    row("overflow is reported and leaves its field 0", 0x1E050000, 0x20070, "0.0(2.112)", false, {OverflowMessage});
    // 4E04 is 40000, and 9E99 and 1E05 are larger still, so three of the four groups overflow and
    // give one message each. The revision is not read as decimal text and still comes out as 112.
    row("each overflowing group is reported", 0x4E049E99, 0x1E050070, "0.0(0.112)", false,
        {OverflowMessage, OverflowMessage, OverflowMessage});
    row("an overflow in Build does not stop the gate", 0x50000, 0x1E050070, "5.0(0.112)", true, {OverflowMessage});

    QTest::newRow("a missing key is no failure")
        << version5("[HKEY_LOCAL_MACHINE\\Software\\Halbrake2]\r\n\"Version Number\"=dword:00050000\r\n")
        << QStringLiteral("0.0(0.0)") << false << QStringList{};
    // The null array, unlike an empty one, makes gate() use a path where no file was written.
    QTest::newRow("a missing file is no failure")
        << QByteArray() << QStringLiteral("0.0(0.0)") << false << QStringList{};
}

void TestVersion::gate()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QFETCH(bool, passes);
    QFETCH(QStringList, failures);

    RegFileSource registry(file.isNull() ? dir_.filePath(QStringLiteral("absent.reg")) : writeFile(file));
    testsupport::ScriptedUi ui;
    // InstalledVersion is shared by all rows. Without this reset, a field that the gate leaves
    // alone would keep the value of the row before.
    InstalledVersion = VersionInfo{};

    // The gate must run before the other checks, because it fills both InstalledVersion and the
    // log they look at.
    QCOMPARE(PassVersionGate(registry, ui), passes);
    QCOMPARE(InstalledVersion.Text, text);
    QStringList expected;
    for (const QString &failure : failures)
        expected << QStringLiteral("message:") + failure;
    // A refusal adds its message and then the end of the program with status 1, after any overflow
    // messages. The log is compared as a whole, so a row that passes also proves that nothing else
    // was shown or ended.
    if (!passes)
        expected << QStringLiteral("message:") + Refusal << QStringLiteral("end:1");
    QCOMPARE(ui.log, expected);
}

void TestVersion::addColumns()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<QString>("valueName");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected"); // describe() of the result, or "failure:N description"
}

/// Reads one value with the default number -7 and checks that every key opened was closed.
void TestVersion::checkRead()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, keyPath);
    QFETCH(QString, valueName);
    QFETCH(int, kind);
    QFETCH(QString, expected);

    CountingSource registry(RegFileSource::fromData(file));
    QString actual;
    // A Failure becomes text instead of leaving the function, so the key count below is checked on
    // the throwing path as well.
    try {
        actual = describe(ReadRegistryValue(registry, platform::RegistryRoot::LocalMachine, keyPath, valueName,
                                            qint16(kind), qint32(-7)));
    } catch (const platform::Failure &failure) {
        actual = QStringLiteral("failure:%1 %2").arg(failure.number()).arg(failure.description());
    }
    QCOMPARE(actual, expected);
    QCOMPARE(registry.openKeys, 0);
}

void TestVersion::readRegistryValue_data()
{
    addColumns();
    const auto row = [](const char *name, const QByteArray &value, int kind, const QString &expected,
                        const QString &valueName = QStringLiteral("v")) {
        QTest::newRow(name) << version5("[HKEY_LOCAL_MACHINE\\Software\\Halbrake]\r\n\"v\"=" + value + "\r\n")
                            << HalbrakeKey << valueName << kind << expected;
    };
    // Text is stored with a terminating zero: 1023 characters take 1024 bytes, and 1024 characters
    // take 1025. A value that is too long gives the default rather than a shortened text.
    const QByteArray x1023(1023, 'x');
    const QByteArray x1024(1024, 'x');
    const QByteArray hex4096 = QByteArray(4096, 'a').toHex(',');
    const QByteArray hex4097 = QByteArray(4097, 'a').toHex(',');

    row("a number", "dword:00040000", 4, "number:262144");
    row("a negative number", "dword:ffffffff", 4, "number:-1");
    row("a missing value gives the default", "dword:1", 4, "number:-7", "w");
    row("text of 1023 characters fits", '"' + x1023 + '"', 1, "text:" + QString::fromLatin1(x1023));
    row("text of 1024 characters does not fit", '"' + x1024 + '"', 1, "number:-7");
    row("text is cut by bytes, not characters", "\"Zürich\"", 1, QStringLiteral("text:Zürich"));
    row("an empty string is empty text", "\"\"", 1, "text:");
    row("4096 bytes fit", "hex:" + hex4096, 3, "bytes:" + QString::fromLatin1(QByteArray(4096, 'a').toHex()));
    row("4097 bytes do not fit", "hex:" + hex4097, 3, "number:-7");
    row("a value without bytes is empty text", "hex(1):", 1, "text:");
    row("a value without bytes is an empty array", "hex:", 3, "bytes:");
    // The stored type is not compared with the kind asked for.
    row("a number read as text drops its last byte", "dword:00636261", 1, "text:abc");
    row("text read as bytes keeps its terminating zero", "\"ab\"", 3, "bytes:616200");
    // The bytes 61 62 63 00, lowest first, make 0x00636261 = 6513249. The terminating zero
    // supplies the fourth byte.
    row("text read as a number takes its bytes", "\"abc\"", 4, "number:6513249");
    row("two bytes read as a number", "hex:01,02", 4, "number:513");
    row("five bytes do not fit a number", "hex:01,02,03,04,05", 4, "number:-7");
    // The unsupported kind is reported only once the key is open; on a missing key, in the last
    // row, the default comes first.
    row("kind 7 on a key that exists is unsupported", "dword:1", 7, "failure:1001 Unsupported value type");
    row("kind 2 is unsupported too", "hex(2):41,00,00,00", 2, "failure:1001 Unsupported value type");
    QTest::newRow("kind 7 on a missing key gives the default")
        << version5("") << HalbrakeKey << QStringLiteral("v") << 7 << QStringLiteral("number:-7");
}

void TestVersion::readRegistryValue()
{
    checkRead();
}

void TestVersion::exportFile_data()
{
    addColumns();
    const QByteArray halbrake = "[HKEY_LOCAL_MACHINE\\Software\\Halbrake]\r\n";
    const QByteArray value = "\"v\"=dword:00040000\r\n";
    const auto row = [](const char *name, const QByteArray &file, const QString &expected, int kind = 4,
                        const QString &keyPath = HalbrakeKey, const QString &valueName = QStringLiteral("v")) {
        QTest::newRow(name) << file << keyPath << valueName << kind << expected;
    };
    // dword:00040000 is 262144. The default of -7 appears in none of the files, so it can only
    // mean that nothing was read.
    const QString found = QStringLiteral("number:262144");
    const QString notFound = QStringLiteral("number:-7");

    row("version 5 in UTF-16LE", utf16le(version5(halbrake + value)), found);
    row("version 5 in UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + version5(halbrake + value), found);
    row("version 5 in UTF-8 with LF line ends",
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Halbrake]\n\"v\"=dword:00040000\n",
        found);
    row("REGEDIT4", regedit4(halbrake + value), found);
    // A lone E9 is not valid UTF-8, so this row passes only if REGEDIT4 text is decoded by an
    // 8-bit code page.
    row("REGEDIT4 text in an 8-bit code page", regedit4(halbrake + "\"v\"=\"Caf\xE9\"\r\n"),
        QStringLiteral("text:Café"), 1);
    row("no header reads nothing", halbrake + value, notFound);
    row("comments and blank lines",
        version5("; exported by hand\r\n\r\n" + halbrake + "; the version\r\n\r\n\"v\"=dword:00040000 ; 4.0\r\n"),
        found);
    row("key and value names without regard to case",
        version5("[hkey_local_machine\\SOFTWARE\\HALBRAKE]\r\n\"V\"=dword:00040000\r\n"), found);
    row("a section with a trailing backslash", version5("[HKEY_LOCAL_MACHINE\\Software\\Halbrake\\]\r\n" + value),
        found);
    row("a key path without a trailing backslash", version5(halbrake + value), found, 4,
        QStringLiteral("Software\\Halbrake"));
    row("a doubled backslash in a key path opens nothing", version5(halbrake + value), notFound, 4,
        QStringLiteral("Software\\\\Halbrake"));
    row("HKLM for HKEY_LOCAL_MACHINE", version5("[HKLM\\Software\\Halbrake]\r\n" + value), found);
    row("another root is another registry", version5("[HKEY_CURRENT_USER\\Software\\Halbrake]\r\n" + value), notFound);
    // Kind 7 serves as a probe here: it fails on a key that exists and gives the default on one
    // that does not. With kind 4 both cases would give -7.
    row("the parent of a section's key exists", version5(halbrake + value), "failure:1001 Unsupported value type", 7,
        QStringLiteral("Software"));
    row("string escapes", version5(halbrake + "\"v\"=\"say \\\"hi\\\" at C:\\\\Data\\Out\"\r\n"),
        QStringLiteral("text:say \"hi\" at C:\\Data\\Out"), 1);
    row("hex over continuation lines", version5(halbrake + "\"v\"=hex:01,02,\\\r\n  03,04,\\\r\n  05\r\n"),
        QStringLiteral("bytes:0102030405"), 3);
    // The bytes pair up as 0041, 00FC and 0000, which is "Aü" and its terminator. The REGEDIT4 row
    // below keeps its five bytes unpaired.
    row("hex(2) of version 5 is UTF-16 text, given in 8 bits",
        version5(halbrake + "\"v\"=hex(2):41,00,fc,00,00,00\r\n"), QStringLiteral("text:Aü"), 1);
    row("hex(7) of REGEDIT4 is 8-bit text", regedit4(halbrake + "\"v\"=hex(7):61,00,62,00,00\r\n"),
        QStringLiteral("bytes:6100620000"), 3);
    row("hex(4) is the bytes of a number", version5(halbrake + "\"v\"=hex(4):00,00,04,00\r\n"), found);
    row("@ is the default value", version5(halbrake + "@=\"standard\"\r\n"), QStringLiteral("text:standard"), 1,
        HalbrakeKey, QString());
    row("a later value replaces an earlier one", version5(halbrake + "\"v\"=dword:1\r\n" + halbrake + value), found);
    row("a deleted value is gone", version5(halbrake + value + "\"v\"=-\r\n"), notFound);
    // The subkey is filled first and its parent deleted afterwards; the query then goes to the
    // subkey, not to the key named in the deletion.
    row("a deleted key takes its subkeys with it",
        version5("[HKEY_LOCAL_MACHINE\\Software\\Halbrake\\Sub]\r\n" + value +
                 "[-HKEY_LOCAL_MACHINE\\Software\\Halbrake]\r\n" + value),
        notFound, 4, QStringLiteral("Software\\Halbrake\\Sub\\"));
    row("a later section brings a deleted key back",
        version5(halbrake + "\"v\"=dword:1\r\n[-HKEY_LOCAL_MACHINE\\Software\\Halbrake]\r\n" + halbrake + value),
        found);
    // The unclosed quote in the garbage line must not swallow the lines after it, since the value
    // looked for comes last.
    row("a malformed line is skipped", version5(halbrake + "\"w\"=dword:1\r\ngarbage=\"\r\n\"x\"=qword:1\r\n" + value),
        found);
    // The good value comes first under the same name, here and in the next two rows. Finding it
    // shows that a bad entry neither replaces nor deletes what was there.
    row("an unterminated string is dropped", version5(halbrake + value + "\"v\"=\"abc\r\n"), found);
    row("a bad hex item drops the value", version5(halbrake + value + "\"v\"=hex:01,zz\r\n"), found);
    row("nine digits drop a dword", version5(halbrake + value + "\"v\"=dword:000000001\r\n"), found);
    row("values under a malformed section go nowhere",
        version5(halbrake + "[HKEY_NOWHERE\\Software\\Halbrake]\r\n" + value), notFound);
    QByteArray truncated = utf16le(version5(halbrake + value + "\"w\"=\"cut off here\""));
    // Three bytes remove the closing quote and half of the last "e". That leaves an odd number of
    // bytes and an unterminated string, while "v" before them is whole.
    truncated.chop(3);
    row("a truncated UTF-16LE file is read up to the cut", truncated, found);
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    row("binary junk reads nothing", QByteArray("\x00\xFF[\\\"=\x01\n\x80hex:", 13), notFound);
}

void TestVersion::exportFile()
{
    checkRead();
}

// Runs the tests without a GUI application object, so they need no display.
QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
