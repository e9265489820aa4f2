// SPDX-License-Identifier: MIT
// Ends a test that waits for something that never comes, with a message that says what it was.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testsupport {

/// While it lives, a thread of its own waits `seconds` for it to go. A test that is still
/// inside it then is stuck: in a modal box that nobody closes, in an event loop that waits for a
/// window that never shows, or in a driver call whose answer never comes (where no timer of the
/// test's own thread can run). The watchdog then prints which test was waiting for what, as
/// QtTest prints a failure, and ends the program with status 1, long before CTest's timeout
/// would end it without a word.
///
/// `seconds` is the bound on what the test waits for, with room to spare: a wait that the product
/// ends by itself (a driver's login timeout, say) gets its own bound in the test.
class Watchdog {
public:
    Watchdog(int seconds, QString what)
        : seconds_(seconds), what_(std::move(what).toLocal8Bit()),
          test_(QByteArray(QTest::currentTestFunction() ? QTest::currentTestFunction() : "?") +
                (QTest::currentDataTag() ? QByteArray("(") + QTest::currentDataTag() + ")" : QByteArray()))
    {
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (done_.wait_for(lock, std::chrono::seconds(seconds_), [this] { return gone_; }))
                return;
            std::fprintf(stdout, "FAIL!  : %s %s did not come within %d s: the test is stuck, and ends here\n",
                         test_.constData(), what_.constData(), seconds_);
            std::fflush(stdout);
            std::fprintf(stderr, "watchdog: %s: %s did not come within %d s\n", test_.constData(), what_.constData(),
                         seconds_);
            std::fflush(stderr);
            std::_Exit(1);
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            gone_ = true;
        }
        done_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    const int seconds_;
    const QByteArray what_;
    const QByteArray test_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool gone_ = false;
    std::thread thread_;
};

} // namespace testsupport
