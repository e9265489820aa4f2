// SPDX-License-Identifier: MIT
#include "platform/widgets/QtUi.h"

#include "platform/widgets/WindowHints.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>
#include <QWidget>
#include <memory>

namespace platform {

namespace {

/// Makes the input box wide enough for the window manager to show its whole title, which it
/// draws in a bold face beside the window's icon and its buttons: a box as wide as its prompt
/// alone shows "Enter distributi... st display name". The room for the icon and the buttons is
/// generous: openbox shows the title whole from seven lines' height on, other window managers
/// draw larger buttons.
void wideEnoughForTitle(QInputDialog *box)
{
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int width = metrics.horizontalAdvance(box->windowTitle()) + 10 * metrics.height();
    // The box's layout sets its size from its widgets': the text field is made that wide.
    (void)box->sizeHint(); // lays the box out, which makes its text field
    auto *field = box->findChild<QLineEdit *>();
    if (!field || !box->layout())
        return;
    const QMargins margins = box->layout()->contentsMargins();
    field->setMinimumWidth(width - margins.left() - margins.right());
}

} // namespace

void QtUi::message(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title_, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    keepModalInView(&box);
    box.exec();
}

bool QtUi::askYesNo(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title_, text, QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    keepModalInView(&box);
    return box.exec() == QMessageBox::Yes;
}

QString QtUi::inputBox(const QString &prompt, const QString &title)
{
    QInputDialog box;
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setInputMode(QInputDialog::TextInput);
    wideEnoughForTitle(&box);
    keepModalInView(&box);
    if (box.exec() != QDialog::Accepted)
        return {};
    return box.textValue();
}

std::optional<Secret> QtUi::passwordBox(const QString &login, const QString &server)
{
    QInputDialog box;
    box.setObjectName(QStringLiteral("passwordBox"));
    box.setWindowTitle(title_);
    box.setLabelText(QStringLiteral("Password for the login %1 on the server %2:").arg(login, server));
    // The login and the server come from the data source's settings: shown as the text they
    // are, never as markup that could make the box name another server than the real one.
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    box.setInputMode(QInputDialog::TextInput);
    box.setTextEchoMode(QLineEdit::Password);
    keepModalInView(&box);
    const bool accepted = box.exec() == QDialog::Accepted;
    // The typed text lives in the field, and in the copy that textValue() shares with it:
    // copied into the secret, then overwritten where it lies.
    QString typed = box.textValue();
    std::optional<Secret> password;
    if (accepted)
        password.emplace(typed);
    wipe(typed);
    return password;
}

void QtUi::setPointer(QWidget *form, Pointer pointer)
{
    if (!form)
        return;
    if (pointer == Pointer::Hourglass)
        form->setCursor(Qt::WaitCursor);
    else
        form->unsetCursor();
}

void QtUi::repaint(QWidget *form)
{
    if (form)
        form->repaint();
}

void QtUi::processEvents()
{
    QCoreApplication::processEvents();
}

void QtUi::showModal(QDialog *form)
{
    // The form outlives its modal show; the watch does not.
    std::unique_ptr<QObject> watch(keepModalInView(form));
    form->exec();
}

void QtUi::endProgram(int status)
{
    ended_ = true;
    status_ = status;
    // Leaves every event loop, nested ones included; the windows are destroyed on the way
    // out of main without any of their close handlers running. Before the first loop runs
    // (the load) there is none to leave: the caller sees hasEnded() and never starts one.
    // Calling exit() then would make every later modal box return at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(status);
}

} // namespace platform
