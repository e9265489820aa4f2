// SPDX-License-Identifier: MIT
// A console for the shell's tests: what a command writes is kept, what it asks is answered.
#pragma once

#include "shell/Console.h"

#include <QStringList>
#include <deque>

namespace testsupport {

class CapturingConsole final : public shell::Console {
public:
    QByteArray out;
    /// Every message line, in order.
    QStringList messages;
    /// Every progress line shown, in order.
    QStringList progress;
    /// Whether standard input is a terminal, and whether there is a controlling terminal.
    bool inputTerminal = false;
    bool terminal = false;
    /// The answers of the terminal's questions, in turn; a question without one is answered No.
    std::deque<bool> answers;
    QStringList questions;
    QByteArray input;

    void writeData(const QByteArray &data) override { out += data; }
    void writeMessage(const QString &line) override { messages << line; }
    void showProgress(const QString &line) override { progress << line; }
    void endProgress() override {}
    bool inputIsTerminal() const override { return inputTerminal; }
    bool hasTerminal() const override { return terminal; }
    std::optional<bool> askYesNo(const QString &question) override
    {
        questions << question;
        if (!terminal)
            return std::nullopt;
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<platform::Secret> readPassword(const QString &prompt) override
    {
        questions << prompt;
        return std::nullopt;
    }
    QByteArray readInput() override { return input; }

    /// All messages, one a line.
    QString err() const { return messages.join(u'\n'); }
};

} // namespace testsupport
