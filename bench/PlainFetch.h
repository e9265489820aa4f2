// SPDX-License-Identifier: MIT
// The reference that the product's reads are measured against: a query run with the ODBC C API
// the plain way, nothing of the product in between.
#pragma once

#include <QString>
#include <QStringList>

namespace bench {

/// What one plain fetch took. Every time is in milliseconds from the call.
struct PlainFetch {
    qint64 rows = 0;
    int columns = 0;
    double connectedMs = 0; ///< SQLDriverConnect has returned
    double executedMs = 0;  ///< SQLExecDirect has returned
    double firstRowMs = 0;  ///< the first row's columns are in the buffer
    double allRowsMs = 0;   ///< SQLFetch has said there are no more rows
    double closedMs = 0;    ///< statement freed and disconnected
    quint64 checksum = 0;   ///< sum of the returned lengths, so that no read can be left out
};

/// Connects with `connection` (a fresh environment, as the product's every row set has), runs
/// `sql` with `values` bound to its markers as SQL_C_WCHAR text, and reads every column of every
/// row with SQLFetch and SQLGetData (SQL_C_WCHAR, the form the product needs) into one buffer
/// that is reused for every cell. Then frees the statement and disconnects.
/// With `firstColumn`, the first column's values are also collected there as text.
/// \throws std::runtime_error with the driver's message when a call fails.
PlainFetch plainFetch(const QString &connection, const QString &sql, const QStringList &values = {},
                      QStringList *firstColumn = nullptr);

/// The same with every column bound (SQL_C_WCHAR, 256 units a cell) and 256 rows a SQLFetch: the
/// fastest plain way this driver offers, for comparison. Values longer than a cell are cut,
/// which the bench data never has.
PlainFetch plainFetchBlocks(const QString &connection, const QString &sql);

/// Runs a statement that returns no rows that matter, for setting up the stand-in.
void plainExec(const QString &connection, const QString &sql);

/// The first column of the first row as text (empty when there is none).
QStringList plainFirstRow(const QString &connection, const QString &sql);

} // namespace bench
