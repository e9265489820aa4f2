// SPDX-License-Identifier: MIT
// One start of the program, measured: builds the services and the main window as the program does,
// shows the window without its load (so no database and no message box), and exits once it has
// painted. Prints the time since PL_BENCH_T0_NS (CLOCK_MONOTONIC, set by the driver just before
// it started this process) and the peak resident set size.
//
//   bench_startup_lazy main        the program's start: the web engine is not loaded
//   bench_startup_lazy help        the same, then the first Help choice, until the page has loaded
//   bench_startup_webengine main   the web engine linked into the executable, not used
//   bench_startup_webengine view   linked, and a web view made and loaded at start
#include "FirstPaint.h"
#include "app/AppServices.h"
#include "app/Application.h"
#include "app/ApplicationTitle.h"
#include "app/HelpView.h"
#include "app/Program.h"
#include "app/frmHelp.h"
#include "app/frmMain.h"
#include "platform/GuidSource.h"
#include "platform/Pause.h"
#include "platform/RegFileSource.h"
#include "platform/widgets/QtUi.h"
#include "search/frmSubscriberSearch.h"

#include <QEvent>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/resource.h>

#ifdef PL_BENCH_WEBENGINE
#include <QWebEngineView>
#endif

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

const qint64 mainEnteredNs = monotonicNs();

double msSinceStart()
{
    const char *t0 = std::getenv("PL_BENCH_T0_NS");
    const qint64 start = t0 ? std::strtoll(t0, nullptr, 10) : mainEnteredNs;
    return double(monotonicNs() - start) / 1e6;
}

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "main";
    Program::prepareEnvironment();
    Application app(argc, argv);

#ifdef PL_BENCH_WEBENGINE
    // Made before the main window, as a help window built with it would be.
    std::unique_ptr<QWebEngineView> view;
    if (std::strcmp(mode, "view") == 0) {
        view = std::make_unique<QWebEngineView>();
        view->load(frmHelp::helpPageAddress());
    }
#endif

    platform::QtUi ui(ApplicationTitle);
    app.setUi(&ui);
    platform::SystemGuidSource guids;
    platform::SleepPause pause;
    platform::RegFileSource registry(platform::installedRegistryFile());
    frmSubscriberSearch search(ui);
    frmMain main(AppServices{ui, guids, pause, search, registry});

    double mainShownMs = 0;
    auto finish = [&](double helpShownMs) {
        std::printf("main_ms=%.2f help_ms=%.2f rss_kb=%ld\n", mainShownMs, helpShownMs, peakRssKb());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    };
    FirstPaint shown(&main, [&] {
        mainShownMs = msSinceStart();
        if (std::strcmp(mode, "help") != 0) {
            finish(0);
            return;
        }
        // The first Help choice, as the menu item makes it: the module is found and loaded now.
        const qint64 chosenNs = monotonicNs();
        frmHelp *help = frmHelp::Show();
        if (!help->browserHelp->widget()->inherits("QWebEngineView")) {
            std::fprintf(stderr, "the help view module was not found beside %s\n", argv[0]);
            QCoreApplication::exit(2);
            return;
        }
        QObject::connect(help->browserHelp->widget(), SIGNAL(loadFinished(bool)), &app, SLOT(quit()));
        QObject::connect(&app, &QCoreApplication::aboutToQuit,
                         [&finish, chosenNs] { finish(double(monotonicNs() - chosenNs) / 1e6); });
    });
    main.show();
    const int status = QCoreApplication::exec();
    frmHelp::Unload();
    app.setUi(nullptr);
    return status;
}
