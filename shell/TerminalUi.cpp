// SPDX-License-Identifier: MIT
#include "shell/TerminalUi.h"

#include "shell/Console.h"

namespace shell {

void TerminalUi::message(const QString &text)
{
    ++messages_;
    // A message box's lines are joined by a carriage return and line feed; a terminal's by a
    // line feed.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    console_.writeMessage(lines);
}

bool TerminalUi::askYesNo(const QString &text)
{
    if (assumeYes_)
        return true;
    return console_.askYesNo(text + QStringLiteral(" [y/N]")).value_or(false);
}

QString TerminalUi::inputBox(const QString &, const QString &)
{
    if (inputAnswers_.isEmpty())
        return {};
    return inputAnswers_.takeFirst();
}

std::optional<platform::Secret> TerminalUi::passwordBox(const QString &login, const QString &server)
{
    if (passwordFd_ >= 0)
        return readSecretLine(passwordFd_);
    return console_.readPassword(QStringLiteral("Password for the login %1 on the server %2: ").arg(login, server));
}

void TerminalUi::endProgram(int status)
{
    ended_ = true;
    endStatus_ = status;
}

} // namespace shell
