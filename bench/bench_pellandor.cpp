// SPDX-License-Identifier: MIT
// The product's reads, its start-up and its changing operations, each timed beside a reference
// measured in the same run, on the same data and through the same ODBC driver. Prints one table.
//
//   bench_pellandor [--runs N] [--ops C] [--only lists,search,startup,ops]
//
// Needs the stand-in with its bench data set (100,000 subscribers, 20,000 lists, Bench_Big_List
// with 10,000 members) and its connection settings in the environment; bench/run does all that.
//
// Nothing is measured in this process. Each read variant, the product's and each reference's,
// runs in a worker process of its own (this program again, --child MODE), so that no variant
// inherits the heap that another one left behind; the parent asks the workers for one run at a
// time, turn by turn, in an order that rotates every round, so that a slow spell on this shared
// machine falls on all of them alike. Each worker runs once untimed first. N (default 15) is the
// number of timed runs of each variant and of start-ups, each start-up a process of its own. C
// (default 10) is the number of timed add/create/delete cycles with and without the driver
// manager's connection pooling, taking turns cycle by cycle. --only runs just the named groups.
#include "Harness.h"
#include "PlainFetch.h"
#include "Workloads.h"

#include "directory/module1.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace bench;

namespace {

/// One row of the table: the product's median beside a reference's.
struct Figure {
    QString what;
    double product = 0;
    QString reference;
    double referenceValue = 0;
    QString unit = QStringLiteral("ms");
    double target = 0; // the ratio to stay within; 0: none; below 0: the product must be ahead
};

/// Starts a worker for each of `modes` (with `envs[i]` added to its environment), lets each run
/// once untimed, then `runs` rounds of one run each, rotating who goes first.
QList<Values> takeTurns(const QStringList &modes, int runs, const QList<QList<QByteArray>> &envs = {})
{
    std::vector<std::unique_ptr<Worker>> workers;
    for (qsizetype i = 0; i < modes.size(); ++i)
        workers.push_back(std::make_unique<Worker>(QStringList{QStringLiteral("--child"), modes[i]}, envs.value(i)));
    for (auto &worker : workers)
        worker->run();
    QList<Values> values(modes.size());
    for (int round = 0; round < runs; ++round) {
        for (qsizetype i = 0; i < modes.size(); ++i) {
            const qsizetype w = (i + round) % modes.size();
            const Values v = workers[w]->run();
            for (auto it = v.begin(); it != v.end(); ++it)
                values[w][it.key()] << it.value();
        }
    }
    return values;
}

/// Every run of every variant must have seen `expected` rows (or, for -1, the same number).
void requireRows(const QList<Values> &values, qint64 expected, const QString &what)
{
    if (expected < 0)
        expected = qint64(values.value(0).value("rows").value(0));
    for (const Values &v : values)
        for (double rows : v.value("rows"))
            require(qint64(rows) == expected,
                    QStringLiteral("%1: a run saw %2 rows, not %3").arg(what).arg(rows).arg(expected));
}

QList<Figure> measureListFills(int runs)
{
    const QList<Values> lists = takeTurns({QStringLiteral("lists"), QStringLiteral("lists-plain")}, runs);
    requireRows(lists, BenchLists, QStringLiteral("list of lists"));
    const QList<Values> members = takeTurns({QStringLiteral("members"), QStringLiteral("members-plain")}, runs);
    requireRows(members, BenchMembers, QStringLiteral("members"));
    return {{QStringLiteral("LoadDistributionLists, 20,000 aliases"), median(lists[0].value("ms")),
             QStringLiteral("plain fetch, connect to close"), median(lists[1].value("ms")), QStringLiteral("ms"), 1.10},
            {QStringLiteral("UpdateMemberInfo, 10,000 members"), median(members[0].value("ms")),
             QStringLiteral("plain fetch, connect to close"), median(members[1].value("ms")), QStringLiteral("ms"),
             1.10}};
}

QList<Figure> measureSearch(int runs)
{
    const QList<Values> s = takeTurns({QStringLiteral("search"), QStringLiteral("search-plain"),
                                       QStringLiteral("search-qsql"), QStringLiteral("search-blocks")},
                                      runs);
    requireRows(s, -1, QStringLiteral("search"));
    const QString rows = QLocale(QLocale::English).toString(qint64(s[0].value("rows").value(0)));
    const QString all = QStringLiteral("search \"*\": all %1 rows in the grid").arg(rows);
    const QString cells = QStringLiteral("search \"*\": every cell of them read");
    const double inGrid = median(s[0].value("all"));
    const double everyCell = median(s[0].value("cells"));
    return {{QStringLiteral("search \"*\": first rows shown"), median(s[0].value("first")),
             QStringLiteral("plain fetch, first row"), median(s[1].value("first")), QStringLiteral("ms"), 1.10},
            {all, inGrid, QStringLiteral("QSqlQueryModel, fetchMore to the end"), median(s[2].value("all")),
             QStringLiteral("ms"), -1},
            {cells, everyCell, QStringLiteral("plain fetch, all rows"), median(s[1].value("all")),
             QStringLiteral("ms"), 1.20},
            {QStringLiteral("(the same)"), everyCell, QStringLiteral("QSqlQueryModel, and every cell read"),
             median(s[2].value("cells")), QStringLiteral("ms"), -1},
            {QStringLiteral("(the same)"), everyCell, QStringLiteral("plain fetch, bound 256-row blocks"),
             median(s[3].value("all")), QStringLiteral("ms"), 0}};
}

QList<Figure> measureStartup(int runs)
{
    const QStringList modes{QStringLiteral("startup-product"), QStringLiteral("startup-emptyfetch"),
                            QStringLiteral("startup-empty"), QStringLiteral("startup-plainlist")};
    QList<Values> s(modes.size());
    for (qsizetype m = 0; m < modes.size(); ++m) // one untimed start each: the page cache
        runOnce({QStringLiteral("--child"), modes[m]});
    for (int round = 0; round < runs; ++round) {
        for (qsizetype i = 0; i < modes.size(); ++i) {
            const qsizetype m = (i + round) % modes.size();
            const Values v = runOnce({QStringLiteral("--child"), modes[m]});
            for (auto it = v.begin(); it != v.end(); ++it)
                s[m][it.key()] << it.value();
        }
    }
    auto mb = [](const Values &values) {
        QList<double> megabytes;
        for (double kb : values.value("hwm_kb"))
            megabytes << kb / 1024.0;
        return median(megabytes);
    };
    const double productMs = median(s[0].value("shown_ms"));
    const double productMb = mb(s[0]);
    return {{QStringLiteral("start-up until main window shown"), productMs,
             QStringLiteral("empty window + plain fetch"), median(s[1].value("shown_ms")), QStringLiteral("ms"), 0},
            {QStringLiteral("(the same)"), productMs, QStringLiteral("plain fetch shown in a QListView"),
             median(s[3].value("shown_ms")), QStringLiteral("ms"), 0},
            {QStringLiteral("peak RSS at start-up"), productMb, QStringLiteral("empty window"), mb(s[2]),
             QStringLiteral("MB"), 1.15},
            {QStringLiteral("(the same)"), productMb, QStringLiteral("plain fetch shown in a QListView"), mb(s[3]),
             QStringLiteral("MB"), 0},
            {QStringLiteral("(empty window + plain fetch)"), mb(s[1]), QStringLiteral("empty window"), mb(s[2]),
             QStringLiteral("MB"), 0}};
}

/// Writes an odbcinst.ini for the stand-in's driver under `dir`, with pooling on or off, and
/// returns the environment entry that points the driver manager at it.
QByteArray odbcConfig(const QString &dir, bool pooling)
{
    QFile current(qEnvironmentVariable("ODBCSYSINI") + QStringLiteral("/odbcinst.ini"));
    require(current.open(QIODevice::ReadOnly), QStringLiteral("no odbcinst.ini under ODBCSYSINI"));
    const QRegularExpressionMatch driver =
        QRegularExpression(QStringLiteral("^Driver=(.*)$"), QRegularExpression::MultilineOption)
            .match(QString::fromLocal8Bit(current.readAll()));
    require(driver.hasMatch(), QStringLiteral("no Driver= line in odbcinst.ini"));
    QDir().mkpath(dir);
    QFile ini(dir + QStringLiteral("/odbcinst.ini"));
    require(ini.open(QIODevice::WriteOnly), QStringLiteral("cannot write ") + ini.fileName());
    // What the stand-in's own --pooling writes.
    ini.write(QStringLiteral("[ODBC]\nPooling=%1\n\n[SQL Server]\nDriver=%2\n%3")
                  .arg(pooling ? QStringLiteral("Yes") : QStringLiteral("No"), driver.captured(1).trimmed(),
                       pooling ? QStringLiteral("CPTimeout=60\n") : QString())
                  .toLocal8Bit());
    QFile(dir + QStringLiteral("/odbc.ini")).open(QIODevice::WriteOnly);
    return "ODBCSYSINI=" + dir.toLocal8Bit();
}

QList<Figure> measureOperations(int cycles)
{
    QTemporaryDir dir;
    require(dir.isValid(), QStringLiteral("no temporary folder"));
    const QByteArray pooled = odbcConfig(dir.filePath(QStringLiteral("pooled")), true);
    const QByteArray unpooled = odbcConfig(dir.filePath(QStringLiteral("unpooled")), false);
    const QString connection = module1::connectionText();
    plainExec(connection, QStringLiteral("UPDATE dev_control SET sync_mode = 'instant', sync_result = 0"));
    const QList<Values> s = takeTurns({QStringLiteral("ops"), QStringLiteral("ops")}, cycles, {{pooled}, {unpooled}});
    plainExec(connection, QStringLiteral("UPDATE dev_control SET sync_mode = 'pending', sync_result = 0"));

    QList<Figure> figures;
    const char *keys[] = {"add", "create", "delete"};
    const char *names[] = {"add a member, pooled", "create a list, pooled", "delete a list, pooled"};
    for (int i = 0; i < 3; ++i)
        figures << Figure{QString::fromLatin1(names[i]), median(s[0].value(keys[i])),
                          QStringLiteral("the same, not pooled"), median(s[1].value(keys[i])), QStringLiteral("ms"), 0};
    return figures;
}

void printTable(const QList<Figure> &figures, int runs, int cycles)
{
    std::printf("Medians of %d runs per variant (start-ups: %d processes per variant; operations: %d cycles each"
                " way).\n"
                "Stand-in: 100,000 subscribers, 20,000 lists, %s with 10,000 members; psqlODBC as \"SQL Server\"; "
                "QT_QPA_PLATFORM=%s.\n\n",
                runs, runs, cycles, qPrintable(BigList), qgetenv("QT_QPA_PLATFORM").constData());
    const int w = 40, rw = 37;
    std::printf("| %-*s | %10s | %-*s | %10s | %5s | %-12s |\n", w, "measurement", "product", rw, "reference",
                "reference", "ratio", "target");
    std::printf("|%s|%s:|%s|%s:|%s:|%s|\n", QByteArray(w + 2, '-').constData(), QByteArray(11, '-').constData(),
                QByteArray(rw + 2, '-').constData(), QByteArray(11, '-').constData(), QByteArray(6, '-').constData(),
                QByteArray(14, '-').constData());
    for (const Figure &f : figures) {
        const QString product = QStringLiteral("%1 %2").arg(f.product, 0, 'f', 1).arg(f.unit);
        QString reference, ratio, target;
        if (f.referenceValue > 0) {
            reference = QStringLiteral("%1 %2").arg(f.referenceValue, 0, 'f', 1).arg(f.unit);
            const double r = f.product / f.referenceValue;
            ratio = QString::number(r, 'f', 2);
            if (f.target > 0)
                target = QStringLiteral("<= %1 %2").arg(f.target, 0, 'f', 2).arg(r <= f.target ? "ok" : "MISS");
            else if (f.target < 0)
                target = QStringLiteral("< 1 %1").arg(r < 1 ? "ok" : "MISS");
        }
        std::printf("| %-*s | %10s | %-*s | %10s | %5s | %-12s |\n", w, qPrintable(f.what), qPrintable(product), rw,
                    qPrintable(f.reference), qPrintable(reference), qPrintable(ratio), qPrintable(target));
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 15;
    int cycles = 10;
    QString child;
    QStringList only{QStringLiteral("lists"), QStringLiteral("search"), QStringLiteral("startup"),
                     QStringLiteral("ops")};
    const QStringList groups = only;
    const QString usage = QStringLiteral("usage: bench_pellandor [--runs N] [--ops C] [--only lists,search,startup,ops]");
    // A count of at least 1, or the usage.
    auto count = [&](const char *text) {
        bool ok = false;
        const int n = QString::fromLocal8Bit(text).toInt(&ok);
        if (!ok || n < 1)
            die(usage);
        return n;
    };
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = count(argv[++i]);
        else if (std::strcmp(argv[i], "--ops") == 0 && i + 1 < argc)
            cycles = count(argv[++i]);
        else if (std::strcmp(argv[i], "--child") == 0 && i + 1 < argc)
            child = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = QString::fromLocal8Bit(argv[++i]).split(u',');
        else
            die(usage);
    }
    // A misspelt group would leave the table without it, and no one the wiser.
    for (const QString &group : only)
        if (!groups.contains(group))
            die(QStringLiteral("no group '%1'; ").arg(group) + usage);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    try {
        if (!child.isEmpty())
            return runWorkload(child, argc, argv);
        QList<Figure> figures;
        if (only.contains(QLatin1String("lists")))
            figures << measureListFills(runs);
        if (only.contains(QLatin1String("search")))
            figures << measureSearch(runs);
        if (only.contains(QLatin1String("startup")))
            figures << measureStartup(runs);
        if (only.contains(QLatin1String("ops")))
            figures << measureOperations(cycles);
        printTable(figures, runs, cycles);
    } catch (const std::exception &error) {
        die(QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
