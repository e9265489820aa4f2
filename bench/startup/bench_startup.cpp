// SPDX-License-Identifier: MIT
// Starts each variant of the program several times and prints the medians of the time until the
// main window has painted and of the peak resident set size.
//
//   bench_startup [--runs N] [--verbose]
//
// N defaults to 9; one more start per variant warms the caches. --verbose lets the probes' own
// diagnostics through.
//
// The probes run on the offscreen platform unless QT_QPA_PLATFORM says otherwise. The peak RSS is
// the probe process's own (wait4); the web engine's helper processes are not counted.
#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

bool verbose = false;

struct Variant {
    const char *name;
    const char *program;
    const char *mode;
};

struct Sample {
    double mainMs = 0;
    double helpMs = 0;
    long probeRssKb = 0; // as the probe saw it when it was done
    long exitRssKb = 0;  // from wait4: the whole life of the probe
};

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000 + now.tv_nsec;
}

bool runOnce(const Variant &variant, Sample &sample)
{
    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (!verbose) // the web engine reports its set-up on every start
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    QList<QByteArray> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "PL_BENCH_T0_NS=", 15) != 0)
            env << QByteArray(*e);
    if (!std::getenv("QT_QPA_PLATFORM"))
        env << "QT_QPA_PLATFORM=offscreen";
    std::vector<char *> argv{const_cast<char *>(variant.program), const_cast<char *>(variant.mode), nullptr};
    std::vector<char *> envp;
    // The clock starts here: the probe's time includes loading its libraries.
    env << "PL_BENCH_T0_NS=" + QByteArray::number(monotonicNs());
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, variant.program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", variant.program, std::strerror(spawned));
        return false;
    }

    QByteArray output;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s ended with status %d\n", variant.program, variant.mode, status);
        return false;
    }
    if (std::sscanf(output.constData(), "main_ms=%lf help_ms=%lf rss_kb=%ld", &sample.mainMs, &sample.helpMs,
                    &sample.probeRssKb) != 3) {
        std::fprintf(stderr, "unexpected output from %s: %s\n", variant.program, output.constData());
        return false;
    }
    sample.exitRssKb = usage.ru_maxrss;
    return true;
}

template <typename T>
T median(QList<T> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 9;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
    }
    const Variant variants[] = {
        {"help module not loaded (the program)", PL_PROBE_LAZY, "main"},
        {"web engine linked, not used", PL_PROBE_WEBENGINE, "main"},
        {"web engine linked, view made at start", PL_PROBE_WEBENGINE, "view"},
        {"program, then first Help until page loaded", PL_PROBE_LAZY, "help"},
    };
    std::printf("%d runs per variant, median (min..max); platform %s\n\n", runs,
                std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen");
    std::printf("%-44s %24s %22s %14s\n", "variant", "main window shown, ms", "peak RSS, MB", "Help, ms");
    for (const Variant &variant : variants) {
        Sample warmUp;
        if (!runOnce(variant, warmUp))
            return 1;
        QList<double> mainMs, helpMs, rssMb;
        for (int r = 0; r < runs; ++r) {
            Sample sample;
            if (!runOnce(variant, sample))
                return 1;
            mainMs << sample.mainMs;
            helpMs << sample.helpMs;
            rssMb << sample.exitRssKb / 1024.0;
        }
        const auto [minMs, maxMs] = std::minmax_element(mainMs.begin(), mainMs.end());
        const auto [minMb, maxMb] = std::minmax_element(rssMb.begin(), rssMb.end());
        char help[32] = "-";
        if (std::strcmp(variant.mode, "help") == 0)
            std::snprintf(help, sizeof help, "%.0f", median(helpMs));
        std::printf("%-44s %8.1f (%5.1f..%6.1f) %8.1f (%5.1f..%5.1f) %14s\n", variant.name, median(mainMs), *minMs,
                    *maxMs, median(rssMb), *minMb, *maxMb, help);
    }
    return 0;
}
