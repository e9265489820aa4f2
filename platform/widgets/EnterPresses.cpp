// SPDX-License-Identifier: MIT
#include "platform/widgets/EnterPresses.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace platform {

namespace {

class EnterPresses : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad's Enter arrives with KeypadModifier set, so that bit is masked out before the
        // test for modifiers.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = static_cast<QAbstractButton *>(watched);
        if (!button->isEnabled())
            return false;
        // A key held down presses once, as Space does.
        if (!key->isAutoRepeat())
            button->click();
        // Repeats are consumed too, so a held key does not travel on to the button or its dialog.
        return true;
    }
};

} // namespace

void pressWithEnter(QAbstractButton *button)
{
    // The button is the filter's parent and deletes it. The filter's cast relies on being
    // installed on buttons only.
    button->installEventFilter(new EnterPresses(button));
}

} // namespace platform
