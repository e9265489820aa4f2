// SPDX-License-Identifier: MIT
#pragma once

namespace platform {
class GuidSource;
class Pause;
class RegistrySource;
class SubscriberPicker;
class Ui;
} // namespace platform

/// What the windows are given of the outside world. Each is owned by whoever builds the
/// windows: main() for the program, the test for a test.
struct AppServices {
    platform::Ui &ui;
    platform::GuidSource &guids;
    platform::Pause &pause;
    platform::SubscriberPicker &picker;
    platform::RegistrySource &registry;
};
