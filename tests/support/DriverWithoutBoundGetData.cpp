// SPDX-License-Identifier: MIT
#include "support/DriverWithoutBoundGetData.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <dlfcn.h>

namespace {

// Puts this program's own SQLGetInfo and SQLGetData in front of the driver manager's and passes
// each call on. While the flag is set, the first hides SQL_GD_BOUND from the answer and both count
// their calls. The flag and counters are atomic because the entry points may run on several
// threads.
std::atomic<bool> withoutBound{false};
// Neither count goes back to zero with a new object, so a test compares readings before and after.
std::atomic<int> answered{0};
std::atomic<int> valuesRead{0};

} // namespace

namespace testsupport {

DriverWithoutBoundGetData::DriverWithoutBoundGetData()
{
    withoutBound = true;
}

DriverWithoutBoundGetData::~DriverWithoutBoundGetData()
{
    withoutBound = false;
}

int DriverWithoutBoundGetData::answers()
{
    return answered;
}

int DriverWithoutBoundGetData::valuesReadOneByOne()
{
    return valuesRead;
}

} // namespace testsupport

// The driver manager's entry point, defined in the test program itself: the program's calls come
// here, and this asks the driver manager's own, the next definition in the search order.
extern "C" SQLRETURN SQL_API SQLGetInfo(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bytes,
                                        SQLSMALLINT *needed)
{
    using Real = SQLRETURN(SQL_API *)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SQLGetInfo"));
    if (!real)
        return SQL_ERROR;
    const SQLRETURN rc = real(connection, type, value, bytes, needed);
    // The driver answers first, as only a successful answer holds a mask to edit. Other bits stay:
    // 9 (SQL_GD_ANY_COLUMN and SQL_GD_BOUND) becomes 1.
    if (withoutBound && type == SQL_GETDATA_EXTENSIONS && SQL_SUCCEEDED(rc) && value) {
        *static_cast<SQLUINTEGER *>(value) &= ~SQLUINTEGER(SQL_GD_BOUND);
        ++answered;
    }
    return rc;
}

extern "C" SQLRETURN SQL_API SQLGetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value,
                                        SQLLEN bytes, SQLLEN *indicator)
{
    using Real = SQLRETURN(SQL_API *)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SQLGetData"));
    if (!real)
        return SQL_ERROR;
    // Counted before the call, so failed reads and each further piece of a long value count too.
    if (withoutBound)
        ++valuesRead;
    return real(statement, column, type, value, bytes, indicator);
}
