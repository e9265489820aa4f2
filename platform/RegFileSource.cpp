// SPDX-License-Identifier: MIT
#include "platform/RegFileSource.h"

#include <QFile>
#include <QStringDecoder>
#include <QtEndian>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#ifndef PELLANDOR_REGISTRY_FILE
#error "PELLANDOR_REGISTRY_FILE must name the registry export (set by the build)"
#endif

namespace platform {

QString installedRegistryFile()
{
    return QStringLiteral(PELLANDOR_REGISTRY_FILE);
}

namespace {

// The registry's own limits; they also keep a hostile file from building deep trees.
constexpr qsizetype MaxKeyNameLength = 255;
constexpr std::size_t MaxKeyDepth = 512;

struct StoredValue {
    quint32 type = regtype::None;
    QByteArray data;
};

struct Node {
    std::map<QString, std::unique_ptr<Node>> children; // by case-folded name
    std::map<QString, StoredValue> values;             // by case-folded name; "" is the default value
};

constexpr std::array<RegistryRoot, 5> Roots = {RegistryRoot::ClassesRoot, RegistryRoot::CurrentUser,
                                               RegistryRoot::LocalMachine, RegistryRoot::Users,
                                               RegistryRoot::CurrentConfig};

/// How the data of hex(1), hex(2) and hex(7) values is written: version 5 exports write these
/// text types as UTF-16LE, REGEDIT4 exports in the file's 8-bit encoding.
enum class TextEncoding { Utf16LE, Utf8, Latin1 };

int rootIndex(RegistryRoot root)
{
    for (std::size_t i = 0; i < Roots.size(); ++i)
        if (Roots[i] == root)
            return int(i);
    return -1;
}

int rootIndexNamed(QStringView name)
{
    static constexpr struct {
        const char16_t *full;
        const char16_t *abbreviated;
    } names[] = {
        {u"HKEY_CLASSES_ROOT", u"HKCR"}, {u"HKEY_CURRENT_USER", u"HKCU"},   {u"HKEY_LOCAL_MACHINE", u"HKLM"},
        {u"HKEY_USERS", u"HKU"},         {u"HKEY_CURRENT_CONFIG", u"HKCC"},
    };
    static_assert(std::size(names) == Roots.size());
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (name.compare(QStringView(names[i].full), Qt::CaseInsensitive) == 0 ||
            name.compare(QStringView(names[i].abbreviated), Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

void skipBlanks(QStringView line, qsizetype &pos)
{
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
}

/// True when nothing but blanks or a comment follows.
bool endsCleanly(QStringView rest)
{
    qsizetype pos = 0;
    skipBlanks(rest, pos);
    return pos == rest.size() || rest[pos] == u';';
}

bool startsWithWord(QStringView text, QStringView word)
{
    return text.startsWith(word, Qt::CaseInsensitive);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

/// Reads 1 to `maxDigits` hexadecimal digits at `pos`; false when there are none or too many.
bool readHexNumber(QStringView text, qsizetype &pos, int maxDigits, quint32 &number)
{
    number = 0;
    int digits = 0;
    while (pos < text.size() && hexDigit(text[pos]) >= 0) {
        if (++digits > maxDigits)
            return false;
        number = number << 4 | quint32(hexDigit(text[pos]));
        ++pos;
    }
    return digits > 0;
}

/// Reads a quoted name or string at `pos` (which holds the opening quote). `\"` and `\\` stand
/// for a quote and a backslash; any other backslash is kept as written, so that a path typed
/// by hand (C:\Data) survives. False when the closing quote is missing.
bool readQuoted(QStringView line, qsizetype &pos, QString &text)
{
    ++pos;
    while (pos < line.size()) {
        const QChar c = line[pos];
        if (c == u'"') {
            ++pos;
            return true;
        }
        if (c == u'\\' && pos + 1 < line.size() && (line[pos + 1] == u'\\' || line[pos + 1] == u'"')) {
            text += line[pos + 1];
            pos += 2;
            continue;
        }
        text += c;
        ++pos;
    }
    return false;
}

QString decode(QByteArrayView bytes, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16LE: {
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        return utf16(bytes.first(bytes.size() & ~qsizetype(1)));
    }
    case TextEncoding::Utf8:
        return QString::fromUtf8(bytes);
    case TextEncoding::Latin1:
        return QString::fromLatin1(bytes);
    }
    return {};
}

TextEncoding eightBitEncodingOf(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString ignored = utf8(bytes);
    return utf8.hasError() ? TextEncoding::Latin1 : TextEncoding::Utf8;
}

/// Splits a key path into case-folded names. One trailing backslash is dropped; an empty path
/// gives no names. False for an empty name inside the path (a leading or doubled backslash),
/// a name that is too long, or a path that is too deep.
bool splitKeyPath(QStringView path, std::vector<QString> &names)
{
    names.clear();
    if (path.endsWith(u'\\'))
        path.chop(1);
    if (path.isEmpty())
        return true;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = path.indexOf(u'\\', start);
        const QStringView name = path.sliced(start, (end < 0 ? path.size() : end) - start);
        if (name.isEmpty() || name.size() > MaxKeyNameLength || names.size() == MaxKeyDepth)
            return false;
        names.push_back(name.toString().toCaseFolded());
        if (end < 0)
            return true;
        start = end + 1;
    }
}

/// Hands out the lines of the file one by one, without their line ends.
class LineReader {
public:
    explicit LineReader(QStringView text) : text_(text) {}

    bool next(QStringView &line)
    {
        if (pos_ > text_.size() || (pos_ == text_.size() && pos_ > 0))
            return false;
        qsizetype end = text_.indexOf(u'\n', pos_);
        if (end < 0)
            end = text_.size();
        line = text_.sliced(pos_, end - pos_);
        if (line.endsWith(u'\r'))
            line.chop(1);
        pos_ = end + 1;
        return true;
    }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

/// Appends the bytes of one line of a hex list ("00,1f,a0,") to `bytes`. An empty item is
/// allowed only at the end, after the comma that precedes a line continuation.
bool appendHexBytes(QStringView list, QByteArray &bytes)
{
    qsizetype start = 0;
    for (;;) {
        const qsizetype comma = list.indexOf(u',', start);
        const QStringView item = list.sliced(start, (comma < 0 ? list.size() : comma) - start).trimmed();
        if (item.isEmpty()) {
            if (comma >= 0)
                return false;
        } else {
            qsizetype pos = 0;
            quint32 byte = 0;
            if (!readHexNumber(item, pos, 2, byte) || pos != item.size())
                return false;
            bytes.append(char(byte));
        }
        if (comma < 0)
            return true;
        start = comma + 1;
    }
}

/// Reads the data of a `hex:` or `hex(N):` value, `rest` starting after "hex", together with the
/// continuation lines that it takes from `lines`.
bool readHexValue(QStringView rest, LineReader &lines, TextEncoding textEncoding, StoredValue &value)
{
    qsizetype pos = 0;
    quint32 type = regtype::Binary;
    if (pos < rest.size() && rest[pos] == u'(') {
        ++pos;
        if (!readHexNumber(rest, pos, 8, type) || pos >= rest.size() || rest[pos] != u')')
            return false;
        ++pos;
    }
    if (pos >= rest.size() || rest[pos] != u':')
        return false;

    QByteArray bytes;
    QStringView segment = rest.sliced(pos + 1);
    for (;;) {
        const qsizetype comment = segment.indexOf(u';');
        if (comment >= 0)
            segment.truncate(comment);
        segment = segment.trimmed();
        const bool continues = segment.endsWith(u'\\');
        if (continues)
            segment.chop(1);
        if (!appendHexBytes(segment, bytes))
            return false;
        if (!continues || !lines.next(segment))
            break;
    }

    value.type = type;
    // The 8-bit calls give the text types converted to the code page, as they do on Windows.
    if (type == regtype::String || type == regtype::ExpandString || type == regtype::MultiString)
        value.data = decode(bytes, textEncoding).toLocal8Bit();
    else
        value.data = std::move(bytes);
    return true;
}

/// Applies one value line to `key`.
void applyValue(QStringView line, LineReader &lines, TextEncoding textEncoding, Node &key)
{
    qsizetype pos = 0;
    QString name;
    if (line.startsWith(u'@'))
        pos = 1;
    else if (!line.startsWith(u'"') || !readQuoted(line, pos, name))
        return;
    skipBlanks(line, pos);
    if (pos >= line.size() || line[pos] != u'=')
        return;
    ++pos;
    skipBlanks(line, pos);
    const QStringView rest = line.sliced(pos);
    name = name.toCaseFolded();

    StoredValue value;
    if (rest.startsWith(u'-')) {
        if (endsCleanly(rest.sliced(1)))
            key.values.erase(name);
        return;
    }
    if (rest.startsWith(u'"')) {
        qsizetype end = 0;
        QString text;
        if (!readQuoted(rest, end, text) || !endsCleanly(rest.sliced(end)))
            return;
        value.type = regtype::String;
        value.data = text.toLocal8Bit();
        value.data.append('\0');
    } else if (startsWithWord(rest, u"dword:")) {
        qsizetype end = 6;
        quint32 number = 0;
        if (!readHexNumber(rest, end, 8, number) || !endsCleanly(rest.sliced(end)))
            return;
        value.type = regtype::Dword;
        value.data.resize(4);
        qToLittleEndian(number, value.data.data());
    } else if (startsWithWord(rest, u"hex")) {
        if (!readHexValue(rest.sliced(3), lines, textEncoding, value))
            return;
    } else {
        return;
    }
    key.values.insert_or_assign(std::move(name), std::move(value));
}

/// Applies a section header: creates its key and returns it, or deletes the key of a `[-...]`
/// header. Returns null when the values that follow have no key to go to.
Node *applySection(QStringView line, std::array<Node, Roots.size()> &roots)
{
    if (!line.endsWith(u']'))
        return nullptr;
    QStringView path = line.sliced(1, line.size() - 2);
    const bool deletion = path.startsWith(u'-');
    if (deletion)
        path = path.sliced(1);

    const qsizetype separator = path.indexOf(u'\\');
    const int root = rootIndexNamed(separator < 0 ? path : path.first(separator));
    std::vector<QString> names;
    if (root < 0 || !splitKeyPath(separator < 0 ? QStringView() : path.sliced(separator + 1), names))
        return nullptr;

    Node *node = &roots[std::size_t(root)];
    if (deletion) {
        if (names.empty())
            return nullptr; // a root key cannot be deleted
        for (std::size_t i = 0; i + 1 < names.size() && node; ++i) {
            const auto child = node->children.find(names[i]);
            node = child == node->children.end() ? nullptr : child->second.get();
        }
        if (node)
            node->children.erase(names.back());
        return nullptr;
    }
    for (QString &name : names) {
        std::unique_ptr<Node> &child = node->children[std::move(name)];
        if (!child)
            child = std::make_unique<Node>();
        node = child.get();
    }
    return node;
}

/// Applies an export to `roots`, as far as it is valid.
// Applies the export in `data`; false when its first line is neither header, so that nothing
// of it was read.
bool parseExport(QByteArrayView data, std::array<Node, Roots.size()> &roots)
{
    QString text;
    TextEncoding eightBit = TextEncoding::Utf8;
    if (data.startsWith("\xFF\xFE")) {
        text = decode(data.sliced(2), TextEncoding::Utf16LE);
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        text = decode(data.sliced(3), TextEncoding::Utf8);
    } else {
        eightBit = eightBitEncodingOf(data);
        text = decode(data, eightBit);
    }

    LineReader lines(text);
    QStringView header;
    if (!lines.next(header))
        return false;
    header = header.trimmed();
    TextEncoding textEncoding;
    if (header.compare(u"Windows Registry Editor Version 5.00", Qt::CaseInsensitive) == 0)
        textEncoding = TextEncoding::Utf16LE;
    else if (header.compare(u"REGEDIT4", Qt::CaseInsensitive) == 0)
        textEncoding = eightBit;
    else
        return false;

    Node *key = nullptr;
    QStringView line;
    while (lines.next(line)) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'['))
            key = applySection(line, roots);
        else if (key)
            applyValue(line, lines, textEncoding, *key);
    }
    return true;
}

} // namespace

struct RegFileSource::Data {
    std::array<Node, Roots.size()> roots;
    std::map<Key, const Node *> openKeys;
    Key nextKey = 1;
    QString problem; // why nothing was read; empty when the export was read
};

RegFileSource::RegFileSource() : d_(std::make_unique<Data>())
{
}

RegFileSource::RegFileSource(const QString &path) : RegFileSource()
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        d_->problem = file.exists() ? QStringLiteral("it cannot be read (%1)").arg(file.errorString())
                                    : QStringLiteral("there is no such file");
        return;
    }
    if (!parseExport(file.readAll(), d_->roots))
        d_->problem = QStringLiteral("it is no registry export: its first line is neither "
                                     "\"Windows Registry Editor Version 5.00\" nor \"REGEDIT4\"");
}

QString RegFileSource::problem() const
{
    return d_->problem;
}

RegFileSource::~RegFileSource() = default;
RegFileSource::RegFileSource(RegFileSource &&) noexcept = default;
RegFileSource &RegFileSource::operator=(RegFileSource &&) noexcept = default;

RegFileSource RegFileSource::fromData(QByteArrayView data)
{
    RegFileSource source;
    if (!parseExport(data, source.d_->roots))
        source.d_->problem = QStringLiteral("it is no registry export");
    return source;
}

qint32 RegFileSource::openKey(RegistryRoot root, const QByteArray &keyPath, Key &key)
{
    const int index = rootIndex(root);
    if (index < 0)
        return regresult::InvalidHandle;
    std::vector<QString> names;
    if (!splitKeyPath(QString::fromLocal8Bit(keyPath), names))
        return regresult::BadPathName;
    const Node *node = &d_->roots[std::size_t(index)];
    for (const QString &name : names) {
        const auto child = node->children.find(name);
        if (child == node->children.end())
            return regresult::FileNotFound;
        node = child->second.get();
    }
    key = d_->nextKey++;
    d_->openKeys.emplace(key, node);
    return regresult::Success;
}

qint32 RegFileSource::queryValue(Key key, const QByteArray &valueName, quint32 &type, char *data, quint32 &size)
{
    const auto open = d_->openKeys.find(key);
    if (open == d_->openKeys.end())
        return regresult::InvalidHandle;
    const auto &values = open->second->values;
    const auto value = values.find(QString::fromLocal8Bit(valueName).toCaseFolded());
    if (value == values.end())
        return regresult::FileNotFound;

    type = value->second.type;
    const QByteArray &stored = value->second.data;
    const auto needed = quint32(stored.size());
    if (data && needed > size) {
        size = needed;
        return regresult::MoreData;
    }
    if (data && needed > 0)
        std::memcpy(data, stored.constData(), needed);
    size = needed;
    return regresult::Success;
}

void RegFileSource::closeKey(Key key)
{
    d_->openKeys.erase(key);
}

} // namespace platform
