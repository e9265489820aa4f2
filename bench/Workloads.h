// SPDX-License-Identifier: MIT
// What the child processes run: the product's work and the references, one mode each.
#pragma once

#include <QString>

namespace bench {

constexpr int BenchLists = 20000;
constexpr int BenchMembers = 10000;
extern const QString BigList; // the list with BenchMembers members

/// Runs child mode `mode`: one of the start-ups, which run once and print shown_ms and hwm_kb
/// (startup-product, startup-empty, startup-emptyfetch, startup-plainlist), or one of the
/// workers, which serve runs until their standard input closes (lists, lists-plain, members,
/// members-plain, search, search-plain, search-blocks, search-qsql, ops). `argc` and `argv` go
/// to the application object; returns the exit status.
int runWorkload(const QString &mode, int argc, char **argv);

} // namespace bench
