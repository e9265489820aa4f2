// SPDX-License-Identifier: MIT
// A thin layer over the ODBC C API: owned handles, checked return codes, one error type.
#pragma once

#include "platform/Cells.h"
#include "platform/Failure.h"

#include <QList>
#include <QString>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <sql.h>
#include <sqlext.h>
#include <utility>
#include <vector>

namespace platform::odbc {

/// One diagnostic record of a handle.
struct Diagnostic {
    QString sqlState;
    qint32 nativeError = 0;
    QString message;
};

/// A failed ODBC call. Its number is the client's generic failure number and its
/// description is the first diagnostic's message, as the driver gave it.
class OdbcError : public Failure {
public:
    OdbcError(QString function, QList<Diagnostic> records);

    const QString &function() const noexcept { return function_; }
    /// SQLSTATE of the first record, "HY000" if there is none.
    QString sqlState() const;
    const QList<Diagnostic> &records() const noexcept { return records_; }

private:
    QString function_;
    QList<Diagnostic> records_;
};

/// Reads every diagnostic record of `handle`. Each record is read exactly once, in order:
/// some unixODBC drivers return garbage when SQLGetDiagRec is asked for a record again.
QList<Diagnostic> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

/// Throws OdbcError unless `rc` is SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char *function);

inline bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

/// Owns one ODBC handle and frees it on destruction (never throws).
template <SQLSMALLINT Kind>
class Handle {
public:
    Handle() = default;
    /// Allocates a handle of Kind under `parent` (SQL_NULL_HANDLE for an environment).
    explicit Handle(SQLHANDLE parent)
    {
        const SQLRETURN rc = SQLAllocHandle(Kind, parent, &handle_);
        if (!succeeded(rc)) {
            handle_ = SQL_NULL_HANDLE;
            // The diagnostics of a failed allocation hang on the parent.
            constexpr SQLSMALLINT parentKind = Kind == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
            throw OdbcError(QStringLiteral("SQLAllocHandle"),
                            parent ? readDiagnostics(parentKind, parent) : QList<Diagnostic>{});
        }
    }
    ~Handle() { reset(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    Handle(Handle &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle &operator=(Handle &&other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    SQLHANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != SQL_NULL_HANDLE; }

    void reset() noexcept
    {
        if (handle_ != SQL_NULL_HANDLE)
            SQLFreeHandle(Kind, std::exchange(handle_, nullptr));
    }

private:
    SQLHANDLE handle_ = nullptr;
};

/// Where the login of a data source gets its password when the data source holds none.
class PasswordSource {
public:
    virtual ~PasswordSource() = default;
    /// The password of `login` on `server`; nothing when there is none to try now.
    virtual std::optional<QString> password(const QString &login, const QString &server) = 0;
    /// The server refused `login` with the password that password() gave.
    virtual void refused(const QString &login) = 0;
};

/// The program's password source; nullptr (the default): a login without a password in its
/// data source fails as a refused one.
void setPasswordSource(PasswordSource *source) noexcept;
PasswordSource *passwordSource() noexcept;

/// Whether connecting with `connectionText` would ask the password source for a password: a
/// data source whose login has none of its own. Only the main thread may ask (the password
/// source shows a box), so only a text for which this is false may connect on another thread.
bool asksForPassword(const QString &connectionText);

/// An environment and one connection made with a connection text.
///
/// A text that names a data source ("DSN=name", with no driver) connects through that data
/// source with SQLConnect: the driver, server and everything else are the data source's, the
/// login is the data source's own, and the password is the data source's or the password
/// source's. Login and password never go into a connection text, which not every driver reads
/// by the rules (a password holding "};" could add attributes of its own), and a DATABASE in
/// the text is asked for before connecting, whatever the data source names. Any other text goes
/// to the driver as it stands.
///
/// Members are destroyed in reverse order, so the connection handle is freed before the
/// environment. The destructor disconnects and ignores any failure in doing so; call
/// disconnect() to learn whether it worked.
class Connection {
public:
    /// Seconds that a connection attempt may take before the driver gives up, so that a server
    /// that does not answer ends in a message instead of a window that never answers.
    static constexpr SQLULEN LoginTimeoutSeconds = 15;

    explicit Connection(const QString &connectionText);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    SQLHDBC dbc() const noexcept { return dbc_.get(); }
    void disconnect();
    /// Turns the driver's automatic commit of every statement on or off.
    void setAutoCommit(bool on);

private:
    void connectDataSource(const QString &name, const QString &database);

    Handle<SQL_HANDLE_ENV> env_;
    Handle<SQL_HANDLE_DBC> dbc_;
    bool connected_ = false;
};

/// The cursor of a statement that returns rows.
enum class Cursor {
    ForwardOnly,    ///< the rows come once, in order, as they are fetched
    KeysetReadOnly, ///< a read-only keyset cursor on the server
};

/// A parameter of a stored procedure as the server declares it.
struct ProcedureParameter {
    QString name;
    SQLSMALLINT kind = SQL_PARAM_INPUT; ///< SQL_PARAM_INPUT, SQL_PARAM_INPUT_OUTPUT, ...
    SQLSMALLINT sqlType = 0;            ///< 0 when the driver does not say

    /// Whether a value is passed in: not a return value or a result column.
    bool isInput() const noexcept { return kind == SQL_PARAM_INPUT || kind == SQL_PARAM_INPUT_OUTPUT; }
};

/// Values bound to the "?" markers of one statement. The list owns the buffers and their
/// length indicators, which must stay put until the statement has been executed.
///
/// A value given for a declared procedure parameter goes to the driver as the type that the
/// server declares for it, so that the driver converts it (and refuses text that the type
/// cannot hold); without one, text goes as wide text.
class Parameters {
public:
    void text(const QString &value, const ProcedureParameter *declared = nullptr);
    void integer(qint32 value);
    void null(const ProcedureParameter *declared = nullptr);

    qsizetype size() const { return static_cast<qsizetype>(items_.size()); }
    /// Binds every value in order.
    void bind(SQLHSTMT stmt);

private:
    struct Item {
        enum class Kind { Text, Integer, Null } kind;
        std::u16string text;
        SQLINTEGER number = 0;
        SQLSMALLINT sqlType = SQL_WVARCHAR;
        SQLLEN indicator = 0;
    };
    // A list keeps each item's address fixed while it grows, which the bound pointers need.
    std::list<Item> items_;
};

/// One statement handle on a connection.
class Statement {
public:
    /// The most rows that fetchRows reads with one SQLFetch.
    static constexpr qsizetype BlockRows = 256;

    explicit Statement(const Connection &connection);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    /// Seconds that a statement may wait for the server before the driver gives up. (FreeTDS
    /// then waits as long again for the answer to its cancel before it drops the connection.)
    static constexpr SQLULEN QueryTimeoutSeconds = 30;

    SQLHSTMT get() const noexcept { return stmt_.get(); }

    /// Before executing. A driver that offers less than the cursor asked for says so with a
    /// warning and gives the nearest kind, which reads the same.
    void setCursor(Cursor cursor);

    /// The parameters that the server declares for the procedure `name`, in their declared
    /// order: of exactly that procedure, compared without regard to case, never of another
    /// whose name `name` matches as a pattern.
    std::vector<ProcedureParameter> procedureParameters(const QString &name);

    /// Prepares and executes `sql` with `params` bound to its markers.
    void execute(const QString &sql, Parameters &params);
    /// Executes `sql` without markers.
    void execute(const QString &sql);

    SQLSMALLINT columnCount();
    QString columnName(SQLUSMALLINT column);
    /// The rows of the result, where the driver knows them before they are read; -1 otherwise.
    qint64 rowCount() noexcept;
    /// Moves to the next row; false past the last one.
    bool fetch();
    /// The current row's value of `column` (from 1) as text, or nothing for null.
    std::optional<QString> text(SQLUSMALLINT column);
    /// Reads the next rows, at most `maxRows` (at least one), and appends every column of each
    /// to `cells` as text or null, row after row. Returns the number of rows read, 0 past the
    /// last one. A row that the driver cannot deliver throws after the rows before it have been
    /// appended whole. Not to be mixed with fetch() and text() on one result.
    qsizetype fetchRows(Cells &cells, qsizetype maxRows);
    /// Reads past every result that the last execution left, rows unread, and throws the
    /// first error among them: an error that comes after a result is the statement's failure too.
    void finishResults();
    /// Drops every result that the last execution left, ignoring what they hold.
    void discardResults() noexcept;

private:
    struct BoundColumn;
    bool bindBlock();
    void appendRow(Cells &cells, SQLULEN row);

    Handle<SQL_HANDLE_STMT> stmt_;
    SQLHDBC dbc_;
    std::u16string buffer_;

    // fetchRows' state: whole blocks of rows land in buffers bound per column.
    enum class BlockMode { Undecided, Bound, PerCell } blockMode_ = BlockMode::Undecided;
    bool readsLongValues_ = false; // the driver reads a long bound value of a block again
    std::vector<BoundColumn> bound_;
    std::unique_ptr<SQLUSMALLINT[]> rowStatus_;
    SQLULEN rowsFetched_ = 0;
    SQLULEN arraySize_ = 1;
};

/// SQLWCHAR is UTF-16 under unixODBC, as QString is.
inline SQLWCHAR *wide(const QString &text)
{
    return const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(text.utf16()));
}

} // namespace platform::odbc
