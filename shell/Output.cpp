// SPDX-License-Identifier: MIT
#include "shell/Output.h"


namespace shell {

namespace {

QString textField(QStringView cell)
{
    QString field;
    field.reserve(cell.size());
    for (const QChar c : cell) {
        switch (c.unicode()) {
        case u'\\':
            field += QStringLiteral("\\\\");
            break;
        case u'\t':
            field += QStringLiteral("\\t");
            break;
        case u'\n':
            field += QStringLiteral("\\n");
            break;
        case u'\r':
            field += QStringLiteral("\\r");
            break;
        default:
            field += c;
        }
    }
    return field;
}

QString csvField(QStringView cell)
{
    const bool quoted = cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u'\r');
    if (!quoted)
        return cell.toString();
    QString field = cell.toString();
    field.replace(u'"', QStringLiteral("\"\""));
    return u'"' + field + u'"';
}

// A JSON string: the quote, the backslash and the control characters escaped, the rest as UTF-8.
QByteArray jsonString(QStringView text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            escaped += QStringLiteral("\\\"");
            break;
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    escaped += u'"';
    return escaped.toUtf8();
}

} // namespace

QByteArray RowWriter::begin(const QStringList &columns)
{
    columns_ = columns;
    any_ = false;
    switch (format_) {
    case Format::Text:
        return {};
    case Format::Csv: {
        QStringList header;
        for (const QString &column : columns)
            header << csvField(column);
        return header.join(u',').toUtf8() + "\r\n";
    }
    case Format::Json:
        return "[";
    }
    return {};
}

QByteArray RowWriter::row(const std::vector<std::optional<QStringView>> &cells)
{
    QByteArray out;
    switch (format_) {
    case Format::Text: {
        QStringList fields;
        for (const std::optional<QStringView> &cell : cells)
            fields << (cell ? textField(*cell) : QString());
        out = fields.join(u'\t').toUtf8() + '\n';
        break;
    }
    case Format::Csv: {
        QStringList fields;
        for (const std::optional<QStringView> &cell : cells)
            fields << (cell ? csvField(*cell) : QString());
        out = fields.join(u',').toUtf8() + "\r\n";
        break;
    }
    case Format::Json: {
        out = any_ ? ",\n{" : "\n{";
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c)
                out += ',';
            out += jsonString(columns_.value(static_cast<qsizetype>(c))) + ':';
            out += cells[c] ? jsonString(*cells[c]) : QByteArrayLiteral("null");
        }
        out += '}';
        break;
    }
    }
    any_ = true;
    return out;
}

QByteArray RowWriter::end()
{
    if (format_ == Format::Json)
        return any_ ? "\n]\n" : "]\n";
    return {};
}

} // namespace shell
