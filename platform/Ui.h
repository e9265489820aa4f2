// SPDX-License-Identifier: MIT
// Everything the forms and operations ask of the window toolkit beyond their own widgets.
#pragma once

#include "platform/Secret.h"

#include <QString>
#include <optional>

class QDialog;
class QWidget;

namespace platform {

enum class Pointer { Default, Hourglass };

/// Message boxes, the input box, pointers, repaints and modal shows. QtUi is the real one;
/// the tests use a scripted fake that queues answers and logs what was shown.
class Ui {
public:
    virtual ~Ui() = default;

    /// A modal message box with an OK button only and no icon, captioned with the application title.
    virtual void message(const QString &text) = 0;
    /// A modal Yes/No question, Yes the default button, no icon. True when the user answered Yes.
    virtual bool askYesNo(const QString &text) = 0;
    /// The input box: returns the typed text, or empty text when it was cancelled.
    virtual QString inputBox(const QString &prompt, const QString &title) = 0;
    /// The password box: modal, captioned with the application title, naming `login` and
    /// `server` as plain text, with one masked field, OK and Cancel. The typed password, or
    /// nothing when the user cancelled. The password is kept nowhere else.
    virtual std::optional<Secret> passwordBox(const QString &login, const QString &server) = 0;

    virtual void setPointer(QWidget *form, Pointer pointer) = 0;
    virtual void repaint(QWidget *form) = 0;
    /// Handles the window events that are waiting, then returns.
    virtual void processEvents() = 0;
    /// Shows `form` modally without an owner; returns once the form has closed itself.
    virtual void showModal(QDialog *form) = 0;
    /// Ends the program at once, with all its windows and without any window-closing handler.
    virtual void endProgram(int status) = 0;
};

} // namespace platform
