// The send loop against a real local relay and a real SQLite file: order,
// rows without a number, the fallback after every kind of primary failure,
// a message both endpoints fail (what it may have done, the run going on,
// the stops), rows removed by rowid, stopping between messages, values that
// reach the relay intact, refusals when an accepting answer is set, an
// account that cannot send, the record of a primary that may have
// delivered, and several messages in flight together.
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
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using relaydev::Endpoint;
using relaydev::Failure;
using sending::Dispatcher;

Q_DECLARE_METATYPE(relaydev::Failure)
Q_DECLARE_METATYPE(sending::Dispatcher::Stop)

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
    void everyMobileNumberInOneForm();
    void primaryFailureMakesOneFallbackPost_data();
    void primaryFailureMakesOneFallbackPost();
    void bothFailingOnTheThirdOfFiveGoesOn();
    void failedMessage_data();
    void failedMessage();
    void messageThatMayHaveArrivedIsNotSentAgainUnasked();
    void failuresAndTheRun_data();
    void failuresAndTheRun();
    void doubtNotRecordedKeepsTheMarkAndSaysSo();
    void twinAndNullCodeRows();
    void stopBetweenMessages();
    void accountIsReadOnce();
    void failedRemovalSaysTheMessageWentOut();
    void nothingMarked();
    void refusalKeepsTheMessageAndStops_data();
    void refusalKeepsTheMessageAndStops();
    void refusalAfterAPrimaryThatMayHaveDelivered();
    void relaysMessageNumber_data();
    void relaysMessageNumber();
    void accountThatCannotSendSendsNothing_data();
    void accountThatCannotSendSendsNothing();
    void primaryThatMayHaveDelivered_data();
    void primaryThatMayHaveDelivered();
    void messagesInFlightTogether();
    void stopWithMessagesInFlight();
    void fallbackFailingAmongMessagesInFlight();
    void summaryLines();
    void numberList_data();
    void numberList();

private:
    QSqlDatabase db() const { return m_db->connection(); }
    // The dispatcher as the dialog runs it: each exchange on a thread of its own.
    std::unique_ptr<Dispatcher> dispatcher(const QString &primary = {}, int parallel = 1,
                                           const QString &fallback = {});
    QStringList endpoints() const;
    // A base URL nobody listens on any more: the connection is refused.
    static QString deadUrl();
    // Fails the sends of the numbered messages (queueRow's numbers) with
    // `failure` at both endpoints.
    void failMessages(const QSet<int> &numbers, Failure failure = Failure::Status500);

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

QString DispatcherTest::deadUrl()
{
    relaydev::Server gone;
    gone.start();
    const QString url = gone.baseUrl();
    gone.stop();
    return url;
}

void DispatcherTest::failMessages(const QSet<int> &numbers, Failure failure)
{
    m_relay->setFailureChooser([numbers, failure](const relaydev::Request &r) {
        const int n = r.field(QStringLiteral("toNum")).right(7).toInt();
        return numbers.contains(n) ? failure : Failure::None;
    });
}

std::unique_ptr<Dispatcher> DispatcherTest::dispatcher(const QString &primary, int parallel,
                                                       const QString &fallback)
{
    auto d = std::make_unique<Dispatcher>(
        db(), primary.isEmpty() ? m_settings.primarySendUrl() : primary,
        fallback.isEmpty() ? m_settings.fallbackSendUrl() : fallback,
        [this](const QString &body, const QString &url) {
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
    QCOMPARE(outcome.stop, Dispatcher::Stop::None);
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
        {"toNum", "09121112233"}, // a mobile number goes in its one form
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

// A mobile number reaches the relay as "09" and nine digits however the
// queue holds it; a number that is no mobile number is not requested: its
// row stays queued, unmarked, with a record and a line of the report.
void DispatcherTest::everyMobileNumberInOneForm()
{
    using sendtest::insertRow;
    using sendtest::queueRow;
    const QStringList stored{
        QStringLiteral("989120000001"),     QStringLiteral("9120000002"),
        QStringLiteral("+98 912 000 0003"), QStringLiteral("۰۹۱۲۰۰۰۰۰۰۴"),
        QStringLiteral("021-88776655"),     QStringLiteral("0912-000-0006"),
        QStringLiteral("00989120000007"),   QStringLiteral("٠٩١٢٠٠٠٠٠٠٨"),
        QStringLiteral("0912000009"),       QStringLiteral(""),
    };
    QList<qint64> rowids;
    for (int i = 0; i < stored.size(); ++i)
        rowids << insertRow(db(), queueRow(i + 1, {{"SmsRecivier", stored.at(i)}}));

    auto d = dispatcher();
    QList<qint64> heldBack;
    d->onHeldBack = [&](qint64 rowid, const QString &reason) {
        QCOMPARE(reason, QStringLiteral("شماره همراه نیست"));
        heldBack << rowid;
    };
    const Dispatcher::Outcome outcome = d->run();

    QCOMPARE(endpoints(),
             (QStringList{"primary:09120000001", "primary:09120000002", "primary:09120000003",
                          "primary:09120000004", "primary:09120000006", "primary:09120000007",
                          "primary:09120000008"}));
    // relay-dev's log line shows the form it received.
    const QJsonObject logged = m_relay->requests().at(3).toJson();
    QCOMPARE(logged.value("fields").toObject().value("toNum").toString(), "09120000004");
    QVERIFY(logged.value("body").toString().contains("&toNum=09120000004&"));

    // The landline and the number cut short: queued, unmarked, recorded.
    QCOMPARE(heldBack, (QList<qint64>{rowids.at(4), rowids.at(8)}));
    QCOMPARE(outcome.notMobileNumbers, (QList<int>{5, 9}));
    QCOMPARE(outcome.primary, 7);
    QCOMPARE(outcome.noNumber, 1);
    QCOMPARE(outcome.stillQueued(), 2);
    QCOMPARE(outcome.notReached(), 0);
    QCOMPARE(outcome.stop, Dispatcher::Stop::None);
    QCOMPARE(sendtest::column(db(), "SmsRecivier"),
             (QVariantList{QStringLiteral("021-88776655"), QStringLiteral("0912000009")}));
    QCOMPARE(sendtest::column(db(), "sel"), (QVariantList{0, 0}));
    QList<sending::SendRecord> records = sending::readSendLog(db());
    records.removeIf([](const sending::SendRecord &r) { return r.outcome != sending::kNotMobile; });
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).number, QStringLiteral("021-88776655")); // as queued
    QVERIFY(records.at(0).endpoint.isEmpty());
    QVERIFY(records.at(0).answer.isEmpty());
    QVERIFY(m_answers.contains(
        QStringLiteral("شماره همراه نیست: «021-88776655»؛ فرستاده نشد و بی علامت در صف ماند.")));
    QVERIFY(sending::summaryLines(outcome, false)
                .contains(QStringLiteral(
                    "شماره همراه نیست، فرستاده نشد (بی علامت در صف ماند): ۲ (شماره ۵، ۹)")));

    // Sent again with the row marked: held back again, never requested.
    store::exec(db(), "update smstmp set sel = 1");
    const int requests = int(m_relay->requests().size());
    QCOMPARE(dispatcher()->run().notMobileNumbers, (QList<int>{1, 2}));
    QCOMPARE(m_relay->requests().size(), requests);
    QCOMPARE(testsupport::count(db(), "smstmp"), 2);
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

// The third of five fails on both endpoints (each answers 500): the run
// goes on; it stays queued and marked, the others leave the queue.
void DispatcherTest::bothFailingOnTheThirdOfFiveGoesOn()
{
    failMessages({3});
    QList<qint64> rowids;
    for (int n = 1; n <= 5; ++n)
        rowids << sendtest::insertRow(db(), sendtest::queueRow(n));

    const Dispatcher::Outcome o = dispatcher()->run();
    QCOMPARE(o.stop, Dispatcher::Stop::None);
    QVERIFY(o.failure.isEmpty());
    QCOMPARE(o.primary, 4);
    QCOMPARE(o.failed, 1);
    QCOMPARE(o.failedNumbers, QList<int>{3});
    QCOMPARE(o.notReached(), 0);
    QCOMPARE(o.stillQueued(), 1);
    const QString head = sending::reportHead(o);
    QVERIFY2(head.contains(QStringLiteral("۱ پیامک فرستاده نشد")), qPrintable(head));
    QVERIFY(head.contains(QStringLiteral("(شماره ۳)")));
    // Both failures of the third in the log, under its number, then what
    // became of it.
    QCOMPARE(m_answers.filter(QStringLiteral("پذیرفته شد")).size(), 4);
    QList<QString> third;
    for (qsizetype i = 0; i < m_answers.size(); ++i)
        if (m_answerNumbers[i] == 3)
            third << m_answers[i];
    QCOMPARE(third, (QList<QString>{
                        QStringLiteral("نشانی اصلی: سرویس پیامک با کد خطای ۵۰۰ پاسخ داد."),
                        QStringLiteral("نشانی پشتیبان: سرویس پیامک با کد خطای ۵۰۰ پاسخ داد."),
                        QStringLiteral("این پیامک فرستاده نشد: سرویس پیامک با خطا پاسخ داد؛ با "
                                       "علامت انتخاب در صف ماند.")}));
    QCOMPARE(sendtest::column(db(), "rowid"), QVariantList{rowids.at(2)});
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), 1);
    // One post to each endpoint for the third, one for each of the others.
    QCOMPARE(m_relay->requests().size(), 6);
    const QList<sending::SendRecord> history = sending::readSendLog(db());
    QCOMPARE(history.size(), 5);
    QCOMPARE(history[2].outcome, sending::kFailed);
    QVERIFY(!history[2].doubtful);
    QVERIFY(history[2].error.contains(QStringLiteral("نشانی پشتیبان: ")));
}

void DispatcherTest::failedMessage_data()
{
    // How each endpoint fails: a relay-dev failure ("500", "close",
    // "silent"), "refused" (nobody listens) or "unknown" (no such host).
    // Three messages fail so: what their records and rows say, what the
    // log says became of them, and why the run stopped.
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<bool>("mayHaveArrived");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<Dispatcher::Stop>("stop");

    const QString notArrived = QStringLiteral("به سرویس پیامک نرسید");
    const QString errorAnswered = QStringLiteral("فرستاده نشد: سرویس پیامک با خطا پاسخ داد");
    const QString mayHave = QStringLiteral("ممکن است به سرویس پیامک رسیده باشد، اما پاسخی از "
                                           "سرویس نیامد");
    using Stop = Dispatcher::Stop;
    QTest::newRow("primary closes after the request, fallback 500")
        << QStringLiteral("close") << QStringLiteral("500") << true << mayHave
        << Stop::FailuresInARow;
    QTest::newRow("primary 500, fallback stalls past the time-out")
        << QStringLiteral("500") << QStringLiteral("silent") << true << mayHave
        << Stop::FailuresInARow;
    QTest::newRow("primary refuses, fallback closes after the request")
        << QStringLiteral("refused") << QStringLiteral("close") << true << mayHave
        << Stop::FailuresInARow;
    QTest::newRow("both 500") << QStringLiteral("500") << QStringLiteral("500") << false
                              << errorAnswered << Stop::FailuresInARow;
    QTest::newRow("primary refuses, fallback 500")
        << QStringLiteral("refused") << QStringLiteral("500") << false << errorAnswered
        << Stop::FailuresInARow;
    QTest::newRow("both refuse: the relay is out of reach")
        << QStringLiteral("refused") << QStringLiteral("refused") << false << notArrived
        << Stop::Unreachable;
    QTest::newRow("primary's host not found, fallback 500")
        << QStringLiteral("unknown") << QStringLiteral("500") << false << errorAnswered
        << Stop::Unreachable;
    QTest::newRow("primary stalls, fallback's host not found")
        << QStringLiteral("silent") << QStringLiteral("unknown") << true << mayHave
        << Stop::Unreachable;
}

void DispatcherTest::failedMessage()
{
    QFETCH(QString, primary);
    QFETCH(QString, fallback);
    QFETCH(bool, mayHaveArrived);
    QFETCH(QString, sentence);
    QFETCH(Dispatcher::Stop, stop);
    const auto urlFor = [&](const QString &how, Endpoint endpoint) -> QString {
        const QString path = endpoint == Endpoint::Primary ? QString() : "/varzil/smsender.php";
        if (how == "refused")
            return deadUrl() + path;
        if (how == "unknown")
            return QStringLiteral("http://nothing.invalid") + path;
        m_relay->setFailure(endpoint, how == "500"     ? Failure::Status500
                                      : how == "close" ? Failure::CloseConnection
                                                       : Failure::NoAnswer);
        return {};
    };
    const QString primaryUrl = urlFor(primary, Endpoint::Primary);
    const QString fallbackUrl = urlFor(fallback, Endpoint::Fallback);
    QList<qint64> rowids;
    for (int n = 1; n <= 5; ++n)
        rowids << sendtest::insertRow(db(), sendtest::queueRow(n));

    const Dispatcher::Outcome o = dispatcher(primaryUrl, 1, fallbackUrl)->run();

    // The relay out of reach stops the run at once; otherwise the third
    // failure in a row does.
    const int tried = stop == Dispatcher::Stop::Unreachable ? 1 : 3;
    QCOMPARE(o.stop, stop);
    QCOMPARE(o.failed, tried);
    QCOMPARE(o.mayHaveArrived, mayHaveArrived ? tried : 0);
    QCOMPARE(o.notReached(), 5 - tried);
    QVERIFY2(o.failure.contains(sentence), qPrintable(o.failure));
    QVERIFY(o.failure.contains(QStringLiteral("دانش آموز %1 (0912000000%1)").arg(tried)));
    QVERIFY(o.failure.contains(QStringLiteral("نشانی اصلی: ")));
    QVERIFY(o.failure.contains(QStringLiteral("نشانی پشتیبان: ")));
    // "Did not reach" is said only of a request that surely did not arrive.
    QCOMPARE(o.failure.contains(QStringLiteral("به سرویس پیامک نرسید")),
             sentence.contains(QStringLiteral("نرسید")));
    const QString logged =
        QStringLiteral("این پیامک ") + sentence +
        (mayHaveArrived
             ? QStringLiteral("؛ بی علامت در صف ماند و پیش از ارسال دوباره پرسیده می شود.")
             : QStringLiteral("؛ با علامت انتخاب در صف ماند."));
    QVERIFY2(m_answers.contains(logged), qPrintable(m_answers.join(u'\n')));
    // Every row stays queued: those that may have arrived unmarked and
    // marked as such, the others marked, with the rows not reached.
    QCOMPARE(testsupport::count(db(), "smstmp"), 5);
    QVariantList marks;
    for (int n = 1; n <= 5; ++n)
        marks << (n <= tried && mayHaveArrived ? 0 : 1);
    QCOMPARE(sendtest::column(db(), "sel"), marks);
    const QHash<qint64, QDateTime> doubtful = sending::doubtfulRows(db());
    QCOMPARE(doubtful.size(), mayHaveArrived ? tried : 0);
    // Their records say so: failed, doubtful when they may have arrived,
    // at the time of the doubt.
    const QList<sending::SendRecord> history = sending::readSendLog(db());
    QCOMPARE(history.size(), tried);
    for (int n = 1; n <= tried && mayHaveArrived; ++n)
        QCOMPARE(doubtful.value(rowids.at(n - 1)), history.at(n - 1).time);
    for (const sending::SendRecord &r : history) {
        QCOMPARE(r.outcome, sending::kFailed);
        QCOMPARE(r.doubtful, mayHaveArrived);
        QVERIFY(r.endpoint.isEmpty());
    }
    // The report's own line for those that may have arrived, with numbers.
    const QStringList lines = sending::summaryLines(o, false);
    const QString numbers =
        tried == 1 ? QStringLiteral("(شماره ۱)") : QStringLiteral("(شماره ۱ تا ۳)");
    QCOMPARE(lines.filter(QStringLiteral("ممکن است به سرویس رسیده باشد")).size(),
             mayHaveArrived ? 1 : 0);
    QVERIFY2(lines.filter(numbers).size() == 1, qPrintable(lines.join(u'\n')));
}

// Done when: a primary that closes after reading the request and a
// fallback that answers 500 leave the message doubtful, queued and
// unmarked; a later send does not request it; sent by choice (marked again,
// the answer «ارسال همه»), its record says it may have gone twice and its
// doubt leaves the queue with it.
void DispatcherTest::messageThatMayHaveArrivedIsNotSentAgainUnasked()
{
    m_relay->setFailure(Endpoint::Primary, Failure::CloseConnection);
    m_relay->setFailure(Endpoint::Fallback, Failure::Status500);
    const qint64 rowid = sendtest::insertRow(db(), sendtest::queueRow(1));
    Dispatcher::Outcome o = dispatcher()->run();
    QCOMPARE(o.mayHaveArrived, 1);
    QCOMPARE(o.mayHaveArrivedNumbers, QList<int>{1});
    QVERIFY(o.failedNumbers.isEmpty());
    QCOMPARE(sendtest::column(db(), "sel"), QVariantList{0});
    QCOMPARE(sending::doubtfulRows(db()).keys(), QList<qint64>{rowid});
    QCOMPARE(m_relay->requests().size(), 2);

    // The relay is back; the next send does not take it.
    m_relay->setFailure(Endpoint::Primary, Failure::None);
    m_relay->setFailure(Endpoint::Fallback, Failure::None);
    m_relay->clearRequests();
    o = dispatcher()->run();
    QCOMPARE(o.total, 0);
    QCOMPARE(m_relay->requests().size(), 0);

    // Chosen: sent, and recorded as possibly twice.
    store::exec(db(), QStringLiteral("update smstmp set sel=1"));
    o = dispatcher()->run();
    QCOMPARE(o.primary, 1);
    QCOMPARE(o.doubtful, 1);
    QCOMPARE(m_relay->requests().size(), 1);
    const QList<sending::SendRecord> history = sending::readSendLog(db());
    QCOMPARE(history.size(), 2);
    QCOMPARE(history[0].outcome, sending::kFailed);
    QVERIFY(history[0].doubtful);
    QCOMPARE(history[1].outcome, sending::kAnswered);
    QVERIFY(history[1].doubtful);
    QCOMPARE(testsupport::count(db(), "smstmp"), 0);
    QCOMPARE(testsupport::count(db(), "queuedoubt"), 0);
    // A new row given the same rowid is no doubtful one.
    QCOMPARE(sendtest::insertRow(db(), sendtest::queueRow(2)), rowid);
    QVERIFY(sending::doubtfulRows(db()).isEmpty());
}

void DispatcherTest::failuresAndTheRun_data()
{
    // Fifty messages, some of which fail on both endpoints (500).
    QTest::addColumn<QList<int>>("failing");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<bool>("stops");
    QTest::newRow("the 10th fails: the other 49 go") << QList<int>{10} << 1 << false;
    QTest::newRow("the 10th fails, four in flight") << QList<int>{10} << 4 << false;
    QTest::newRow("two in a row and a third later") << QList<int>{10, 11, 13} << 1 << false;
    QTest::newRow("three in a row stop it") << QList<int>{10, 11, 12} << 1 << true;
    QTest::newRow("three in a row, four in flight") << QList<int>{10, 11, 12} << 4 << true;
}

void DispatcherTest::failuresAndTheRun()
{
    QFETCH(QList<int>, failing);
    QFETCH(int, parallel);
    QFETCH(bool, stops);
    constexpr int kMessages = 50;
    failMessages(QSet<int>(failing.cbegin(), failing.cend()));
    for (int n = 1; n <= kMessages; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    auto d = dispatcher({}, parallel);
    // Messages started once all the failing ones had ended.
    int failedEnded = 0;
    int startedAfter = 0;
    d->onLog = [&](int, const QString &line) {
        failedEnded += line.startsWith(QStringLiteral("این پیامک")) ? 1 : 0;
    };
    d->onStart = [&](int, int, const message::QueuedMessage &) {
        startedAfter += failedEnded == failing.size() ? 1 : 0;
    };
    const Dispatcher::Outcome o = d->run();

    QCOMPARE(o.failedNumbers, failing);
    QCOMPARE(o.failed, int(failing.size()));
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), int(failing.size()) + o.notReached());
    QCOMPARE(testsupport::count(db(), "smstmp"), int(failing.size()) + o.notReached());
    // No message is requested more than once at each endpoint.
    QHash<QString, int> requests;
    for (const relaydev::Request &r : m_relay->requests())
        ++requests[r.field(QStringLiteral("toNum"))];
    for (auto it = requests.cbegin(); it != requests.cend(); ++it)
        QVERIFY2(it.value() <= 2, qPrintable(it.key()));
    if (!stops) {
        QCOMPARE(o.stop, Dispatcher::Stop::None);
        QCOMPARE(o.primary, kMessages - int(failing.size()));
        QCOMPARE(o.notReached(), 0);
        return;
    }
    QCOMPARE(o.stop, Dispatcher::Stop::FailuresInARow);
    QVERIFY2(o.failure.contains(QStringLiteral("۳ پیامک پشت سر هم فرستاده نشد")),
             qPrintable(o.failure));
    // Nothing started after the third failure; those in flight ended.
    QCOMPARE(startedAfter, 0);
    QVERIFY(o.notReached() > 0);
    QCOMPARE(o.primary + o.failed + o.notReached(), kMessages);
    if (parallel == 1)
        QCOMPARE(o.primary, 9);
    const QStringList lines = sending::summaryLines(o, false);
    QVERIFY2(lines.contains(QStringLiteral("ناموفق، فرستاده نشد (با علامت انتخاب در صف ماند): ۳ "
                                           "(شماره ۱۰ تا ۱۲)")),
             qPrintable(lines.join(u'\n')));
}

// The doubt of a message cannot be written: the row keeps its mark (it is
// unmarked only with its doubt and record), and the office is told to
// unmark it before sending again.
void DispatcherTest::doubtNotRecordedKeepsTheMarkAndSaysSo()
{
    m_relay->setFailure(Endpoint::Primary, Failure::CloseConnection);
    m_relay->setFailure(Endpoint::Fallback, Failure::CloseConnection);
    sendtest::insertRow(db(), sendtest::queueRow(1));
    sendtest::insertRow(db(), sendtest::queueRow(2));
    store::exec(db(), QStringLiteral("create trigger nodoubt before insert on queuedoubt "
                                     "begin select raise(abort, 'doubts are read-only'); end"));
    const Dispatcher::Outcome o = dispatcher()->run();
    QCOMPARE(o.stop, Dispatcher::Stop::Database);
    QVERIFY2(o.failure.contains(QStringLiteral("doubts are read-only")), qPrintable(o.failure));
    QVERIFY(o.failure.contains(QStringLiteral("ممکن است به سرویس پیامک رسیده باشد")));
    QVERIFY(o.failure.contains(QStringLiteral("علامت آن را بردارید")));
    QCOMPARE(o.mayHaveArrived, 0);
    QCOMPARE(o.failedNumbers, QList<int>{1});
    QCOMPARE(sendtest::column(db(), "sel"), (QVariantList{1, 1}));
    QCOMPARE(testsupport::count(db(), "sendlog"), 0);
    QCOMPARE(m_relay->requests().size(), 2);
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
    QCOMPARE(outcome.stop, Dispatcher::Stop::User);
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

// The primary closes after reading the request, the fallback refuses: the
// message may have arrived by the primary, so besides its refusal it is one
// the next send asks about.
void DispatcherTest::refusalAfterAPrimaryThatMayHaveDelivered()
{
    m_relay->setFailure(Endpoint::Primary, Failure::CloseConnection);
    m_relay->setRefuseAfter(0);
    const qint64 rowid = sendtest::insertRow(db(), sendtest::queueRow(1));
    auto d = dispatcher();
    d->setAcceptedAnswer(QRegularExpression(QStringLiteral("پذیرفته شد$")));
    const Dispatcher::Outcome o = d->run();
    QCOMPARE(o.refused, 1);
    QCOMPARE(o.stop, Dispatcher::Stop::Refusal);
    QCOMPARE(sendtest::column(db(), "sel"), QVariantList{0});
    const QList<sending::SendRecord> history = sending::readSendLog(db());
    QCOMPARE(history.size(), 1);
    QCOMPARE(history[0].outcome, sending::kRefused);
    QVERIFY(history[0].doubtful);
    QCOMPARE(sending::doubtfulRows(db()).value(rowid), history[0].time);
}

void DispatcherTest::relaysMessageNumber_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<bool>("kept");
    QTest::newRow("a group id") << QStringLiteral("پذیرفته شد (?<id>[0-9]+)$") << true;
    QTest::newRow("the group among others")
        << QStringLiteral("^(پیامک) .* (?<id>\\d+)$|^OK (?<other>.*)") << true;
    QTest::newRow("no group: nothing kept") << QStringLiteral("پذیرفته شد [0-9]+$") << false;
    QTest::newRow("another name: nothing kept")
        << QStringLiteral("پذیرفته شد (?<number>[0-9]+)$") << false;
}

// relay-dev numbers its accepting answers; the third message goes by the
// fallback (the primary fails it), the fifth is refused. The number the
// rule's group `id` captured is kept with each accepted record and given in
// its log line; a refused record keeps none.
void DispatcherTest::relaysMessageNumber()
{
    QFETCH(QString, rule);
    QFETCH(bool, kept);
    m_relay->setNumberedAnswers(std::make_shared<std::atomic<qint64>>(90017001));
    m_relay->setFailureChooser([](const relaydev::Request &r) {
        return r.endpoint == QLatin1String("primary") &&
                       r.field(QStringLiteral("toNum")).endsWith(u'3')
                   ? Failure::Status500
                   : Failure::None;
    });
    m_relay->setRefuseAfter(4);
    for (int n = 1; n <= 5; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    auto d = dispatcher();
    d->setAcceptedAnswer(QRegularExpression(rule));
    const Dispatcher::Outcome o = d->run();
    QCOMPARE(o.primary + o.fallback, 4);
    QCOMPARE(o.refused, 1);

    const QList<sending::SendRecord> history = sending::readSendLog(db());
    QCOMPARE(history.size(), 5);
    const QStringList ids{"90017001", "90017002", "90017003", "90017004"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(history[i].outcome, sending::kAccepted);
        QVERIFY(history[i].answer.endsWith(u' ' + ids[i]));
        QCOMPARE(history[i].messageId, kept ? ids[i] : QString());
        // The message's last line (the third has the primary's failure first).
        QCOMPARE(m_answers[m_answerNumbers.lastIndexOf(i + 1)].endsWith(
                     QStringLiteral("(شناسه پیامک: %1)").arg(ids[i])),
                 kept);
    }
    QCOMPARE(history[2].endpoint, sending::kFallback);
    QCOMPARE(history[4].outcome, sending::kRefused);
    QVERIFY(history[4].messageId.isNull());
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
    QCOMPARE(o.stop, Dispatcher::Stop::User);
    QCOMPARE(started, 4);
    QCOMPARE(o.primary, 4);
    QCOMPARE(o.notReached(), 6);
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), 6);
    QCOMPARE(testsupport::count(db(), "sendlog"), 4);
    QCOMPARE(sendtest::column(db(), "studentcode"),
             (QVariantList{1005, 1006, 1007, 1008, 1009, 1010}));
}

// Both endpoints fail for one message in the middle of a run with four in
// flight: the run goes on; the failed one stays queued and marked.
void DispatcherTest::fallbackFailingAmongMessagesInFlight()
{
    // The third message finds both endpoints down at once, while the
    // others wait 50 ms for their answers.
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
    QCOMPARE(o.failedNumbers, QList<int>{3});
    QCOMPARE(o.stop, Dispatcher::Stop::None);
    QCOMPARE(o.primary, 11);
    QCOMPARE(sendtest::column(db(), "studentcode"), QVariantList{1003});
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), 1);
    QCOMPARE(testsupport::count(db(), "sendlog"), 12);
    QCOMPARE(m_relay->requests().size(), 11);
}

void DispatcherTest::summaryLines()
{
    Dispatcher::Outcome o;
    o.total = 16;
    o.primary = 4;
    o.fallback = 1;
    o.doubtful = 1;
    o.noNumber = 1;
    o.refused = 1;
    o.sentToday = 2;
    o.leftOutDoubtful = 1;
    o.failed = 5;
    o.mayHaveArrived = 2;
    o.failedNumbers = {3, 4, 5};
    o.mayHaveArrivedNumbers = {7, 12};
    o.notMobile = 2;
    o.notMobileNumbers = {9, 10};
    const QStringList lines = sending::summaryLines(o, true);
    QCOMPARE(lines,
             (QStringList{
                 QStringLiteral("پذیرفته شد (نشانی اصلی): ۴"),
                 QStringLiteral("پذیرفته شد (نشانی پشتیبان): ۱"),
                 QStringLiteral("از آن میان با احتمال ارسال دوباره (ممکن است پیش تر هم به سرویس "
                                "رسیده باشد): ۱"),
                 QStringLiteral("بدون شماره، بی ارسال از صف برداشته شد: ۱"),
                 QStringLiteral("امروز فرستاده شده بود و کنار گذاشته شد: ۲"),
                 QStringLiteral("ممکن است پیش تر به سرویس رسیده باشد و کنار گذاشته شد: ۱"),
                 QStringLiteral("رد شده (سرویس پیامک نپذیرفت): ۱"),
                 QStringLiteral("شماره همراه نیست، فرستاده نشد (بی علامت در صف ماند): ۲ (شماره ۹، "
                                "۱۰)"),
                 QStringLiteral("ناموفق، فرستاده نشد (با علامت انتخاب در صف ماند): ۳ (شماره ۳ تا "
                                "۵)"),
                 QStringLiteral("ناموفق، ممکن است به سرویس رسیده باشد و پاسخی نیامد (بی علامت در "
                                "صف ماند؛ پیش از ارسال دوباره پرسیده می شود): ۲ (شماره ۷، ۱۲)"),
                 QStringLiteral("هنوز در صف: ۱۳")}));
    QVERIFY(sending::summaryLines({}, false).isEmpty());
    Dispatcher::Outcome sent;
    sent.total = sent.primary = 2;
    QCOMPARE(sending::summaryLines(sent, false),
             QStringList{QStringLiteral("پاسخ داده شد (نشانی اصلی): ۲")});
}

void DispatcherTest::numberList_data()
{
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << QList<int>{7} << QStringLiteral("۷");
    QTest::newRow("two in a row stay two") << QList<int>{7, 8} << QStringLiteral("۷، ۸");
    QTest::newRow("three in a row are a range") << QList<int>{7, 8, 9} << QStringLiteral("۷ تا ۹");
    QTest::newRow("out of order, ranges and single ones")
        << QList<int>{12, 3, 5, 6, 7, 8, 9, 20, 21} << QStringLiteral("۳، ۵ تا ۹، ۱۲، ۲۰، ۲۱");
    QTest::newRow("none") << QList<int>{} << QString();
}

void DispatcherTest::numberList()
{
    QFETCH(QList<int>, numbers);
    QFETCH(QString, text);
    QCOMPARE(sending::numberList(numbers), text);
}

QTEST_GUILESS_MAIN(DispatcherTest)
#include "tst_dispatcher.moc"
