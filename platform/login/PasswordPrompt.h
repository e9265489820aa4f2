// SPDX-License-Identifier: MIT
// The password of a data source's login, asked of the user and kept in memory only.
#pragma once

#include "platform/login/Login.h"

#include "platform/Secret.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace platform {
class Ui;
} // namespace platform

namespace platform::login {

/// Asks the user for the password of a data source's login in the password box, at the first
/// connection that needs it, and keeps it for the rest of the run, in memory only. A cancelled
/// box or a refused login leaves no password: the next connection asks again, but only once the
/// user has begun another action (beginUserAction), never twice within one. The password is
/// zeroed in place after a refused login and when the prompt goes, at the program's end.
///
/// While it lives, it is the password source of every connection (setPasswordSource).
class PasswordPrompt final : public PasswordSource {
public:
    explicit PasswordPrompt(Ui &ui);
    ~PasswordPrompt() override;
    PasswordPrompt(const PasswordPrompt &) = delete;
    PasswordPrompt &operator=(const PasswordPrompt &) = delete;

    /// A user action begins: a selection, a button.
    void beginAction() noexcept { askedInAction_ = false; }

    std::optional<QStringView> password(const QString &login, const QString &server) override;
    void refused(const QString &login) override;
    std::uint64_t passwordSerial() const noexcept override { return serial_; }

    /// The password kept, for a test that looks at what is left of it once it is forgotten.
    const Secret &kept() const noexcept { return password_; }

private:
    /// Zeroes the kept password in place.
    void forget() noexcept;

    Ui &ui_;
    QString login_;
    Secret password_;
    bool hasPassword_ = false;
    bool askedInAction_ = false;
    std::uint64_t serial_ = 0;
};

/// Tells the program's password prompt, if there is one, that a user action begins.
void beginUserAction() noexcept;

} // namespace platform::login
