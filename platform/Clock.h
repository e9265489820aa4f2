// SPDX-License-Identifier: MIT
// New GUIDs and pauses, behind interfaces so that tests neither wait nor guess.
#pragma once

#include <QString>

namespace platform {

class GuidSource {
public:
    virtual ~GuidSource() = default;
    /// A new GUID in its 38-character braced text form.
    virtual QString newGuid() = 0;
};

class Pause {
public:
    virtual ~Pause() = default;
    /// Blocks the calling thread for `milliseconds`; no window events are handled meanwhile.
    virtual void pause(int milliseconds) = 0;
};

class SystemGuidSource final : public GuidSource {
public:
    QString newGuid() override;
};

class SleepPause final : public Pause {
public:
    void pause(int milliseconds) override;
};

} // namespace platform
