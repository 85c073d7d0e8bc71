// relay-dev's random fault mode: from one seed, the same decisions for the
// same connections; each request records its decision, and a client sees
// each as it should (a 500, a close after the request, a stall past its
// time-out, a slow accept answered, a refused connection).
#include "relay/ExchangeError.h"
#include "relay/Senderm.h"

#include "RelayDevServer.h"

#include <QtTest>

using namespace std::chrono_literals;
using relay::ExchangeError;

namespace {

// What a client made of one exchange: "answered", or the kind of failure
// and whether the request had been written.
QString exchanged(const QString &url, const relay::Settings &settings)
{
    try {
        relay::Senderm(QStringLiteral("user=u&pass=p&toNum=09120000001&pattern_code=ghayeb101&"
                                      "stuname=a&school=b&day=c&date=d"),
                       url, settings);
        return QStringLiteral("answered");
    } catch (const ExchangeError &e) {
        switch (e.kind()) {
        case ExchangeError::Kind::HttpStatus:
            return QStringLiteral("status %1").arg(e.httpStatus());
        case ExchangeError::Kind::Broken:
            return e.requestSent() ? QStringLiteral("broken after the request")
                                   : QStringLiteral("broken before the request");
        case ExchangeError::Kind::TimedOut:
            return e.requestSent() ? QStringLiteral("no answer in time")
                                   : QStringLiteral("not sent in time");
        case ExchangeError::Kind::NoConnection:
            return QStringLiteral("refused");
        default:
            return e.message();
        }
    }
}

} // namespace

class RelayDevFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void eachDecisionAsTheClientSeesIt();
    void refusalsRefuseConnections();
};

void RelayDevFaultsTest::eachDecisionAsTheClientSeesIt()
{
    relaydev::FaultPlan plan;
    plan.seed = 20240607;
    plan.status500 = plan.close = plan.stall = plan.slowAccept = 200;
    plan.slowMin = 30ms;
    plan.slowMax = 60ms;
    plan.refuse = 0;
    relay::Settings settings;
    settings.connectTimeout = 1s;
    settings.answerTimeout = 150ms;

    QList<QStringList> runs;
    for (int run = 0; run < 2; ++run) {
        relaydev::Server relay;
        relay.setRandomFaults(plan);
        relay.start();
        QStringList seen;
        for (int i = 0; i < 30; ++i)
            seen << exchanged(relay.baseUrl(), settings);
        const QList<relaydev::Request> requests = relay.requests();
        QCOMPARE(requests.size(), 30);
        QStringList decisions;
        for (int i = 0; i < 30; ++i) {
            const relaydev::Request &r = requests.at(i);
            decisions << r.decision;
            const QString expected = r.decision == "500" ? QStringLiteral("status 500")
                                     : r.decision == "close"
                                         ? QStringLiteral("broken after the request")
                                     : r.decision == "stall" ? QStringLiteral("no answer in time")
                                                             : QStringLiteral("answered");
            QCOMPARE(seen.at(i), expected);
            QCOMPARE(r.toJson().value(QStringLiteral("decision")).toString(), r.decision);
            // A slow accept waited before reading the request, and it is
            // answered within the time-out, counted from the request.
            QCOMPARE(r.decision == "slow", r.waitedMs >= 30 && r.waitedMs <= 60);
            QCOMPARE(r.mayHaveDelivered(), r.decision != "500");
        }
        for (const QString kind : {"answer", "500", "close", "stall", "slow"})
            QVERIFY2(decisions.contains(kind), qPrintable(kind));
        runs << decisions;
    }
    // The same seed, the same faults.
    QCOMPARE(runs[0], runs[1]);
    plan.seed += 1;
    relaydev::Server other;
    other.setRandomFaults(plan);
    other.start();
    QStringList decisions;
    for (int i = 0; i < 30; ++i) {
        exchanged(other.baseUrl(), settings);
        decisions << other.requests().constLast().decision;
    }
    QVERIFY(decisions != runs[0]);
}

// Every connection starts a refusal: the next attempt, made at once, is
// refused; once the time is over the port answers again. A refused
// connection brings no request.
void RelayDevFaultsTest::refusalsRefuseConnections()
{
    relaydev::FaultPlan plan;
    plan.status500 = plan.close = plan.stall = plan.slowAccept = 0;
    plan.refuse = 1000;
    plan.refuseMin = plan.refuseMax = 300ms;
    relaydev::Server relay;
    relay.setRandomFaults(plan);
    QList<relaydev::Refusal> observed;
    relay.setRefusalObserver([&](const relaydev::Refusal &r) { observed << r; });
    relay.start();
    relay::Settings settings;
    settings.connectTimeout = 1s;
    settings.answerTimeout = 1s;
    QCOMPARE(exchanged(relay.baseUrl(), settings), QStringLiteral("answered"));
    QCOMPARE(exchanged(relay.baseUrl(), settings), QStringLiteral("refused"));
    QString third;
    for (int i = 0; i < 10 && third != QStringLiteral("answered"); ++i) {
        QTest::qWait(100);
        third = exchanged(relay.baseUrl(), settings);
    }
    QCOMPARE(third, QStringLiteral("answered"));
    QCOMPARE(relay.requests().size(), 2);
    QCOMPARE(relay.refusals().size(), 2);
    QCOMPARE(observed.size(), 2);
    QCOMPARE(observed.first().port, int(relay.port()));
    QCOMPARE(observed.first().span, 300ms);
    QCOMPARE(observed.first().toJson().value(QStringLiteral("decision")).toString(),
             QStringLiteral("refuse"));
}

QTEST_GUILESS_MAIN(RelayDevFaultsTest)
#include "tst_relaydevfaults.moc"
