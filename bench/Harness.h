// SPDX-License-Identifier: MIT
// Timing, medians and the child processes that every measurement runs in.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/types.h>

namespace bench {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start);
double median(QList<double> values);
/// The `q` quantile (0 to 1) of `values`, between the two nearest where it falls between them.
double quantile(QList<double> values, double q);

[[noreturn]] void die(const QString &what);
void require(bool condition, const QString &what);

/// What a child reports: its "key=value" lines, every value of each key in order.
using Values = QMap<QByteArray, QList<double>>;

/// In a child: the time since its parent started it, so that a start-up includes loading the
/// program and its libraries.
double msSinceProcessStart();
/// The processor time (user and system) that this process has used so far.
double cpuMs();
/// In a child: the high-water mark of its resident set (VmHWM). Not getrusage's ru_maxrss, which
/// Linux carries across exec: a child spawned by a large parent would start at the parent's peak.
long peakRssKb();

/// Runs this program again with `args` and `env` (NAME=value, replacing the inherited ones) until
/// it exits; fails the benchmark when it fails.
Values runOnce(const QStringList &args, const QList<QByteArray> &env = {});

/// Runs `program` with `args` until it exits, its standard output kept (or dropped, where `output`
/// is null) and its standard error to the log; fails the benchmark when it fails. The time from
/// its spawn to its exit, in ms: a whole process, its start and its end included.
/// `peakKilobytes`: the process's peak resident memory.
double timeProgram(const QString &program, const QStringList &args, QByteArray *output = nullptr,
                   long *peakKilobytes = nullptr);

/// This program again, kept running: each run() asks it for one run and collects its values.
/// Workers of different variants take turns run by run, each in a process of its own.
class Worker {
public:
    explicit Worker(const QStringList &args, const QList<QByteArray> &env = {});
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    Values run();

private:
    QString name_;
    pid_t pid_ = -1;
    std::FILE *requests_ = nullptr;
    std::FILE *replies_ = nullptr;
};

/// In a worker: for every "run" line on standard input, calls `once`, which prints its values,
/// then ends the reply. Returns 0 when standard input closes.
int serveRuns(const std::function<void()> &once);

} // namespace bench
