// SPDX-License-Identifier: MIT
// Rows for standard output, in the form a script asks for.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace shell {

enum class Format {
    Text, ///< one row a line, columns separated by a tab, no header
    Csv,  ///< RFC 4180: a header row, fields quoted where they hold a comma, a quote or a line break
    Json, ///< an array of objects, one a row, keyed by the column names
};

/// Writes rows as they come, in `format`: begin() once with the columns, row() for each, end()
/// once after the last. Text the format cannot carry is escaped: in Text a backslash, a tab, a
/// line feed and a carriage return as \\, \t, \n and \r, so that a row is always one line. A
/// null cell is an empty field (Text, Csv) or null (Json). The text is UTF-8.
class RowWriter {
public:
    explicit RowWriter(Format format) : format_(format) {}

    QByteArray begin(const QStringList &columns);
    QByteArray row(const std::vector<std::optional<QStringView>> &cells);
    /// row(), appended to `out`.
    void appendRow(QByteArray &out, const std::vector<std::optional<QStringView>> &cells);
    QByteArray end();

private:
    Format format_;
    QStringList columns_;
    bool any_ = false;
};

} // namespace shell
