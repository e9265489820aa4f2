// SPDX-License-Identifier: MIT
// A Ui for tests: answers come from a script, and everything shown is logged.
#pragma once

#include "platform/Ui.h"

#include <QCoreApplication>
#include <QDialog>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <deque>
#include <functional>

namespace testsupport {

/// Log entries:
///   "message:<text>"  "ask:<text>"  "input:<prompt>|<title>"  "password:<login>|<server>"
///   "pointer:hourglass"  "pointer:default"
///   "repaint"  "events"  "modal:<objectName>"  "end:<status>"
/// Answers for ask, inputBox, passwordBox and showModal are taken from their queues in order. When a queue
/// runs dry the call is logged in unexpected() and a harmless answer is given, so that a test
/// never blocks; each test checks that unexpected() is empty. So is anything shown from a thread
/// other than the application's.
class ScriptedUi : public platform::Ui {
public:
    using ModalScript = std::function<void(QDialog *)>;

    QStringList log;
    QStringList unexpected;
    std::deque<bool> yesNoAnswers;
    std::deque<QString> inputAnswers;
    /// Passwords typed, or nothing for Cancel.
    std::deque<std::optional<QString>> passwordAnswers;
    std::deque<ModalScript> modalScripts;
    bool ended = false;
    int endStatus = -1;
    /// Called after each message box is logged; lets a test act while the box "is open".
    std::function<void(const QString &)> onMessage;
    /// Called with every entry just after it is logged; lets a test act at a given step, for
    /// example stop the server when the window repaints before a call.
    std::function<void(const QString &)> onLog;

    void message(const QString &text) override
    {
        log << QStringLiteral("message:") + text;
        logged();
        if (onMessage)
            onMessage(text);
    }

    bool askYesNo(const QString &text) override
    {
        log << QStringLiteral("ask:") + text;
        logged();
        if (yesNoAnswers.empty()) {
            unexpected << QStringLiteral("ask:") + text;
            return false;
        }
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }

    QString inputBox(const QString &prompt, const QString &title) override
    {
        log << QStringLiteral("input:%1|%2").arg(prompt, title);
        logged();
        if (inputAnswers.empty()) {
            unexpected << QStringLiteral("input:") + prompt;
            return {};
        }
        QString answer = inputAnswers.front();
        inputAnswers.pop_front();
        return answer;
    }

    std::optional<platform::Secret> passwordBox(const QString &login, const QString &server) override
    {
        log << QStringLiteral("password:%1|%2").arg(login, server);
        logged();
        if (passwordAnswers.empty()) {
            unexpected << QStringLiteral("password:") + login;
            return std::nullopt;
        }
        const bool cancelled = !passwordAnswers.front().has_value();
        const QString typed = passwordAnswers.front().value_or(QString());
        passwordAnswers.pop_front();
        if (cancelled)
            return std::nullopt;
        return platform::Secret(typed);
    }

    void setPointer(QWidget *form, platform::Pointer pointer) override
    {
        log << (pointer == platform::Pointer::Hourglass ? QStringLiteral("pointer:hourglass")
                                                        : QStringLiteral("pointer:default"));
        logged();
        if (form) {
            if (pointer == platform::Pointer::Hourglass)
                form->setCursor(Qt::WaitCursor);
            else
                form->unsetCursor();
        }
    }

    void repaint(QWidget *) override
    {
        log << QStringLiteral("repaint");
        logged();
    }
    void processEvents() override
    {
        log << QStringLiteral("events");
        logged();
    }

    void showModal(QDialog *form) override
    {
        log << QStringLiteral("modal:") + form->objectName();
        logged();
        if (modalScripts.empty()) {
            unexpected << QStringLiteral("modal:") + form->objectName();
            return;
        }
        ModalScript script = std::move(modalScripts.front());
        modalScripts.pop_front();
        script(form);
    }

    void endProgram(int status) override
    {
        log << QStringLiteral("end:%1").arg(status);
        logged();
        ended = true;
        endStatus = status;
    }

    /// The log entries that begin with "message:", without that prefix.
    QStringList messages() const
    {
        QStringList out;
        for (const QString &entry : log)
            if (entry.startsWith(QLatin1String("message:")))
                out << entry.mid(8);
        return out;
    }

private:
    void logged()
    {
        // A box belongs to the main thread: one shown from any other is a fault of the caller.
        if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
            unexpected << QStringLiteral("off the main thread:") + log.last();
        if (onLog)
            onLog(log.last());
    }
};

} // namespace testsupport
