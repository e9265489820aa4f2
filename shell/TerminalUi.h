// SPDX-License-Identifier: MIT
// The operations' Ui on a terminal: messages to standard error, answers from the command line.
#pragma once

#include "platform/Ui.h"

#include <QString>
#include <QStringList>

namespace shell {

class Console;

/// What the windows show in boxes, on a terminal: every message on standard error as the
/// system's own text, the Yes/No question answered by --yes or asked on the terminal, the input
/// box answered from the command line, the password from --password-fd or the terminal. There is
/// no pointer to set and nothing to repaint.
class TerminalUi final : public platform::Ui {
public:
    explicit TerminalUi(Console &console) : console_(console) {}

    /// Every question is answered Yes without asking (--yes).
    void setAssumeYes(bool yes) { assumeYes_ = yes; }
    /// What the input box answers, in turn; empty text (a cancelled box) once they are used up.
    void setInputAnswers(QStringList answers) { inputAnswers_ = std::move(answers); }
    /// The descriptor that the password is read from (--password-fd); -1: the terminal.
    void setPasswordDescriptor(int fd) { passwordFd_ = fd; }

    /// How many messages have been shown.
    int messagesShown() const noexcept { return messages_; }
    /// Whether endProgram was called, and with which status.
    bool hasEnded() const noexcept { return ended_; }
    int endStatus() const noexcept { return endStatus_; }

    void message(const QString &text) override;
    bool askYesNo(const QString &text) override;
    QString inputBox(const QString &prompt, const QString &title) override;
    std::optional<platform::Secret> passwordBox(const QString &login, const QString &server) override;
    void setPointer(QWidget *, platform::Pointer) override {}
    void repaint(QWidget *) override {}
    void processEvents() override {}
    void showModal(QDialog *) override {}
    void endProgram(int status) override;

private:
    Console &console_;
    bool assumeYes_ = false;
    QStringList inputAnswers_;
    int passwordFd_ = -1;
    int messages_ = 0;
    bool ended_ = false;
    int endStatus_ = 0;
};

} // namespace shell
