// SPDX-License-Identifier: MIT
// Pauses of a given length, behind an interface so that tests need not wait.
#pragma once

namespace platform {

class Pause {
public:
    virtual ~Pause() = default;
    /// Blocks the calling thread for `milliseconds`; no window events are handled meanwhile.
    virtual void pause(int milliseconds) = 0;
};

/// Sleeps for real.
class SleepPause final : public Pause {
public:
    void pause(int milliseconds) override;
};

} // namespace platform
