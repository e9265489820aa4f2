// SPDX-License-Identifier: MIT
// One stored-procedure call, on a connection of its own.
#pragma once

#include "directory/ParameterType.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace platform::odbc {
class Connection;
} // namespace platform::odbc

namespace directory {

/// A stored-procedure invocation.
///
/// Parameters are matched by their "@" names, without regard to case, against the list that
/// the server declares for the procedure, which is fetched when the first parameter is set.
/// Execute passes the declared inputs in declared order up to the last one that was set; those
/// after it take their defaults on the server, and one before it that was not set is written
/// DEFAULT in the call. Nothing that the call returns is read, but an error among its results
/// fails it.
class ProcedureCall {
public:
    /// Connects with `connectionString`. \throws OdbcError when the connection cannot be made.
    ///
    /// The call may be made a while before it is used (the ticket wait makes its call when it
    /// begins and uses it only when the result appears): its connection holds a session only
    /// while it reads the declared parameters or calls, and takes one that passed its check each
    /// time, so that a session that the server has dropped meanwhile (a restart) never reaches
    /// the driver.
    explicit ProcedureCall(const QString &connectionString);
    ~ProcedureCall();
    ProcedureCall(const ProcedureCall &) = delete;
    ProcedureCall &operator=(const ProcedureCall &) = delete;

    void SetProcedure(const QString &name);
    /// Sets the input parameter `name`. A null `value` passes NULL.
    /// \throws Failure for a name that the procedure does not declare.
    void SetParameter(const QString &name, ParameterType type, const QVariant &value);
    /// \throws OdbcError when the server rejects the call.
    void Execute();

private:
    struct Declared; // a declared parameter, and the value set on it
    void describe();

    std::unique_ptr<platform::odbc::Connection> connection_;
    QString procedure_;
    bool described_ = false;
    std::vector<Declared> parameters_;
};

} // namespace directory
