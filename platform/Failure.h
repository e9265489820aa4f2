// SPDX-License-Identifier: MIT
// A failure as the user sees it: a number and a description.
#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

/// The numbers that the tool's own failures carry. Failures of the database client are
/// negative, as the server's administrators know them from other tools.
namespace failure {
constexpr qint32 Driver = -2147467259;        // a diagnostic from the driver or driver manager
constexpr qint32 ClosedRowSet = -2146824584;  // an operation on a closed row set
constexpr qint32 OpenRowSet = -2146824583;    // an operation that needs a closed row set
constexpr qint32 NoCurrentRow = -2146825267;  // at the end, or an empty row set
constexpr qint32 ItemNotFound = -2146825023;  // a column or parameter name that is not there
constexpr qint32 NoCommandText = -2147217908; // a procedure call executed before it was named
constexpr qint32 Unexpected = -2147418113;    // anything else that went wrong inside the tool
constexpr qint32 TypeMismatch = 13;           // a value that its type cannot take
constexpr qint32 InvalidUseOfNull = 94;       // a null read where text is needed
constexpr qint32 ObjectNotSet = 91;           // an object that could not be made is used
constexpr qint32 Overflow = 6;                // a number too large for its type
constexpr qint32 UnsupportedValueType = 1001; // a registry value kind that the reader does not know
} // namespace failure

/// Every failure that a procedure may report to the user derives from this.
class Failure : public std::runtime_error {
public:
    Failure(qint32 number, QString description);

    qint32 number() const noexcept { return number_; }
    const QString &description() const noexcept { return description_; }

private:
    qint32 number_;
    QString description_;
};

} // namespace platform
