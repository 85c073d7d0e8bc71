// Killing the program in the middle of a send run loses no queued message:
// a child process sends a marked queue through the local relay and is killed
// with SIGKILL; afterwards every row is either still queued (and marked) or
// was posted, and at most the one message in flight was posted and is still
// queued (it would be sent again, never silently dropped). The send history
// agrees with the queue: a row that left it has its record, a row still
// queued has none, wherever the kill came (between the exchange and the
// removal included).
#include "QueueFixture.h"

#include "send/SendLog.h"
#include "store/Database.h"
#include "support/Rows.h"

#include "RelayDevServer.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// SIGKILL for the child when the relay sees the request arm() is called
// for: before that request is answered (afterMs -1), or `afterMs` after it
// arrived, timed on a thread of its own so that neither the test's own
// waiting nor a busy machine lets the run end first. Only ever the child's
// own id, never 0 (a process group).
class Kill
{
public:
    explicit Kill(int afterMs) : m_afterMs(afterMs)
    {
        if (afterMs < 0)
            return;
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_done || m_armed; });
            if (m_done)
                return;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(m_afterMs));
            lock.lock();
            killChild(lock);
        });
    }
    ~Kill()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    void setPid(qint64 pid)
    {
        std::lock_guard lock(m_mutex);
        m_pid = pid;
        m_changed.notify_all();
    }
    // On the relay's thread, as the request arrives.
    void arm()
    {
        std::unique_lock lock(m_mutex);
        m_armed = true;
        if (m_afterMs < 0)
            killChild(lock);
        else
            m_changed.notify_all();
    }

private:
    void killChild(std::unique_lock<std::mutex> &lock)
    {
        m_changed.wait(lock, [this] { return m_done || m_pid > 0; });
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGKILL);
    }

    const int m_afterMs;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_done = false;
    qint64 m_pid = 0;
    std::thread m_thread;
};

} // namespace

class SendKillTest : public QObject
{
    Q_OBJECT

private slots:
    void killMidRun_data();
    void killMidRun();
};

void SendKillTest::killMidRun_data()
{
    // Kill when the n-th request arrives (the message is in flight), when
    // the n-th answer has come (before its record and removal: afterMs -2,
    // the child kills itself), or a while after the first request
    // (anywhere: posting, logging, recording, removing).
    // With four messages in flight together (parallel 4), at most those four
    // may have been posted and still be queued.
    QTest::addColumn<int>("killAtRequest");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<int>("parallel");
    QTest::newRow("message in flight") << 3 << -1 << 1;
    QTest::newRow("answer come, not yet recorded") << 3 << -2 << 1;
    for (const int ms : {0, 4, 9, 17, 31, 60})
        QTest::newRow(qPrintable(QStringLiteral("%1 ms after the first").arg(ms))) << 1 << ms << 1;
    QTest::newRow("four in flight") << 10 << -1 << 4;
    for (const int ms : {0, 4, 9})
        QTest::newRow(qPrintable(QStringLiteral("four in flight, %1 ms after the first").arg(ms)))
            << 1 << ms << 4;
}

void SendKillTest::killMidRun()
{
    QFETCH(int, killAtRequest);
    QFETCH(int, afterMs);
    QFETCH(int, parallel);
    constexpr int kRows = 60;

    QTemporaryDir dir;
    QSet<QString> all;
    {
        store::Database db(QStringLiteral("parent"));
        db.open(dir.path());
        sendtest::setAccount(db.connection(), QStringLiteral("school1"), QStringLiteral("pw"));
        for (int n = 1; n <= kRows; ++n) {
            sendtest::insertRow(db.connection(), sendtest::queueRow(n));
            all.insert(QStringLiteral("0912%1").arg(n, 7, 10, QLatin1Char('0')));
        }
    }

    Kill kill(afterMs == -2 ? -1 : afterMs); // outlives the relay that arms it
    relaydev::Server relay;
    QProcess child;
    std::atomic<int> seen{0};
    relay.setRequestObserver([&](const relaydev::Request &) {
        if (++seen == killAtRequest && afterMs != -2)
            kill.arm();
    });
    relay.setDelay(3ms); // a run of some 200 ms, one in flight
    relay.start();
    QStringList arguments{dir.path(), relay.baseUrl(),
                          QString::number(afterMs == -2 ? killAtRequest : 0),
                          QString::number(parallel)};
    child.start(QStringLiteral(VARZIL_BIN_DIR "/send_child"), arguments);
    QVERIFY(child.waitForStarted());
    kill.setPid(child.processId());
    QVERIFY(child.waitForFinished(10'000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    relay.stop();

    QSet<QString> posted;
    for (const relaydev::Request &r : relay.requests())
        posted.insert(r.field(QStringLiteral("toNum")));
    QSet<QString> queued;
    QSet<QString> recorded;
    int records = 0;
    {
        store::Database db(QStringLiteral("after"));
        db.open(dir.path());
        for (const QVariant &v : sendtest::column(db.connection(), QStringLiteral("SmsRecivier")))
            queued.insert(v.toString());
        QCOMPARE(testsupport::count(db.connection(), "smstmp", QStringLiteral("sel=1")),
                 int(queued.size()));
        for (const sending::SendRecord &r : sending::readSendLog(db.connection())) {
            QCOMPARE(r.outcome, QStringLiteral("answered"));
            recorded.insert(r.number);
            ++records;
        }
    }
    qInfo() << "posted" << posted.size() << "queued" << queued.size();
    QVERIFY(!queued.isEmpty()); // the kill came mid-way
    QVERIFY(!posted.isEmpty());
    // None lost: each row is queued or was posted.
    QCOMPARE(posted + queued, all);
    // Each row is queued or recorded, never both, never neither; a record
    // only for what was posted.
    QCOMPARE(records, int(recorded.size()));
    QCOMPARE(recorded + queued, all);
    QVERIFY((recorded & queued).isEmpty());
    QVERIFY((recorded - posted).isEmpty());
    // At most the messages in flight were posted and stay queued.
    QVERIFY((posted & queued).size() <= parallel);
    if (afterMs < 0 && parallel == 1) {
        QCOMPARE(posted & queued, QSet<QString>{QStringLiteral("09120000003")});
        QCOMPARE(records, 2);
    }
}

QTEST_GUILESS_MAIN(SendKillTest)
#include "tst_sendkill.moc"
