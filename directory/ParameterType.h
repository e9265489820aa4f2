// SPDX-License-Identifier: MIT
#pragma once

namespace directory {

/// The form in which a procedure call's value is supplied. The client converts it to the
/// type that the server declares for the parameter.
enum class ParameterType {
    Guid,    // a GUID as text, or a GUID column of a row
    VarChar, // text
    Integer, // a whole number
};

} // namespace directory
