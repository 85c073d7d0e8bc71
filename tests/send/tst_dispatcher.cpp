// The send loop against a real local relay and a real SQLite file: order,
// rows without a number, the fallback after every kind of primary failure,
// the stop when both endpoints fail, rows removed by rowid, stopping between
// messages, values that reach the relay intact, refusals when an accepting
// answer is set, an account that cannot send, the record of a primary that
// may have delivered, and several messages in flight together.
#include "QueueFixture.h"

#include "account/PasswordProtection.h"
#include "common/AppError.h"
#include "relay/Senderm.h"
#include "send/Dispatcher.h"
#include "send/Queue.h"
#include "send/SendLog.h"
#include "support/Protocol.h"
#include "support/RelaySettings.h"
#include "support/Rows.h"
#include "support/TempDatabase.h"

#include "RelayDevServer.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using relaydev::Endpoint;
using relaydev::Failure;
using sending::Dispatcher;

Q_DECLARE_METATYPE(relaydev::Failure)

namespace {
const QString kPassword = QStringLiteral("S3cr&t=+% رمز");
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
    void refusalKeepsTheMessageAndStops_data();
    void refusalKeepsTheMessageAndStops();
    void accountThatCannotSendSendsNothing_data();
    void accountThatCannotSendSendsNothing();
    void primaryThatMayHaveDelivered_data();
    void primaryThatMayHaveDelivered();
    void messagesInFlightTogether();
    void stopWithMessagesInFlight();
    void fallbackFailingAmongMessagesInFlight();
    void summaryLines();

private:
    QSqlDatabase db() const { return m_db->connection(); }
    // The dispatcher as the dialog runs it: each exchange on a thread of its own.
    std::unique_ptr<Dispatcher> dispatcher(const QString &primary = {}, int parallel = 1);
    QStringList endpoints() const;

    std::unique_ptr<testsupport::TempDatabase> m_db;
    std::unique_ptr<relaydev::Server> m_relay;
    relay::Settings m_settings;
    QStringList m_answers;      // the log's lines, as they came
    QList<int> m_answerNumbers; // the number of each line's message
};

void DispatcherTest::init()
{
    m_db = std::make_unique<testsupport::TempDatabase>(QStringLiteral("dispatch"));
    m_relay = std::make_unique<relaydev::Server>();
    m_relay->start();
    m_settings = testsupport::relaySettings(m_relay->baseUrl(), 200ms, 300ms);
    m_answers.clear();
    m_answerNumbers.clear();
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

std::unique_ptr<Dispatcher> DispatcherTest::dispatcher(const QString &primary, int parallel)
{
    auto d = std::make_unique<Dispatcher>(
        db(), primary.isEmpty() ? m_settings.primarySendUrl() : primary,
        m_settings.fallbackSendUrl(), [this](const QString &body, const QString &url) {
            return relay::Senderm(body, url, m_settings);
        });
    d->setParallel(parallel);
    d->onLog = [this](int number, const QString &line) {
        m_answers << line;
        m_answerNumbers << number;
    };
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
    QList<int> started;
    QStringList recipients;
    d->onStatement = [&](const QString &s) { statement = s; };
    d->onStart = [&](int number, int total, const message::QueuedMessage &row) {
        QCOMPARE(total, 4);
        started << number;
        recipients << row.recipientName;
    };
    d->onProgress = [&](int finished, int total) { progress << qMakePair(finished, total); };
    const Dispatcher::Outcome outcome = d->run();

    QCOMPARE(statement, sending::kMarkedRowsText);
    QCOMPARE(statement.count(u'\n'), 4);
    // Rows 3 and 5 have no number: removed without a request or a log line.
    QCOMPARE(endpoints(), QStringList({QStringLiteral("primary:09120000001"),
                                       QStringLiteral("primary:09120000006")}));
    QCOMPARE(m_answers.size(), 2);
    QVERIFY(m_answers.at(0).contains(QStringLiteral("09120000001")));
    QVERIFY(m_answers.at(1).contains(QStringLiteral("09120000006")));
    QCOMPARE(m_answerNumbers, (QList<int>{1, 4}));
    QCOMPARE(outcome.total, 4);
    QCOMPARE(outcome.removed(), 4);
    QCOMPARE(outcome.primary, 2);
    QCOMPARE(outcome.noNumber, 2);
    QVERIFY(!outcome.stopped);
    QVERIFY(outcome.failure.isEmpty());
    QCOMPARE(started, (QList<int>{1, 2, 3, 4}));
    QCOMPARE(progress, (QList<QPair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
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
    for (const QString &name : testsupport::kProtocolVariables)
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
    for (const QString &name : testsupport::kProtocolVariables) {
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
    // Each message: why the primary failed (its sentence), then the answer.
    QCOMPARE(m_answers.size(), 6);
    for (int i = 0; i < 6; i += 2) {
        QVERIFY2(m_answers[i].startsWith(QStringLiteral("نشانی اصلی: ")), qPrintable(m_answers[i]));
        QVERIFY(m_answers[i + 1].contains(QStringLiteral("پذیرفته شد")));
    }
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

    const Dispatcher::Outcome o = dispatcher()->run();
    QVERIFY2(o.failure.contains(QStringLiteral("دانش آموز 3 (09120000003)")),
             qPrintable(o.failure));
    QVERIFY(o.failure.contains(QStringLiteral("500")));
    QVERIFY(!o.failure.contains(kPassword));
    // What was kept: two sent, three queued.
    QCOMPARE(o.fallback, 2);
    QCOMPARE(o.failed, 1);
    QCOMPARE(o.notReached(), 2);
    QCOMPARE(o.stillQueued(), 3);
    // Two answers, each after the primary's failure; both failures of the third.
    QCOMPARE(m_answers.filter(QStringLiteral("پذیرفته شد")).size(), 2);
    QCOMPARE(m_answers.filter(QStringLiteral("نشانی پشتیبان: ")).size(), 1);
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
    QCOMPARE(outcome.removed(), 2);
    QCOMPARE(outcome.notReached(), 3);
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
    d->onLog = [this](int, const QString &) {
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
    const Dispatcher::Outcome o = dispatcher()->run();
    QVERIFY(o.failure.contains(QStringLiteral("queue is read-only")));
    QVERIFY(o.failure.contains(QStringLiteral("فرستاده شد")));
    QVERIFY(o.failure.contains(QStringLiteral("09120000001")));
    QCOMPARE(o.removed(), 0);
    QCOMPARE(o.stillQueued(), 2);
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

void DispatcherTest::refusalKeepsTheMessageAndStops_data()
{
    QTest::addColumn<bool>("ruleSet");
    QTest::newRow("accepted answer set") << true;
    QTest::newRow("not set: every answer removes its row") << false;
}

// The relay accepts two of five messages, then refuses (no credit).
void DispatcherTest::refusalKeepsTheMessageAndStops()
{
    QFETCH(bool, ruleSet);
    m_relay->setRefuseAfter(2);
    QList<qint64> rowids;
    for (int n = 1; n <= 5; ++n)
        rowids << sendtest::insertRow(db(), sendtest::queueRow(n));
    auto d = dispatcher();
    if (ruleSet)
        d->setAcceptedAnswer(QRegularExpression(QStringLiteral("پذیرفته شد$")));
    QList<qint64> refused;
    d->onRefused = [&](qint64 rowid, const QString &answer) {
        refused << rowid;
        QCOMPARE(answer, relaydev::Server::kRefusal);
    };
    const Dispatcher::Outcome o = d->run();
    const QList<sending::SendRecord> history = sending::readSendLog(db());
    if (!ruleSet) {
        // Whatever the relay says, the row leaves the queue: answered, never delivered.
        QCOMPARE(o.primary, 5);
        QVERIFY(o.failure.isEmpty());
        QCOMPARE(testsupport::count(db(), "smstmp"), 0);
        QCOMPARE(history.size(), 5);
        for (const sending::SendRecord &r : history)
            QCOMPARE(r.outcome, sending::kAnswered);
        QVERIFY(refused.isEmpty());
        return;
    }
    QCOMPARE(o.primary, 2);
    QCOMPARE(o.refused, 1);
    QCOMPARE(o.notReached(), 2);
    QVERIFY(o.failure.contains(relaydev::Server::kRefusal));
    QVERIFY(o.failure.contains(QStringLiteral("دانش آموز 3")));
    // A refusal is an answer: no fallback; and nothing starts after it.
    QCOMPARE(endpoints().size(), 3);
    QVERIFY(endpoints().filter(QStringLiteral("fallback")).isEmpty());
    QCOMPARE(sendtest::column(db(), "rowid"),
             (QVariantList{rowids.at(2), rowids.at(3), rowids.at(4)}));
    QCOMPARE(sendtest::column(db(), "sel"), (QVariantList{0, 1, 1}));
    QCOMPARE(refused, QList<qint64>{rowids.at(2)});
    QCOMPARE(history.size(), 3);
    QCOMPARE(history[0].outcome, sending::kAccepted);
    QCOMPARE(history[1].outcome, sending::kAccepted);
    QCOMPARE(history[2].outcome, sending::kRefused);
    QCOMPARE(history[2].answer, relaydev::Server::kRefusal);
    QCOMPARE(history[2].endpoint, sending::kPrimary);
}

void DispatcherTest::accountThatCannotSendSendsNothing_data()
{
    QTest::addColumn<QString>("problem");
    QTest::newRow("no account row") << "none";
    QTest::newRow("no user name") << "blank";
    QTest::newRow("password of another computer") << "unreadable";
}

void DispatcherTest::accountThatCannotSendSendsNothing()
{
    QFETCH(QString, problem);
    if (problem == "none")
        store::exec(db(), "DELETE FROM unit");
    else if (problem == "blank")
        sendtest::setAccount(db(), QStringLiteral(" "), kPassword);
    else
        sendtest::setAccount(
            db(), QStringLiteral("school1"),
            QStringLiteral("VZPW1:keyfile:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    sendtest::insertRow(db(), sendtest::queueRow(1));
    auto d = dispatcher();
    QTemporaryDir keys;
    d->setProtection(account::PasswordProtection(account::PasswordProtection::Backend::KeyFile,
                                                 keys.filePath(QStringLiteral("account.key"))));
    try {
        d->run();
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("«تنظیمات پیام کوتاه»")),
                 qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("هیچ پیامکی فرستاده نشد")));
    }
    QCOMPARE(m_relay->requests().size(), 0);
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), 1);
    QCOMPARE(testsupport::count(db(), "sendlog"), 0);
}

void DispatcherTest::primaryThatMayHaveDelivered_data()
{
    QTest::addColumn<QString>("primary"); // how the primary fails
    QTest::addColumn<bool>("doubtful");
    QTest::newRow("stalls past the time-out after the request") << "silent" << true;
    QTest::newRow("closes without an answer") << "close" << true;
    QTest::newRow("status 500") << "500" << false;
    QTest::newRow("refuses the connection") << "refused" << false;
}

// The fallback answered after the primary failed: when the primary had the
// whole request, the record says it may have delivered too.
void DispatcherTest::primaryThatMayHaveDelivered()
{
    QFETCH(QString, primary);
    QFETCH(bool, doubtful);
    QString url;
    if (primary == "refused") {
        relaydev::Server gone;
        gone.start();
        url = gone.baseUrl();
        gone.stop();
    } else {
        m_relay->setFailure(Endpoint::Primary, primary == "silent"  ? Failure::NoAnswer
                                               : primary == "close" ? Failure::CloseConnection
                                                                    : Failure::Status500);
    }
    sendtest::insertRow(db(), sendtest::queueRow(1));
    const Dispatcher::Outcome o = dispatcher(url)->run();
    QCOMPARE(o.fallback, 1);
    QCOMPARE(o.doubtful, doubtful ? 1 : 0);
    const QList<sending::SendRecord> history = sending::readSendLog(db());
    QCOMPARE(history.size(), 1);
    QCOMPARE(history[0].endpoint, sending::kFallback);
    QCOMPARE(history[0].doubtful, doubtful);
    QVERIFY(history[0].error.startsWith(QStringLiteral("نشانی اصلی: ")));
}

// Four at a time against a relay that takes 150 ms an answer: they overlap,
// each number's lines carry its number, and every row leaves the queue.
void DispatcherTest::messagesInFlightTogether()
{
    m_relay->setDelay(150ms);
    for (int n = 1; n <= 8; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    auto d = dispatcher({}, 4);
    int mostInFlight = 0;
    int inFlight = 0;
    d->onStart = [&](int, int, const message::QueuedMessage &) {
        mostInFlight = qMax(mostInFlight, ++inFlight);
    };
    d->onProgress = [&](int, int) { --inFlight; };
    QElapsedTimer clock;
    clock.start();
    const Dispatcher::Outcome o = d->run();
    QCOMPARE(o.primary, 8);
    QCOMPARE(mostInFlight, 4);
    // Two rounds of 150 ms, not eight.
    QVERIFY2(clock.elapsed() < 8 * 150, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(testsupport::count(db(), "smstmp"), 0);
    QCOMPARE(testsupport::count(db(), "sendlog"), 8);
    // Each answer is logged under its own message's number.
    QList<int> numbers = m_answerNumbers;
    std::sort(numbers.begin(), numbers.end());
    QCOMPARE(numbers, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (qsizetype i = 0; i < m_answers.size(); ++i)
        QVERIFY(m_answers[i].contains(
            QStringLiteral("0912%1").arg(m_answerNumbers[i], 7, 10, QLatin1Char('0'))));
}

// A stop starts nothing new; the messages in flight end and are recorded.
void DispatcherTest::stopWithMessagesInFlight()
{
    m_relay->setDelay(100ms);
    for (int n = 1; n <= 10; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    auto d = dispatcher({}, 4);
    int started = 0;
    d->onStart = [&](int, int, const message::QueuedMessage &) { ++started; };
    d->stopRequested = [&] { return started >= 4; };
    const Dispatcher::Outcome o = d->run();
    QVERIFY(o.stopped);
    QCOMPARE(started, 4);
    QCOMPARE(o.primary, 4);
    QCOMPARE(o.notReached(), 6);
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), 6);
    QCOMPARE(testsupport::count(db(), "sendlog"), 4);
    QCOMPARE(sendtest::column(db(), "studentcode"),
             (QVariantList{1005, 1006, 1007, 1008, 1009, 1010}));
}

// Both endpoints fail in the middle of a run with four in flight: nothing
// new starts; the others in flight end and are recorded; the failed one and
// the rest stay queued and marked.
void DispatcherTest::fallbackFailingAmongMessagesInFlight()
{
    // The third message finds both endpoints down at once, while the first,
    // second and fourth wait 50 ms for their answers.
    m_relay->setDelay(50ms);
    for (int n = 1; n <= 12; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    Dispatcher d(db(), m_settings.primarySendUrl(), m_settings.fallbackSendUrl(),
                 [this](const QString &body, const QString &url) -> QString {
                     if (body.contains(QStringLiteral("toNum=09120000003")))
                         throw AppError(QStringLiteral("down: ") + url);
                     return relay::Senderm(body, url, m_settings);
                 });
    d.setParallel(4);
    const Dispatcher::Outcome o = d.run();
    QCOMPARE(o.failed, 1);
    QVERIFY(o.failure.contains(QStringLiteral("دانش آموز 3")));
    QCOMPARE(o.primary, 3); // 1, 2 and 4 were in flight: they end and are recorded
    QCOMPARE(o.notReached(), 8);
    QCOMPARE(sendtest::column(db(), "studentcode"),
             (QVariantList{1003, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012}));
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), 9);
    QCOMPARE(testsupport::count(db(), "sendlog"), 4);
    QCOMPARE(m_relay->requests().size(), 3);
}

void DispatcherTest::summaryLines()
{
    Dispatcher::Outcome o;
    o.total = 10;
    o.primary = 4;
    o.fallback = 1;
    o.noNumber = 1;
    o.refused = 1;
    o.sentToday = 2;
    const QStringList lines = sending::summaryLines(o, true);
    QCOMPARE(lines, (QStringList{QStringLiteral("پذیرفته شد (نشانی اصلی): ۴"),
                                 QStringLiteral("پذیرفته شد (نشانی پشتیبان): ۱"),
                                 QStringLiteral("بدون شماره، بی ارسال از صف برداشته شد: ۱"),
                                 QStringLiteral("امروز فرستاده شده بود و کنار گذاشته شد: ۲"),
                                 QStringLiteral("رد شده (سرویس پیامک نپذیرفت): ۱"),
                                 QStringLiteral("هنوز در صف: ۶")}));
    QVERIFY(sending::summaryLines({}, false).isEmpty());
    QCOMPARE(sending::summaryLines({.total = 2, .primary = 2}, false),
             QStringList{QStringLiteral("پاسخ داده شد (نشانی اصلی): ۲")});
}

QTEST_GUILESS_MAIN(DispatcherTest)
#include "tst_dispatcher.moc"
