// SPDX-License-Identifier: MIT
// A driver that cannot read a bound column of a row inside a block again, for the tests.
#pragma once

namespace testsupport {

/// While it lives, every connection of the test program answers SQLGetInfo's
/// SQL_GETDATA_EXTENSIONS without SQL_GD_BOUND, as a driver that cannot read a bound column again
/// does: the client then gives each bound cell its column's whole declared size instead of
/// reading a longer value again. The program links support/DriverWithoutBoundGetData.cpp, whose
/// SQLGetInfo stands in front of the driver manager's and asks it for the rest; the product's
/// code is the same.
class DriverWithoutBoundGetData {
public:
    DriverWithoutBoundGetData();
    ~DriverWithoutBoundGetData();
    DriverWithoutBoundGetData(const DriverWithoutBoundGetData &) = delete;
    DriverWithoutBoundGetData &operator=(const DriverWithoutBoundGetData &) = delete;

    /// How many times a connection has asked for SQL_GETDATA_EXTENSIONS while one lived.
    static int answers();
    /// How many values the program has read with SQLGetData while one lived.
    static int valuesReadOneByOne();
};

} // namespace testsupport
