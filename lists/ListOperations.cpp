// SPDX-License-Identifier: MIT
#include "lists/ListOperations.h"

#include "directory/ListQueries.h"
#include "directory/ProcedureCall.h"
#include "directory/RowSet.h"
#include "directory/module1.h"
#include "platform/FailureHandler.h"
#include "platform/SubscriberPicker.h"
#include "platform/Ui.h"

#include <QTextBoundaryFinder>

#include <memory>
#include <optional>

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
        if (call_ && handler_.run([&] { call_->Execute(); }))
            context_.outcome.executed = true;
    }

    /// Waits for the ticket; true when the server reported that the sync succeeded.
    bool waitForSync()
    {
        context_.outcome.sync = module1::WaitForSync(ticket_, context_.ui, context_.pause);
        return context_.outcome.sync == module1::SyncResult::Succeeded;
    }

    void release() noexcept { call_.reset(); }

private:
    OperationContext &context_;
    FailureHandler &handler_;
    int syncFlags_;
    std::unique_ptr<ProcedureCall> call_;
    QString ticket_;
};

/// The clean-up of every way out of an operation once its row set and call exist: the row set
/// closed, the call released, every failure ignored.
class CleanUp {
public:
    CleanUp(RowSet &rs, SyncedChange &change) noexcept : rs_(rs), change_(change) {}
    ~CleanUp()
    {
        // Closing a row set that is closed already fails, and the failure would be ignored:
        // only an open one is closed, so that the usual path raises nothing.
        if (rs_.isOpen())
            platform::ignoreFailures([&] { rs_.Close(); });
        change_.release();
    }
    CleanUp(const CleanUp &) = delete;
    CleanUp &operator=(const CleanUp &) = delete;

private:
    RowSet &rs_;
    SyncedChange &change_;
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

/// Adding a member: the chosen subscriber's DirectoryID, or nothing once the refusal is shown.
std::optional<QString> lookUpSubscriber(OperationContext &context, FailureHandler &handler, RowSet &rs,
                                        const QString &objectId)
{
    open(rs, handler, QStringLiteral("SELECT Alias, DirectoryID FROM vw_Subscriber WHERE SubscriberObjectID = ?"),
         {objectId});
    const qint64 count = recordCount(rs, handler);
    if (count == 0) {
        context.ui.message(QStringLiteral("Error!  Subscriber could not be found by SubscriberObjectID=") + objectId);
        return std::nullopt;
    }
    if (count > 1) {
        context.ui.message(QStringLiteral("Error!  More than one subscriber found by SubscriberObjectID=") + objectId);
        return std::nullopt;
    }
    if (isNull(rs, handler, QStringLiteral("DirectoryID"))) {
        context.ui.message(QStringLiteral("Error! The selected subscriber has a NULL directory ID - this usually "
                                          "means they did not synch to the directory properly when created."));
        return std::nullopt;
    }
    QString directoryId;
    handler.run([&] { directoryId = rs.FieldText(QStringLiteral("DirectoryID")); });
    handler.run([&] { rs.Close(); });
    return directoryId;
}

/// Adding a member: whether the subscriber may be added, that is, is no member of the list yet:
/// the list's members narrowed to the alias. False when it is one (said so), or when that could
/// not be told (reported).
bool isNoMemberYet(OperationContext &context, FailureHandler &handler, RowSet &rs, const QString &listAlias,
                   const QString &subscriberAlias)
{
    if (!open(rs, handler, directory::MembershipQuery, {listAlias, subscriberAlias}))
        return false;
    bool member = false;
    if (!handler.run([&] { member = rs.RecordCount() > 0; }))
        return false;
    if (member) {
        context.ui.message(QStringLiteral("This subscriber is already a member of the selected distribution list"));
        return false;
    }
    handler.run([&] { rs.Close(); });
    return true;
}

/// The list that a member is added to.
struct ListIds {
    QString directoryId;
    QVariant objectId;
};

/// Adding a member: the list's identifiers, or nothing once the refusal is shown.
std::optional<ListIds> lookUpList(OperationContext &context, FailureHandler &handler, RowSet &rs,
                                  const QString &listAlias)
{
    open(rs, handler,
         QStringLiteral("SELECT Alias, SystemDListObjectID, DirectoryID FROM vw_DistributionList WHERE Alias = ?"),
         {listAlias});
    const qint64 count = recordCount(rs, handler);
    if (count == 0) {
        context.ui.message(QStringLiteral("Error!  Could not find distribution list by selected alias."));
        return std::nullopt;
    }
    if (count > 1) {
        context.ui.message(
            QStringLiteral("Error!  Found more than one match in the distribution list table for selected alias."));
        return std::nullopt;
    }
    if (isNull(rs, handler, QStringLiteral("DirectoryID"))) {
        context.ui.message(QStringLiteral("Error! The DirectoryID of the selected distribution list is NULL - this "
                                          "usually means there was a problem synching the list to the directory "
                                          "when it was created."));
        return std::nullopt;
    }
    ListIds ids;
    handler.run([&] { ids.directoryId = rs.FieldText(QStringLiteral("DirectoryID")); });
    handler.run([&] { ids.objectId = rs.FieldValue(QStringLiteral("SystemDListObjectID")); });
    handler.run([&] { rs.Close(); });
    return ids;
}

/// Creating a list: whether no list has this display name yet; the server compares by its own
/// rules. False when one has (said so), or when that could not be told (reported).
bool isDisplayNameFree(OperationContext &context, FailureHandler &handler, RowSet &rs, const QString &displayName)
{
    if (!open(rs, handler, QStringLiteral("SELECT Alias, DisplayName FROM vw_DistributionList WHERE DisplayName = ?"),
              {displayName}))
        return false;
    qint64 count = 0;
    if (!handler.run([&] { count = rs.RecordCount(); }))
        return false;
    if (count > 0) {
        context.ui.message(QStringLiteral("That display name conflicts with one or more public distribution lists "
                                          "already in the database.  Please select a unique display name."));
        return false;
    }
    handler.run([&] { rs.Close(); });
    return true;
}

/// Deleting a list: whether the selected alias names exactly one list with an identifier, which
/// `rs` then stands on. False once the refusal is shown, or when the look-up could not be made
/// (reported): nothing is deleted then.
bool findListToDelete(OperationContext &context, FailureHandler &handler, RowSet &rs, const QString &alias)
{
    if (!open(rs, handler, QStringLiteral("SELECT SystemDListObjectID, Alias FROM vw_DistributionList WHERE Alias = ?"),
              {alias}))
        return false;
    qint64 count = 0;
    if (!handler.run([&] { count = rs.RecordCount(); }))
        return false;
    if (count == 0) {
        context.ui.message(QStringLiteral("Unable to find distribution list by the selected alias."));
        return false;
    }
    if (count > 1) {
        context.ui.message(
            QStringLiteral("More than one match for in the distribution list table for the selected alias."));
        return false;
    }
    bool nullId = true;
    if (!handler.run([&] { nullId = rs.FieldIsNull(QStringLiteral("SystemDListObjectID")); }))
        return false;
    if (nullId) {
        context.ui.message(QStringLiteral("The SystemDListObjectId property for the selected distribution list is "
                                          "NULL."));
        return false;
    }
    return true;
}

} // namespace

qsizetype userCharacters(const QString &text)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (boundaries.toNextBoundary() >= 0)
        ++count;
    return count;
}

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

    RowSet rs;
    rs.setCursorLocation(CursorLocation::Client);
    SyncedChange change(context, handler, SyncFlagsMember);
    const CleanUp cleanUp(rs, change);

    const std::optional<QString> subscriberDirectoryId = lookUpSubscriber(context, handler, rs, subscriberObjectId);
    if (!subscriberDirectoryId || !isNoMemberYet(context, handler, rs, selection.alias, subscriberAlias))
        return;
    const std::optional<ListIds> list = lookUpList(context, handler, rs, selection.alias);
    if (!list)
        return;

    change.prepare(QStringLiteral("csp_SystemDListMemberCreate"));
    change.set(QStringLiteral("@SystemDListObjectID"), ParameterType::Guid, list->objectId);
    change.set(QStringLiteral("@SystemDListDirectoryID"), ParameterType::VarChar, list->directoryId);
    change.set(QStringLiteral("@SubscriberObjectID"), ParameterType::Guid, subscriberObjectId);
    change.set(QStringLiteral("@SubscriberDirectoryID"), ParameterType::VarChar, *subscriberDirectoryId);
    change.setSyncParameters();

    context.ui.repaint(context.mainWindow);
    context.ui.setPointer(context.mainWindow, Pointer::Hourglass);
    context.ui.processEvents();
    change.execute();
    context.ui.setPointer(context.mainWindow, Pointer::Default);

    reportSync(context, change.waitForSync(), QStringLiteral("    Directory sync complete for subscriber add"),
               QStringLiteral("(error)SQL Sync to directory failed when adding subscriber to DL"));
    context.updateMemberInfo();
}

void CreateList(OperationContext &context)
{
    FailureHandler handler(context.ui, QStringLiteral("cmdCreateList_Click of Form frmMain"));
    const QString displayName =
        context.ui.inputBox(QStringLiteral("Enter display name for new public distribution list"),
                            QStringLiteral("Enter distribution list display name"));
    if (displayName.isEmpty())
        return;
    if (userCharacters(displayName) > MaxDisplayNameLength) {
        context.ui.message(QStringLiteral("Easy there Tex.  Keep the display name under 40 characters please."));
        return;
    }

    RowSet rs;
    rs.setCursorLocation(CursorLocation::Client);
    SyncedChange change(context, handler, SyncFlagsList);
    const CleanUp cleanUp(rs, change);

    if (!isDisplayNameFree(context, handler, rs, displayName))
        return;
    QString alias = displayName;
    alias.replace(u' ', u'_');

    // A dialog that could not be shown may still hold an earlier pick: never go on with it.
    if (!handler.run([&] { context.picker.ShowModal(); }) || context.picker.cancelHit() ||
        context.picker.objectId().isEmpty()) {
        context.ui.message(QStringLiteral(
            "You must select a subscriber to act as the administrator for the new list... please try again."));
        return;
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

    reportSync(context, change.waitForSync(),
               QStringLiteral("The directory sync is complete for new distribution list"),
               QStringLiteral("(error)SQL Sync to directory failed when adding new distributionlist"));
    context.loadDistributionLists();
}

void DeleteList(OperationContext &context, const ListSelection &selection)
{
    FailureHandler handler(context.ui, QStringLiteral("cmdDeleteList_Click of Form frmMain"));
    if (!context.ui.askYesNo(QStringLiteral("Are you sure you want to delete the selected distribution list?")))
        return;

    RowSet rs;
    rs.setCursorLocation(CursorLocation::Client);
    SyncedChange change(context, handler, SyncFlagsList);
    const CleanUp cleanUp(rs, change);

    if (!findListToDelete(context, handler, rs, selection.alias))
        return;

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
}

} // namespace lists
