// SPDX-License-Identifier: MIT
#include "directory/module1.h"

#include "directory/ProcedureCall.h"
#include "directory/RowSet.h"
#include "platform/FailureHandler.h"
#include "platform/GuidSource.h"
#include "platform/Pause.h"
#include "platform/login/DataSource.h"
#include "platform/odbc/Odbc.h"

#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace module1 {

using directory::ParameterType;
using directory::ProcedureCall;
using directory::RowSet;
using platform::Failure;

QString ConnectionString;

namespace {

QString theChosenDataSource;

QString dataSourceText(const QString &name)
{
    return QStringLiteral("DSN=%1;DATABASE=CorvaneDb").arg(name);
}

} // namespace

QString connectionText()
{
    if (!theChosenDataSource.isEmpty())
        return dataSourceText(theChosenDataSource);
    // "Local default instance" means something only to a driver that finds the server by
    // itself. Where the driver manager defines the data source CorvaneDb, the administrator has
    // said there how to reach the server (driver, server, port, protocol version, encryption,
    // login): every connection goes through it, and always to the database CorvaneDb.
    if (platform::login::hasDataSource(DataSourceName))
        return dataSourceText(DataSourceName);
    return FixedConnectionText;
}

void useDataSource(const QString &name)
{
    // The characters that the driver manager does not allow in a data source's name; some of
    // them would change what the connection text says.
    static const QString Forbidden = QStringLiteral("[]{}(),;?*=!@\\");
    if (name.isEmpty()) {
        theChosenDataSource.clear();
        return;
    }
    if (name.size() > 32 || name != name.trimmed() ||
        std::any_of(name.begin(), name.end(), [](QChar c) { return Forbidden.contains(c) || !c.isPrint(); }))
        throw Failure(platform::failure::Driver, QStringLiteral("'%1' is no data source name.").arg(name));
    if (!platform::login::hasDataSource(name))
        throw Failure(platform::failure::Driver,
                      QStringLiteral("The data source '%1' is defined in neither the user's nor the system's "
                                     "odbc.ini.")
                          .arg(name));
    theChosenDataSource = name;
}

QString chosenDataSource()
{
    return theChosenDataSource;
}

QString NewSyncTicket(platform::GuidSource &guids)
{
    const QString guid = guids.newGuid();
    if (guid.size() != 38 || !guid.startsWith(u'{') || !guid.endsWith(u'}'))
        throw Failure(platform::failure::Unexpected, QStringLiteral("No new GUID could be made"));
    return guid;
}

namespace {

// The ticket's result compared with 0 as a number, in whichever numeric type the server keeps
// it (0, 0.0 and 0.00 are all success); text that is no number is a type mismatch.
bool resultIsSuccess(const QVariant &result)
{
    bool isNumber = false;
    const double value = QLocale::c().toDouble(result.toString().trimmed(), &isNumber);
    if (!isNumber || !std::isfinite(value))
        throw Failure(platform::failure::TypeMismatch, QStringLiteral("Type mismatch"));
    return value == 0;
}

} // namespace

SyncResult WaitForSync(const QString &ticket, platform::Ui &ui, platform::Pause &pause)
{
    platform::FailureHandler handler(ui, QStringLiteral("WaitForSyncToFinished of Module module1"));
    SyncResult outcome = SyncResult::TimedOut;
    RowSet rsTicket;
    std::unique_ptr<ProcedureCall> call;
    // Without its call the wait still polls; only the ticket's removal will fail then.
    handler.run([&] { call = std::make_unique<ProcedureCall>(ConnectionString); });

    // A poll whose connection failed (none could be made, it was lost, the server did not answer
    // in time) is tried again on a new one at the next poll, as long as the wait's time is not
    // up: the change may well have gone through and sync later, and only a result, or the end of
    // the wait, says how it went. Its failure is shown once. Any other failure of the ticket's
    // query would only come again: one message, and the wait ends without a result.
    const auto budget = std::chrono::milliseconds(SyncPolls * SyncPollMilliseconds);
    const auto started = std::chrono::steady_clock::now();
    bool failureShown = false;
    auto pollFailed = [&](const Failure &failure, bool connectionFailed) {
        if (!failureShown)
            handler.report(failure);
        failureShown = true;
        platform::ignoreFailures([&] { rsTicket.Close(); });
        return connectionFailed && std::chrono::steady_clock::now() - started < budget;
    };

    for (qint16 poll = 1; poll <= SyncPolls; ++poll) {
        pause.pause(SyncPollMilliseconds);
        outcome = SyncResult::Broken;
        bool found = false;
        try {
            rsTicket.Open(QStringLiteral("SELECT * FROM vw_DirectorySyncTicket WHERE Ticket = ?"), {ticket},
                          ConnectionString);
            found = rsTicket.RecordCount() > 0 && !rsTicket.FieldIsNull(QStringLiteral("result"));
        } catch (const platform::odbc::OdbcError &error) {
            if (pollFailed(error, error.connectionLost()))
                continue;
            break;
        } catch (const Failure &failure) {
            pollFailed(failure, false);
            break;
        }
        if (found) {
            if (!handler.run([&] {
                    outcome = resultIsSuccess(rsTicket.FieldValue(QStringLiteral("result"))) ? SyncResult::Succeeded
                                                                                             : SyncResult::Failed;
                }))
                break;
            if (!call) {
                handler.report(Failure(platform::failure::ObjectNotSet,
                                       QStringLiteral("Object variable or With block variable not set")));
                break;
            }
            handler.run([&] { call->SetProcedure(QStringLiteral("sp_DeleteDirectorySyncTicket")); });
            handler.run([&] {
                call->SetParameter(QStringLiteral("@Ticket"), ParameterType::Guid,
                                   rsTicket.FieldValue(QStringLiteral("Ticket")));
            });
            handler.run([&] { call->Execute(); });
            break;
        }
        // A wait that read the ticket after a failed poll ends without a result only as any wait
        // does: when its polls are over.
        outcome = SyncResult::TimedOut;
        handler.run([&] { rsTicket.Close(); });
    }

    call.reset();
    platform::ignoreFailures([&] { rsTicket.Close(); });
    return outcome;
}

bool WaitForSyncToFinished(const QString &ticket, platform::Ui &ui, platform::Pause &pause)
{
    return WaitForSync(ticket, ui, pause) == SyncResult::Succeeded;
}

} // namespace module1
