// SPDX-License-Identifier: MIT
#include "directory/ProcedureCall.h"

#include "platform/Odbc.h"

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

ProcedureCall::ProcedureCall(const QString &connectionString)
    : connection_(std::make_unique<odbc::Connection>(connectionString))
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
    // The name is an identifier, not a search pattern: "_" would otherwise match any character.
    SQLSetStmtAttr(statement.get(), SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0);
    odbc::check(SQLProcedureColumnsW(statement.get(), nullptr, 0, nullptr, 0, odbc::wide(procedure_), SQL_NTS,
                                     nullptr, 0),
                SQL_HANDLE_STMT, statement.get(), "SQLProcedureColumns");
    struct Row {
        int ordinal;
        Declared parameter;
    };
    QList<Row> rows;
    while (statement.fetch()) {
        const int columnType = statement.text(5).value_or(QString()).toInt();
        if (columnType != SQL_PARAM_INPUT && columnType != SQL_PARAM_INPUT_OUTPUT)
            continue; // return values and result columns are no parameters
        Declared parameter;
        parameter.name = statement.text(4).value_or(QString());
        parameter.sqlType = static_cast<short>(statement.text(6).value_or(QString()).toInt());
        rows.append({statement.text(18).value_or(QString()).toInt(), parameter});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.ordinal < b.ordinal; });
    parameters_.clear();
    for (const Row &row : rows)
        parameters_.append(row.parameter);
    described_ = true;
}

void ProcedureCall::SetParameter(const QString &name, ParameterType type, const QVariant &value)
{
    if (!described_)
        describe();
    auto it = std::find_if(parameters_.begin(), parameters_.end(), [&](const Declared &declared) {
        return declared.name.compare(name, Qt::CaseInsensitive) == 0;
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
    QList<SQLSMALLINT> sqlTypes;
    // Parameters after the last one set are left out of the call, so that the server gives
    // them their defaults; the driver would send a marker bound as a default as NULL.
    qsizetype passed = parameters_.size();
    while (passed > 0 && !parameters_[passed - 1].isSet)
        --passed;
    QString call = QStringLiteral("{call ") + procedure_ + u'(';
    for (qsizetype i = 0; i < passed; ++i) {
        const Declared &parameter = parameters_[i];
        call += i ? QStringLiteral(", ?") : QStringLiteral("?");
        // Each value is handed over in the form of its type; the driver converts it to the
        // type that the server declares.
        if (!parameter.isSet) {
            params.defaultValue();
            sqlTypes.append(parameter.sqlType ? parameter.sqlType : SQL_WVARCHAR);
        } else if (parameter.value.isNull()) {
            params.null();
            sqlTypes.append(parameter.sqlType ? parameter.sqlType : SQL_WVARCHAR);
        } else if (parameter.type == ParameterType::Integer) {
            params.integer(parameter.value.toString().toInt());
            sqlTypes.append(SQL_INTEGER);
        } else {
            params.text(parameter.value.toString());
            sqlTypes.append(parameter.sqlType ? parameter.sqlType : SQL_WVARCHAR);
        }
    }
    call += QStringLiteral(")}");
    statement.execute(call, params, sqlTypes);
    statement.discardResults();
}

} // namespace directory
