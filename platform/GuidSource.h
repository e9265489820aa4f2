// SPDX-License-Identifier: MIT
// New GUIDs, behind an interface so that tests can give known ones.
#pragma once

#include <QString>

namespace platform {

class GuidSource {
public:
    virtual ~GuidSource() = default;
    /// A new GUID in its 38-character braced text form.
    virtual QString newGuid() = 0;
};

/// GUIDs from the system's generator, upper-cased.
class SystemGuidSource final : public GuidSource {
public:
    QString newGuid() override;
};

} // namespace platform
