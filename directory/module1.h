// SPDX-License-Identifier: MIT
// The connection text and the directory-synchronisation tickets.
#pragma once

#include <QString>

namespace platform {
class GuidSource;
class Pause;
class Ui;
} // namespace platform

namespace module1 {

/// The one connection text of the program. Every row set and procedure call is given this
/// text and opens a connection of its own with it.
extern QString ConnectionString;

/// The connection text without a data source: the ODBC driver named "SQL Server", the local
/// default instance, the database CorvaneDb, the user's own login.
inline const QString FixedConnectionText = QStringLiteral("Driver={SQL Server};server=;database=CorvaneDb");

/// The data source that, where the driver manager's configuration defines it, every
/// connection goes through.
inline const QString DataSourceName = QStringLiteral("CorvaneDb");

/// What ConnectionString always holds: the ODBC driver named "SQL Server", the local default
/// instance, the database CorvaneDb, the user's own login; or, where the driver manager's
/// configuration defines the data source CorvaneDb, that data source and the database
/// CorvaneDb (its login and password are the data source's, or the password is asked for).
/// With a data source chosen (useDataSource), that one, always, and the database CorvaneDb.
QString connectionText();

/// Chooses the data source that every connection of this run goes through instead of the rule
/// above (the command line's --dsn); an empty name goes back to the rule.
/// 	hrows Failure for a name that the driver manager's configuration does not define, or that
///         no data source can have.
void useDataSource(const QString &name);
/// The data source chosen with useDataSource; empty when none is.
QString chosenDataSource();

/// Polls between the sync-ticket queries and the number of polls before giving up.
constexpr int SyncPollMilliseconds = 2000;
constexpr int SyncPolls = 20;

/// A new sync ticket: the 38-character braced text of a new GUID.
/// \throws Failure when no GUID can be made.
QString NewSyncTicket(platform::GuidSource &guids);

/// How a wait for a sync ticket ended.
enum class SyncResult {
    Succeeded, ///< the server reported result 0
    Failed,    ///< the server reported another result
    TimedOut,  ///< no result within the polls
    Broken,    ///< the wait could not read the ticket (reported)
};

/// Waits for the server to report the synchronisation result of `ticket`: up to SyncPolls
/// queries, each after a pause of SyncPollMilliseconds. When a result appears the ticket is
/// removed. Failures are reported to the user with WaitForSyncToFinished's own tail. A ticket
/// query whose connection failed is tried again at the next poll, on a new connection, while
/// the wait is within its SyncPolls x SyncPollMilliseconds (its failure shown once); any other
/// failed ticket query ends the wait.
SyncResult WaitForSync(const QString &ticket, platform::Ui &ui, platform::Pause &pause);

/// WaitForSync as its callers take it: true only when the server reported result 0.
bool WaitForSyncToFinished(const QString &ticket, platform::Ui &ui, platform::Pause &pause);

} // namespace module1
