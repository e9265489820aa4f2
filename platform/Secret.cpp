// SPDX-License-Identifier: MIT
#include "platform/Secret.h"

#include <cstring>
#include <utility>

namespace platform {

namespace {

// Overwrites `bytes` at `data` so that the compiler cannot drop the writes as dead stores, which
// it may for a buffer that is freed right after.
void zero(void *data, std::size_t bytes) noexcept
{
    if (!data || bytes == 0)
        return;
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    while (bytes--)
        *p++ = 0;
}

} // namespace

Secret::Secret(QStringView text)
    : buffer_(std::make_unique<char16_t[]>(static_cast<std::size_t>(text.size()) + 1)), size_(text.size()),
      capacity_(text.size() + 1)
{
    std::memcpy(buffer_.get(), text.utf16(), static_cast<std::size_t>(text.size()) * sizeof(char16_t));
}

Secret Secret::fromUtf8(QByteArrayView text)
{
    QString converted = QString::fromUtf8(text);
    Secret secret(converted);
    wipe(converted);
    return secret;
}

Secret::~Secret()
{
    clear();
}

Secret::Secret(Secret &&other) noexcept
    : buffer_(std::move(other.buffer_)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

Secret &Secret::operator=(Secret &&other) noexcept
{
    if (this != &other) {
        clear();
        buffer_ = std::move(other.buffer_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void Secret::clear() noexcept
{
    zero(buffer_.get(), static_cast<std::size_t>(capacity_) * sizeof(char16_t));
    size_ = 0;
}

void wipe(QString &text) noexcept
{
    // Through constData, so that a shared buffer is overwritten where it is instead of copied.
    // Text that no allocation holds (a literal in the program's read-only data) is no typed
    // password and is left as it is.
    if (text.data_ptr().d_ptr())
        zero(const_cast<QChar *>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text = QString();
}

} // namespace platform
