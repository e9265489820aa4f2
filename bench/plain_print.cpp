// SPDX-License-Identifier: MIT
// The reference for the commands that print a list read: a program as small as a careful
// developer would write for it. It connects as the product does (through the data source CorvaneDb
// with its login and password where the driver manager defines it, the fixed text otherwise),
// runs one query forward only, reads bound blocks of 256 rows and writes each value on a line of
// its own to standard output.
//
//   plain_print lists            the aliases of every list, in alias order
//   plain_print members ALIAS    the aliases of one list's members
#include "directory/ListQueries.h"
#include "directory/module1.h"
#include "platform/odbc/Api.h"

#include <odbcinst.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform::odbc;

namespace {

[[noreturn]] void fail(const char *what, SQLSMALLINT type, SQLHANDLE handle)
{
    const QList<Diagnostic> records = readDiagnostics(type, handle);
    std::fprintf(stderr, "plain_print: %s: %s\n", what,
                 records.isEmpty() ? "no diagnostic" : qPrintable(records.first().message));
    std::exit(1);
}

std::string profileString(const char *dataSource, const char *key)
{
    char value[1024] = {};
    SQLGetPrivateProfileString(dataSource, key, "", value, sizeof value, "odbc.ini");
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool members = argc == 3 && std::strcmp(argv[1], "members") == 0;
    if (!members && !(argc == 2 && std::strcmp(argv[1], "lists") == 0)) {
        std::fputs("usage: plain_print lists | members ALIAS\n", stderr);
        return 2;
    }
    Handle<SQL_HANDLE_ENV> env = newEnvironment();
    Handle<SQL_HANDLE_DBC> dbc(env.get());
    const QString text = module1::connectionText();
    if (text.startsWith(QLatin1String("DSN="))) {
        const std::string name = module1::DataSourceName.toStdString();
        const std::string user = profileString(name.c_str(), "UID");
        const std::string password = profileString(name.c_str(), "PWD");
        SQLSetConnectAttr(dbc.get(), SQL_ATTR_CURRENT_CATALOG, const_cast<char *>("CorvaneDb"), SQL_NTS);
        if (!succeeded(SQLConnectA(dbc.get(), (SQLCHAR *)name.c_str(), SQL_NTS, (SQLCHAR *)user.c_str(), SQL_NTS,
                                   (SQLCHAR *)password.c_str(), SQL_NTS)))
            fail("SQLConnect", SQL_HANDLE_DBC, dbc.get());
    } else if (!succeeded(SQLDriverConnectW(dbc.get(), nullptr, wide(text), SQL_NTS, nullptr, 0, nullptr,
                                            SQL_DRIVER_NOPROMPT))) {
        fail("SQLDriverConnect", SQL_HANDLE_DBC, dbc.get());
    }
    Handle<SQL_HANDLE_STMT> stmt(dbc.get());
    const QString alias = members ? QString::fromLocal8Bit(argv[2]) : QString();
    SQLLEN aliasLength = SQLLEN(alias.size() * 2);
    if (members &&
        !succeeded(SQLBindParameter(stmt.get(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                    std::max<SQLULEN>(alias.size(), 1), 0, wide(alias), aliasLength, &aliasLength)))
        fail("SQLBindParameter", SQL_HANDLE_STMT, stmt.get());
    const QString &sql = members ? directory::MemberAliasesQuery : directory::ListAliasesQuery;
    if (!succeeded(SQLExecDirectW(stmt.get(), wide(sql), SQL_NTS)))
        fail("SQLExecDirect", SQL_HANDLE_STMT, stmt.get());

    constexpr SQLULEN Rows = 256;
    constexpr SQLLEN Units = 401; // the alias column's declared size and its terminator
    std::vector<char16_t> cells(Rows * Units);
    std::vector<SQLLEN> lengths(Rows);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt.get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(Rows), 0);
    SQLSetStmtAttr(stmt.get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    if (!succeeded(SQLBindCol(stmt.get(), 1, SQL_C_WCHAR, cells.data(), Units * 2, lengths.data())))
        fail("SQLBindCol", SQL_HANDLE_STMT, stmt.get());
    std::string out;
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt.get());
        if (rc == SQL_NO_DATA)
            break;
        if (!succeeded(rc))
            fail("SQLFetch", SQL_HANDLE_STMT, stmt.get());
        for (SQLULEN r = 0; r < fetched; ++r) {
            if (lengths[r] > 0)
                out += QStringView(cells.data() + r * Units, lengths[r] / 2).toUtf8().toStdString();
            out += '\n';
        }
        if (out.size() >= 64 * 1024) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    stmt.reset();
    SQLDisconnect(dbc.get());
    return 0;
}
