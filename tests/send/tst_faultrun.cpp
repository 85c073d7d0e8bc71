// A flaky relay, sends killed mid-run: a few hundred queued messages go
// through two relay-dev servers (primary and fallback) that fail at random
// from a seed (status 500, a close after reading the request, a stall past
// the time-out, a slow accept, times they refuse connections), with 1, 4
// and 8 messages in flight; one run is killed with SIGKILL while messages
// are in flight. Each run is a child process (send_child) sending the
// marked queue as the send dialog does; the office's next press is the
// next run, and its «ارسال همه» for the messages that may have arrived is
// marking them again once nothing else is left. After every run:
//  - no row is lost: each message is queued, or left with its answered
//    record, never both;
//  - every message that reached the relay twice has a doubtful record, or
//    was in flight at a kill;
//  - no message gets more than two requests in a run;
//  - the database passes PRAGMA integrity_check.
// At the end the queue is empty, and the figures are printed.
//
// A longer run, by hand (the same checks):
//   VARZILSMS_FAULT_MESSAGES=1000 VARZILSMS_FAULT_KILLS=3 VARZILSMS_FAULT_SEED=7 \
//       build/bin/tst_faultrun
// MESSAGES a configuration (default 120), KILLS in each configuration
// (default: one, in the run with 4 in flight), SEED of the faults (default 27).
#include "QueueFixture.h"

#include "send/SendLog.h"
#include "store/Database.h"
#include "support/Rows.h"

#include "RelayDevServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>

using namespace std::chrono_literals;

namespace {

constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 300;
// A configuration ends within this many runs (presses of the button).
constexpr int kMostRuns = 100;

QString number(int n)
{
    return QStringLiteral("0912%1").arg(n, 7, 10, QLatin1Char('0'));
}

relaydev::FaultPlan plan(quint64 seed)
{
    relaydev::FaultPlan p;
    p.seed = seed;
    p.status500 = 60;
    p.close = 60;
    p.stall = 40;
    p.slowAccept = 60;
    p.slowMin = 20ms;
    p.slowMax = 120ms; // well within the answer's time-out
    p.refuse = 15;
    p.refuseMin = 30ms;
    p.refuseMax = 150ms;
    return p;
}

// What the whole test saw, for its figures.
struct Figures
{
    int messages = 0;
    int runs = 0;
    int kills = 0;
    int requests = 0;
    QMap<QString, int> decisions; // by relay-dev's decision
    int refusals = 0;             // times a port refused connections
    int refusedSeen = 0;          // refused connections in the history's errors
    QMap<QString, int> twice;     // messages that reached the relay twice, by reason
    QMap<QString, int> stops;     // runs by why they ended
};

} // namespace

class FaultRunTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flakyRelay_data();
    void flakyRelay();
    void cleanupTestCase();

private:
    int m_messages = 120;
    quint64 m_seed = 27;
    int m_kills = -1; // -1: one, with 4 in flight
    Figures m_figures;
};

void FaultRunTest::initTestCase()
{
    if (const int n = qEnvironmentVariableIntValue("VARZILSMS_FAULT_MESSAGES"); n > 0)
        m_messages = n;
    if (qEnvironmentVariableIsSet("VARZILSMS_FAULT_SEED"))
        m_seed = qEnvironmentVariable("VARZILSMS_FAULT_SEED").toULongLong();
    if (qEnvironmentVariableIsSet("VARZILSMS_FAULT_KILLS"))
        m_kills = qEnvironmentVariableIntValue("VARZILSMS_FAULT_KILLS");
}

void FaultRunTest::flakyRelay_data()
{
    QTest::addColumn<int>("parallel");
    for (const int parallel : {1, 4, 8})
        QTest::newRow(qPrintable(QStringLiteral("%1 in flight").arg(parallel))) << parallel;
}

void FaultRunTest::flakyRelay()
{
    QFETCH(int, parallel);
    const int kills = m_kills >= 0 ? m_kills : (parallel == 4 ? 1 : 0);

    QTemporaryDir dir;
    QSet<QString> all;
    const auto open = [&](const QString &name) {
        auto db = std::make_unique<store::Database>(name);
        db->open(dir.path());
        return db;
    };
    {
        auto db = open(QStringLiteral("setup"));
        sendtest::setAccount(db->connection(), QStringLiteral("school1"), QStringLiteral("pw"));
        store::Transaction all_(db->connection());
        for (int n = 1; n <= m_messages; ++n) {
            sendtest::insertRow(db->connection(), sendtest::queueRow(n));
            all.insert(number(n));
        }
        all_.commit();
    }

    relaydev::Server primary;
    relaydev::Server fallback;
    primary.setRandomFaults(plan(m_seed * 100 + quint64(parallel) * 2));
    fallback.setRandomFaults(plan(m_seed * 100 + quint64(parallel) * 2 + 1));
    // A kill comes when this run's requests reach `killAt` (0: none): the
    // message of that request is in flight.
    std::atomic<qint64> pid{0};
    std::atomic<int> seenThisRun{0};
    std::atomic<int> killAt{0};
    const auto observe = [&](const relaydev::Request &) {
        if (++seenThisRun == killAt.load() && pid.load() > 0)
            ::kill(pid_t(pid.load()), SIGKILL);
    };
    primary.setRequestObserver(observe);
    fallback.setRequestObserver(observe);
    primary.start();
    fallback.start();

    // Across runs: requests that may have reached the relay (the relay had
    // the whole request and did not answer with an error), by number; and
    // the messages in flight at a kill.
    QHash<QString, int> delivered;
    QSet<QString> inFlightAtKill;
    int killsLeft = kills;
    int runs = 0;
    qsizetype primarySeen = 0;
    qsizetype fallbackSeen = 0;
    while (true) {
        int marked = 0;
        int recordsBefore = 0;
        {
            auto db = open(QStringLiteral("before"));
            marked = testsupport::count(db->connection(), "smstmp", "sel=1");
            if (marked == 0) {
                // The office answers «ارسال همه» for those that may have arrived.
                store::exec(db->connection(),
                            "update smstmp set sel=1 where rowid in (select queuerowid from "
                            "queuedoubt)");
                marked = testsupport::count(db->connection(), "smstmp", "sel=1");
            }
            recordsBefore = testsupport::count(db->connection(), "sendlog");
        }
        if (marked == 0)
            break;
        QVERIFY2(++runs <= kMostRuns, "the queue does not empty");

        const bool killing = killsLeft > 0 && marked >= 6;
        seenThisRun = 0;
        killAt = killing ? qMax(3, marked / 3) : 0;
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(VARZIL_BIN_DIR "/send_child"),
                    {dir.path(), primary.baseUrl(), QStringLiteral("0"), QString::number(parallel),
                     QStringLiteral("--fallback"), fallback.baseUrl(),
                     QStringLiteral("--connect-ms"), QString::number(kConnectMs),
                     QStringLiteral("--answer-ms"), QString::number(kAnswerMs)});
        QVERIFY(child.waitForStarted());
        pid = child.processId();
        QVERIFY(child.waitForFinished(120'000));
        pid = 0;
        const bool killed = child.exitStatus() == QProcess::CrashExit;
        // A run that stopped before the kill's request (failures in a row,
        // the relay out of reach) leaves the kill to the next one.
        QCOMPARE(killed, killing && seenThisRun.load() >= killAt.load());
        if (killed) {
            --killsLeft;
            ++m_figures.kills;
            ++m_figures.stops[QStringLiteral("killed")];
        } else {
            QCOMPARE(child.exitCode(), 0);
            const QJsonObject outcome =
                QJsonDocument::fromJson(child.readAllStandardOutput().trimmed()).object();
            QVERIFY2(!outcome.isEmpty(), child.readAllStandardError().constData());
            ++m_figures.stops[outcome.value(QStringLiteral("stop")).toString()];
        }

        // This run's requests, at both endpoints: those written before a
        // kill are read too.
        QVERIFY(primary.waitUntilIdle(10s));
        QVERIFY(fallback.waitUntilIdle(10s));
        QList<relaydev::Request> requests = primary.requests().mid(primarySeen);
        requests += fallback.requests().mid(fallbackSeen);
        primarySeen += primary.requests().size() - primarySeen;
        fallbackSeen += fallback.requests().size() - fallbackSeen;
        QHash<QString, int> perMessage;
        for (const relaydev::Request &r : requests) {
            const QString to = r.field(QStringLiteral("toNum"));
            QVERIFY2(all.contains(to), qPrintable(to));
            QVERIFY2(++perMessage[to] <= 2, qPrintable(QStringLiteral("%1 requested more than "
                                                                      "twice in a run")
                                                           .arg(to)));
            delivered[to] += r.mayHaveDelivered() ? 1 : 0;
            ++m_figures.decisions[r.decision];
        }
        m_figures.requests += int(requests.size());

        auto db = open(QStringLiteral("after"));
        const QSqlDatabase c = db->connection();
        QCOMPARE(testsupport::rowTexts(c, QStringLiteral("PRAGMA integrity_check")),
                 QStringList{QStringLiteral("ok")});
        const QList<sending::SendRecord> history = sending::readSendLog(c);
        if (killed) {
            // In flight at the kill: requested in this run, with no record of it.
            QSet<QString> recorded;
            for (const sending::SendRecord &r : history.mid(recordsBefore))
                recorded.insert(r.number);
            for (auto it = perMessage.cbegin(); it != perMessage.cend(); ++it)
                if (!recorded.contains(it.key()))
                    inFlightAtKill.insert(it.key());
        }
        // No row lost: queued, or answered with its record; never both.
        QSet<QString> queued;
        for (const QVariant &v : sendtest::column(c, QStringLiteral("SmsRecivier")))
            queued.insert(v.toString());
        QSet<QString> answered;
        QSet<QString> doubtful;
        for (const sending::SendRecord &r : history) {
            if (r.outcome == sending::kAnswered) {
                QVERIFY2(!answered.contains(r.number), qPrintable(r.number));
                answered.insert(r.number);
            }
            if (r.doubtful)
                doubtful.insert(r.number);
        }
        QCOMPARE(queued + answered, all);
        QVERIFY((queued & answered).isEmpty());
        // Reached the relay twice: a doubtful record, or in flight at a kill.
        for (auto it = delivered.cbegin(); it != delivered.cend(); ++it)
            if (it.value() >= 2)
                QVERIFY2(doubtful.contains(it.key()) || inFlightAtKill.contains(it.key()),
                         qPrintable(QStringLiteral("%1 reached the relay %2 times unsaid")
                                        .arg(it.key())
                                        .arg(it.value())));
    }
    QCOMPARE(killsLeft, 0);

    // Every message went; why each that reached the relay twice did.
    auto db = open(QStringLiteral("end"));
    QCOMPARE(testsupport::count(db->connection(), "smstmp"), 0);
    QCOMPARE(testsupport::count(db->connection(), "queuedoubt"), 0);
    const QList<sending::SendRecord> history = sending::readSendLog(db->connection());
    for (const sending::SendRecord &r : history)
        m_figures.refusedSeen += int(r.error.count(QStringLiteral("به سرویس پیامک وصل نشد")));
    for (auto it = delivered.cbegin(); it != delivered.cend(); ++it) {
        if (it.value() < 2)
            continue;
        bool failedDoubtful = false;
        bool fallbackAfterPrimary = false;
        for (const sending::SendRecord &r : history) {
            if (r.number == it.key() && r.doubtful) {
                failedDoubtful = failedDoubtful || r.outcome == sending::kFailed;
                fallbackAfterPrimary = fallbackAfterPrimary || r.endpoint == sending::kFallback;
            }
        }
        const QString reason =
            failedDoubtful ? QStringLiteral("no answer from either, sent again by choice")
            : fallbackAfterPrimary
                ? QStringLiteral("the primary had it without answering, the fallback answered")
            : inFlightAtKill.contains(it.key()) ? QStringLiteral("in flight at a kill")
                                                : QStringLiteral("unexplained");
        ++m_figures.twice[reason];
    }
    m_figures.messages += m_messages;
    m_figures.runs += runs;
    m_figures.refusals += int(primary.refusals().size() + fallback.refusals().size());
    primary.stop();
    fallback.stop();
}

void FaultRunTest::cleanupTestCase()
{
    const auto join = [](const QMap<QString, int> &map) {
        QStringList parts;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
        return parts.join(QStringLiteral(", "));
    };
    int twice = 0;
    for (const int n : m_figures.twice)
        twice += n;
    qInfo().noquote() << QStringLiteral("fault run (seed %1): %2 messages at 1, 4 and 8 in flight, "
                                        "%3 runs, %4 killed")
                             .arg(m_seed)
                             .arg(m_figures.messages)
                             .arg(m_figures.runs)
                             .arg(m_figures.kills);
    qInfo().noquote() << QStringLiteral("  runs ended: ") + join(m_figures.stops);
    qInfo().noquote() << QStringLiteral("  %1 requests by relay-dev's decision: %2")
                             .arg(m_figures.requests)
                             .arg(join(m_figures.decisions));
    qInfo().noquote() << QStringLiteral("  %1 times a port refused connections; %2 refused "
                                        "connections in the history")
                             .arg(m_figures.refusals)
                             .arg(m_figures.refusedSeen);
    qInfo().noquote() << QStringLiteral("  %1 messages reached the relay twice: %2")
                             .arg(twice)
                             .arg(join(m_figures.twice));
}

QTEST_GUILESS_MAIN(FaultRunTest)
#include "tst_faultrun.moc"
