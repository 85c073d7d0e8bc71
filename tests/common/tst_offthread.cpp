// Blocking work off the calling thread while its events go on.
#include "common/AppError.h"
#include "common/OffThread.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

class OffThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void resultComesBackFromAnotherThread()
    {
        QThread *caller = QThread::currentThread();
        QThread *worker = nullptr;
        const QString result = common::offThread([&] {
            worker = QThread::currentThread();
            return QStringLiteral("پاسخ");
        });
        QCOMPARE(result, QStringLiteral("پاسخ"));
        QVERIFY(worker && worker != caller);
    }

    void failureIsThrownToTheCaller()
    {
        try {
            common::offThread([]() -> int { throw AppError(QStringLiteral("نشد")); });
            QFAIL("no exception");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), QStringLiteral("نشد"));
        }
    }

    // While the work blocks, timers (and so painting and clicks) of the
    // calling thread are served.
    void callerKeepsHandlingEvents()
    {
        std::atomic<int> ticks{0};
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        common::offThread([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (ticks < 3 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        QVERIFY(ticks >= 3);
    }

    void workThatEndsAtOnceStillReturns()
    {
        for (int i = 0; i < 200; ++i)
            common::offThread([] {});
    }

    // The program told to quit while it waits (the session ends) ends the
    // local loop early; the work still holds the caller's frame, so the call
    // returns only once the work has ended. Stays the last test: the quit
    // is not taken back, and no event loop runs after it.
    void quitWhileWaitingStillWaitsForTheWork()
    {
        bool ended = false;
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        common::offThread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ended = true;
        });
        QVERIFY(ended);
    }
};

QTEST_GUILESS_MAIN(OffThreadTest)
#include "tst_offthread.moc"
