// SPDX-License-Identifier: MIT
#include "lists/ListOperations.h"

#include "directory/ListQueries.h"
#include "directory/ProcedureCall.h"
#include "directory/RowSet.h"
#include "directory/module1.h"
#include "platform/FailureHandler.h"
#include "platform/SubscriberPicker.h"
#include "platform/Ui.h"

#include <memory>

namespace lists {

using directory::CursorLocation;
using directory::ParameterType;
using directory::ProcedureCall;
using directory::RowSet;
using module1::ConnectionString;
using platform::FailureHandler;
using platform::Pointer;

namespace {

const QString SyncLogHint =
    QStringLiteral("You can check the Quistrel logs in the \\brevlund\\logs directory for more details");

/// Tells how the directory sync went: `success`, or `failure` and the hint where to look,
/// joined by a carriage return and line feed.
void reportSync(OperationContext &context, bool synced, const QString &success, const QString &failure)
{
    context.ui.message(synced ? success : failure + QStringLiteral("\r\n") + SyncLogHint);
}

constexpr int SyncFlagsMember = 1;
constexpr int SyncFlagsList = 2;

/// The stored-procedure call of one change: the procedure's own parameters, then the
/// directory-sync parameters with a new ticket, the execution and the wait for the ticket.
///
/// A call whose connection could not be made is reported once; its parameters and its
/// execution are then skipped, and the change counts as not executed.
class SyncedChange {
public:
    SyncedChange(OperationContext &context, FailureHandler &handler, int syncFlags)
        : context_(context), handler_(handler), syncFlags_(syncFlags)
    {
    }

    void prepare(const QString &procedure)
    {
        handler_.run([&] {
            call_ = std::make_unique<ProcedureCall>(ConnectionString);
            call_->SetProcedure(procedure);
        });
    }

    void set(const QString &name, ParameterType type, const QVariant &value)
    {
        if (call_)
            handler_.run([&] { call_->SetParameter(name, type, value); });
    }

    /// @DirectorySync and @DirectorySyncFlags, then the ticket, made just before it is set.
    void setSyncParameters()
    {
        set(QStringLiteral("@DirectorySync"), ParameterType::Integer, 1);
        set(QStringLiteral("@DirectorySyncFlags"), ParameterType::Integer, syncFlags_);
        handler_.run([&] { ticket_ = module1::NewSyncTicket(context_.guids); });
        set(QStringLiteral("@DirectorySyncTicket"), ParameterType::Guid, ticket_);
    }

    void execute()
    {
        if (call_)
            handler_.run([&] { call_->Execute(); });
    }

    /// Waits for the ticket; true when the server reported that the sync succeeded.
    bool waitForSync() { return module1::WaitForSyncToFinished(ticket_, context_.ui, context_.pause); }

    void release() noexcept { call_.reset(); }

private:
    OperationContext &context_;
    FailureHandler &handler_;
    int syncFlags_;
    std::unique_ptr<ProcedureCall> call_;
    QString ticket_;
};

/// Opens `rs` on `sql`; false (reported) when it cannot be opened.
bool open(RowSet &rs, FailureHandler &handler, const QString &sql, const QStringList &values)
{
    return handler.run([&] { rs.Open(sql, values, ConnectionString); });
}

/// The record count; 0 after a reported failure to count.
qint64 recordCount(RowSet &rs, FailureHandler &handler)
{
    qint64 count = 0;
    if (!handler.run([&] { count = rs.RecordCount(); }))
        return 0;
    return count;
}

/// Whether `column` of the current row is null. A failed test counts as null, so that the
/// operation takes the refusing branch after the report.
bool isNull(RowSet &rs, FailureHandler &handler, const QString &column)
{
    bool null = true;
    if (!handler.run([&] { null = rs.FieldIsNull(column); }))
        return true;
    return null;
}

void cleanUp(RowSet &rs, SyncedChange *change) noexcept
{
    platform::ignoreFailures([&] { rs.Close(); });
    if (change)
        change->release();
}

} // namespace

void AddUser(OperationContext &context, const ListSelection &selection)
{
    FailureHandler handler(context.ui, QStringLiteral("cmdAddUser_Click of Form frmMain"));
    if (!selection.selected) {
        context.ui.message(QStringLiteral("You must first select a distribution list to add users to"));
        return;
    }
    // A dialog that could not be shown leaves an earlier pick in its fields: never go on with it.
    if (!handler.run([&] { context.picker.ShowModal(); }) || context.picker.cancelHit())
        return;
    const QString subscriberObjectId = context.picker.objectId();
    const QString subscriberAlias = context.picker.alias();
    const QString &listAlias = selection.alias;

    RowSet rs;
    rs.setCursorLocation(CursorLocation::Client);
    SyncedChange change(context, handler, SyncFlagsMember);

    // The subscriber.
    open(rs, handler, QStringLiteral("SELECT Alias, DirectoryID FROM vw_Subscriber WHERE SubscriberObjectID = ?"),
         {subscriberObjectId});
    qint64 count = recordCount(rs, handler);
    if (count == 0) {
        context.ui.message(QStringLiteral("Error!  Subscriber could not be found by SubscriberObjectID=") +
                           subscriberObjectId);
        return cleanUp(rs, &change);
    }
    if (count > 1) {
        context.ui.message(QStringLiteral("Error!  More than one subscriber found by SubscriberObjectID=") +
                           subscriberObjectId);
        return cleanUp(rs, &change);
    }
    if (isNull(rs, handler, QStringLiteral("DirectoryID"))) {
        context.ui.message(QStringLiteral("Error! The selected subscriber has a NULL directory ID - this usually "
                                          "means they did not synch to the directory properly when created."));
        return cleanUp(rs, &change);
    }
    QString subscriberDirectoryId;
    handler.run([&] { subscriberDirectoryId = rs.FieldText(QStringLiteral("DirectoryID")); });
    handler.run([&] { rs.Close(); });

    // Whether the subscriber is a member already: the list's members narrowed to the alias.
    if (!open(rs, handler, directory::MembershipQuery, {listAlias, subscriberAlias}))
        return cleanUp(rs, &change);
    bool member = false;
    if (!handler.run([&] { member = rs.RecordCount() > 0; }))
        return cleanUp(rs, &change);
    if (member) {
        context.ui.message(QStringLiteral("This subscriber is already a member of the selected distribution list"));
        return cleanUp(rs, &change);
    }
    handler.run([&] { rs.Close(); });

    // The list.
    open(rs, handler,
         QStringLiteral("SELECT Alias, SystemDListObjectID, DirectoryID FROM vw_DistributionList WHERE Alias = ?"),
         {listAlias});
    count = recordCount(rs, handler);
    if (count == 0) {
        context.ui.message(QStringLiteral("Error!  Could not find distribution list by selected alias."));
        return cleanUp(rs, &change);
    }
    if (count > 1) {
        context.ui.message(
            QStringLiteral("Error!  Found more than one match in the distribution list table for selected alias."));
        return cleanUp(rs, &change);
    }
    if (isNull(rs, handler, QStringLiteral("DirectoryID"))) {
        context.ui.message(QStringLiteral("Error! The DirectoryID of the selected distribution list is NULL - this "
                                          "usually means there was a problem synching the list to the directory "
                                          "when it was created."));
        return cleanUp(rs, &change);
    }
    QString listDirectoryId;
    QVariant listObjectId;
    handler.run([&] { listDirectoryId = rs.FieldText(QStringLiteral("DirectoryID")); });
    handler.run([&] { listObjectId = rs.FieldValue(QStringLiteral("SystemDListObjectID")); });
    handler.run([&] { rs.Close(); });

    change.prepare(QStringLiteral("csp_SystemDListMemberCreate"));
    change.set(QStringLiteral("@SystemDListObjectID"), ParameterType::Guid, listObjectId);
    change.set(QStringLiteral("@SystemDListDirectoryID"), ParameterType::VarChar, listDirectoryId);
    change.set(QStringLiteral("@SubscriberObjectID"), ParameterType::Guid, subscriberObjectId);
    change.set(QStringLiteral("@SubscriberDirectoryID"), ParameterType::VarChar, subscriberDirectoryId);
    change.setSyncParameters();

    context.ui.repaint(context.mainWindow);
    context.ui.setPointer(context.mainWindow, Pointer::Hourglass);
    context.ui.processEvents();
    change.execute();
    context.ui.setPointer(context.mainWindow, Pointer::Default);

    reportSync(context, change.waitForSync(), QStringLiteral("    Directory sync complete for subscriber add"),
               QStringLiteral("(error)SQL Sync to directory failed when adding subscriber to DL"));
    context.updateMemberInfo();
    cleanUp(rs, &change);
}

void CreateList(OperationContext &context)
{
    FailureHandler handler(context.ui, QStringLiteral("cmdCreateList_Click of Form frmMain"));
    const QString displayName = context.ui.inputBox(
        QStringLiteral("Enter display name for new public distribution list"),
        QStringLiteral("Enter distribution list display name"));
    if (displayName.isEmpty())
        return;
    if (displayName.size() > MaxDisplayNameLength) {
        context.ui.message(QStringLiteral("Easy there Tex.  Keep the display name under 40 characters please."));
        return;
    }

    RowSet rs;
    rs.setCursorLocation(CursorLocation::Client);
    SyncedChange change(context, handler, SyncFlagsList);

    // No list may have this display name yet; the server compares by its own rules.
    if (!open(rs, handler, QStringLiteral("SELECT Alias, DisplayName FROM vw_DistributionList WHERE DisplayName = ?"),
              {displayName}))
        return cleanUp(rs, &change);
    qint64 count = 0;
    if (!handler.run([&] { count = rs.RecordCount(); }))
        return cleanUp(rs, &change);
    if (count > 0) {
        context.ui.message(QStringLiteral("That display name conflicts with one or more public distribution lists "
                                          "already in the database.  Please select a unique display name."));
        return cleanUp(rs, &change);
    }
    handler.run([&] { rs.Close(); });

    QString alias = displayName;
    alias.replace(u' ', u'_');

    const QString noAdministrator = QStringLiteral(
        "You must select a subscriber to act as the administrator for the new list... please try again.");
    // A dialog that could not be shown may still hold an earlier pick: never go on with it.
    if (!handler.run([&] { context.picker.ShowModal(); }) || context.picker.cancelHit() ||
        context.picker.objectId().isEmpty()) {
        context.ui.message(noAdministrator);
        return cleanUp(rs, &change);
    }
    const QString administratorObjectId = context.picker.objectId();

    context.ui.repaint(context.mainWindow);
    context.ui.setPointer(context.mainWindow, Pointer::Hourglass);
    context.ui.processEvents();

    change.prepare(QStringLiteral("csp_DistributionListCreate"));
    change.set(QStringLiteral("@Alias"), ParameterType::VarChar, alias);
    change.set(QStringLiteral("@DisplayName"), ParameterType::VarChar, displayName);
    change.set(QStringLiteral("@AdministratorObjectID"), ParameterType::Guid, administratorObjectId);
    change.set(QStringLiteral("@Undeletable"), ParameterType::Integer, 0);
    change.setSyncParameters();
    change.execute();
    context.ui.setPointer(context.mainWindow, Pointer::Default);

    reportSync(context, change.waitForSync(), QStringLiteral("The directory sync is complete for new distribution list"),
               QStringLiteral("(error)SQL Sync to directory failed when adding new distributionlist"));
    context.loadDistributionLists();
    cleanUp(rs, &change);
}

void DeleteList(OperationContext &context, const ListSelection &selection)
{
    FailureHandler handler(context.ui, QStringLiteral("cmdDeleteList_Click of Form frmMain"));
    if (!context.ui.askYesNo(QStringLiteral("Are you sure you want to delete the selected distribution list?")))
        return;

    RowSet rs;
    rs.setCursorLocation(CursorLocation::Client);
    SyncedChange change(context, handler, SyncFlagsList);

    // A look-up that cannot be made ends the operation: nothing is deleted.
    if (!open(rs, handler, QStringLiteral("SELECT SystemDListObjectID, Alias FROM vw_DistributionList WHERE Alias = ?"),
              {selection.alias}))
        return cleanUp(rs, &change);
    qint64 count = 0;
    if (!handler.run([&] { count = rs.RecordCount(); }))
        return cleanUp(rs, &change);
    if (count == 0) {
        context.ui.message(QStringLiteral("Unable to find distribution list by the selected alias."));
        return cleanUp(rs, &change);
    }
    if (count > 1) {
        context.ui.message(
            QStringLiteral("More than one match for in the distribution list table for the selected alias."));
        return cleanUp(rs, &change);
    }
    bool nullId = true;
    if (!handler.run([&] { nullId = rs.FieldIsNull(QStringLiteral("SystemDListObjectID")); }))
        return cleanUp(rs, &change);
    if (nullId) {
        context.ui.message(QStringLiteral("The SystemDListObjectId property for the selected distribution list is "
                                          "NULL."));
        return cleanUp(rs, &change);
    }

    context.ui.setPointer(context.mainWindow, Pointer::Hourglass);
    change.prepare(QStringLiteral("csp_DistributionListDelete"));
    QVariant listObjectId;
    handler.run([&] { listObjectId = rs.FieldValue(QStringLiteral("SystemDListObjectID")); });
    change.set(QStringLiteral("@SystemDListObjectID"), ParameterType::Guid, listObjectId);
    change.setSyncParameters();
    change.execute();
    context.ui.setPointer(context.mainWindow, Pointer::Default);

    reportSync(context, change.waitForSync(),
               QStringLiteral("The directory sync is complete for the distribution list removal"),
               QStringLiteral("(error)SQL Sync to directory failed when deleting the distributionlist"));
    context.loadDistributionLists();
    cleanUp(rs, &change);
}

} // namespace lists
