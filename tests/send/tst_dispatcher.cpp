// The send loop against a real local relay and a real SQLite file: order,
// rows without a number, the fallback after every kind of primary failure,
// the stop when both endpoints fail, rows removed by rowid, stopping between
// messages, and values that reach the relay intact.
#include "QueueFixture.h"

#include "common/AppError.h"
#include "common/OffThread.h"
#include "relay/Senderm.h"
#include "send/Dispatcher.h"
#include "send/Queue.h"
#include "support/RelaySettings.h"
#include "support/Rows.h"
#include "support/TempDatabase.h"

#include "RelayDevServer.h"

#include <QJsonDocument>
#include <QtTest>

using namespace std::chrono_literals;
using relaydev::Endpoint;
using relaydev::Failure;
using sending::Dispatcher;

Q_DECLARE_METATYPE(relaydev::Failure)

namespace {
const QString kPassword = QStringLiteral("S3cr&t=+% رمز");
// The relay protocol's variable fields, in its order.
const QStringList kProtocolVariables{"stuname", "school",  "day",   "date",  "time", "jalase",
                                     "dars",    "marasem", "mahal", "ellat", "mony"};
} // namespace

class DispatcherTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendsMarkedRowsInOrder();
    void valuesReachTheRelayIntact();
    void primaryFailureMakesOneFallbackPost_data();
    void primaryFailureMakesOneFallbackPost();
    void bothFailingOnTheThirdOfFiveStops();
    void twinAndNullCodeRows();
    void stopBetweenMessages();
    void accountIsReadOnce();
    void failedRemovalSaysTheMessageWentOut();
    void nothingMarked();

private:
    QSqlDatabase db() const { return m_db->connection(); }
    // The dispatcher as the dialog runs it: each exchange on a thread of its own.
    std::unique_ptr<Dispatcher> dispatcher(const QString &primary = {});
    QStringList endpoints() const;

    std::unique_ptr<testsupport::TempDatabase> m_db;
    std::unique_ptr<relaydev::Server> m_relay;
    relay::Settings m_settings;
    QStringList m_answers;
};

void DispatcherTest::init()
{
    m_db = std::make_unique<testsupport::TempDatabase>(QStringLiteral("dispatch"));
    m_relay = std::make_unique<relaydev::Server>();
    m_relay->start();
    m_settings = testsupport::relaySettings(m_relay->baseUrl(), 200ms, 300ms);
    m_answers.clear();
    sendtest::setAccount(db(), QStringLiteral("school1"), kPassword);
}

void DispatcherTest::cleanup()
{
    // The password reaches the relay but never its log.
    for (const relaydev::Request &r : m_relay->requests())
        QVERIFY(!QJsonDocument(r.toJson()).toJson().contains(kPassword.toUtf8()));
    m_relay.reset();
    m_db.reset();
}

std::unique_ptr<Dispatcher> DispatcherTest::dispatcher(const QString &primary)
{
    auto d = std::make_unique<Dispatcher>(
        db(), primary.isEmpty() ? m_settings.primarySendUrl() : primary,
        m_settings.fallbackSendUrl(), [this](const QString &body, const QString &url) {
            return common::offThread([&] { return relay::Senderm(body, url, m_settings); });
        });
    d->onAnswer = [this](const QString &answer) { m_answers << answer; };
    return d;
}

QStringList DispatcherTest::endpoints() const
{
    QStringList list;
    for (const relaydev::Request &r : m_relay->requests())
        list << r.endpoint + u':' + r.field(QStringLiteral("toNum"));
    return list;
}

void DispatcherTest::sendsMarkedRowsInOrder()
{
    using sendtest::insertRow;
    using sendtest::queueRow;
    insertRow(db(), queueRow(1));
    insertRow(db(), queueRow(2, {{"sel", 0}}));
    insertRow(db(), queueRow(3, {{"SmsRecivier", QStringLiteral(" \t ")}}));
    insertRow(db(), queueRow(4, {{"sel", QVariant()}}));
    insertRow(db(), queueRow(5, {{"SmsRecivier", QVariant()}}));
    insertRow(db(), queueRow(6));

    auto d = dispatcher();
    QString statement;
    QList<QPair<int, int>> progress;
    QStringList recipients;
    d->onStatement = [&](const QString &s) { statement = s; };
    d->onProgress = [&](int done, int total, const message::QueuedMessage &row) {
        progress << qMakePair(done, total);
        recipients << row.stuname;
    };
    const Dispatcher::Outcome outcome = d->run();

    QCOMPARE(statement, sending::kMarkedRowsText);
    QCOMPARE(statement.count(u'\n'), 4);
    // Rows 3 and 5 have no number: removed without a request or a log line.
    QCOMPARE(endpoints(), QStringList({QStringLiteral("primary:09120000001"),
                                       QStringLiteral("primary:09120000006")}));
    QCOMPARE(m_answers.size(), 2);
    QVERIFY(m_answers.at(0).contains(QStringLiteral("09120000001")));
    QVERIFY(m_answers.at(1).contains(QStringLiteral("09120000006")));
    QCOMPARE(outcome.total, 4);
    QCOMPARE(outcome.handled, 4);
    QCOMPARE(outcome.answered, 2);
    QVERIFY(!outcome.stopped);
    QCOMPARE(progress, (QList<QPair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
    QCOMPARE(recipients.first(), QStringLiteral("دانش آموز 1"));
    // The unmarked rows stay.
    QCOMPARE(sendtest::column(db(), "studentcode"), (QVariantList{1002, 1004}));
    // The relay filled the template with the row's values.
    QCOMPARE(m_relay->requests().at(0).text,
             QStringLiteral("ولی گرامی، فرزند شما دانش آموز 1 روز شنبه مورخ 1403/07/15 در مدرسه "
                            "دبیرستان نمونه غایب بوده است."));
}

void DispatcherTest::valuesReachTheRelayIntact()
{
    const QString odd = QStringLiteral("a&b=c+d%25 e\nf\r\nعلی 😀 %stuname% -1");
    QVariantMap values{{"SmsRecivier", QStringLiteral(" 09121112233 ")},
                       {"paterncode", QStringLiteral("code&=+% x")}};
    for (const QString &name : kProtocolVariables)
        values.insert(name, name + u':' + odd);
    values.insert("mony", QStringLiteral(" -1 "));
    values.insert("time", QStringLiteral("-10"));
    values.insert("jalase", QStringLiteral(""));
    values.insert("dars", QVariant());
    sendtest::insertRow(db(), sendtest::queueRow(1, values));

    dispatcher()->run();

    QCOMPARE(m_relay->requests().size(), 1);
    const relaydev::Request &r = m_relay->requests().first();
    QList<QPair<QString, QString>> expected{
        {"user", "school1"},
        {"pass", kPassword},
        {"toNum", " 09121112233 "},
        {"pattern_code", "code&=+% x"},
    };
    for (const QString &name : kProtocolVariables) {
        if (name == QLatin1String("mony"))
            continue; // the not-used marker
        QString value = name + u':' + odd;
        if (name == QLatin1String("time"))
            value = QStringLiteral("-10");
        else if (name == QLatin1String("jalase") || name == QLatin1String("dars"))
            value = QString();
        expected.append({name, value});
    }
    QCOMPARE(r.fields.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(r.fields.at(i).first, expected.at(i).first);
        QCOMPARE(r.fields.at(i).second, expected.at(i).second);
    }
    QCOMPARE(r.header("Content-Type"),
             QByteArray("application/x-www-form-urlencoded; charset=UTF-8"));
    // An unknown pattern code: the relay says so, and the answer is logged.
    QVERIFY(r.text.isNull());
    QCOMPARE(m_answers, QStringList{r.error});
    QCOMPARE(testsupport::count(db(), "smstmp"), 0);
}

void DispatcherTest::primaryFailureMakesOneFallbackPost_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<bool>("refused");
    QTest::newRow("refused") << Failure::None << true;
    QTest::newRow("500") << Failure::Status500 << false;
    QTest::newRow("closed") << Failure::CloseConnection << false;
    QTest::newRow("silent past the time-out") << Failure::NoAnswer << false;
}

void DispatcherTest::primaryFailureMakesOneFallbackPost()
{
    QFETCH(Failure, failure);
    QFETCH(bool, refused);
    QString primary;
    if (refused) {
        relaydev::Server gone; // a port nobody listens on any more
        gone.start();
        primary = gone.baseUrl();
        gone.stop();
    }
    m_relay->setFailure(Endpoint::Primary, failure);
    for (int n = 1; n <= 3; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));

    dispatcher(primary)->run();

    QStringList expected;
    for (int n = 1; n <= 3; ++n) {
        const QString number = QStringLiteral("0912%1").arg(n, 7, 10, QLatin1Char('0'));
        if (!refused)
            expected << QStringLiteral("primary:") + number;
        expected << QStringLiteral("fallback:") + number;
    }
    QCOMPARE(endpoints(), expected);
    QCOMPARE(m_answers.size(), 3);
    QCOMPARE(testsupport::count(db(), "smstmp"), 0);
}

void DispatcherTest::bothFailingOnTheThirdOfFiveStops()
{
    m_relay->setFailure(Endpoint::Primary, Failure::Status500);
    // The fallback answers twice, then fails too.
    int fallbacks = 0;
    relaydev::Server *relay = m_relay.get();
    m_relay->setRequestObserver([&fallbacks, relay](const relaydev::Request &r) {
        if (r.endpoint == QLatin1String("fallback") && ++fallbacks == 2)
            relay->setFailure(Endpoint::Fallback, Failure::Status500);
    });
    QList<qint64> rowids;
    for (int n = 1; n <= 5; ++n)
        rowids << sendtest::insertRow(db(), sendtest::queueRow(n));

    auto d = dispatcher();
    try {
        d->run();
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("دانش آموز 3 (09120000003)")),
                 qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("500")));
        QVERIFY(!e.message().contains(kPassword));
        // What was kept: two sent, three queued.
        QVERIFY(e.message().contains(QStringLiteral("۲ پیامک پیش از این فرستاده")));
        QVERIFY(e.message().contains(QStringLiteral("۳ پیامک، از جمله همین پیامک")));
    }
    QCOMPARE(m_answers.size(), 2);
    QCOMPARE(sendtest::column(db(), "rowid"),
             (QVariantList{rowids.at(2), rowids.at(3), rowids.at(4)}));
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), 3);
    // One primary and one fallback post for each of the three.
    QCOMPARE(m_relay->requests().size(), 6);
}

void DispatcherTest::twinAndNullCodeRows()
{
    // Generating twice queues twins: sending the marked one keeps the other.
    sendtest::insertRow(db(), sendtest::queueRow(1));
    const qint64 twin = sendtest::insertRow(db(), sendtest::queueRow(1, {{"sel", 0}}));
    // A recipient without a code.
    sendtest::insertRow(db(), sendtest::queueRow(2, {{"studentcode", QVariant()}}));
    // Codes, dates and pattern codes with quotes reach no statement text.
    sendtest::insertRow(db(), sendtest::queueRow(3, {{"tarikh", QStringLiteral("x' or '1'='1")}}));

    dispatcher()->run();
    QCOMPARE(m_relay->requests().size(), 3);
    QCOMPARE(sendtest::column(db(), "rowid"), QVariantList{twin});
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), 0);

    // Nothing is left to send twice.
    m_relay->clearRequests();
    dispatcher()->run();
    QCOMPARE(m_relay->requests().size(), 0);
}

void DispatcherTest::stopBetweenMessages()
{
    for (int n = 1; n <= 5; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    auto d = dispatcher();
    d->stopRequested = [this] { return m_answers.size() >= 2; };
    const Dispatcher::Outcome outcome = d->run();
    QVERIFY(outcome.stopped);
    QCOMPARE(outcome.handled, 2);
    QCOMPARE(m_relay->requests().size(), 2);
    QCOMPARE(testsupport::count(db(), "smstmp"), 3);
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), 3);
    QCOMPARE(sendtest::column(db(), "studentcode"), (QVariantList{1003, 1004, 1005}));
}

void DispatcherTest::accountIsReadOnce()
{
    for (int n = 1; n <= 3; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    auto d = dispatcher();
    d->onAnswer = [this](const QString &) {
        sendtest::setAccount(db(), QStringLiteral("other"), QStringLiteral("x"));
    };
    d->run();
    QCOMPARE(m_relay->requests().size(), 3);
    for (const relaydev::Request &r : m_relay->requests()) {
        QCOMPARE(r.field(QStringLiteral("user")), QStringLiteral("school1"));
        QCOMPARE(r.field(QStringLiteral("pass")), kPassword);
    }
}

void DispatcherTest::failedRemovalSaysTheMessageWentOut()
{
    sendtest::insertRow(db(), sendtest::queueRow(1));
    sendtest::insertRow(db(), sendtest::queueRow(2));
    store::exec(db(), QStringLiteral("create trigger keep before delete on smstmp "
                                     "begin select raise(abort, 'queue is read-only'); end"));
    auto d = dispatcher();
    try {
        d->run();
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY(e.message().contains(QStringLiteral("queue is read-only")));
        QVERIFY(e.message().contains(QStringLiteral("فرستاده شد")));
        QVERIFY(e.message().contains(QStringLiteral("09120000001")));
        QVERIFY(e.message().contains(QStringLiteral("۰ پیامک پیش از این فرستاده")));
        QVERIFY(e.message().contains(QStringLiteral("۲ پیامک، از جمله همین پیامک")));
    }
    QCOMPARE(m_relay->requests().size(), 1);
    QCOMPARE(m_answers.size(), 1);
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), 2);
    // Still queued, so not in the send history either.
    QCOMPARE(testsupport::count(db(), "sendlog"), 0);
}

void DispatcherTest::nothingMarked()
{
    sendtest::insertRow(db(), sendtest::queueRow(1, {{"sel", 0}}));
    auto d = dispatcher();
    bool statement = false;
    d->onStatement = [&](const QString &) { statement = true; };
    const Dispatcher::Outcome outcome = d->run();
    QVERIFY(statement);
    QCOMPARE(outcome.total, 0);
    QCOMPARE(m_relay->requests().size(), 0);
    QCOMPARE(testsupport::count(db(), "smstmp"), 1);
}

QTEST_GUILESS_MAIN(DispatcherTest)
#include "tst_dispatcher.moc"
