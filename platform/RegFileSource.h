// SPDX-License-Identifier: MIT
// The registry of a system without one: a file in the registry editor's export format.
#pragma once

#include "platform/RegistrySource.h"

#include <QByteArrayView>
#include <QString>
#include <memory>

namespace platform {

/// The export file that holds the installed server's registry values, fixed when the tool is built.
QString installedRegistryFile();

/// A registry read from an export of the registry editor, either "Windows Registry Editor
/// Version 5.00" (UTF-16LE with a byte-order mark, or UTF-8) or "REGEDIT4" (8-bit: UTF-8 when
/// the file is valid UTF-8, Latin-1 otherwise).
///
/// The file is read once, when the source is made, and applied as an import would apply it:
/// sections in order, `[-key]` deleting a key with all its subkeys, `"name"=-` deleting a value,
/// a later value of the same name replacing an earlier one. A section's key brings its parent
/// keys into being. Root keys may be spelt in full or abbreviated (HKLM, HKCU, HKCR, HKU, HKCC).
///
/// Values come back as the registry's 8-bit calls give them: the text types (REG_SZ,
/// REG_EXPAND_SZ, REG_MULTI_SZ) in the system's 8-bit code page, a `"text"` value with its
/// terminating zero; `dword:` as 4 bytes little-endian; `hex:` and `hex(N):` as the bytes written.
///
/// A malformed file is read as far as it is valid: a line that does not parse is skipped, and
/// so are the values of a section whose header does not parse; a file whose first line is not
/// one of the two headers reads as an empty registry. Key names longer than 255 characters and
/// paths deeper than 512 keys are refused, as the registry itself refuses them.
class RegFileSource final : public RegistrySource {
public:
    /// Reads the export at `path`. A file that cannot be read gives an empty registry, in which
    /// only the root keys open.
    explicit RegFileSource(const QString &path);
    ~RegFileSource() override;

    RegFileSource(RegFileSource &&) noexcept;
    RegFileSource &operator=(RegFileSource &&) noexcept;
    RegFileSource(const RegFileSource &) = delete;
    RegFileSource &operator=(const RegFileSource &) = delete;

    /// A registry read from an export held in memory.
    static RegFileSource fromData(QByteArrayView data);

    /// Why nothing could be read from the export, as a clause ("there is no such file"); empty
    /// when it was read.
    QString problem() const;

    qint32 openKey(RegistryRoot root, const QByteArray &keyPath, Key &key) override;
    qint32 queryValue(Key key, const QByteArray &valueName, quint32 &type, char *data, quint32 &size) override;
    void closeKey(Key key) override;

private:
    struct Data;

    RegFileSource();

    std::unique_ptr<Data> d_;
};

} // namespace platform
