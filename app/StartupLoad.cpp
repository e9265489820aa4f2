// SPDX-License-Identifier: MIT
#include "app/StartupLoad.h"

#include "app/CorvaneVersion.h"
#include "directory/module1.h"
#include "platform/login/Login.h"

#include <system_error>

bool StartupLoad::begin(platform::RegistrySource &registry, platform::Ui &ui)
{
    if (!PassVersionGate(registry, ui))
        return false;
    module1::ConnectionString = module1::connectionText();
    const QString connection = module1::ConnectionString;
    // Read on a thread of its own, unless the connection may have to ask for a password: that
    // box is this thread's. Without a thread to be had, it is read when it is taken.
    if (!platform::login::asksForPassword(connection)) {
        try {
            read_ = std::async(std::launch::async, &directory::readListAliases, connection);
            return true;
        } catch (const std::system_error &) {
            // no thread to be had
        }
    }
    read_ = std::async(std::launch::deferred, &directory::readListAliases, connection);
    return true;
}

directory::ListAliases StartupLoad::take()
{
    return read_.get();
}
