// SPDX-License-Identifier: MIT
#include "app/RegistryAPI.h"

#include "platform/Failure.h"

#include <QtEndian>
#include <algorithm>
#include <array>

namespace {

constexpr quint32 TextBufferSize = 1024;
constexpr quint32 BytesBufferSize = 4096;

} // namespace

RegistryValue ReadRegistryValue(platform::RegistrySource &source, platform::RegistryRoot root, const QString &keyPath,
                                const QString &valueName, qint16 kind, const RegistryValue &defaultValue)
{
    // Only a successful query overwrites this copy, so a failed open or read returns the caller's
    // default.
    RegistryValue result = defaultValue;
    platform::RegistrySource::Key key = 0;
    if (source.openKey(root, keyPath.toLocal8Bit(), key) != platform::regresult::Success)
        return result;

    const QByteArray name = valueName.toLocal8Bit();
    quint32 type = 0;
    switch (kind) {
    case RegistryKind::Text: {
        QByteArray buffer(TextBufferSize, '\0');
        quint32 size = TextBufferSize;
        // The last byte is dropped unseen: size 6 gives 5 bytes of text. Raising size 0 to 1 gives
        // length 0; a length of -1 would make fromLocal8Bit search for a terminator instead.
        if (source.queryValue(key, name, type, buffer.data(), size) == platform::regresult::Success)
            result = QString::fromLocal8Bit(buffer.constData(), qsizetype(std::clamp(size, 1u, TextBufferSize)) - 1);
        break;
    }
    case RegistryKind::Bytes: {
        QByteArray buffer(BytesBufferSize, '\0');
        quint32 size = BytesBufferSize;
        if (source.queryValue(key, name, type, buffer.data(), size) == platform::regresult::Success) {
            // Without this cut, a 3-byte value would come back as 4096 bytes, padded with zeros.
            buffer.truncate(qsizetype(std::min(size, BytesBufferSize)));
            result = std::move(buffer);
        }
        break;
    }
    case RegistryKind::Number: {
        // Zeroed first: data shorter than 4 bytes leaves the upper bytes at 0.
        std::array<char, 4> buffer{};
        quint32 size = quint32(buffer.size());
        // The lowest byte comes first whatever the host's byte order: 2C 01 00 00 gives 300, FF FF
        // FF FF gives -1.
        if (source.queryValue(key, name, type, buffer.data(), size) == platform::regresult::Success)
            result = qFromLittleEndian<qint32>(buffer.data());
        break;
    }
    default:
        // The throw skips the close after the switch, so the key is closed here first.
        source.closeKey(key);
        throw platform::Failure(platform::failure::UnsupportedValueType, QStringLiteral("Unsupported value type"));
    }
    source.closeKey(key);
    return result;
}
