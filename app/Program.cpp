// SPDX-License-Identifier: MIT
#include "app/Program.h"

#include "app/Application.h"
#include "app/ApplicationTitle.h"
#include "app/CorvaneVersion.h"
#include "app/HelpView.h"
#include "app/StartupLoad.h"
#include "app/frmHelp.h"
#include "app/frmMain.h"
#include "directory/SearchRows.h"
#include "platform/Failure.h"
#include "platform/GuidSource.h"
#include "platform/Pause.h"
#include "platform/RegFileSource.h"
#include "platform/login/PasswordPrompt.h"
#include "platform/widgets/QtUi.h"
#include "search/frmSubscriberSearch.h"

#include <cstdio>
#include <unistd.h>

void Program::prepareEnvironment()
{
    // The help view's engine refuses to start as root unless its sandbox is off. Only root
    // gets it turned off: every other user keeps the sandbox.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The context that the engine shares with the windows, where it cannot be made later.
    if (!helpview::SharedContextMadeLate)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

Program::Program(Application &app, const QString &registryFile)
    : app_(app), ui_(std::make_unique<platform::QtUi>(ApplicationTitle)),
      passwords_(std::make_unique<platform::login::PasswordPrompt>(*ui_)),
      guids_(std::make_unique<platform::SystemGuidSource>()), pause_(std::make_unique<platform::SleepPause>()),
      registry_(std::make_unique<platform::RegFileSource>(registryFile)), registryFile_(registryFile)
{
    app_.setUi(ui_.get());
    search_ = std::make_unique<SearchDialogOnDemand>(*ui_);
}

Program::~Program()
{
    frmHelp::Unload();
    // A search's rows given up while the server was still sending them close before the end.
    directory::finishBackgroundCloses();
    app_.setUi(nullptr);
}

int Program::run()
{
    try {
        // The list of lists is read while the main window is built.
        StartupLoad load;
        if (!load.begin(*registry_, *ui_)) { // the version gate has ended the program
            // The gate's message says what is wrong, not where to look: which file was read.
            std::fputs(QStringLiteral("pellandor: %1\n")
                           .arg(refusalExplanation(registryFile_, registry_->problem(), *registry_))
                           .toLocal8Bit()
                           .constData(),
                       stderr);
            return ui_->endStatus();
        }
        main_ = std::make_unique<frmMain>(AppServices{*ui_, *guids_, *pause_, *search_, *registry_});
        main_->FinishLoad(load);
        if (ui_->hasEnded())
            return ui_->endStatus();
    } catch (const platform::Failure &failure) {
        app_.unhandled(failure);
        return 1;
    }
    main_->show();
    const int status = QCoreApplication::exec();
    return ui_->hasEnded() ? ui_->endStatus() : status;
}
