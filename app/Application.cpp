// SPDX-License-Identifier: MIT
#include "app/Application.h"

#include "platform/EventHandler.h"
#include "platform/FailureHandler.h"

// Passes events on to Qt under a catch and turns an exception that escapes into a Failure for
// unhandled(), which ends the program.
Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const platform::Failure &failure) {
        unhandled(failure);
    } catch (const std::exception &error) {
        unhandled(platform::Failure(platform::failure::Unexpected, QString::fromLocal8Bit(error.what())));
    }
    return false;
}

void Application::unhandled(const platform::Failure &failure)
{
    if (ui_) {
        platform::endWithRunTimeError(*ui_, failure);
    } else {
        // Until setUi() has been given a Ui there is nothing to show the failure with.
        QCoreApplication::exit(1);
    }
}
