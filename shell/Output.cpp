// SPDX-License-Identifier: MIT
#include "shell/Output.h"

namespace shell {

namespace {

/// Appends `text` to `out` as UTF-8, without a string of its own for it: a list of 20,000
/// aliases goes out in the time its read takes. An unpaired surrogate becomes U+FFFD.
void appendUtf8(QByteArray &out, QStringView text)
{
    // At most three bytes for each UTF-16 unit (a pair of them makes four); written in place.
    const qsizetype at = out.size();
    // Bytes already in `out` stay as they are; the new text starts at `at`.
    out.resize(at + 3 * text.size());
    // The pointer is taken after the resize, which may move the buffer.
    char *q = out.data() + at;
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            *q++ = char(c);
            continue;
        }
        // The test of p against end keeps a high surrogate that closes the text from reading past
        // it. A valid pair is joined here: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        // Each branch writes all bytes but the last, which has the same form for all three and
        // follows below. U+00E9 gives 0xC3 here and 0xA9 there.
        if (c < 0x800) {
            *q++ = char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *q++ = char(0xE0 | (c >> 12));
            *q++ = char(0x80 | ((c >> 6) & 0x3F));
        } else {
            *q++ = char(0xF0 | (c >> 18));
            *q++ = char(0x80 | ((c >> 12) & 0x3F));
            *q++ = char(0x80 | ((c >> 6) & 0x3F));
        }
        *q++ = char(0x80 | (c & 0x3F));
    }
    // Drops the room that was not used; q ends just past the last byte written, so the length
    // covers the earlier content too.
    out.truncate(q - out.constData());
}

/// Appends `text`, each character that `escape` answers for written as it answers, the rest as
/// UTF-8; runs that need nothing go in whole.
template <typename Escape>
void appendEscaped(QByteArray &out, QStringView text, Escape escape)
{
    // Where the run that is not yet written starts.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The escapes used here answer for ASCII characters alone, so a run never ends between the
        // halves of a surrogate pair.
        if (const char *replacement = escape(text[i].unicode())) {
            appendUtf8(out, text.sliced(plain, i - plain));
            out.append(replacement);
            plain = i + 1;
        }
    }
    appendUtf8(out, text.sliced(plain));
}

// The backslash is escaped as well, so that a reader can undo it: a tab goes out as \t, a
// backslash followed by the letter t as \\t.
void appendTextField(QByteArray &out, QStringView cell)
{
    appendEscaped(out, cell, [](char16_t c) -> const char * {
        switch (c) {
        case u'\\':
            return "\\\\";
        case u'\t':
            return "\\t";
        case u'\n':
            return "\\n";
        case u'\r':
            return "\\r";
        default:
            return nullptr;
        }
    });
}

// A field with none of the four characters goes out bare. Otherwise it is wrapped in quotes and
// each quote inside is doubled: a"b,c becomes "a""b,c".
void appendCsvField(QByteArray &out, QStringView cell)
{
    const bool quoted = cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u'\r');
    if (!quoted) {
        appendUtf8(out, cell);
        return;
    }
    out.append('"');
    appendEscaped(out, cell, [](char16_t c) { return c == u'"' ? "\"\"" : nullptr; });
    out.append('"');
}

void appendJsonString(QByteArray &out, QStringView text)
{
    out.append('"');
    // The control characters that have no short form of their own, as \u00XX.
    static const char *const controls[] = {"\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006",
                                           "\\u0007", "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",
                                           "\\u000e", "\\u000f", "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014",
                                           "\\u0015", "\\u0016", "\\u0017", "\\u0018", "\\u0019", "\\u001a", "\\u001b",
                                           "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
    appendEscaped(out, text, [](char16_t c) -> const char * {
        // The table is indexed by the character code and has 32 entries, so this bound must match
        // its length.
        if (c < 0x20)
            return controls[c];
        if (c == u'"')
            return "\\\"";
        if (c == u'\\')
            return "\\\\";
        return nullptr;
    });
    out.append('"');
}

} // namespace

// Starts the output over: the columns are kept as keys for the Json rows, and any_ is cleared so
// that the first object gets no comma before it. Text has no header, so it yields nothing here.
QByteArray RowWriter::begin(const QStringList &columns)
{
    columns_ = columns;
    any_ = false;
    QByteArray out;
    switch (format_) {
    case Format::Text:
        break;
    case Format::Csv:
        for (qsizetype c = 0; c < columns.size(); ++c) {
            if (c)
                out.append(',');
            appendCsvField(out, columns[c]);
        }
        out.append("\r\n");
        break;
    case Format::Json:
        out.append('[');
        break;
    }
    return out;
}

QByteArray RowWriter::row(const std::vector<std::optional<QStringView>> &cells)
{
    QByteArray out;
    appendRow(out, cells);
    return out;
}

void RowWriter::appendRow(QByteArray &out, const std::vector<std::optional<QStringView>> &cells)
{
    switch (format_) {
    case Format::Text:
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c)
                out.append('\t');
            if (cells[c])
                appendTextField(out, *cells[c]);
        }
        out.append('\n');
        break;
    case Format::Csv:
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c)
                out.append(',');
            if (cells[c])
                appendCsvField(out, *cells[c]);
        }
        out.append("\r\n");
        break;
    case Format::Json:
        // The comma goes before an object, not after it, since a row cannot know whether another
        // follows. Two rows give [, newline, {..}, comma, newline, {..}.
        out.append(any_ ? ",\n{" : "\n{");
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c)
                out.append(',');
            // value() gives an empty key for a cell beyond the last column instead of reading out
            // of range.
            appendJsonString(out, columns_.value(static_cast<qsizetype>(c)));
            out.append(':');
            if (cells[c])
                appendJsonString(out, *cells[c]);
            else
                out.append("null");
        }
        out.append('}');
        break;
    }
    // Set in all formats, though Json alone reads it, here and in end().
    any_ = true;
}

// Closes the Json array; the other formats need no ending. With no rows the whole output is [] and
// a line feed, otherwise the bracket stands on a line of its own.
QByteArray RowWriter::end()
{
    if (format_ == Format::Json)
        return any_ ? "\n]\n" : "]\n";
    return {};
}

} // namespace shell
