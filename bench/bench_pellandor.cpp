// SPDX-License-Identifier: MIT
// The product's reads, its start-up and its changing operations, each timed beside a reference
// measured in the same run, on the same data and through the same ODBC driver. Prints one table.
//
//   bench_pellandor [--engine NAME] [--size S,L,M] [--runs N] [--ops C]
//                   [--only lists,search,blocks,cursors,startup,ops,commands] [--record FILE]
//   bench_pellandor --summary FILE
//
// Needs a stand-in holding dev_generate(S, L, M) (default 100,000 subscribers, 20,000 lists,
// Bench_Big_List with 10,000 members) and its connection settings in the environment; bench/run
// does all that, on both stand-ins and at several sizes. NAME labels the table.
//
// Nothing is measured in this process. Each read variant, the product's and each reference's,
// runs in a worker process of its own (this program again, --child MODE), so that no variant
// inherits the heap that another one left behind; the parent asks the workers for one run at a
// time, turn by turn, in an order that rotates every round, so that a slow spell on this shared
// machine falls on all of them alike. Each worker runs once untimed first. N (default 15) is the
// number of timed runs of each variant and of start-ups, each start-up a process of its own. C
// (default 10) is the number of timed add/create/delete cycles of each variant of the changes
// (without pooling on the T-SQL stand-in at most 4: every connection there costs a new server
// session, and a cycle takes seconds).
// --only runs just the named groups. --record appends every figure to FILE as a tab-separated
// line; --summary prints, from such a file, how each figure grows with the directory.
#include "Harness.h"
#include "PlainFetch.h"
#include "Workloads.h"

#include "directory/module1.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace bench;

namespace {

/// One row of the table: the product's median beside a reference's.
struct Figure {
    QString key; ///< names the figure in the record, the same at every size
    QString what;
    double product = 0;
    QString reference;
    double referenceValue = 0;
    QString unit = QStringLiteral("ms");
    double target = 0; // the ratio to stay within; 0: none; below 0: the product must be ahead
    /// Round by round, the product's value over the reference's of the same round, where the two
    /// took turns in one set of rounds; empty where they did not.
    QList<double> ratios;
};

DataSet data;
QString engine = QStringLiteral("stand-in");

QString number(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

/// The child's arguments: its mode and the data set.
QStringList childArgs(const QString &mode)
{
    return {QStringLiteral("--child"), mode, QStringLiteral("--size"), data.argument()};
}

/// How many rounds one set of workers runs before a fresh set takes over. A worker process keeps
/// what it was given at its start for all its rounds (where its memory lies, the cores it tends
/// to run on, the server's session process that serves it). Four workers of the member fill at
/// a million subscribers, 40 rounds each, had medians from 70.0 to 82.0 ms; with one set for
/// every round, one run's member fill at 100,000 gave 1.43 of its reference (the middle half of
/// its rounds 1.30 to 1.52) and the next two 1.04 and 1.01, the same code on the same data.
/// Fresh sets make that a draw per set, so that a median stands on several draws, not one.
constexpr int RoundsPerWorkers = 3;

/// The fills and the changes take milliseconds a run: they run this many times the rounds of
/// the others, for medians that stand on more rounds (a fill's rounds at 10,000 subscribers
/// spread from 0.96 to 1.33 of their reference in the middle half alone).
constexpr int QuickRounds = 3;

/// Starts a worker for each of `modes` (with `envs[i]` added to its environment), lets each run
/// once untimed, then runs rounds of one run each, rotating who goes first; a fresh set of
/// workers every RoundsPerWorkers rounds, `runs` rounds in all.
QList<Values> takeTurns(const QStringList &modes, int runs, const QList<QList<QByteArray>> &envs = {})
{
    QList<Values> values(modes.size());
    for (int first = 0; first < runs; first += RoundsPerWorkers) {
        std::vector<std::unique_ptr<Worker>> workers;
        for (qsizetype i = 0; i < modes.size(); ++i)
            workers.push_back(std::make_unique<Worker>(childArgs(modes[i]), envs.value(i)));
        for (auto &worker : workers)
            worker->run();
        for (int round = first; round < std::min(runs, first + RoundsPerWorkers); ++round) {
            for (qsizetype i = 0; i < modes.size(); ++i) {
                const qsizetype w = (i + round) % modes.size();
                const Values v = workers[w]->run();
                for (auto it = v.begin(); it != v.end(); ++it)
                    values[w][it.key()] << it.value();
            }
        }
    }
    return values;
}

/// `runs` processes of each of `modes`, in turns (one untimed start each first: the page cache).
QList<Values> processTurns(const QStringList &modes, int runs, const QList<QList<QByteArray>> &envs = {})
{
    QList<Values> values(modes.size());
    for (qsizetype m = 0; m < modes.size(); ++m)
        runOnce(childArgs(modes[m]), envs.value(m));
    for (int round = 0; round < runs; ++round) {
        for (qsizetype i = 0; i < modes.size(); ++i) {
            const qsizetype m = (i + round) % modes.size();
            const Values v = runOnce(childArgs(modes[m]), envs.value(m));
            for (auto it = v.begin(); it != v.end(); ++it)
                values[m][it.key()] << it.value();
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

QList<double> samples(const Values &values, const char *key)
{
    require(values.contains(key), QStringLiteral("no values of ") + QLatin1String(key));
    return values.value(key);
}

double med(const Values &values, const char *key)
{
    return median(samples(values, key));
}

/// A figure whose product and reference took turns in the same rounds: with their medians, the
/// ratio of each round. Within a round the two run one after the other, so that a change in the
/// machine's speed from one round to the next moves both sides of that round's ratio.
Figure paired(const QString &key, const QString &what, const QList<double> &product, const QString &reference,
              const QList<double> &referenceRuns, double target = 0, const QString &unit = QStringLiteral("ms"))
{
    require(product.size() == referenceRuns.size(),
            QStringLiteral("%1: %2 runs against %3").arg(what).arg(product.size()).arg(referenceRuns.size()));
    Figure f{key, what, median(product), reference, median(referenceRuns), unit, target, {}};
    for (qsizetype i = 0; i < product.size(); ++i)
        if (referenceRuns[i] > 0)
            f.ratios << product[i] / referenceRuns[i];
    return f;
}

bool isTsql()
{
    return module1::connectionText().startsWith(QLatin1String("DSN="));
}

/// An ODBC configuration for the stand-in's driver under `dir`: its odbcinst.ini with the driver
/// manager's pooling on or off (as the stand-ins' own --pooling writes it) and, with `buffered`,
/// without psqlODBC's own section, so that the driver reads every result whole inside
/// SQLExecDirect; its odbc.ini as it is. Returns the environment entry that points at it.
QByteArray odbcConfig(const QString &dir, bool pooling, bool buffered = false)
{
    const QString from = qEnvironmentVariable("ODBCSYSINI");
    QFile current(from + QStringLiteral("/odbcinst.ini"));
    require(current.open(QIODevice::ReadOnly), QStringLiteral("no odbcinst.ini under ODBCSYSINI"));
    QStringList out;
    QString section;
    for (const QString &line : QString::fromLocal8Bit(current.readAll()).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            if (section == QLatin1String("[SQL Server]") && pooling)
                out << QStringLiteral("CPTimeout=60");
            section = trimmed;
        } else if (trimmed.startsWith(QLatin1String("Pooling=")) || trimmed.startsWith(QLatin1String("CPTimeout="))) {
            continue;
        }
        if (buffered && section == QLatin1String("[{SQL Server}]"))
            continue;
        out << line;
        if (trimmed == QLatin1String("[ODBC]"))
            out << (pooling ? QStringLiteral("Pooling=Yes") : QStringLiteral("Pooling=No"));
    }
    if (section == QLatin1String("[SQL Server]") && pooling)
        out << QStringLiteral("CPTimeout=60");
    QDir().mkpath(dir);
    QFile ini(dir + QStringLiteral("/odbcinst.ini"));
    require(ini.open(QIODevice::WriteOnly), QStringLiteral("cannot write ") + ini.fileName());
    ini.write(out.join(u'\n').toLocal8Bit());
    ini.close();
    QFile::remove(dir + QStringLiteral("/odbc.ini"));
    require(QFile::copy(from + QStringLiteral("/odbc.ini"), dir + QStringLiteral("/odbc.ini")),
            QStringLiteral("cannot copy odbc.ini"));
    return "ODBCSYSINI=" + dir.toLocal8Bit();
}

QList<Figure> measureListFills(int runs)
{
    const QStringList listModes{QStringLiteral("lists"),
                                QStringLiteral("lists-plain"),
                                QStringLiteral("lists-plain-warm"),
                                QStringLiteral("lists-blocks-warm"),
                                QStringLiteral("lists-blocks-shown"),
                                QStringLiteral("lists-blocks-threaded")};
    const QList<Values> lists = takeTurns(listModes, runs);
    requireRows(lists, data.lists, QStringLiteral("list of lists"));
    const QStringList memberModes{QStringLiteral("members"),
                                  QStringLiteral("members-plain"),
                                  QStringLiteral("members-plain-warm"),
                                  QStringLiteral("members-blocks-warm"),
                                  QStringLiteral("members-blocks-shown"),
                                  QStringLiteral("members-blocks-threaded")};
    const QList<Values> members = takeTurns(memberModes, runs);
    requireRows(members, -1, QStringLiteral("members"));
    const qint64 memberRows = qint64(members[0].value("rows").value(0));
    // The product takes a session that an earlier read left behind: against the plain fetch on a
    // warm session, which connected once before its first run, the fills are like for like; the
    // plain fetch that connects for every read shows what the reuse saves. The fastest plain read
    // (forward-only, bound 256-row blocks) is the bound twice: for the read, until the list has
    // its entries, against the read alone; for the fill, until the list view has laid out and
    // painted them, against the same read shown in a list view. Row by row with SQLGetData
    // beside it, and the fastest read again in a process that has had a second thread, as the
    // program's process has: the driver's allocations then cost the allocator's locks.
    return {
        paired(QStringLiteral("list fill"), QStringLiteral("LoadDistributionLists, %1 aliases").arg(number(data.lists)),
               samples(lists[0], "ms"), QStringLiteral("plain fetch, connect to close"), samples(lists[1], "ms")),
        paired(QStringLiteral("list fill warm"), QStringLiteral("(the same)"), samples(lists[0], "ms"),
               QStringLiteral("plain fetch, one warm session"), samples(lists[2], "ms")),
        paired(QStringLiteral("list fill blocks"), QStringLiteral("(the same, until the list has them)"),
               samples(lists[0], "filled_ms"), QStringLiteral("plain, warm, forward-only bound blocks"),
               samples(lists[3], "ms"), 1.05),
        paired(QStringLiteral("list fill threaded"), QStringLiteral("(the same, until the list has them)"),
               samples(lists[0], "filled_ms"), QStringLiteral("the same, after a second thread"),
               samples(lists[5], "ms")),
        paired(QStringLiteral("list fill shown"), QStringLiteral("(the same, laid out and painted)"),
               samples(lists[0], "ms"), QStringLiteral("the same read shown in a QListView"), samples(lists[4], "ms"),
               1.05),
        paired(QStringLiteral("member fill"), QStringLiteral("UpdateMemberInfo, %1 members").arg(number(memberRows)),
               samples(members[0], "ms"), QStringLiteral("plain fetch, connect to close"), samples(members[1], "ms")),
        paired(QStringLiteral("member fill warm"), QStringLiteral("(the same)"), samples(members[0], "ms"),
               QStringLiteral("plain fetch, one warm session"), samples(members[2], "ms"), 1.10),
        paired(QStringLiteral("member fill blocks"), QStringLiteral("(the same, until the list has them)"),
               samples(members[0], "filled_ms"), QStringLiteral("plain, warm, forward-only bound blocks"),
               samples(members[3], "ms"), 1.05),
        paired(QStringLiteral("member fill threaded"), QStringLiteral("(the same, until the list has them)"),
               samples(members[0], "filled_ms"), QStringLiteral("the same, after a second thread"),
               samples(members[5], "ms")),
        paired(QStringLiteral("member fill shown"), QStringLiteral("(the same, laid out and painted)"),
               samples(members[0], "ms"), QStringLiteral("the same read shown in a QListView"),
               samples(members[4], "ms"), 1.05),
        // Where the list's layout and paint are a large part of a small fill.
        paired(QStringLiteral("member fill unpainted"), QStringLiteral("(the same, until the list has them)"),
               samples(members[0], "filled_ms"), QStringLiteral("plain fetch, one warm session"),
               samples(members[2], "ms"))};
}

QList<Figure> measureSearch(int runs, bool withModel, bool withBlocks)
{
    QStringList modes{QStringLiteral("search"), QStringLiteral("search-plain"), QStringLiteral("search-plain-close")};
    if (withBlocks)
        modes << QStringLiteral("search-blocks") << QStringLiteral("search-blocks-fwd")
              << QStringLiteral("search-blocks-ordered");
    if (withModel)
        modes << QStringLiteral("search-qsql");
    const QList<Values> s = takeTurns(modes, runs);
    requireRows(s, -1, QStringLiteral("search"));
    const QList<double> inGrid = samples(s[0], "all");
    const QList<double> everyCell = samples(s[0], "cells");
    QList<Figure> figures{
        paired(QStringLiteral("search first rows"), QStringLiteral("search \"*\": first rows shown"),
               samples(s[0], "first"), QStringLiteral("plain fetch, first row"), samples(s[1], "first")),
        paired(QStringLiteral("search all rows"),
               QStringLiteral("search \"*\": all %1 rows in the grid").arg(number(qint64(s[0].value("rows").value(0)))),
               inGrid, QStringLiteral("plain fetch, all rows"), samples(s[1], "all")),
        paired(QStringLiteral("search every cell"), QStringLiteral("search \"*\": every cell of them read"), everyCell,
               QStringLiteral("plain fetch, all rows"), samples(s[1], "all"))};
    // The grid's rows come in the extension's order: the fastest plain read of them in that order
    // is the bound; the same read in no order, which the server need not sort, is beside it.
    if (withBlocks)
        figures << paired(QStringLiteral("search blocks ordered"), QStringLiteral("search \"*\": all rows in the grid"),
                          inGrid, QStringLiteral("plain, warm, blocks, the grid's order"), samples(s[5], "all"), 1.05)
                << paired(QStringLiteral("search blocks fwd"), QStringLiteral("(the same)"), inGrid,
                          QStringLiteral("plain, warm, forward-only bound blocks"), samples(s[4], "all"))
                << paired(QStringLiteral("search bound blocks"), QStringLiteral("(the same)"), inGrid,
                          QStringLiteral("plain, warm, bound blocks, keyset asked"), samples(s[3], "all"))
                << paired(QStringLiteral("search blocks cpu"), QStringLiteral("(the same: client processor time)"),
                          samples(s[0], "cpu_all"), QStringLiteral("(forward-only blocks)"), samples(s[4], "cpu"))
                << paired(QStringLiteral("search blocks cells"), QStringLiteral("search \"*\": every cell read"),
                          everyCell, QStringLiteral("plain, warm, forward-only bound blocks"), samples(s[4], "all"));
    if (withModel)
        figures << paired(QStringLiteral("search qsql first"), QStringLiteral("search \"*\": first rows shown"),
                          samples(s[0], "first"), QStringLiteral("QSqlQueryModel in a QTableView, painted"),
                          samples(s[modes.size() - 1], "first"))
                << paired(QStringLiteral("search qsql"), QStringLiteral("search \"*\": every cell read"), everyCell,
                          QStringLiteral("QSqlQueryModel, every cell read"), samples(s[modes.size() - 1], "cells"), -1);
    figures << paired(QStringLiteral("search ok"), QStringLiteral("OK after the first rows, rest unread"),
                      samples(s[0], "ok"), QStringLiteral("plain: close after 256 rows"), samples(s[2], "close"));
    return figures;
}

/// Issue 10's question: keyset first, forward-only where refused, or forward-only at once.
QList<Figure> measureCursors(int runs)
{
    const QList<Values> plain = takeTurns({QStringLiteral("search-plain-keyset"), QStringLiteral("search-plain-fwd")},
                                          runs);
    requireRows(plain, -1, QStringLiteral("cursors"));
    const bool refused = plain[0].value("refused").value(0) > 0;
    const QString keyset = refused ? QStringLiteral("plain, keyset refused, forward-only")
                                   : QStringLiteral("plain, keyset cursor asked for");
    QList<Figure> figures{
        paired(QStringLiteral("cursor plain first"), keyset + QStringLiteral(": first row"), samples(plain[0], "first"),
               QStringLiteral("plain, forward-only: first row"), samples(plain[1], "first")),
        paired(QStringLiteral("cursor plain all"), keyset + QStringLiteral(": all rows"), samples(plain[0], "all"),
               QStringLiteral("plain, forward-only: all rows"), samples(plain[1], "all"))};
    // The product's first search in a process (a first open) against its later ones.
    const QList<Values> once = processTurns({QStringLiteral("search-once")}, std::max(3, runs / 3));
    const QList<Values> later = takeTurns({QStringLiteral("search")}, std::max(3, runs / 3));
    figures << Figure{QStringLiteral("cursor first open"),
                      QStringLiteral("search: first of a process, first rows"),
                      med(once[0], "first"),
                      QStringLiteral("search: later ones, first rows"),
                      med(later[0], "first"),
                      QStringLiteral("ms"),
                      0,
                      {}};
    if (!isTsql()) {
        // The driver's mode: declare/fetch (the stand-in's) against whole results.
        QTemporaryDir dir;
        require(dir.isValid(), QStringLiteral("no temporary folder"));
        const QByteArray buffered = odbcConfig(dir.filePath(QStringLiteral("buffered")), false, true);
        const QList<Values> b = takeTurns({QStringLiteral("search"), QStringLiteral("search")}, runs, {{}, {buffered}});
        figures << paired(QStringLiteral("declare fetch first"), QStringLiteral("search, declare/fetch: first rows"),
                          samples(b[0], "first"), QStringLiteral("search, whole results: first rows"),
                          samples(b[1], "first"))
                << paired(QStringLiteral("declare fetch all"), QStringLiteral("search, declare/fetch: every cell"),
                          samples(b[0], "cells"), QStringLiteral("search, whole results: every cell"),
                          samples(b[1], "cells"))
                << paired(QStringLiteral("declare fetch ok"), QStringLiteral("search, declare/fetch: OK"),
                          samples(b[0], "ok"), QStringLiteral("search, whole results: OK"), samples(b[1], "ok"));
    }
    return figures;
}

/// The environment of a stand-in that holds a smaller directory, from its `env` output
/// ("export NAME=value" lines): the workers given it reach that server instead of this one.
QList<QByteArray> environmentFrom(const QString &file)
{
    QFile in(file);
    require(in.open(QIODevice::ReadOnly | QIODevice::Text), QStringLiteral("cannot read ") + file);
    QList<QByteArray> entries;
    for (const QByteArray &line : in.readAll().split('\n')) {
        const QByteArray entry = line.trimmed().mid(line.trimmed().startsWith("export ") ? 7 : 0);
        if (!entry.isEmpty()) {
            // `env` quotes for the shell; the stand-ins' values need none, and one that did
            // would reach the worker wrong.
            require(!entry.contains('\'') && !entry.contains('\\') && !entry.contains('"'),
                    QStringLiteral("%1: a quoted value: %2").arg(file, QString::fromLocal8Bit(entry)));
            entries << entry;
        }
    }
    require(!entries.isEmpty(), file + QStringLiteral(" names no server"));
    return entries;
}

/// The first rows at this size against the first rows at a smaller one, in the same rounds: two
/// stand-ins of the same engine, each with its own directory, the workers taking turns. Set side
/// by side, the two sizes see the same machine; measured in runs of their own minutes apart, the
/// machine's speed from one to the other (the 10,000 subscribers' first rows 6.7 ms in one run,
/// 9.0 ms in another) moved the growth as much as the directory did.
QList<Figure> measureGrowth(int runs, const QList<QByteArray> &smaller, qint64 smallerSubscribers)
{
    const QList<Values> s = takeTurns({QStringLiteral("search-first"), QStringLiteral("search-first")}, runs,
                                      {{}, smaller});
    return {paired(QStringLiteral("search first rows growth"), QStringLiteral("search \"*\": first rows shown"),
                   samples(s[0], "first"),
                   QStringLiteral("the same, %1 subscribers, same rounds").arg(number(smallerSubscribers)),
                   samples(s[1], "first"), 1.5)};
}

QList<Figure> measureStartup(int runs)
{
    const QList<Values> s = processTurns({QStringLiteral("startup-product"), QStringLiteral("startup-emptyfetch"),
                                          QStringLiteral("startup-empty"), QStringLiteral("startup-plainlist")},
                                         runs);
    auto mb = [](const Values &values) {
        QList<double> megabytes;
        for (double kb : samples(values, "hwm_kb"))
            megabytes << kb / 1024.0;
        return megabytes;
    };
    const QList<double> productMs = samples(s[0], "shown_ms");
    const QList<double> productMb = mb(s[0]);
    const QString megabytesUnit = QStringLiteral("MB");
    return {paired(QStringLiteral("startup"), QStringLiteral("start-up until main window shown"), productMs,
                   QStringLiteral("empty window + plain fetch"), samples(s[1], "shown_ms"), 1.15),
            paired(QStringLiteral("startup list view"), QStringLiteral("(the same)"), productMs,
                   QStringLiteral("plain fetch shown in a QListView"), samples(s[3], "shown_ms")),
            paired(QStringLiteral("startup memory"), QStringLiteral("peak RSS at start-up"), productMb,
                   QStringLiteral("plain fetch shown in a QListView"), mb(s[3]), 1.05, megabytesUnit),
            paired(QStringLiteral("startup memory empty"), QStringLiteral("(the same)"), productMb,
                   QStringLiteral("empty window"), mb(s[2]), 0, megabytesUnit),
            paired(QStringLiteral("startup memory fetch"), QStringLiteral("(empty window + plain fetch)"), mb(s[1]),
                   QStringLiteral("empty window"), mb(s[2]), 0, megabytesUnit)};
}

QList<Figure> measureOperations(int cycles)
{
    QTemporaryDir dir;
    require(dir.isValid(), QStringLiteral("no temporary folder"));
    const QByteArray pooled = odbcConfig(dir.filePath(QStringLiteral("pooled")), true);
    const QByteArray unpooled = odbcConfig(dir.filePath(QStringLiteral("unpooled")), false);
    const QString connection = module1::connectionText();
    plainExec(connection, QStringLiteral("UPDATE dev_control SET sync_mode = 'instant', sync_result = 0"));
    // On the machine's own settings (the driver manager pools nothing): the product, which keeps
    // its sessions itself, against its raw work on one warm session (alone, and with the main
    // window refilled between the changes as the product refills it), and against the raw work
    // on a connection of its own for every query and call, as the product connects.
    const QList<Values> warm =
        takeTurns({QStringLiteral("ops"), QStringLiteral("ops-raw-warm"), QStringLiteral("ops-raw-refreshed")},
                  cycles * QuickRounds, {{unpooled}, {unpooled}, {unpooled}});
    const QList<Values> unpooledRaw = takeTurns({QStringLiteral("ops"), QStringLiteral("ops-raw")},
                                                isTsql() ? std::min(cycles, 4) : cycles, {{unpooled}, {unpooled}});
    // With the driver manager's pooling on as well.
    const QList<Values> pooledRaw = takeTurns({QStringLiteral("ops"), QStringLiteral("ops-raw")}, cycles,
                                              {{pooled}, {pooled}});
    plainExec(connection, QStringLiteral("UPDATE dev_control SET sync_mode = 'pending', sync_result = 0"));

    QList<Figure> figures;
    const char *keys[] = {"add", "create", "delete"};
    const char *names[] = {"add a member", "create a list", "delete a list"};
    for (int i = 0; i < 3; ++i) {
        const QByteArray own = QByteArray(keys[i]) + "_own";
        const QString name = QString::fromLatin1(names[i]);
        figures << paired(QStringLiteral("%1 warm").arg(name), name + QStringLiteral(", own work"),
                          samples(warm[0], own.constData()), QStringLiteral("its raw queries, one warm session"),
                          samples(warm[1], own.constData()), 1.10)
                << paired(QStringLiteral("%1 refilled").arg(name), QStringLiteral("(the same)"),
                          samples(warm[0], own.constData()), QStringLiteral("raw queries, window refilled between"),
                          samples(warm[2], own.constData()))
                << paired(QStringLiteral("%1 unpooled").arg(name), QStringLiteral("(the same)"),
                          samples(unpooledRaw[0], own.constData()),
                          QStringLiteral("its raw queries, a connection each"),
                          samples(unpooledRaw[1], own.constData()))
                << paired(QStringLiteral("%1 pooled").arg(name), name + QStringLiteral(", own work, DM pooling"),
                          samples(pooledRaw[0], own.constData()), QStringLiteral("its raw queries, DM pooling"),
                          samples(pooledRaw[1], own.constData()))
                << Figure{QStringLiteral("%1 pooling").arg(name),
                          name + QStringLiteral(", with its refresh"),
                          med(warm[0], keys[i]),
                          QStringLiteral("the same, DM pooling"),
                          med(pooledRaw[0], keys[i]),
                          QStringLiteral("ms"),
                          0,
                          {}};
    }
    return figures;
}

/// The commands that print a list read, `pellandor lists` and `pellandor members`, as whole
/// processes against a plain program that prints the same rows, taking turns round by round.
QList<Figure> measureCommands(int runs)
{
    const QString product = QStringLiteral(PL_PELLANDOR);
    const QString plain = QStringLiteral(PL_PLAIN_PRINT);
    const QList<QStringList> commands{{QStringLiteral("lists")}, {QStringLiteral("members"), BigList}};
    QList<Figure> figures;
    for (const QStringList &command : commands) {
        QByteArray ours, theirs;
        timeProgram(product, command, &ours);
        timeProgram(plain, command, &theirs);
        require(ours == theirs,
                QStringLiteral("pellandor %1 printed other rows than the plain program").arg(command.join(u' ')));
        const qsizetype rows = ours.count('\n');
        require(rows == (command.size() == 1 ? data.lists : data.members),
                QStringLiteral("pellandor %1 printed %2 rows").arg(command.join(u' ')).arg(rows));
        QList<double> productMs, plainMs;
        for (int round = 0; round < runs; ++round) {
            if (round % 2 == 0) {
                productMs << timeProgram(product, command);
                plainMs << timeProgram(plain, command);
            } else {
                plainMs << timeProgram(plain, command);
                productMs << timeProgram(product, command);
            }
        }
        const QString name = QStringLiteral("pellandor %1").arg(command.first());
        figures << paired(QStringLiteral("command %1").arg(command.first()), name + QStringLiteral(", whole process"),
                          productMs, QStringLiteral("plain program, whole process"), plainMs, 1.10);
    }
    // The search of everyone as the shell prints it, against the same process finding no one:
    // what the rows themselves hold in memory, which the print gives back as it goes.
    const QStringList everyone{QStringLiteral("search"), QStringLiteral("*")};
    const QStringList noOne{QStringLiteral("search"), QStringLiteral("--by"), QStringLiteral("alias"),
                            QStringLiteral("no such alias")};
    QByteArray printed;
    timeProgram(product, everyone, &printed);
    require(printed.count('\n') > data.subscribers / 2,
            QStringLiteral("pellandor search printed %1 rows").arg(printed.count('\n')));
    QList<double> everyoneMb, noOneMb;
    for (int round = 0; round < std::min(runs, 3); ++round) {
        long kilobytes = 0;
        timeProgram(product, everyone, nullptr, &kilobytes);
        everyoneMb << kilobytes / 1024.0;
        timeProgram(product, noOne, nullptr, &kilobytes);
        noOneMb << kilobytes / 1024.0;
    }
    figures << paired(QStringLiteral("command search memory"),
                      QStringLiteral("pellandor search \"*\", %1 rows: peak memory").arg(number(printed.count('\n'))),
                      everyoneMb, QStringLiteral("pellandor search of no one: peak memory"), noOneMb, 0,
                      QStringLiteral("MB"));
    return figures;
}

/// The figure's ratio: the median of its rounds' ratios where it has them, else the medians'.
double ratioOf(const Figure &f)
{
    if (!f.ratios.isEmpty())
        return median(f.ratios);
    return f.referenceValue > 0 ? f.product / f.referenceValue : 0;
}

QString formatValue(double value, const QString &unit)
{
    return QStringLiteral("%1 %2").arg(value, 0, 'f', value < 10 ? 2 : 1).arg(unit);
}

void printTable(const QList<Figure> &figures, const QStringList &groups, int runs, int cycles)
{
    std::printf("### %s: %s subscribers, %s lists, %s with %s members\n\n", qPrintable(engine),
                qPrintable(number(data.subscribers)), qPrintable(number(data.lists)), qPrintable(BigList),
                qPrintable(number(data.members)));
    // Only what this table measured: the fills, the start-ups and the changes have counts of their own.
    QStringList counts;
    if (groups.contains(QLatin1String("lists")))
        counts << QStringLiteral("list fills: %1").arg(runs * QuickRounds);
    if (groups.contains(QLatin1String("startup")))
        counts << QStringLiteral("start-ups: %1 processes per variant").arg(runs);
    if (groups.contains(QLatin1String("ops")))
        counts << QStringLiteral("changes: %1 cycles of each variant, %2 against the raw queries on one warm session")
                      .arg(cycles)
                      .arg(cycles * QuickRounds);
    std::printf("Medians of %d runs per variant%s; QT_QPA_PLATFORM=%s. Where the product and its reference took"
                " turns, the ratio is the median of the rounds' ratios, and the middle half is where the middle"
                " half of them lie. A fresh set of workers every %d rounds.\n\n",
                runs,
                counts.isEmpty() ? "" : qPrintable(QStringLiteral(" (") + counts.join(QStringLiteral("; ")) + u')'),
                qgetenv("QT_QPA_PLATFORM").constData(), RoundsPerWorkers);
    const int w = 44, rw = 40;
    std::printf("| %-*s | %10s | %-*s | %10s | %5s | %-11s | %-12s |\n", w, "measurement", "product", rw, "reference",
                "reference", "ratio", "middle half", "target");
    std::printf("|%s|%s:|%s|%s:|%s:|%s:|%s|\n", QByteArray(w + 2, '-').constData(), QByteArray(11, '-').constData(),
                QByteArray(rw + 2, '-').constData(), QByteArray(11, '-').constData(), QByteArray(6, '-').constData(),
                QByteArray(12, '-').constData(), QByteArray(14, '-').constData());
    for (const Figure &f : figures) {
        const QString product = formatValue(f.product, f.unit);
        QString reference, ratio, spread, target;
        if (f.referenceValue > 0) {
            reference = formatValue(f.referenceValue, f.unit);
            const double r = ratioOf(f);
            ratio = QString::number(r, 'f', 2);
            if (f.ratios.size() >= 4)
                spread = QStringLiteral("%1-%2")
                             .arg(quantile(f.ratios, 0.25), 0, 'f', 2)
                             .arg(quantile(f.ratios, 0.75), 0, 'f', 2);
            if (f.target > 0)
                target = QStringLiteral("<= %1 %2").arg(f.target, 0, 'f', 2).arg(r <= f.target ? "ok" : "MISS");
            else if (f.target < 0)
                target = QStringLiteral("< 1 %1").arg(r < 1 ? "ok" : "MISS");
        }
        std::printf("| %-*s | %10s | %-*s | %10s | %5s | %11s | %-12s |\n", w, qPrintable(f.what), qPrintable(product),
                    rw, qPrintable(f.reference), qPrintable(reference), qPrintable(ratio), qPrintable(spread),
                    qPrintable(target));
    }
    std::printf("\n");
    std::fflush(stdout);
}

void record(const QString &file, const QList<Figure> &figures)
{
    QFile out(file);
    require(out.open(QIODevice::Append | QIODevice::Text), QStringLiteral("cannot write ") + file);
    QTextStream stream(&out);
    for (const Figure &f : figures)
        stream << engine << '\t' << data.subscribers << '\t' << f.key << '\t' << f.product << '\t' << f.referenceValue
               << '\t' << ratioOf(f) << '\n';
}

/// From a record: for each engine, each figure at each size as the product's time and its ratio
/// to the reference, and the first rows' growth from the smallest size to the largest.
int printSummary(const QString &file)
{
    QFile in(file);
    require(in.open(QIODevice::ReadOnly | QIODevice::Text), QStringLiteral("cannot read ") + file);
    struct Cell {
        double product = 0, ratio = 0; // the product's median, its ratio to the reference
    };
    QStringList engines;
    QMap<QString, QMap<QString, QMap<int, Cell>>> byEngine; // engine -> key -> size -> cell
    QMap<QString, QList<int>> sizes;
    for (const QString &line : QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f.size() != 6)
            continue;
        if (!engines.contains(f[0]))
            engines << f[0];
        const int size = f[1].toInt();
        byEngine[f[0]][f[2]][size] = {f[3].toDouble(), f[5].toDouble()};
        if (!sizes[f[0]].contains(size))
            sizes[f[0]] << size;
    }
    const QStringList keys{QStringLiteral("search first rows"), QStringLiteral("search all rows"),
                           QStringLiteral("search ok"), QStringLiteral("list fill"), QStringLiteral("member fill")};
    const QStringList names{QStringLiteral("search \"*\": first rows shown"),
                            QStringLiteral("search \"*\": all rows in the grid"),
                            QStringLiteral("OK after the first rows"), QStringLiteral("LoadDistributionLists"),
                            QStringLiteral("UpdateMemberInfo")};
    for (const QString &e : engines) {
        QList<int> s = sizes[e];
        std::sort(s.begin(), s.end());
        std::printf("### %s: growth with the directory (product's median; its ratio to the plain fetch)\n\n",
                    qPrintable(e));
        QString header = QStringLiteral("| %1 |").arg(QStringLiteral("measurement"), -36);
        QString rule = QStringLiteral("|%1|").arg(QString(38, u'-'));
        for (int size : s) {
            header += QStringLiteral(" %1 |").arg(number(size) + QStringLiteral(" subscribers"), 22);
            rule += QString(23, u'-') + QStringLiteral(":|");
        }
        header += QStringLiteral(" largest / smallest |");
        rule += QString(20, u'-') + QStringLiteral(":|");
        std::printf("%s\n%s\n", qPrintable(header), qPrintable(rule));
        for (qsizetype k = 0; k < keys.size(); ++k) {
            const QMap<int, Cell> &cells = byEngine[e].value(keys[k]);
            if (cells.isEmpty())
                continue;
            QString row = QStringLiteral("| %1 |").arg(names[k], -36);
            for (int size : s) {
                const Cell c = cells.value(size);
                row += QStringLiteral(" %1 |").arg(
                    c.product > 0 ? QStringLiteral("%1 ms (%2)").arg(c.product, 0, 'f', 1).arg(c.ratio, 0, 'f', 2)
                                  : QString(),
                    22);
            }
            const Cell small = cells.value(s.first()), large = cells.value(s.last());
            QString growth;
            if (small.product > 0 && large.product > 0)
                growth = QStringLiteral("%1").arg(large.product / small.product, 0, 'f', 2);
            row += QStringLiteral(" %1 |").arg(growth, 18);
            std::printf("%s\n", qPrintable(row));
        }
        std::printf("\n");
        // The bound on the first rows' growth is judged where the two sizes took turns: the
        // medians above come from runs minutes apart, through which the machine's speed moves.
        const QMap<int, Cell> paired = byEngine[e].value(QStringLiteral("search first rows growth"));
        for (auto it = paired.cbegin(); it != paired.cend(); ++it)
            std::printf("First rows shown at %s subscribers against a smaller directory in the same rounds, on a"
                        " second stand-in: %.2f (<= 1.5 %s)\n\n",
                        qPrintable(number(it.key())), it.value().ratio, it.value().ratio <= 1.5 ? "ok" : "MISS");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 15;
    int cycles = 10;
    QString child, recordFile, smallerEnv;
    qint64 smallerSubscribers = 0;
    QStringList only{QStringLiteral("lists"),   QStringLiteral("search"),  QStringLiteral("blocks"),
                     QStringLiteral("cursors"), QStringLiteral("startup"), QStringLiteral("ops"),
                     QStringLiteral("commands")};
    // "growth" only where asked for: it needs a second stand-in with a smaller directory.
    const QStringList groups = only + QStringList{QStringLiteral("growth")};
    const QString usage = QStringLiteral(
        "usage: bench_pellandor [--engine NAME] [--size S,L,M] [--runs N] [--ops C]"
        " [--only lists,search,blocks,cursors,startup,ops,commands,growth] [--growth-from SUBSCRIBERS:ENVFILE]"
        " [--record FILE] | --summary FILE");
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
        else if (std::strcmp(argv[i], "--engine") == 0 && i + 1 < argc)
            engine = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc)
            recordFile = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--growth-from") == 0 && i + 1 < argc) {
            const QString from = QString::fromLocal8Bit(argv[++i]);
            const qsizetype colon = from.indexOf(u':');
            if (colon < 1)
                die(usage);
            smallerSubscribers = count(from.left(colon).toLocal8Bit());
            smallerEnv = from.mid(colon + 1);
        } else if (std::strcmp(argv[i], "--summary") == 0 && i + 1 < argc)
            return printSummary(QString::fromLocal8Bit(argv[++i]));
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            const QStringList parts = QString::fromLocal8Bit(argv[++i]).split(u',');
            if (parts.size() != 3)
                die(usage);
            data = {count(parts[0].toLocal8Bit()), count(parts[1].toLocal8Bit()), count(parts[2].toLocal8Bit())};
        } else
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
            return runWorkload(child, data, argc, argv);
        QList<Figure> figures;
        if (only.contains(QLatin1String("lists")))
            figures << measureListFills(runs * QuickRounds);
        if (only.contains(QLatin1String("search"))) {
            // "blocks" adds the references that read every row again, plainly in bound blocks
            // and through Qt's QSqlQueryModel. The T-SQL stand-in cannot serve the model: it
            // asks for a scrollable cursor, which FreeTDS opens as a server cursor that the
            // engine refuses (native 16902), and it takes no forward-only query. Tried with a
            // second login, whose password Qt's driver can pass unquoted in its connection text.
            const bool blocks = only.contains(QLatin1String("blocks"));
            figures << measureSearch(runs, blocks && !isTsql(), blocks);
        }
        if (only.contains(QLatin1String("cursors")))
            figures << measureCursors(runs);
        if (only.contains(QLatin1String("startup")))
            figures << measureStartup(runs);
        if (only.contains(QLatin1String("ops")))
            figures << measureOperations(cycles);
        if (only.contains(QLatin1String("commands")))
            figures << measureCommands(runs);
        if (only.contains(QLatin1String("growth"))) {
            if (smallerEnv.isEmpty())
                die(QStringLiteral("growth needs --growth-from; ") + usage);
            figures << measureGrowth(runs, environmentFrom(smallerEnv), smallerSubscribers);
        }
        printTable(figures, only, runs, cycles);
        if (!recordFile.isEmpty())
            record(recordFile, figures);
    } catch (const std::exception &error) {
        die(QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
