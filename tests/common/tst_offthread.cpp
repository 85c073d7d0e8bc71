// Blocking work off the calling thread, its end handled in a slot of the
// caller's thread, never in a loop of its own.
#include "common/AppError.h"
#include "common/OffThread.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

class OffThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void resultComesBackInASlotOfTheCaller();
    void failureIsThrownWhereTheResultIsTaken();
    void callReturnsBeforeTheWorkEnds();
    void workWithoutAResult();
    void contextGoneBeforeTheEnd();
};

// The work runs on another thread; its result reaches `done` on the calling
// thread, from its event loop, not inside runOffThread.
void OffThreadTest::resultComesBackInASlotOfTheCaller()
{
    QObject context;
    QThread *caller = QThread::currentThread();
    std::atomic<QThread *> worker{nullptr};
    QThread *doneOn = nullptr;
    QString result;
    bool returned = false;
    common::runOffThread(
        &context,
        [&worker] {
            worker = QThread::currentThread();
            return QStringLiteral("پاسخ");
        },
        [&](common::Ended<QString> ended) {
            QVERIFY(returned);
            doneOn = QThread::currentThread();
            result = ended.get();
        });
    returned = true;
    QCOMPARE(common::workInFlight(), 1);
    QTRY_COMPARE(result, QStringLiteral("پاسخ"));
    QVERIFY(worker.load() && worker.load() != caller);
    QCOMPARE(doneOn, caller);
    // Counted until its end has been handled.
    QTRY_COMPARE(common::workInFlight(), 0);
}

void OffThreadTest::failureIsThrownWhereTheResultIsTaken()
{
    QObject context;
    QString message;
    bool ended = false;
    common::runOffThread(
        &context, []() -> int { throw AppError(QStringLiteral("نشد")); },
        [&](common::Ended<int> result) {
            ended = true;
            try {
                result.get();
            } catch (const AppError &e) {
                message = e.message();
            }
        });
    QTRY_VERIFY(ended);
    QCOMPARE(message, QStringLiteral("نشد"));
}

// The caller's handler has returned long before a slow piece of work ends:
// its events (timers, painting, clicks) go on meanwhile without a loop of
// the work's own.
void OffThreadTest::callReturnsBeforeTheWorkEnds()
{
    QObject context;
    auto release = std::make_shared<std::atomic<bool>>(false);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3)
            *release = true;
    });
    timer.start();
    bool ended = false;
    common::runOffThread(
        &context,
        [release] {
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (!*release && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(2ms);
            return bool(*release);
        },
        [&](common::Ended<bool> released) { ended = released.get(); });
    QCOMPARE(ticks, 0);
    QTRY_VERIFY(ended);
    QVERIFY(ticks >= 3);
}

void OffThreadTest::workWithoutAResult()
{
    QObject context;
    std::atomic<int> ran{0};
    int handled = 0;
    for (int i = 0; i < 50; ++i)
        common::runOffThread(
            &context, [&ran] { ++ran; },
            [&](common::Ended<void> ended) {
                ended.get();
                ++handled;
            });
    QTRY_COMPARE(handled, 50);
    QCOMPARE(ran.load(), 50);
    QTRY_COMPARE(common::workInFlight(), 0);
}

// The window that started the work is gone before it ends: the work still
// runs to its end (it holds copies), nothing of the window is called, and it
// is no longer counted.
void OffThreadTest::contextGoneBeforeTheEnd()
{
    auto context = std::make_unique<QObject>();
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    bool called = false;
    common::runOffThread(
        context.get(),
        [release, finished] {
            while (!*release)
                std::this_thread::sleep_for(1ms);
            *finished = true;
        },
        [&](common::Ended<void>) { called = true; });
    QCOMPARE(common::workInFlight(), 1);
    context.reset();
    QCOMPARE(common::workInFlight(), 0);
    *release = true;
    QTRY_VERIFY(finished->load());
    QTest::qWait(20);
    QVERIFY(!called);
}

QTEST_GUILESS_MAIN(OffThreadTest)
#include "tst_offthread.moc"
