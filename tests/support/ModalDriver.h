// SPDX-License-Identifier: MIT
// Answers real modal boxes and dialogs from a timer, as a user at the keyboard would.
#pragma once

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace testsupport {

/// While it lives, looks at the active modal window every few milliseconds. A message box is
/// logged ("message:<text>" or "ask:<text>") and answered with Enter, which takes its default
/// button; an input box gets `inputText`; any other modal window goes to `onDialog`.
class ModalDriver : public QObject {
public:
    QStringList log;
    QString inputText;
    std::function<void(QWidget *)> onDialog;

    ModalDriver()
    {
        connect(&timer_, &QTimer::timeout, this, &ModalDriver::poll);
        timer_.start(20);
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == handled_ || !modal->isVisible())
            return;
        handled_ = modal;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            const bool question = box->standardButtons().testFlag(QMessageBox::Yes);
            log << (question ? QStringLiteral("ask:") : QStringLiteral("message:")) + box->text();
            QTest::keyClick(box, Qt::Key_Return);
        } else if (auto *input = qobject_cast<QInputDialog *>(modal)) {
            log << QStringLiteral("input:") + input->labelText();
            input->setTextValue(inputText);
            input->accept();
        } else if (onDialog) {
            log << QStringLiteral("dialog:") + modal->objectName();
            onDialog(modal);
        }
    }

    QTimer timer_;
    QPointer<QWidget> handled_;
};

} // namespace testsupport
