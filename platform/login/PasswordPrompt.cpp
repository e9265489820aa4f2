// SPDX-License-Identifier: MIT
#include "platform/login/PasswordPrompt.h"

#include "platform/Ui.h"

namespace platform::login {

namespace {

PasswordPrompt *thePrompt = nullptr;

} // namespace

PasswordPrompt::PasswordPrompt(platform::Ui &ui) : ui_(ui)
{
    thePrompt = this;
    setPasswordSource(this);
}

PasswordPrompt::~PasswordPrompt()
{
    if (passwordSource() == this)
        setPasswordSource(nullptr);
    if (thePrompt == this)
        thePrompt = nullptr;
    forget();
}

std::optional<QString> PasswordPrompt::password(const QString &login, const QString &server)
{
    if (password_ && login == login_)
        return password_;
    if (askedInAction_)
        return std::nullopt;
    askedInAction_ = true;
    forget();
    std::optional<QString> typed = ui_.passwordBox(login, server);
    if (!typed)
        return std::nullopt;
    login_ = login;
    password_ = std::move(typed);
    return password_;
}

void PasswordPrompt::refused(const QString &login)
{
    if (login == login_)
        forget();
}

void PasswordPrompt::forget() noexcept
{
    // Overwritten before it goes, so that the freed memory does not hold it either.
    if (password_)
        password_->fill(QChar(u'\0'));
    password_.reset();
    login_.clear();
}

void beginUserAction() noexcept
{
    if (thePrompt)
        thePrompt->beginAction();
}

} // namespace platform::login
