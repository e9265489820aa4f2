// SPDX-License-Identifier: MIT
#include "shell/Shell.h"

#include "app/CorvaneVersion.h"
#include "directory/ListReads.h"
#include "directory/RowSet.h"
#include "directory/SearchQuery.h"
#include "directory/SearchRows.h"
#include "directory/module1.h"
#include "lists/ListOperations.h"
#include "platform/FailureHandler.h"
#include "platform/Pause.h"
#include "platform/SubscriberPicker.h"
#include "platform/login/DataSource.h"
#include "platform/login/Login.h"
#include "platform/login/PasswordPrompt.h"
#include "platform/odbc/Odbc.h"
#include "shell/Arguments.h"
#include "shell/Console.h"
#include "shell/Output.h"
#include "shell/TerminalUi.h"

#include <QFile>
#include <QScopeGuard>
#include <fcntl.h>
#include <optional>

namespace shell {

using directory::CursorLocation;
using directory::RowSet;
using module1::ConnectionString;
using platform::FailureHandler;

namespace {

// Put before the lines that the program says itself, so that they can be told from the messages
// that the operations show through TerminalUi.
const QString Program = QStringLiteral("pellandor: ");

/// The subscriber that a command names, handed to the operations as the search dialog hands
/// over the row that the user chose.
class ArgumentPicker final : public platform::SubscriberPicker {
public:
    // Must be called before an operation that uses the picker, because ShowModal() asks nothing
    // and cancelHit() reports that a choice was made. The choice stays until the next call
    // replaces it.
    void choose(QString alias, QString objectId)
    {
        alias_ = std::move(alias);
        objectId_ = std::move(objectId);
    }
    void ShowModal() override {}
    bool cancelHit() const override { return false; }
    QString alias() const override { return alias_; }
    QString objectId() const override { return objectId_; }

private:
    QString alias_;
    QString objectId_;
};

/// The pause of the ticket wait, with its progress on the terminal.
class ProgressPause final : public platform::Pause {
public:
    ProgressPause(platform::Pause &pause, Console &console) : pause_(pause), console_(console) {}

    /// A new wait begins.
    void reset() noexcept { waited_ = 0; }

    // Waits through the wrapped pause first and counts afterwards, so the figure shown is time
    // already waited. It sums the requested milliseconds and does not read a clock; whole seconds
    // are shown, so 2500 ms appears as 2 s.
    void pause(int milliseconds) override
    {
        pause_.pause(milliseconds);
        waited_ += milliseconds;
        console_.showProgress(QStringLiteral("waiting for the directory sync: %1 s of about %2")
                                  .arg(waited_ / 1000)
                                  .arg(module1::SyncPolls * module1::SyncPollMilliseconds / 1000));
    }

private:
    platform::Pause &pause_;
    Console &console_;
    int waited_ = 0;
};

/// Writes rows to standard output as they come, a block at a time.
class RowOutput {
public:
    // The header, or the opening bracket of Json, waits in pending_ with the first rows; nothing
    // reaches the console before a flush.
    RowOutput(Console &console, Format format, const QStringList &columns) : console_(console), writer_(format)
    {
        pending_ = writer_.begin(columns);
    }
    // Writes the rows still pending when the scope is left without end(), as by an exception.
    // After end() nothing is pending and this does nothing.
    ~RowOutput() { flush(); }

    void row(const std::vector<std::optional<QStringView>> &cells)
    {
        writer_.appendRow(pending_, cells);
        // Tested after a whole row has been added, so a block never splits a row and may be
        // somewhat larger than 64 KiB.
        if (pending_.size() >= 64 * 1024)
            flush();
    }
    void end()
    {
        pending_ += writer_.end();
        flush();
    }

private:
    void flush()
    {
        if (!pending_.isEmpty())
            console_.writeData(pending_);
        pending_.clear();
    }

    Console &console_;
    RowWriter writer_;
    QByteArray pending_;
};

/// What adding a subscriber did, by its status, for a batch's report of it.
QString whatWasDone(int status)
{
    // Any status other than 0 and NotSyncedStatus counts as not added, which includes an alias
    // that could not be looked up.
    if (status == 0)
        return QStringLiteral("added, synced");
    return status == NotSyncedStatus ? QStringLiteral("added, not synced") : QStringLiteral("not added");
}

/// One run of a command.
class Run {
public:
    // The invocation and the services are held by reference and must outlive the run. Members are
    // initialised in the order of their declaration, so ui_ has to stay declared before prompt_,
    // which is built on it.
    Run(const Invocation &invocation, ShellServices &services)
        : invocation_(invocation), services_(services), console_(services.console), ui_(services.console),
          pause_(services.pause, services.console), prompt_(ui_)
    {
        ui_.setAssumeYes(invocation.yes);
        ui_.setPasswordDescriptor(invocation.passwordFd);
        // The whole run is one action: a password is asked for at most once.
        prompt_.beginAction();
    }
    // Runs however exec() ends, by a return or by an exception, so that the data source named for
    // this run does not stay set for a later one in the same process.
    ~Run() { module1::useDataSource({}); }

    int exec();

private:
    void say(const QString &line) { console_.writeMessage(Program + line); }

    bool connectable();
    int lists();
    int members();
    int search();
    int add();
    int create();
    int remove();

    /// The subscriber whose alias is `alias`, chosen for the next operation; false (said so)
    /// when no subscriber or more than one has it, or it cannot be looked up.
    bool chooseSubscriber(const QString &alias);
    lists::OperationContext context();
    /// The exit status of an operation that has run, with what it did not say itself.
    int statusOf(const lists::Outcome &outcome);

    const Invocation &invocation_;
    ShellServices &services_;
    Console &console_;
    TerminalUi ui_;
    ProgressPause pause_;
    ArgumentPicker picker_;
    platform::login::PasswordPrompt prompt_;
};

// Goes from the cheapest check to the dearest: the command line, the data source, the version
// gate, the password, and then the command itself. A check that fails returns its own status
// before any command has started.
int Run::exec()
{
    // F_GETFD changes nothing and fails when the descriptor is not open. A negative passwordFd
    // means that none was given, so the check is skipped.
    if (invocation_.passwordFd >= 0 && ::fcntl(invocation_.passwordFd, F_GETFD) == -1) {
        say(QStringLiteral("--password-fd %1: no file descriptor %1 is open.").arg(invocation_.passwordFd));
        return UsageStatus;
    }
    // Refused here, before anything is connected, because askYesNo() takes a missing answer for No
    // and the command could then never delete.
    if (invocation_.command == Command::Delete && !invocation_.yes && !console_.inputIsTerminal()) {
        say(QStringLiteral("delete asks before it deletes, and standard input is no terminal: run it on a "
                           "terminal, or give --yes."));
        return UsageStatus;
    }
    // Has to come before connectionText() below, so that the name is in force when the connection
    // text is made. A failure is caught here to be said by its description alone, not in the
    // run-time error form that shell::run() uses.
    if (!invocation_.dataSource.isEmpty()) {
        try {
            module1::useDataSource(invocation_.dataSource);
        } catch (const platform::Failure &failure) {
            say(failure.description());
            return FailedStatus;
        }
    }
    // The gate is given ui_ for its own message; the line said here adds the explanation, with the
    // registry file and the problem in reading it.
    if (!PassVersionGate(services_.registry, ui_)) {
        say(refusalExplanation(services_.registryFile, services_.registryProblem, services_.registry));
        return VersionRefusedStatus;
    }
    // ConnectionString belongs to module1 and is shared: connectable() and the reads below all use
    // it, so it must be set before either.
    ConnectionString = module1::connectionText();
    if (!connectable())
        return FailedStatus;

    switch (invocation_.command) {
    case Command::Lists:
        return lists();
    case Command::Members:
        return members();
    case Command::Search:
        return search();
    case Command::Add:
        return add();
    case Command::Create:
        return create();
    case Command::Delete:
        return remove();
    // No command to run: leaves the switch for the usage status.
    case Command::None:
        break;
    }
    return UsageStatus;
}

// True when the login asks for no password, or when a descriptor or a terminal can supply one.
// Otherwise it says why and returns false, before the first connection is tried.
bool Run::connectable()
{
    // A login that needs a password that nothing can give would only fail at every connection.
    if (!platform::login::asksForPassword(ConnectionString) || invocation_.passwordFd >= 0 || console_.hasTerminal())
        return true;
    const QString name = platform::login::connectionAttributes(ConnectionString).value(QStringLiteral("DSN"));
    const std::optional<platform::login::DataSource> source = platform::login::findDataSource(name);
    // The login is left empty in the message when no data source of that name is found.
    say(QStringLiteral("the data source %1 logs in as %2 and holds no password, and there is no terminal to ask "
                       "for it on: give it through --password-fd.")
            .arg(name, source ? source->login : QString()));
    return false;
}

// Made anew for each operation: the reset starts the progress of its sync wait at 0 s, where a
// batch would otherwise carry on from the alias before.
lists::OperationContext Run::context()
{
    pause_.reset();
    return {ui_, services_.guids, pause_, picker_, nullptr, [] {}, [] {}, {}};
}

// Ends the progress line first, so that no message is written onto it. An operation that did not
// execute is status 1 whatever its sync says; one that did is 0 when synced and 3 for the other
// sync results, each with its reason said.
int Run::statusOf(const lists::Outcome &outcome)
{
    console_.endProgress();
    if (!outcome.executed)
        return FailedStatus;
    switch (outcome.sync) {
    case module1::SyncResult::Succeeded:
        return 0;
    case module1::SyncResult::Failed:
        say(QStringLiteral("the change was made, but the server reported that its directory sync failed."));
        break;
    case module1::SyncResult::TimedOut:
        say(QStringLiteral("the change was made, but its directory sync did not finish within %1 polls (about %2 "
                           "seconds).")
                .arg(module1::SyncPolls)
                .arg(module1::SyncPolls * module1::SyncPollMilliseconds / 1000));
        break;
    case module1::SyncResult::Broken:
        say(QStringLiteral("the change was made, but the wait for its directory sync could not read the ticket."));
        break;
    }
    return NotSyncedStatus;
}

// The aliases are read in full before anything is written, and the failures of the read are
// replayed as messages ahead of the rows. Those of the close follow once the rows are out.
int Run::lists()
{
    directory::ListAliases read = directory::readListAliases(ConnectionString);
    FailureHandler handler(ui_, QStringLiteral("LoadDistributionLists of Form frmMain"));
    read.reading.replay(handler);
    // Thrown before RowOutput exists, so standard output stays empty; shell::run() reports it.
    if (read.unexpected)
        std::rethrow_exception(read.unexpected);
    {
        RowOutput out(console_, invocation_.format, {QStringLiteral("Alias")});
        // One cell serves for all rows: out.row() copies its text into the pending block before
        // the next alias replaces it.
        std::vector<std::optional<QStringView>> cell(1);
        for (qsizetype i = 0; i < read.aliases.size(); ++i) {
            cell[0] = read.aliases.at(i);
            out.row(cell);
        }
        out.end();
    }
    read.closing.replay(handler);
    // One message is enough for status 1, even when rows have been written.
    return ui_.messagesShown() > 0 ? FailedStatus : 0;
}

int Run::members()
{
    const QString &list = invocation_.arguments[0];
    FailureHandler handler(ui_, QStringLiteral("UpdateMemberInfo of Form frmMain"));
    const directory::ListEntries members = directory::readMemberAliases(list, ConnectionString, handler);
    {
        RowOutput out(console_, invocation_.format, {QStringLiteral("Alias")});
        std::vector<std::optional<QStringView>> cell(1);
        for (qsizetype i = 0; i < members.size(); ++i) {
            cell[0] = members.at(i);
            out.row(cell);
        }
        out.end();
    }
    // A read that showed a message has failed, so an empty result must not be taken for an empty
    // list and the second query is skipped.
    if (ui_.messagesShown() > 0)
        return FailedStatus;
    if (members.size() > 0)
        return 0;
    // No members, or no such list: the member query cannot tell them apart.
    RowSet rs;
    rs.setCursorLocation(CursorLocation::Client);
    qint64 lists = 0;
    if (!handler.run([&] {
            // The alias is bound as a parameter, so a quote in it needs no escaping.
            rs.Open(QStringLiteral("SELECT Alias FROM vw_DistributionList WHERE Alias = ?"), {list}, ConnectionString);
            lists = rs.RecordCount();
        }))
        return FailedStatus;
    if (lists == 0) {
        say(QStringLiteral("no distribution list has the alias '%1'.").arg(list));
        return FailedStatus;
    }
    return 0;
}

int Run::search()
{
    FailureHandler handler(ui_, QStringLiteral("cmdSearch_Click of Form frmSubscriberSearch"));
    directory::SearchRows rs;
    // Opened before RowOutput is made, so a search that cannot start writes no header and no
    // bracket.
    if (!handler.run([&] { rs.Open(invocation_.searchBy, invocation_.arguments[0], ConnectionString); }))
        return FailedStatus;
    RowOutput out(console_, invocation_.format, directory::SearchColumns);
    const int columns = rs.columnCount();
    std::vector<std::optional<QStringView>> cells(static_cast<std::size_t>(columns));
    // Each row goes out as it is read, and what has gone out is given back: a search of the
    // whole directory holds a few blocks, not every row. A row that cannot be read ends the
    // search, said once.
    const bool read = handler.run([&] {
        for (qint64 row = 0; rs.fetchTo(row); ++row) {
            for (int c = 0; c < columns; ++c)
                cells[static_cast<std::size_t>(c)] = rs.cell(row, c);
            // The order matters: the cells may be views into the row, so their text is copied out
            // before releaseBefore() gives the row back. After row 0 it is called with 1.
            out.row(cells);
            rs.releaseBefore(row + 1);
        }
    });
    // Called after a failed read as well, so the Json array is closed around the rows that did
    // arrive; the status still tells of the failure.
    out.end();
    return read ? 0 : FailedStatus;
}

// Looks the alias up and leaves the one match in picker_. On false picker_ keeps its former
// choice, so the caller must not start the operation.
bool Run::chooseSubscriber(const QString &alias)
{
    FailureHandler handler(ui_, QStringLiteral("cmdSearch_Click of Form frmSubscriberSearch"));
    RowSet rs;
    rs.setCursorLocation(CursorLocation::Client);
    QStringList values;
    const QString sql = directory::subscriberByAliasQuery(alias, &values);
    qint64 count = 0;
    QString found;
    QString objectId;
    if (!handler.run([&] {
            rs.Open(sql, values, ConnectionString);
            count = rs.RecordCount();
            // The fields are read only when exactly one row came back; with none there is no row
            // to read, and with several the choice would be arbitrary.
            if (count == 1) {
                found = rs.FieldText(QStringLiteral("Alias"));
                objectId = rs.FieldText(QStringLiteral("SubscriberObjectID"));
            }
        }))
        return false;
    if (count == 0) {
        say(QStringLiteral("no subscriber has the alias '%1'.").arg(alias));
        return false;
    }
    if (count > 1) {
        say(QStringLiteral("more than one subscriber has the alias '%1'; none was chosen.").arg(alias));
        return false;
    }
    // Passes on the alias as the directory returned it, not as it was typed.
    picker_.choose(found, objectId);
    return true;
}

// Adds the subscribers one after another, those from the command line first and then those from
// the file. Duplicates are kept and tried again. Each alias ends in exactly one of the three
// counts, and a failure does not stop the rest unless stopOnError is set.
int Run::add()
{
    const QString &list = invocation_.arguments[0];
    QStringList aliases = invocation_.arguments.mid(1);
    if (!invocation_.fromFile.isEmpty()) {
        QByteArray text;
        // A single dash stands for standard input.
        if (invocation_.fromFile == QLatin1String("-")) {
            text = console_.readInput();
        } else {
            QFile file(invocation_.fromFile);
            if (!file.open(QIODevice::ReadOnly)) {
                say(QStringLiteral("cannot read %1: %2").arg(invocation_.fromFile, file.errorString()));
                return FailedStatus;
            }
            text = file.readAll();
        }
        for (const QString &line : QString::fromUtf8(text).split(u'\n')) {
            // Trimming also removes the carriage return of a file with CRLF line ends, and blank
            // lines are skipped: "ann\r\n\r\nbob" gives ann and bob.
            const QString alias = line.trimmed();
            if (!alias.isEmpty())
                aliases << alias;
        }
        // Aliases from the command line count too, so an empty file is an error only when there
        // are none of those.
        if (aliases.isEmpty()) {
            say(QStringLiteral("%1 names no subscriber.").arg(invocation_.fromFile));
            return FailedStatus;
        }
    }

    // A single subscriber gets no progress, no line of its own and no summary; the exit status and
    // the messages tell the result.
    const bool batch = aliases.size() > 1;
    int synced = 0, unsynced = 0, failed = 0;
    qsizetype tried = 0;
    for (const QString &alias : aliases) {
        ++tried;
        if (batch)
            console_.showProgress(QStringLiteral("[%1/%2] %3").arg(tried).arg(aliases.size()).arg(alias));
        // Stands when the subscriber cannot be chosen, so a failed lookup counts as not added.
        int status = FailedStatus;
        if (chooseSubscriber(alias)) {
            lists::OperationContext operation = context();
            lists::AddUser(operation, {true, list});
            status = statusOf(operation.outcome);
        }
        // Needed for an alias that was not chosen, since statusOf(), which also ends the progress,
        // was then not called.
        console_.endProgress();
        if (status == 0)
            ++synced;
        else if (status == NotSyncedStatus)
            ++unsynced;
        else
            ++failed;
        // Both texts go in with one call of arg(), so a %2 within the alias is not taken for a
        // place marker.
        if (batch)
            say(QStringLiteral("%1: %2").arg(alias, whatWasDone(status)));
        // Comes after the counting, so tried includes the alias that stopped the batch. An add
        // without a complete sync stops it as well.
        if (status != 0 && invocation_.stopOnError)
            break;
    }
    if (batch) {
        QString summary = QStringLiteral("%1 subscribers for %2: %3 added and synced, %4 added without a complete "
                                         "sync, %5 not added")
                              .arg(aliases.size())
                              .arg(list)
                              .arg(synced)
                              .arg(unsynced)
                              .arg(failed);
        // With five aliases and a stop at the second, tried is 2 and the summary ends with 3 not
        // tried.
        if (tried < aliases.size())
            summary += QStringLiteral(", %1 not tried (--stop-on-error)").arg(aliases.size() - tried);
        say(summary + u'.');
    }
    // Failure outranks a missing sync: one alias not added, or one not tried, gives status 1 even
    // if others were added, and 3 is left for a batch in which all were added.
    if (failed > 0 || tried < aliases.size())
        return FailedStatus;
    return unsynced > 0 ? NotSyncedStatus : 0;
}

// The owner is looked up first, so an unknown one ends the command before CreateList() is started.
int Run::create()
{
    if (!chooseSubscriber(invocation_.owner))
        return FailedStatus;
    // Has to be set before CreateList() runs. It is the one answer of the input box; a further box
    // would get empty text, as if cancelled.
    ui_.setInputAnswers({invocation_.arguments[0]});
    lists::OperationContext operation = context();
    lists::CreateList(operation);
    return statusOf(operation.outcome);
}

int Run::remove()
{
    // Messages may have been shown before the operation, so the count is compared with this one
    // and not with zero.
    const int messagesBefore = ui_.messagesShown();
    lists::OperationContext operation = context();
    lists::DeleteList(operation, {true, invocation_.arguments[0]});
    // Covers an operation that stopped without a word, as after the answer No, which is not
    // counted as a message. When it did show one, nothing is added.
    if (!operation.outcome.executed && ui_.messagesShown() == messagesBefore)
        say(QStringLiteral("nothing was deleted."));
    return statusOf(operation.outcome);
}

} // namespace

// The guard is declared outside the try block, so the Run is destroyed before the sessions end,
// whether the command returned or threw.
int run(const Invocation &invocation, ShellServices &services)
{
    // The command's sessions are kept for its own later connections only: none outlives it, nor
    // does a read given up in the background, which gives its session back as it ends.
    const auto closeSessions = qScopeGuard([] {
        // Must come before end(): the background reads give their sessions back as they finish,
        // and none may come back after the sessions have been ended.
        directory::finishBackgroundCloses();
        platform::odbc::sessions::end();
    });
    try {
        Run command(invocation, services);
        return command.exec();
    } catch (const platform::Failure &failure) {
        // Line feeds in the error text become spaces, so that the report stays on one line after
        // the program's name.
        services.console.writeMessage(Program + platform::runTimeErrorText(failure).replace(u'\n', u' '));
    } catch (const std::exception &error) {
        services.console.writeMessage(Program + QString::fromLocal8Bit(error.what()));
    }
    // Reached only after one of the exceptions above has been reported.
    return FailedStatus;
}

} // namespace shell
