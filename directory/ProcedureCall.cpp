// SPDX-License-Identifier: MIT
#include "directory/ProcedureCall.h"

#include "platform/login/Login.h"
#include "platform/odbc/Odbc.h"

#include <algorithm>

namespace directory {

using platform::Failure;
namespace failure = platform::failure;
namespace odbc = platform::odbc;

namespace {

bool isIdentifier(const QString &name)
{
    if (name.isEmpty())
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
               c == u'.';
    });
}

} // namespace

struct ProcedureCall::Declared {
    odbc::ProcedureParameter parameter;
    bool isSet = false;
    ParameterType type = ParameterType::VarChar;
    QVariant value;
};

ProcedureCall::ProcedureCall(const QString &connectionString) : connection_(platform::login::connect(connectionString))
{
}

ProcedureCall::~ProcedureCall() = default;

void ProcedureCall::SetProcedure(const QString &name)
{
    // The name goes into the call's text, so it must be a plain identifier; every value
    // travels bound.
    if (!isIdentifier(name))
        throw Failure(failure::Driver, QStringLiteral("Invalid procedure name: %1").arg(name));
    procedure_ = name;
    described_ = false;
    parameters_.clear();
}

void ProcedureCall::describe()
{
    if (procedure_.isEmpty())
        throw Failure(failure::NoCommandText, QStringLiteral("Command text was not set for the command object."));
    odbc::Statement statement(*connection_);
    parameters_.clear();
    for (odbc::ProcedureParameter &declared : statement.procedureParameters(procedure_)) {
        if (!declared.isInput())
            continue; // return values and result columns are no parameters
        Declared parameter;
        parameter.parameter = std::move(declared);
        parameters_.push_back(std::move(parameter));
    }
    described_ = true;
}

void ProcedureCall::SetParameter(const QString &name, ParameterType type, const QVariant &value)
{
    if (!described_)
        describe();
    auto it = std::find_if(parameters_.begin(), parameters_.end(), [&](const Declared &declared) {
        return declared.parameter.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (it == parameters_.end())
        throw Failure(failure::ItemNotFound,
                      QStringLiteral("Item cannot be found in the collection corresponding to the requested name or "
                                     "ordinal."));
    if (type == ParameterType::Integer && !value.isNull()) {
        bool ok = false;
        value.toString().toInt(&ok);
        if (!ok)
            throw Failure(failure::TypeMismatch, QStringLiteral("Type mismatch"));
    }
    it->isSet = true;
    it->type = type;
    it->value = value;
}

void ProcedureCall::Execute()
{
    if (!described_)
        describe();
    odbc::Statement statement(*connection_);
    odbc::Parameters params;
    // Parameters after the last one set are left out of the call, and one before it that was not
    // set is written DEFAULT, so that the server gives them their defaults. A marker bound as
    // the driver's default value would not do: one driver sends it as NULL, another refuses it.
    std::size_t passed = parameters_.size();
    while (passed > 0 && !parameters_[passed - 1].isSet)
        --passed;
    QString call = QStringLiteral("{call ") + procedure_ + u'(';
    for (std::size_t i = 0; i < passed; ++i) {
        const Declared &parameter = parameters_[i];
        if (i)
            call += QStringLiteral(", ");
        if (!parameter.isSet) {
            call += QStringLiteral("DEFAULT");
            continue;
        }
        call += u'?';
        // Each value is handed over in the form of its type; the driver converts it to the
        // type that the server declares.
        if (parameter.value.isNull())
            params.null(&parameter.parameter);
        else if (parameter.type == ParameterType::Integer)
            params.integer(parameter.value.toString().toInt());
        else
            params.text(parameter.value.toString(), &parameter.parameter);
    }
    call += QStringLiteral(")}");
    statement.execute(call, params);
    // Nothing that the call returns is read, but an error that the server raises after a result
    // (rows, then the failure) is the call's failure too: it must not be dropped with the rows.
    statement.finishResults();
}

} // namespace directory
