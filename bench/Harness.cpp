// SPDX-License-Identifier: MIT
#include "Harness.h"

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Measures by running processes: it starts this executable again or another program, reads what
// the child prints, and returns the elapsed time or the reported values. runOnce and Worker both
// start their child through spawnSelf, which also passes on the start time, then collect its lines
// with parseValues and check its exit in reap. A Worker keeps its child alive and trades "run" and
// "end" lines with serveRuns on the other side. Failures go through require to die, which ends the
// whole process.
extern char **environ;

namespace bench {

namespace {

constexpr char ProcessStartVariable[] = "PL_BENCH_T0_NS";

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Set during static initialisation, before main. It is the fallback start for a process whose
// environment carries no start time, and leaves out the loading done before it.
const qint64 processEnteredNs = monotonicNs();

void parseValues(const QByteArray &line, Values &into)
{
    // "rows=12" appends 12 under "rows". A line with no equals sign or nothing before it is
    // skipped, and text that is not a number counts as 0.
    const qsizetype equals = line.indexOf('=');
    if (equals > 0)
        into[line.left(equals).trimmed()] << line.mid(equals + 1).trimmed().toDouble();
}

/// Starts /proc/self/exe with `args`; its standard input and output become pipes whose other ends
/// are returned (stdin only when `requests` is given). The start time goes in its environment.
pid_t spawnSelf(const QStringList &args, const QList<QByteArray> &env, int *requests, int *replies)
{
    // Close-on-exec, so that no other child inherits a worker's pipe ends: a worker whose
    // requests pipe is also held open elsewhere never sees its standard input end.
    int out[2], in[2] = {-1, -1};
    require(pipe2(out, O_CLOEXEC) == 0 && (!requests || pipe2(in, O_CLOEXEC) == 0), QStringLiteral("pipe"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on standard output does not inherit close-on-exec, so it survives the exec
    // while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (requests)
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);

    QList<QByteArray> entries;
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        // The equals sign stays in the name, so that an extra "LANGUAGE=de" does not displace an
        // inherited "LANG=C".
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        bool replaced = name == QByteArray(ProcessStartVariable) + '=';
        for (const QByteArray &extra : env)
            replaced = replaced || extra.startsWith(name);
        if (!replaced)
            entries << entry;
    }
    entries << env;
    QList<QByteArray> argStore{QByteArrayLiteral("/proc/self/exe")};
    for (const QString &arg : args)
        argStore << arg.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The clock of a start-up starts here.
    entries << QByteArray(ProcessStartVariable) + '=' + QByteArray::number(monotonicNs());
    // These pointers lead into the byte arrays of `entries`, so the list must be complete before
    // this loop and outlive the spawn.
    std::vector<char *> envp;
    for (QByteArray &e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or reading the replies would never reach end of
    // file.
    close(out[1]);
    if (requests)
        close(in[0]);
    require(spawned == 0,
            QStringLiteral("cannot start %1: %2").arg(args.join(u' '), QString::fromLocal8Bit(strerror(spawned))));
    *replies = out[0];
    if (requests)
        *requests = in[1];
    return pid;
}

void reap(pid_t pid, const QString &name)
{
    // `status` is the raw wait status, so the message shows an exit code of 1 as 256.
    int status = 0;
    waitpid(pid, &status, 0);
    require(WIFEXITED(status) && WEXITSTATUS(status) == 0,
            QStringLiteral("%1 failed (status %2); see its messages above").arg(name).arg(status));
}

} // namespace

double timeProgram(const QString &program, const QStringList &args, QByteArray *output, long *peakKilobytes)
{
    QList<QByteArray> argStore{program.toLocal8Bit()};
    for (const QString &arg : args)
        argStore << arg.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        require(pipe(out) == 0, QStringLiteral("no pipe"));
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Taken after the arguments and the pipe are ready, so that their preparation is not timed.
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argStore[0].constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        // The output is drained before the wait: a child that fills the pipe blocks until someone
        // reads, and would never exit.
        close(out[1]);
        char buffer[65536];
        for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
            output->append(buffer, got);
        close(out[0]);
    }
    require(spawned == 0,
            QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(strerror(spawned))));
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double ms = msSince(start);
    if (peakKilobytes)
        *peakKilobytes = usage.ru_maxrss;
    require(WIFEXITED(status) && WEXITSTATUS(status) == 0,
            QStringLiteral("%1 %2 failed (status %3)").arg(program, args.join(u' ')).arg(status));
    return ms;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(QList<double> values)
{
    return quantile(std::move(values), 0.5);
}

double quantile(QList<double> values, double q)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // For 10, 20, 30, 40 and q = 0.5, `at` is 1.5, so the result lies halfway between 20 and 30:
    // 25.
    const double at = q * double(values.size() - 1);
    const auto below = qsizetype(at);
    // With q = 1, `below` is already the last index; the limit keeps `above` inside the list.
    const qsizetype above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - double(below));
}

void die(const QString &what)
{
    std::fprintf(stderr, "bench_pellandor: %s\n", qPrintable(what));
    // exit does not unwind the stack, so destructors of local objects, a Worker's among them, do
    // not run.
    std::exit(1);
}

void require(bool condition, const QString &what)
{
    if (!condition)
        die(what);
}

double msSinceProcessStart()
{
    const char *t0 = std::getenv(ProcessStartVariable);
    // The monotonic clock is shared by all processes of the machine, so the parent's reading can
    // be subtracted from the child's.
    const qint64 start = t0 ? std::strtoll(t0, nullptr, 10) : processEnteredNs;
    return double(monotonicNs() - start) / 1e6;
}

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

long peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmHWM: 5120 kB" gives 5120; without one the result is 0.
    for (QByteArray line; !(line = status.readLine()).isEmpty();)
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

Values runOnce(const QStringList &args, const QList<QByteArray> &env)
{
    int replies = -1;
    const pid_t pid = spawnSelf(args, env, nullptr, &replies);
    QByteArray output;
    char buffer[4096];
    for (ssize_t n; (n = read(replies, buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    close(replies);
    // Checked before parsing, so that partial output of a failed child is never returned as
    // values.
    reap(pid, args.join(u' '));
    Values values;
    for (const QByteArray &line : output.split('\n'))
        parseValues(line, values);
    return values;
}

Worker::Worker(const QStringList &args, const QList<QByteArray> &env) : name_(args.join(u' '))
{
    int requests = -1, replies = -1;
    pid_ = spawnSelf(args, env, &requests, &replies);
    // From here the streams own the descriptors, and closing a stream closes its pipe end.
    requests_ = fdopen(requests, "w");
    replies_ = fdopen(replies, "r");
    require(requests_ && replies_, QStringLiteral("fdopen"));
}

// The requests must close before reap, which otherwise waits for a worker that is itself still
// waiting for a request.
Worker::~Worker()
{
    std::fclose(requests_); // the worker's standard input ends: it exits
    std::fclose(replies_);
    reap(pid_, name_);
}

Values Worker::run()
{
    std::fputs("run\n", requests_);
    // Without the flush the request would stay in the buffer while both processes wait for each
    // other.
    std::fflush(requests_);
    Values values;
    char line[1024];
    for (;;) {
        require(std::fgets(line, sizeof line, replies_) != nullptr, name_ + QStringLiteral(" stopped answering"));
        if (std::strcmp(line, "end\n") == 0)
            return values;
        parseValues(QByteArray(line), values);
    }
}

int serveRuns(const std::function<void()> &once)
{
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strcmp(line, "run\n") != 0)
            continue;
        once();
        std::fputs("end\n", stdout);
        // Also sends whatever `once` left in the stdout buffer, ahead of the "end" that completes
        // the reply.
        std::fflush(stdout);
    }
    return 0;
}

} // namespace bench
