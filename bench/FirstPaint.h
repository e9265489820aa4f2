// SPDX-License-Identifier: MIT
// For the start-up benchmarks: a hook on a widget's first paint.
#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

/// Calls `then` once, after the watched widget's first paint has been handled.
class FirstPaint final : public QObject {
public:
    FirstPaint(QWidget *widget, std::function<void()> then) : then_(std::move(then))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && then_) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, std::exchange(then_, {}));
        }
        return false;
    }

private:
    std::function<void()> then_;
};
