// SPDX-License-Identifier: MIT
// libFuzzer entry point: the registry export reader, fed from memory, then read as the tool reads it.
#include "app/RegistryAPI.h"
#include "platform/Failure.h"
#include "platform/RegFileSource.h"

#include <cstddef>
#include <cstdint>

// Parses the input once as registry export data, then reads that one registry through
// ReadRegistryValue for each pairing of root, path, name and kind. The values are ignored: what
// counts is that no read crashes or lets an exception out. One run makes 2 * 4 * (4 * 3 + 1) = 104
// reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using platform::RegistryRoot;
    auto registry =
        platform::RegFileSource::fromData(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));

    static const RegistryRoot roots[] = {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser};
    static const QString paths[] = {QString(), QStringLiteral("Software"), QStringLiteral("Software\\Halbrake\\"),
                                    QStringLiteral("a\\b")};
    static const QString names[] = {QString(), QStringLiteral("Version Number"), QStringLiteral("Build Number"),
                                    QStringLiteral("a")};
    static const qint16 kinds[] = {RegistryKind::Text, RegistryKind::Bytes, RegistryKind::Number};
    for (RegistryRoot root : roots) {
        for (const QString &path : paths) {
            // These reads stand outside the try: a Failure for a listed kind, even on a missing
            // key, ends the run as a crash.
            for (const QString &name : names)
                for (qint16 kind : kinds)
                    ReadRegistryValue(registry, root, path, name, kind);
            try {
                ReadRegistryValue(registry, root, path, QString(), 7);
            } catch (const platform::Failure &) {
                // expected on every key that opens
            }
        }
    }
    return 0;
}
