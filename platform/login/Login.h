// SPDX-License-Identifier: MIT
// How the tool logs in with a connection text: through a data source with its login and a
// password from the data source or from the user, or with the text as it stands.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform::odbc {
class Connection;
} // namespace platform::odbc

namespace platform::login {

/// Where the login of a data source gets its password when the data source holds none.
class PasswordSource {
public:
    virtual ~PasswordSource() = default;
    /// The password of `login` on `server`; nothing when there is none to try now. The view
    /// holds until the source is next asked, or told of a refusal.
    virtual std::optional<QStringView> password(const QString &login, const QString &server) = 0;
    /// The server refused `login` with the password that password() gave.
    virtual void refused(const QString &login) = 0;
    /// The number of the password that password() gave last: a new one for every password the
    /// source takes, so that a session logged in with one password is never handed out for a
    /// connection that another would log in.
    virtual std::uint64_t passwordSerial() const noexcept = 0;
};

/// The program's password source; nullptr (the default): a login without a password in its
/// data source fails as a refused one.
void setPasswordSource(PasswordSource *source) noexcept;
PasswordSource *passwordSource() noexcept;

/// Whether connecting with `connectionText` would ask the password source for a password: a
/// data source whose login has none of its own. Only the main thread may ask (the password
/// source shows a box), so only a text for which this is false may connect on another thread.
bool asksForPassword(const QString &connectionText);

/// Whether a connection shares its sessions with the other connections of its login, holding
/// one only while it needs one (odbc::Connection), or keeps one session of its own from its
/// start to its end, apart from the program's (Own).
enum class Reuse { Sessions, Own };

/// A connection made with `connectionText`.
///
/// A text that names a data source ("DSN=name", with no driver) connects through that data
/// source: the driver, server and everything else are the data source's, the login is the data
/// source's own (none for Trusted_Connection=Yes, whose login is the driver's), and the password
/// is the data source's or the password source's; a DATABASE in the text is asked for before
/// connecting, whatever the data source names. Any other text goes to the driver as it stands.
/// Either way, the connection must stand in the text's DATABASE once it is made.
/// \throws OdbcError when the connection cannot be made; a login that has no password to try
///         fails as a refused one (28000).
std::unique_ptr<odbc::Connection> connect(const QString &connectionText, Reuse reuse = Reuse::Sessions);

} // namespace platform::login
