// SPDX-License-Identifier: MIT
// How a step's exception ends: reported by a procedure's handler, dropped by a clean-up.
#include "platform/EventHandler.h"
#include "platform/Failure.h"
#include "platform/FailureHandler.h"
#include "support/ScriptedUi.h"

#include <QTest>
#include <functional>
#include <new>
#include <stdexcept>

using Step = std::function<void()>;
Q_DECLARE_METATYPE(Step)

namespace {

QString shown(qint32 number, const char *description)
{
    return platform::FailureHandler::messageText(platform::Failure(number, QString::fromLatin1(description)),
                                                 QStringLiteral("LoadDistributionLists of Form frmMain"));
}

/// A signal, and a handler of it that throws what the test gives it.
class Emitter : public QObject {
    Q_OBJECT
signals:
    void fired();
};

class Receiver : public QObject {
public:
    Step step;
    bool reached = false;
    void handle()
    {
        reached = true;
        step();
    }
};

} // namespace

class TestFailures : public QObject {
    Q_OBJECT
private slots:
    void cleanUpDropsAnything_data();
    void cleanUpDropsAnything();
    void handlerReportsOnlyFailures();
    void deferredFailuresAreShownLaterInOrder();
    void eventHandlerEndsAsRunTimeError_data();
    void eventHandlerEndsAsRunTimeError();
};

void TestFailures::cleanUpDropsAnything_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("ranToEnd");
    QTest::newRow("nothing thrown") << Step([] {}) << true;
    QTest::newRow("a failure of the database client")
        << Step([] { throw platform::Failure(platform::failure::ClosedRowSet, QStringLiteral("closed")); }) << false;
    QTest::newRow("out of memory") << Step([] { throw std::bad_alloc(); }) << false;
    QTest::newRow("another std::exception") << Step([] { throw std::runtime_error("from a driver"); }) << false;
    QTest::newRow("not a std::exception") << Step([] { throw 42; }) << false;
}

void TestFailures::cleanUpDropsAnything()
{
    QFETCH(Step, step);
    QFETCH(bool, ranToEnd);
    static_assert(noexcept(platform::ignoreFailures(step)));
    // Before clean-ups dropped everything, the last three rows ended the program here.
    QCOMPARE(platform::ignoreFailures(step), ranToEnd);
}

void TestFailures::handlerReportsOnlyFailures()
{
    testsupport::ScriptedUi ui;
    platform::FailureHandler handler(ui, QStringLiteral("cmdAddUser_Click of Form frmMain"));
    QVERIFY(!handler.run([] { throw platform::Failure(platform::failure::NoCurrentRow, QStringLiteral("No row")); }));
    QCOMPARE(ui.log, QStringList{"message:(error):-2146825267 (No row) in procedure cmdAddUser_Click of Form frmMain"});

    // Anything else is no failure that the procedure handles: it goes on to the run-time error.
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, handler.run([] { throw std::bad_alloc(); }));
    QCOMPARE(ui.log.size(), 1);
}

void TestFailures::deferredFailuresAreShownLaterInOrder()
{
    // A read on another thread keeps its failures; the main thread shows them afterwards, each
    // as the handler would have shown it there, in the order they came.
    platform::DeferredFailures deferred;
    QVERIFY(!deferred.run([] { throw platform::Failure(platform::failure::ClosedRowSet, QStringLiteral("first")); }));
    QVERIFY(deferred.run([] {}));
    QVERIFY(!deferred.run([] { throw platform::Failure(platform::failure::NoCurrentRow, QStringLiteral("second")); }));
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, deferred.run([] { throw std::bad_alloc(); }));

    testsupport::ScriptedUi ui;
    platform::FailureHandler handler(ui, QStringLiteral("LoadDistributionLists of Form frmMain"));
    deferred.replay(handler);
    QCOMPARE(ui.messages(), (QStringList{shown(platform::failure::ClosedRowSet, "first"),
                                         shown(platform::failure::NoCurrentRow, "second")}));
    QCOMPARE(ui.unexpected, QStringList{});
}

void TestFailures::eventHandlerEndsAsRunTimeError_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("nothing thrown") << Step([] {}) << QStringList{};
    QTest::newRow("a failure that no procedure took")
        << Step([] { throw platform::Failure(platform::failure::NoCurrentRow, QStringLiteral("No row")); })
        << QStringList{QStringLiteral("message:Run-time error '-2146825267':\n\nNo row"), QStringLiteral("end:1")};
    QTest::newRow("another std::exception")
        << Step([] { throw std::runtime_error("from a driver"); })
        << QStringList{QStringLiteral("message:Run-time error '-2147418113':\n\nfrom a driver"),
                       QStringLiteral("end:1")};
    QTest::newRow("not a std::exception")
        << Step([] { throw 42; })
        << QStringList{QStringLiteral("message:Run-time error '-2147418113':\n\nUnexpected error"),
                       QStringLiteral("end:1")};
}

void TestFailures::eventHandlerEndsAsRunTimeError()
{
    // Through a real signal: what the handler throws stops at the slot, and the code that emitted
    // the signal goes on as after any handler.
    QFETCH(Step, step);
    QFETCH(QStringList, shown);
    testsupport::ScriptedUi ui;
    Emitter emitter;
    Receiver receiver;
    receiver.step = step;
    platform::connectHandler(&emitter, &Emitter::fired, &receiver, &Receiver::handle, ui);
    emit emitter.fired();
    QVERIFY(receiver.reached);
    QCOMPARE(ui.log, shown);
}

QTEST_GUILESS_MAIN(TestFailures)
#include "tst_failures.moc"
