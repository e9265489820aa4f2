// SPDX-License-Identifier: MIT
// The running program: its services, its windows and its event loop.
#pragma once

#include <QString>
#include <memory>

class Application;
class frmMain;

namespace platform::login {
class PasswordPrompt;
} // namespace platform::login

namespace platform {
class QtUi;
class RegFileSource;
class SubscriberPicker;
class SleepPause;
class SystemGuidSource;
} // namespace platform

class Program {
public:
    /// What must be settled before the application object exists.
    static void prepareEnvironment();

    /// `registryFile`: the registry export that holds the server's version values.
    explicit Program(Application &app, const QString &registryFile);
    ~Program();

    /// Loads the main window, shows it and runs until the program ends; the exit status.
    int run();

private:
    Application &app_;
    std::unique_ptr<platform::QtUi> ui_;
    std::unique_ptr<platform::login::PasswordPrompt> passwords_;
    std::unique_ptr<platform::SystemGuidSource> guids_;
    std::unique_ptr<platform::SleepPause> pause_;
    std::unique_ptr<platform::RegFileSource> registry_;
    QString registryFile_;
    std::unique_ptr<platform::SubscriberPicker> search_;
    std::unique_ptr<frmMain> main_;
};
