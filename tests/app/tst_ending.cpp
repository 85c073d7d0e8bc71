// The system asking the program to end (SIGTERM at a logout, SIGINT from
// Ctrl+C) ends it as closing its window does, with real processes: the send
// run going on stops as its stop button stops it (the message in flight is
// answered and recorded, nothing else starts), a question up is answered
// with its do-nothing button, and the program ends normally with the
// database closed (no -wal or -shm file left), the lock given up and its
// socket gone.
#include "app/SingleInstance.h"
#include "support/ChildOutput.h"
#include "send/DueTimes.h"
#include "send/SendLog.h"
#include "send/SendingWindow.h"
#include "store/Database.h"
#include "store/Sql.h"
#include "support/RelaySettings.h"

#include "../send/QueueFixture.h"
#include "RelayDevServer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>

using namespace std::chrono_literals;

class EndingTest : public QObject
{
    Q_OBJECT

private slots:
    void endsAsClosingTheWindowDoes_data();
    void endsAsClosingTheWindowDoes();

private:
};

void EndingTest::endsAsClosingTheWindowDoes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::newRow("the send dialog open, SIGTERM") << "idle" << SIGTERM;
    QTest::newRow("the send dialog open, SIGINT") << "idle" << SIGINT;
    QTest::newRow("asking whether to delete, SIGTERM") << "asking" << SIGTERM;
    QTest::newRow("sending, SIGTERM") << "sending" << SIGTERM;
    QTest::newRow("sending, SIGINT") << "sending" << SIGINT;
    QTest::newRow("sending what is due, SIGTERM") << "due" << SIGTERM;
}

void EndingTest::endsAsClosingTheWindowDoes()
{
    QFETCH(QString, mode);
    QFETCH(int, signal);
    constexpr int kRows = 40;
    QTemporaryDir dir;
    QSet<QString> all;
    {
        store::Database db(QStringLiteral("before"));
        db.open(dir.path());
        store::exec(db.connection(), QStringLiteral("INSERT INTO unit VALUES ('school1', 'pw', "
                                                    "'s', 'm')"));
        // Any hour: a send by hand asks nothing of the sending window.
        sending::saveSendingWindow(db.connection(), {0, sending::SendingWindow::kDay});
        QList<qint64> rowids;
        for (int n = 1; n <= kRows; ++n) {
            rowids << sendtest::insertRow(
                db.connection(), mode == QLatin1String("due")
                                     ? sendtest::queueRow(n, {{QStringLiteral("sel"), 0}})
                                     : sendtest::queueRow(n));
            all.insert(QStringLiteral("0912%1").arg(n, 7, 10, QLatin1Char('0')));
        }
        // Due a minute ago: the program sends them by itself (unmarked).
        if (mode == QLatin1String("due"))
            sending::scheduleRows(db.connection(), rowids,
                                  QDateTime::currentDateTimeUtc().addSecs(-60));
    }

    relaydev::Server relay;
    std::atomic<int> requests{0};
    relay.setRequestObserver([&](const relaydev::Request &) { ++requests; });
    relay.setDelay(40ms); // a run of a couple of seconds
    relay.start();
    testsupport::setRelayEnvironment(relay.baseUrl(), 2s, 5s);
    qputenv("VARZILSMS_PARALLEL_SENDS", "1");

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(VARZIL_BIN_DIR "/ending_child"), {dir.path(), mode});
    QVERIFY(child.waitForStarted());
    const bool sends = mode == QLatin1String("sending") || mode == QLatin1String("due");
    if (sends)
        QTRY_VERIFY_WITH_TIMEOUT(requests.load() >= 3, 20000);
    else
        QVERIFY(testsupport::waitForLine(child, "ready", 20000));
    ::kill(pid_t(child.processId()), signal);
    QVERIFY(child.waitForFinished(20000));
    relay.stop();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    // What closing the window leaves: the database closed, its log in the
    // file, the lock and the socket gone.
    const QString file = QDir(dir.path()).filePath(QLatin1String(store::Database::kFileName));
    QVERIFY(QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(file + QStringLiteral("-wal")));
    QVERIFY(!QFileInfo::exists(file + QStringLiteral("-shm")));
    QVERIFY(!QFileInfo::exists(dir.filePath(QLatin1String(app::SingleInstance::kLockFileName))));
    QVERIFY(!QFileInfo::exists(
        QDir(QDir::tempPath()).filePath(app::SingleInstance::serverName(dir.path()))));

    QSet<QString> posted;
    for (const relaydev::Request &r : relay.requests())
        posted.insert(r.field(QStringLiteral("toNum")));
    QSet<QString> queued;
    QSet<QString> recorded;
    store::Database db(QStringLiteral("after"));
    db.open(dir.path());
    for (const QVariant &v : sendtest::column(db.connection(), QStringLiteral("SmsRecivier")))
        queued.insert(v.toString());
    for (const sending::SendRecord &r : sending::readSendLog(db.connection()))
        recorded.insert(r.number);
    // Marked by hand, or unmarked with their time to send.
    QCOMPARE(sendtest::column(db.connection(), QStringLiteral("sel"))
                 .count(mode == QLatin1String("due") ? 0 : 1),
             queued.size());
    if (!sends) {
        // A question up was answered «انصراف»: the queue is as it was.
        QCOMPARE(queued, all);
        QVERIFY(posted.isEmpty());
        return;
    }
    // The run stopped: what was posted was answered, recorded and left the
    // queue; nothing was posted and left queued; the rest waits, marked.
    QVERIFY(!queued.isEmpty());
    QVERIFY(posted.size() >= 3);
    QCOMPARE(recorded, posted);
    QVERIFY((posted & queued).isEmpty());
    QCOMPARE(recorded + queued, all);
}

QTEST_GUILESS_MAIN(EndingTest)
#include "tst_ending.moc"
