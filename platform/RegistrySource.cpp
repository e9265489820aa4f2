// SPDX-License-Identifier: MIT
#include "platform/RegistrySource.h"

namespace platform {

// Defined here so that the interface's vtable lives in one object file.
RegistrySource::~RegistrySource() = default;

} // namespace platform
