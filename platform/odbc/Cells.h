// SPDX-License-Identifier: MIT
// The cells of fetched rows, kept compactly.
#pragma once

#include <QStringView>
#include <QtGlobal>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace platform::odbc {

/// The cells of rows as Statement::fetchRows reads them, row after row. The text of every
/// 1,024 cells lies in one buffer with where each cell ends, so that a value costs no
/// allocation of its own, and the buffers are of a size that the heap reuses: read again and
/// again, a result does not map fresh memory from the system (and fault it in) each time. A view
/// that at() gives is valid until the cells are next changed.
class Cells {
public:
    Cells() = default;
    Cells(Cells &&other) noexcept : chunks_(std::move(other.chunks_)), released_(std::exchange(other.released_, 0))
    {
        other.chunks_.clear();
    }
    Cells &operator=(Cells &&other) noexcept
    {
        chunks_ = std::move(other.chunks_);
        released_ = std::exchange(other.released_, 0);
        other.chunks_.clear();
        return *this;
    }

    /// The number of cells: every buffer but the last is full.
    qsizetype size() const noexcept
    {
        return chunks_.empty() ? 0
                               : static_cast<qsizetype>(chunks_.size() - 1) * ChunkCells +
                                     static_cast<qsizetype>(chunks_.back().ends.size());
    }
    /// The heap memory that the cells' buffers hold, in bytes.
    std::size_t bytes() const noexcept
    {
        std::size_t total = chunks_.capacity() * sizeof(Chunk);
        for (const Chunk &chunk : chunks_)
            total += chunk.text.capacity() * sizeof(char16_t) + chunk.ends.capacity() * sizeof(quint64);
        return total;
    }
    /// The text of cell `index`; nothing for null, and for a cell given back (releaseBefore).
    std::optional<QStringView> at(qsizetype index) const noexcept
    {
        const std::size_t chunkIndex = static_cast<std::size_t>(index / ChunkCells);
        if (chunkIndex < released_)
            return std::nullopt;
        const Chunk &chunk = chunks_[chunkIndex];
        const std::size_t i = static_cast<std::size_t>(index % ChunkCells);
        const quint64 end = chunk.ends[i];
        if (end & NullCell)
            return std::nullopt;
        const quint64 begin = i ? chunk.ends[i - 1] & ~NullCell : 0;
        return QStringView(chunk.text.data() + begin, static_cast<qsizetype>(end - begin));
    }

    /// Whether any cell is null (of those not given back).
    bool hasNull() const noexcept
    {
        for (const Chunk &chunk : chunks_) {
            for (const quint64 end : chunk.ends) {
                if (end & NullCell)
                    return true;
            }
        }
        return false;
    }

    void append(QStringView text)
    {
        Chunk &chunk = current();
        chunk.text.insert(chunk.text.end(), text.utf16(), text.utf16() + text.size());
        chunk.ends.push_back(chunk.text.size());
    }
    void appendNull()
    {
        Chunk &chunk = current();
        chunk.ends.push_back(chunk.text.size() | NullCell);
    }
    /// Keeps the first `cells` cells.
    void truncate(qsizetype cells)
    {
        if (cells >= size())
            return;
        chunks_.resize(static_cast<std::size_t>((cells + ChunkCells - 1) / ChunkCells));
        if (released_ >= chunks_.size()) {
            // The cut lies among buffers given back: the last one kept takes cells again, and
            // those before the cut still read as nothing.
            released_ = chunks_.empty() ? 0 : chunks_.size() - 1;
            if (!chunks_.empty())
                chunks_.back().ends.assign(ChunkCells, NullCell);
        }
        if (cells % ChunkCells) {
            Chunk &last = chunks_.back();
            last.ends.resize(static_cast<std::size_t>(cells % ChunkCells));
            last.text.resize(static_cast<std::size_t>(last.ends.back() & ~NullCell));
        }
    }
    /// Empties the cells and gives their memory back.
    void clear() noexcept
    {
        std::vector<Chunk>().swap(chunks_);
        released_ = 0;
    }

    /// Gives back the buffers whose every cell lies before cell `index`, though never the last,
    /// which the cells that follow go on filling. For a reader that goes forward once and never
    /// looks back: the cells given back read as nothing from then on; size() stays as it was.
    void releaseBefore(qsizetype index) noexcept
    {
        if (chunks_.empty() || index <= 0)
            return;
        const std::size_t upTo = std::min(static_cast<std::size_t>(index / ChunkCells), chunks_.size() - 1);
        for (; released_ < upTo; ++released_) {
            std::vector<char16_t>().swap(chunks_[released_].text);
            std::vector<quint64>().swap(chunks_[released_].ends);
        }
    }

private:
    static constexpr qsizetype ChunkCells = 1024;
    static constexpr quint64 NullCell = quint64(1) << 63;
    struct Chunk {
        std::vector<char16_t> text;
        std::vector<quint64> ends; // the end of each cell's text, NullCell for null
    };

    Chunk &current()
    {
        if (chunks_.empty() || static_cast<qsizetype>(chunks_.back().ends.size()) == ChunkCells) {
            // The rows of a result are much alike: a buffer that takes as much text as the one
            // before it, and an eighth more, is seldom grown, where growing it from nothing
            // copies its text a dozen times and touches twice the memory that it keeps.
            const std::size_t expected = chunks_.empty() ? 0 : chunks_.back().text.size() * 9 / 8;
            chunks_.emplace_back();
            chunks_.back().ends.reserve(ChunkCells);
            chunks_.back().text.reserve(expected);
        }
        return chunks_.back();
    }

    std::vector<Chunk> chunks_;
    std::size_t released_ = 0; // the leading buffers given back
};

} // namespace platform::odbc
