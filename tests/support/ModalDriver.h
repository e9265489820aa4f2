// SPDX-License-Identifier: MIT
// Answers real modal boxes and dialogs from a timer, as a user at the keyboard would.
#pragma once

#include "support/Watchdog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>

namespace testsupport {

/// While it lives, looks at the active modal window every few milliseconds. Make it before
/// anything that may show a box, so that no box waits for a driver that does not exist yet.
///
/// log: "message:<text>" or "ask:<text>" for a message box, answered with Enter (its default
/// button); "input:<prompt>" for an input box, answered from `inputs`; "dialog:<objectName>"
/// for any other modal window, handed to `onDialog`. What nobody scripted is logged as
/// "unexpected ..." and closed, so that the test goes on and fails on its log.
///
/// shapes: for each box, "<caption>|<icon>|<buttons>|<the button Enter takes>" (an input box:
/// "<caption>|input|<buttons>|<text it opened with>", and "|masked" for a password box).
///
/// A test that drives boxes waits for them in their event loops or in its own, and one that never
/// comes, or never goes, would hold it there until CTest's timeout: the driver's watchdog ends
/// the test with a message once it has lived `seconds`.
class ModalDriver : public QObject {
public:
    struct Input {
        QString typed;
        bool accept = true; // OK, else Cancel
    };

    QStringList log;
    QStringList shapes;
    /// The size of each box, in the order of shapes.
    QList<QSize> sizes;
    std::deque<Input> inputs;
    std::function<void(QWidget *)> onDialog;

    explicit ModalDriver(int seconds = 30)
        : watchdog_(seconds, QStringLiteral("the end of what the modal driver drives (a box, a dialog, the window "
                                            "that the test waits for)"))
    {
        connect(&timer_, &QTimer::timeout, this, &ModalDriver::poll);
        timer_.start(20);
    }

    /// The shape of a message box with OK only, and of the Yes/No question, as every one must look.
    static QString okBox() { return QStringLiteral("Pellandor Sample|no icon|OK|OK"); }
    static QString yesNoBox() { return QStringLiteral("Pellandor Sample|no icon|Yes No|Yes"); }

private:
    static QString buttonNames(QDialogButtonBox::StandardButtons buttons)
    {
        const std::pair<QDialogButtonBox::StandardButton, const char *> known[] = {{QDialogButtonBox::Yes, "Yes"},
                                                                                   {QDialogButtonBox::No, "No"},
                                                                                   {QDialogButtonBox::Ok, "OK"},
                                                                                   {QDialogButtonBox::Cancel,
                                                                                    "Cancel"}};
        QStringList names;
        for (const auto &[button, name] : known)
            if (buttons.testFlag(button))
                names << QLatin1String(name);
        if (buttons & ~(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Ok | QDialogButtonBox::Cancel))
            names << QStringLiteral("others");
        return names.join(u' ');
    }

    static QString iconName(QMessageBox::Icon icon)
    {
        switch (icon) {
        case QMessageBox::NoIcon:
            return QStringLiteral("no icon");
        case QMessageBox::Information:
            return QStringLiteral("information");
        case QMessageBox::Warning:
            return QStringLiteral("warning");
        case QMessageBox::Critical:
            return QStringLiteral("critical");
        case QMessageBox::Question:
            return QStringLiteral("question");
        }
        return QStringLiteral("?");
    }

    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == handled_ || !modal->isVisible())
            return;
        handled_ = modal;
        if (qobject_cast<QMessageBox *>(modal) || qobject_cast<QInputDialog *>(modal))
            sizes << modal->size();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            const QMessageBox::StandardButtons buttons = box->standardButtons();
            // The button that Enter takes: the default one, or a box's only button.
            QAbstractButton *enter = box->defaultButton();
            if (!enter && box->buttons().size() == 1)
                enter = box->buttons().constFirst();
            const QString defaultButton =
                enter ? buttonNames(QDialogButtonBox::StandardButtons(int(box->standardButton(enter))))
                      : QStringLiteral("none");
            shapes << QStringList{box->windowTitle(), iconName(box->icon()),
                                  buttonNames(QDialogButtonBox::StandardButtons(int(buttons))), defaultButton}
                          .join(u'|');
            const bool question = buttons.testFlag(QMessageBox::Yes);
            log << (question ? QStringLiteral("ask:") : QStringLiteral("message:")) + box->text();
            QTest::keyClick(box, Qt::Key_Return);
        } else if (auto *input = qobject_cast<QInputDialog *>(modal)) {
            auto *edit = input->findChild<QLineEdit *>();
            auto *buttonBox = input->findChild<QDialogButtonBox *>();
            shapes << QStringList{input->windowTitle(), QStringLiteral("input"),
                                  buttonBox ? buttonNames(buttonBox->standardButtons()) : QStringLiteral("none"),
                                  edit ? edit->text() : QStringLiteral("<no text box>")}
                              .join(u'|') +
                          (edit && edit->echoMode() != QLineEdit::Normal ? QStringLiteral("|masked") : QString());
            if (inputs.empty() || !edit || !buttonBox) {
                log << QStringLiteral("unexpected input:") + input->labelText();
                input->reject();
                return;
            }
            log << QStringLiteral("input:") + input->labelText();
            const Input answer = inputs.front();
            inputs.pop_front();
            QTest::keyClicks(edit, answer.typed);
            QPushButton *button = buttonBox->button(answer.accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
            if (!button) {
                log << QStringLiteral("unexpected buttons");
                input->reject();
                return;
            }
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (onDialog) {
            log << QStringLiteral("dialog:") + modal->objectName();
            onDialog(modal);
        } else {
            log << QStringLiteral("unexpected dialog:") + modal->objectName();
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->done(QDialog::Rejected);
            else
                modal->close();
        }
    }

    Watchdog watchdog_;
    QTimer timer_;
    QPointer<QWidget> handled_;
};

} // namespace testsupport
