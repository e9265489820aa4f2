// SPDX-License-Identifier: MIT
#pragma once

#include "platform/Ui.h"

namespace platform {

/// The Ui on Qt Widgets. Every message box is captioned with the application title.
class QtUi final : public Ui {
public:
    explicit QtUi(QString title) : title_(std::move(title)) {}

    void message(const QString &text) override;
    bool askYesNo(const QString &text) override;
    QString inputBox(const QString &prompt, const QString &title) override;
    std::optional<Secret> passwordBox(const QString &login, const QString &server) override;
    void setPointer(QWidget *form, Pointer pointer) override;
    void repaint(QWidget *form) override;
    void processEvents() override;
    void showModal(QDialog *form) override;
    void endProgram(int status) override;

    /// Whether endProgram has been called, and with which status.
    bool hasEnded() const noexcept { return ended_; }
    int endStatus() const noexcept { return status_; }

private:
    QString title_;
    bool ended_ = false;
    int status_ = 0;
};

} // namespace platform
