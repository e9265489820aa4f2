// SPDX-License-Identifier: MIT
#include "platform/login/PasswordPrompt.h"

#include "platform/Ui.h"

#include <atomic>

namespace platform::login {

namespace {

PasswordPrompt *thePrompt = nullptr;

// Numbers the passwords taken in this run, by any prompt.
std::atomic<std::uint64_t> passwordsTaken{0};

} // namespace

PasswordPrompt::PasswordPrompt(platform::Ui &ui) : ui_(ui)
{
    thePrompt = this;
    setPasswordSource(this);
}

PasswordPrompt::~PasswordPrompt()
{
    // A prompt made later may have taken over both pointers; its registration must survive this
    // one's end.
    if (passwordSource() == this)
        setPasswordSource(nullptr);
    if (thePrompt == this)
        thePrompt = nullptr;
    forget();
}

std::optional<QStringView> PasswordPrompt::password(const QString &login, const QString &server)
{
    // Checked before askedInAction_, so that further connections within the same action still get
    // the password already typed.
    if (hasPassword_ && login == login_)
        return password_.view();
    if (askedInAction_)
        return std::nullopt;
    // Set before the box opens, so that a cancelled box counts as asked too.
    askedInAction_ = true;
    forget();
    std::optional<Secret> typed = ui_.passwordBox(login, server);
    if (!typed)
        return std::nullopt;
    login_ = login;
    password_ = std::move(*typed);
    hasPassword_ = true;
    serial_ = ++passwordsTaken;
    return password_.view();
}

void PasswordPrompt::refused(const QString &login)
{
    if (login == login_)
        forget();
}

// Leaves askedInAction_ as it is: after a refusal, password() gives nothing until beginAction().
void PasswordPrompt::forget() noexcept
{
    password_.clear();
    hasPassword_ = false;
    login_.clear();
}

void beginUserAction() noexcept
{
    if (thePrompt)
        thePrompt->beginAction();
}

} // namespace platform::login
