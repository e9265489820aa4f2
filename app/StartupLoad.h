// SPDX-License-Identifier: MIT
// The start-up's read of the list of lists, begun while the main window is being built.
#pragma once

#include "directory/ListReads.h"

#include <future>

namespace platform {
class RegistrySource;
class Ui;
} // namespace platform

/// The first half of the main window's load: the version gate, the connection text, and the
/// read of the list of lists, on a thread of its own where it may be. The main window takes the
/// read when it is ready to show (frmMain::FinishLoad); Form_Load is the two halves one after
/// the other.
class StartupLoad {
public:
    /// False when the version gate has ended the program: then nothing is read.
    bool begin(platform::RegistrySource &registry, platform::Ui &ui);
    /// The read, once it has ended. Only after begin() returned true, and only once.
    directory::ListAliases take();

private:
    std::future<directory::ListAliases> read_;
};
