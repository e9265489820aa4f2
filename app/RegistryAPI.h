// SPDX-License-Identifier: MIT
// The module RegistryAPI: reads one registry value of a given kind.
#pragma once

#include "platform/RegistrySource.h"

#include <QByteArray>
#include <QString>
#include <variant>

/// A value read from the registry, or a caller's default: empty, a 32-bit signed integer,
/// text, or an array of bytes.
using RegistryValue = std::variant<std::monostate, qint32, QString, QByteArray>;

/// The kinds that ReadRegistryValue reads, numbered as the registry numbers the types.
namespace RegistryKind {
constexpr qint16 Text = 1;   // as REG_SZ
constexpr qint16 Bytes = 3;  // as REG_BINARY
constexpr qint16 Number = 4; // as REG_DWORD
} // namespace RegistryKind

/// Reads the value `valueName` of the key `keyPath` under `root` as `kind`, or gives
/// `defaultValue` when the key does not open, the value is missing, or its data does not fit
/// the kind's buffer (1024 bytes for text, 4096 for bytes, 4 for a number). The stored type is
/// not compared with the kind: any data that fits is taken as the kind asked for.
///
/// Text is the data less its last byte (the terminating zero), in the system's 8-bit code
/// page; a value without any bytes reads as empty text, and as an empty array for kind 3.
///
/// \throws platform::Failure UnsupportedValueType (1001) for a kind other than 1, 3 and 4 on a
///         key that opens; on a key that does not open the kind is not looked at.
RegistryValue ReadRegistryValue(platform::RegistrySource &source, platform::RegistryRoot root, const QString &keyPath,
                                const QString &valueName, qint16 kind, const RegistryValue &defaultValue = {});
