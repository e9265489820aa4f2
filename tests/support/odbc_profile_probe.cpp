// SPDX-License-Identifier: MIT
// Prints what the driver manager's configuration calls find for one data source, so that a test
// can run it under other environments: the driver manager keeps its folders and lookups for the
// life of a process.
//
//   odbc_profile_probe DSN KEY
// prints "value=<text>" and "length=<n>" for SQLGetPrivateProfileString(DSN, KEY, "", ...,
// "odbc.ini"), then "source=<name>" for each data source that SQLDataSources lists.
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DSN KEY\n", argv[0]);
        return 2;
    }
    char value[256] = {};
    const int length = SQLGetPrivateProfileString(argv[1], argv[2], "", value, sizeof value, "odbc.ini");
    std::printf("value=%s\nlength=%d\n", value, length);

    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return 1;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR description[256];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT descriptionLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDataSources(env, direction, name, sizeof name, &nameLength, description, sizeof description,
                                        &descriptionLength))) {
        std::printf("source=%s\n", reinterpret_cast<const char *>(name));
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
