// SPDX-License-Identifier: MIT
// What a command has of the terminal: standard output for data, standard error for messages and
// progress, and the controlling terminal for a question or a password.
#pragma once

#include "platform/Secret.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace shell {

/// The streams of one run of a command. SystemConsole is the process's own; the tests give one
/// that keeps what was written.
class Console {
public:
    virtual ~Console() = default;

    /// Data, for standard output.
    virtual void writeData(const QByteArray &data) = 0;
    /// One message line, for standard error. A progress line that is showing goes first.
    virtual void writeMessage(const QString &line) = 0;
    /// A one-line progress on standard error, which the next one replaces; shown only where
    /// standard error is a terminal, and cleared before any message.
    virtual void showProgress(const QString &line) = 0;
    /// Clears a progress line that is showing.
    virtual void endProgress() = 0;

    /// Whether standard input is a terminal: where a question can be answered.
    virtual bool inputIsTerminal() const = 0;
    /// Whether the process has a controlling terminal to ask a password on.
    virtual bool hasTerminal() const = 0;
    /// Asks `question` on the controlling terminal; true for an answer of y or yes. Nothing when
    /// there is no terminal to ask on.
    virtual std::optional<bool> askYesNo(const QString &question) = 0;
    /// Reads a password on the controlling terminal with its echo off, after `prompt`. Nothing
    /// when there is no terminal.
    virtual std::optional<platform::Secret> readPassword(const QString &prompt) = 0;
    /// All of standard input.
    virtual QByteArray readInput() = 0;
};

/// The process's standard streams and its controlling terminal (/dev/tty).
class SystemConsole final : public Console {
public:
    SystemConsole();
    ~SystemConsole() override;

    void writeData(const QByteArray &data) override;
    void writeMessage(const QString &line) override;
    void showProgress(const QString &line) override;
    void endProgress() override;
    bool inputIsTerminal() const override;
    bool hasTerminal() const override;
    std::optional<bool> askYesNo(const QString &question) override;
    std::optional<platform::Secret> readPassword(const QString &prompt) override;
    QByteArray readInput() override;

private:
    bool errorIsTerminal_ = false;
    bool progressShown_ = false;
};

/// Reads one line (up to a line feed, or the end) from the open file descriptor `fd`, the line
/// feed and a carriage return before it left out: a password handed over by a script. Nothing
/// when the descriptor cannot be read or gives nothing at all.
std::optional<platform::Secret> readSecretLine(int fd);

} // namespace shell
