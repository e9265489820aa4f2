// SPDX-License-Identifier: MIT
// Giving freed memory back to the system.
#pragma once

namespace platform {

/// Returns the heap's free pages to the system, so that memory freed in the middle of the heap
/// stops counting as the program's own. The heap keeps what it has freed for reuse; a large
/// read that has been copied out and freed leaves its pages resident, and what the program
/// allocates afterwards does not always fit in them. Costs a walk of the heap's free chunks;
/// does nothing where the C library has no such call.
void returnFreedMemory() noexcept;

} // namespace platform
