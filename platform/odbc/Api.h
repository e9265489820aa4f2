// SPDX-License-Identifier: MIT
// The ODBC C API as this room uses it: owned handles, checked return codes, diagnostics. Only
// the ODBC room includes the API's headers; every other part of the tool goes through Odbc.h.
#pragma once

#include "platform/odbc/Odbc.h"

#include <QList>
#include <QString>
#include <sql.h>
#include <sqlext.h>
#include <utility>

namespace platform::odbc {

/// Reads every diagnostic record of `handle`. Each record is read exactly once, in order:
/// some unixODBC drivers return garbage when SQLGetDiagRec is asked for a record again.
QList<Diagnostic> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

/// Throws OdbcError unless `rc` is SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char *function);

inline bool succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

/// Owns one ODBC handle and frees it on destruction (never throws).
template <SQLSMALLINT Kind>
class Handle {
public:
    Handle() = default;
    /// Allocates a handle of Kind under `parent` (SQL_NULL_HANDLE for an environment).
    explicit Handle(SQLHANDLE parent)
    {
        const SQLRETURN rc = SQLAllocHandle(Kind, parent, &handle_);
        if (!succeeded(rc)) {
            handle_ = SQL_NULL_HANDLE;
            // The diagnostics of a failed allocation hang on the parent.
            constexpr SQLSMALLINT parentKind = Kind == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
            throw OdbcError(QStringLiteral("SQLAllocHandle"),
                            parent ? readDiagnostics(parentKind, parent) : QList<Diagnostic>{});
        }
    }
    ~Handle() { reset(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    Handle(Handle &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle &operator=(Handle &&other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    SQLHANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != SQL_NULL_HANDLE; }

    void reset() noexcept
    {
        if (handle_ != SQL_NULL_HANDLE)
            SQLFreeHandle(Kind, std::exchange(handle_, nullptr));
    }

private:
    SQLHANDLE handle_ = nullptr;
};

/// An environment handle that asks for the ODBC 3 behaviour.
Handle<SQL_HANDLE_ENV> newEnvironment();

/// SQLWCHAR is UTF-16 under unixODBC, as QString is.
inline SQLWCHAR *wide(const QString &text)
{
    return const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(text.utf16()));
}
inline SQLWCHAR *wide(QStringView text)
{
    return const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(text.utf16()));
}

} // namespace platform::odbc
