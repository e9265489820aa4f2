// SPDX-License-Identifier: MIT
// What the child processes run: the product's work and the references, one mode each.
#pragma once

#include <QString>
#include <QStringList>

namespace bench {

/// The data set that the stand-in holds: dev_generate(subscribers, lists, members).
struct DataSet {
    int subscribers = 100000;
    int lists = 20000;
    int members = 10000; ///< of BigList
    /// "--size S,L,M", as the children are given it again.
    QString argument() const { return QStringLiteral("%1,%2,%3").arg(subscribers).arg(lists).arg(members); }
};
extern const QString BigList; // the list with DataSet::members members

/// Runs child mode `mode` against `data`: one of the start-ups, which run once and print
/// shown_ms and hwm_kb (startup-product, startup-empty, startup-emptyfetch, startup-plainlist),
/// the first search of a process (search-once), or one of the workers, which serve runs until
/// their standard input closes (lists, lists-plain, members, members-plain, search,
/// search-plain, search-plain-close, search-blocks, search-plain-keyset, search-plain-fwd,
/// search-qsql, ops, ops-raw; lists-plain-warm, members-plain-warm, lists-blocks-warm,
/// members-blocks-warm, their -threaded variants, ops-raw-warm and ops-raw-refreshed on one
/// session kept from run to run).
/// `argc` and `argv` go to the application object; returns the exit status.
int runWorkload(const QString &mode, const DataSet &data, int argc, char **argv);

} // namespace bench
