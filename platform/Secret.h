// SPDX-License-Identifier: MIT
// A password in memory: one buffer of its own, never shared, zeroed in place.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <memory>

namespace platform {

/// Holds a password in one buffer that nothing else shares: it is handed out only as a view, it
/// cannot be copied, and clear() and the destructor overwrite it in place before anything else
/// happens to it. A QString would not do: its copies share one buffer, and writing to one makes
/// a copy of its own first, so that the typed text would stay behind in memory that is freed.
class Secret {
public:
    Secret() = default;
    /// Copies `text` in.
    explicit Secret(QStringView text);
    /// `text` as UTF-8, copied in; the one temporary that the conversion needs is wiped too.
    static Secret fromUtf8(QByteArrayView text);
    ~Secret();
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    Secret(Secret &&other) noexcept;
    Secret &operator=(Secret &&other) noexcept;

    QStringView view() const noexcept { return {buffer_.get(), size_}; }
    qsizetype size() const noexcept { return size_; }
    bool isEmpty() const noexcept { return size_ == 0; }

    /// Overwrites the text with zeros; the buffer stays this object's until it goes.
    void clear() noexcept;

    /// The buffer itself, for a test that looks at what is left in it after clear().
    const char16_t *buffer() const noexcept { return buffer_.get(); }
    qsizetype capacity() const noexcept { return capacity_; }

private:
    std::unique_ptr<char16_t[]> buffer_;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
};

/// Overwrites the characters of `text` in place, shared or not, and empties it: for a password
/// that came as a QString from a toolkit that knows no better, once it has been copied into a
/// Secret. Every other copy of that QString sees the zeros too. A literal is only emptied.
void wipe(QString &text) noexcept;

} // namespace platform
