// SPDX-License-Identifier: MIT
// Read access to the registry, in the shape of its three 8-bit calls: open a key, query a value, close.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace platform {

/// The predefined root keys, with the handle values that the registry gives them.
enum class RegistryRoot : quint32 {
    ClassesRoot = 0x80000000,
    CurrentUser = 0x80000001,
    LocalMachine = 0x80000002,
    Users = 0x80000003,
    CurrentConfig = 0x80000005,
};

/// The stored types of registry values (the REG_* numbers).
namespace regtype {
constexpr quint32 None = 0;
constexpr quint32 String = 1;
constexpr quint32 ExpandString = 2;
constexpr quint32 Binary = 3;
constexpr quint32 Dword = 4;
constexpr quint32 DwordBigEndian = 5;
constexpr quint32 Link = 6;
constexpr quint32 MultiString = 7;
constexpr quint32 Qword = 11;
} // namespace regtype

/// The results that the calls give, as the registry numbers them (0 is success).
namespace regresult {
constexpr qint32 Success = 0;
constexpr qint32 FileNotFound = 2;  // no such key or value
constexpr qint32 InvalidHandle = 6; // a key handle that is not open
constexpr qint32 BadPathName = 161; // a key path with an empty name in it
constexpr qint32 MoreData = 234;    // the data does not fit the caller's buffer
} // namespace regresult

/// One registry, read-only. The names passed in are 8-bit text in the system's code page; keys
/// and values are found without regard to case. The real registry on Windows and the export
/// file read on other systems (RegFileSource) sit behind this.
class RegistrySource {
public:
    using Key = quintptr;

    virtual ~RegistrySource();

    /// Opens `keyPath` under `root` for reading. A trailing backslash is accepted; an empty path
    /// opens the root itself. On success returns 0 and sets `key`; otherwise returns a non-zero
    /// result and leaves `key` alone.
    virtual qint32 openKey(RegistryRoot root, const QByteArray &keyPath, Key &key) = 0;

    /// Queries the value `valueName` of `key` ("" is the key's default value) into `data`.
    /// On entry `size` is the buffer's size in bytes. On success returns 0, sets `type` to the
    /// stored type and `size` to the number of bytes written. When the data does not fit returns
    /// regresult::MoreData with `size` set to the bytes needed and the buffer untouched; when the
    /// value is missing returns regresult::FileNotFound. A null `data` asks for the size only.
    virtual qint32 queryValue(Key key, const QByteArray &valueName, quint32 &type, char *data, quint32 &size) = 0;

    /// Closes a key that openKey gave; closing anything else does nothing.
    virtual void closeKey(Key key) = 0;
};

} // namespace platform
