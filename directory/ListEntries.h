// SPDX-License-Identifier: MIT
// The texts of one column of a list read, kept compactly: the entries of a list box.
#pragma once

#include "platform/odbc/Cells.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace directory {

/// Texts in the order added, kept as a fetch keeps its cells: 20,000 aliases cost a few
/// buffers instead of a string each, a list read whole is taken over from its row set without
/// a copy, and the list box makes a string only for an entry that is painted or asked for.
class ListEntries {
public:
    ListEntries() = default;
    /// Takes `cells` as they are, one entry each; a null one is an empty entry.
    explicit ListEntries(platform::odbc::Cells cells) noexcept : cells_(std::move(cells)) {}

    qsizetype size() const noexcept { return cells_.size(); }
    /// Entry `index`, valid until the entries are next changed.
    QStringView at(qsizetype index) const noexcept { return cells_.at(index).value_or(QStringView()); }

    void append(QStringView text) { cells_.append(text); }

    QStringList toStringList() const
    {
        QStringList texts;
        texts.reserve(size());
        for (qsizetype i = 0; i < size(); ++i)
            texts.append(at(i).toString());
        return texts;
    }

private:
    platform::odbc::Cells cells_;
};

} // namespace directory
