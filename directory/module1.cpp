// SPDX-License-Identifier: MIT
#include "directory/module1.h"

#include "directory/ProcedureCall.h"
#include "directory/RowSet.h"
#include "platform/login/DataSource.h"
#include "platform/FailureHandler.h"
#include "platform/GuidSource.h"
#include "platform/Pause.h"

#include <QLocale>
#include <algorithm>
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
    if (name.size() > 32 || name != name.trimmed() || std::any_of(name.begin(), name.end(), [](QChar c) {
            return Forbidden.contains(c) || !c.isPrint();
        }))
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

    for (qint16 poll = 1; poll <= SyncPolls; ++poll) {
        pause.pause(SyncPollMilliseconds);
        // A query that cannot run now will not run at the next poll either (the server is
        // down or refuses it): one message, and the wait ends without a result.
        outcome = SyncResult::Broken;
        if (!handler.run([&] {
                rsTicket.Open(QStringLiteral("SELECT * FROM vw_DirectorySyncTicket WHERE Ticket = ?"), {ticket},
                              ConnectionString);
            }))
            break;
        bool found = false;
        if (!handler.run([&] { found = rsTicket.RecordCount() > 0 && !rsTicket.FieldIsNull(QStringLiteral("result")); }))
            break;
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
