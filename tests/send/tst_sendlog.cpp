// The send history as the send loop writes it, against a real local relay
// and a real SQLite file: one record for every handled row with its outcome
// and endpoint, the failed row recorded and kept queued, record and removal
// together or not at all, the final text as the relay fills it, and no
// password anywhere in the database's files.
#include "QueueFixture.h"

#include "account/Account.h"
#include "common/AppError.h"
#include "relay/Senderm.h"
#include "send/Dispatcher.h"
#include "send/SendLog.h"
#include "support/RelaySettings.h"
#include "support/Rows.h"
#include "support/TempDatabase.h"

#include "RelayDevServer.h"

#include <QFile>
#include <QtTest>

using namespace std::chrono_literals;
using relaydev::Endpoint;
using relaydev::Failure;
using sending::Dispatcher;
using sending::SendRecord;

namespace {

const QString kPassword = QStringLiteral("S3cr&t=+% رمز");
const QString kGhayeb = QStringLiteral(
    "ولی گرامی، فرزند شما %stuname% روز %day% مورخ %date% در مدرسه %school% غایب بوده است.");

QString number(int n)
{
    return QStringLiteral("0912%1").arg(n, 7, 10, QLatin1Char('0'));
}

} // namespace

class SendLogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyHandledRowIsRecorded();
    void doubleFailureRecordsTheRowAndKeepsItQueued();
    void unrecordedFailureIsSaid();
    void recordAndRemovalGoTogether_data();
    void recordAndRemovalGoTogether();
    void finalText_data();
    void finalText();
    void passwordIsNowhereInTheFiles();

private:
    QSqlDatabase db() const { return m_db->connection(); }
    std::unique_ptr<Dispatcher> dispatcher();
    void addTemplate(const QString &code, const QString &text);

    std::unique_ptr<testsupport::TempDatabase> m_db;
    std::unique_ptr<relaydev::Server> m_relay;
    relay::Settings m_settings;
    account::PasswordProtection m_protection;
    QStringList m_answers;
};

void SendLogTest::init()
{
    m_db = std::make_unique<testsupport::TempDatabase>(QStringLiteral("sendlog"));
    m_relay = std::make_unique<relaydev::Server>();
    m_relay->start();
    m_settings = testsupport::relaySettings(m_relay->baseUrl(), 200ms, 1000ms);
    m_answers.clear();
    // The account as the settings dialog saves it: the password protected.
    m_protection = account::PasswordProtection(account::PasswordProtection::Backend::KeyFile,
                                               m_db->file(QStringLiteral("account.key")));
    account::saveAccount(db(),
                         {QStringLiteral("school1"), kPassword, QStringLiteral("دبیرستان نمونه"),
                          QStringLiteral("مدیر")},
                         m_protection);
    addTemplate(QStringLiteral("ghayeb101"), kGhayeb);
}

void SendLogTest::cleanup()
{
    m_relay.reset();
    m_db.reset();
}

std::unique_ptr<Dispatcher> SendLogTest::dispatcher()
{
    auto d = std::make_unique<Dispatcher>(db(), m_settings.primarySendUrl(),
                                          m_settings.fallbackSendUrl(),
                                          [this](const QString &body, const QString &url) {
                                              return relay::Senderm(body, url, m_settings);
                                          });
    d->setProtection(m_protection);
    // The relay's answers (not the lines that say why an endpoint failed).
    d->onLog = [this](int, const QString &line) {
        if (!line.startsWith(QStringLiteral("نشانی ")))
            m_answers << line;
    };
    return d;
}

void SendLogTest::addTemplate(const QString &code, const QString &text)
{
    store::exec(db(),
                QStringLiteral("insert into SmsPatern (sort, paterncode, paternmatn, panelcode) "
                               "values ('s', ?, ?, '1_1_1_1_0_0_0_0_0_0_0')"),
                {code, text});
}

void SendLogTest::everyHandledRowIsRecorded()
{
    // Five rows: the third without a number, the fourth answered by the
    // fallback (the primary fails once, for it).
    for (int n = 1; n <= 5; ++n) {
        sendtest::insertRow(
            db(), sendtest::queueRow(n, n == 3 ? QVariantMap{{"SmsRecivier", QStringLiteral(" ")}}
                                               : QVariantMap{}));
    }
    relaydev::Server *relay = m_relay.get();
    m_relay->setRequestObserver([relay](const relaydev::Request &r) {
        if (r.field(QStringLiteral("toNum")) == number(2))
            relay->setFailure(Endpoint::Primary, Failure::Status500);
        else if (r.endpoint == QLatin1String("fallback"))
            relay->setFailure(Endpoint::Primary, Failure::None);
    });
    const QDateTime before = QDateTime::currentDateTimeUtc();
    dispatcher()->run();
    const QDateTime after = QDateTime::currentDateTimeUtc();

    QCOMPARE(testsupport::count(db(), "smstmp"), 0);
    const QList<SendRecord> records = sending::readSendLog(db());
    QCOMPARE(records.size(), 5);
    // The relay's final texts by number: what the recipients read.
    QHash<QString, QString> relayText;
    for (const relaydev::Request &r : m_relay->requests()) {
        if (!r.text.isNull())
            relayText.insert(r.field(QStringLiteral("toNum")), r.text);
    }
    const QStringList outcomes{"answered", "answered", "skipped", "answered", "answered"};
    const QStringList endpoints{"primary", "primary", "", "fallback", "primary"};
    int answer = 0;
    for (int i = 0; i < 5; ++i) {
        const SendRecord &r = records.at(i);
        const int n = i + 1;
        QCOMPARE(r.outcome, outcomes.at(i));
        QCOMPARE(r.endpoint, endpoints.at(i));
        QCOMPARE(r.recipientCode, QString::number(1000 + n));
        QCOMPARE(r.recipientName, QStringLiteral("دانش آموز %1").arg(n));
        QCOMPARE(r.templateCode, QStringLiteral("ghayeb101"));
        QVERIFY(r.time.isValid() && r.time.timeSpec() == Qt::UTC);
        QVERIFY(r.time >= before.addMSecs(-1) && r.time <= after.addMSecs(1));
        if (i > 0)
            QVERIFY(r.time >= records.at(i - 1).time);
        if (n == 3) {
            QCOMPARE(r.number, QStringLiteral(" "));
            QVERIFY(r.answer.isNull());
            QVERIFY(r.error.isNull());
            QCOMPARE(r.text, QStringLiteral("ولی گرامی، فرزند شما دانش آموز 3 روز شنبه مورخ "
                                            "1403/07/15 در مدرسه دبیرستان نمونه غایب بوده است."));
            continue;
        }
        QCOMPARE(r.number, number(n));
        QCOMPARE(r.text, relayText.value(number(n)));
        QCOMPARE(r.answer, m_answers.at(answer++));
        if (n == 4) {
            // Why it went to the fallback.
            QVERIFY2(r.error.startsWith(QStringLiteral("نشانی اصلی: ")), qPrintable(r.error));
            QVERIFY(r.error.contains(QStringLiteral("500")));
        } else {
            QVERIFY(r.error.isNull());
        }
    }
}

void SendLogTest::doubleFailureRecordsTheRowAndKeepsItQueued()
{
    QList<qint64> rowids;
    for (int n = 1; n <= 3; ++n)
        rowids << sendtest::insertRow(db(), sendtest::queueRow(n));
    relaydev::Server *relay = m_relay.get();
    m_relay->setRequestObserver([relay](const relaydev::Request &r) {
        if (r.field(QStringLiteral("toNum")) == number(1)) {
            relay->setFailure(Endpoint::Primary, Failure::Status500);
            relay->setFailure(Endpoint::Fallback, Failure::Status500);
        }
    });
    const sending::Dispatcher::Outcome o = dispatcher()->run();
    QVERIFY(o.failure.isEmpty());
    QCOMPARE(o.failedNumbers, (QList<int>{2, 3}));
    QVERIFY(sending::reportHead(o).contains(QStringLiteral("(شماره ۲، ۳)")));

    // The second row and the third stay queued and marked.
    QCOMPARE(sendtest::column(db(), "rowid"), (QVariantList{rowids.at(1), rowids.at(2)}));
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), 2);
    const QList<SendRecord> records = sending::readSendLog(db());
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(0).outcome, QStringLiteral("answered"));
    QCOMPARE(records.at(2).outcome, QStringLiteral("failed"));
    const SendRecord &failed = records.at(1);
    QCOMPARE(failed.outcome, QStringLiteral("failed"));
    QCOMPARE(failed.number, number(2));
    QVERIFY(failed.endpoint.isNull());
    QVERIFY(failed.answer.isNull());
    QVERIFY(failed.text.contains(QStringLiteral("دانش آموز 2")));
    // Both failures, in the order they came.
    const QStringList lines = failed.error.split(u'\n');
    QVERIFY2(lines.first().startsWith(QStringLiteral("نشانی اصلی: ")), qPrintable(failed.error));
    QVERIFY(failed.error.contains(QStringLiteral("\nنشانی پشتیبان: ")));
    QCOMPARE(failed.error.count(QStringLiteral("500")), 2);
    QVERIFY(!failed.doubtful);

    // Sent again later, it gets a second record, answered.
    m_relay->setFailure(Endpoint::Primary, Failure::None);
    m_relay->setFailure(Endpoint::Fallback, Failure::None);
    m_relay->setRequestObserver({});
    dispatcher()->run();
    QCOMPARE(testsupport::count(db(), "smstmp"), 0);
    QStringList outcomes;
    for (const SendRecord &r : sending::readSendLog(db()))
        outcomes << r.outcome + u':' + r.number;
    QCOMPARE(outcomes,
             (QStringList{"answered:" + number(1), "failed:" + number(2), "failed:" + number(3),
                          "answered:" + number(2), "answered:" + number(3)}));
}

void SendLogTest::unrecordedFailureIsSaid()
{
    // Neither endpoint answers and the history refuses the record: one
    // message says both, the row stays queued.
    sendtest::insertRow(db(), sendtest::queueRow(1));
    m_relay->setFailure(Endpoint::Primary, Failure::Status500);
    m_relay->setFailure(Endpoint::Fallback, Failure::Status500);
    store::exec(db(), QStringLiteral("create trigger refuse before insert on sendlog "
                                     "begin select raise(abort, 'disk says no'); end"));
    const QString message = dispatcher()->run().failure;
    QVERIFY2(message.contains(QStringLiteral("پیامک دانش آموز 1 (09120000001) فرستاده نشد: "
                                             "سرویس پیامک با خطا پاسخ داد")),
             qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("در سابقه ارسال ثبت نشد:\n")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("disk says no")));
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), 1);
    QCOMPARE(testsupport::count(db(), QStringLiteral("sendlog")), 0);
}

void SendLogTest::recordAndRemovalGoTogether_data()
{
    // A failure injected between the exchange and the commit: the removal
    // fails, or the record's insert does. Either way neither happens.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("event");
    QTest::newRow("removal fails") << "smstmp"
                                   << "delete";
    QTest::newRow("record fails") << "sendlog"
                                  << "insert";
}

void SendLogTest::recordAndRemovalGoTogether()
{
    QFETCH(QString, table);
    QFETCH(QString, event);
    sendtest::insertRow(db(), sendtest::queueRow(1));
    sendtest::insertRow(db(), sendtest::queueRow(2, {{"SmsRecivier", QString()}}));
    store::exec(db(), QStringLiteral("create trigger refuse before %1 on %2 "
                                     "begin select raise(abort, 'disk says no'); end")
                          .arg(event, table));
    const QString message = dispatcher()->run().failure;
    QVERIFY2(message.contains(QStringLiteral("disk says no")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("فرستاده شد")));
    QCOMPARE(m_relay->requests().size(), 1);
    QCOMPARE(testsupport::count(db(), QStringLiteral("sendlog")), 0);
    QCOMPARE(testsupport::count(db(), "smstmp", "sel=1"), 2);

    // Without the obstacle the same rows go: each record with its removal.
    store::exec(db(), QStringLiteral("drop trigger refuse"));
    dispatcher()->run();
    QCOMPARE(testsupport::count(db(), "smstmp"), 0);
    QCOMPARE(testsupport::count(db(), QStringLiteral("sendlog")), 2);
}

void SendLogTest::finalText_data()
{
    QTest::addColumn<QString>("stored");  // SmsPatern's text for the code; null: none
    QTest::addColumn<QVariantMap>("row"); // columns of the queue row
    QTest::addColumn<QString>("expected");

    const QString filled = QStringLiteral("ولی گرامی، فرزند شما دانش آموز 1 روز شنبه مورخ "
                                          "1403/07/15 در مدرسه دبیرستان نمونه غایب بوده است.");
    // The queue keeps the text cut short: the template's full text counts.
    QTest::newRow("template's full text")
        << kGhayeb << QVariantMap{{"paternmatn", kGhayeb.left(20)}} << filled;
    QTest::newRow("code not downloaded: the queue's text")
        << QString() << QVariantMap{{"paternmatn", QStringLiteral("%stuname% فردا %day%")}}
        << QStringLiteral("دانش آموز 1 فردا شنبه");
    // Fields of the request that are no template variable: the password is
    // never put in, whatever the text asks for; unused variables stay.
    QTest::newRow("request fields, never the password")
        << QStringLiteral("%user% %toNum% %pattern_code% [%pass%] %time% %ellat%")
        << QVariantMap{{"ellat", QString()}}
        << QStringLiteral("school1 09120000001 ghayeb101 [%pass%] %time% ");
}

void SendLogTest::finalText()
{
    QFETCH(QString, stored);
    QFETCH(QVariantMap, row);
    QFETCH(QString, expected);
    store::exec(db(), QStringLiteral("delete from SmsPatern"));
    if (!stored.isNull()) {
        addTemplate(QStringLiteral("ghayeb101"), stored);
        // A second row of the same code does not count.
        addTemplate(QStringLiteral("ghayeb101"), QStringLiteral("later"));
    }
    sendtest::insertRow(db(), sendtest::queueRow(1, row));

    dispatcher()->run();
    const QList<SendRecord> records = sending::readSendLog(db());
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().text, expected);
    // The relay fills a template it knows the same way.
    const relaydev::Request &r = m_relay->requests().first();
    if (stored == kGhayeb)
        QCOMPARE(r.text, expected);
}

void SendLogTest::passwordIsNowhereInTheFiles()
{
    // Every kind of record: answered by the primary endpoint, skipped,
    // answered by the fallback (a template that asks for the password),
    // failed.
    addTemplate(QStringLiteral("leak"), QStringLiteral("%pass% %user%"));
    sendtest::insertRow(db(), sendtest::queueRow(1));
    sendtest::insertRow(db(), sendtest::queueRow(2, {{"SmsRecivier", QString()}}));
    sendtest::insertRow(db(), sendtest::queueRow(3, {{"paterncode", QStringLiteral("leak")}}));
    sendtest::insertRow(db(), sendtest::queueRow(4));
    relaydev::Server *relay = m_relay.get();
    m_relay->setRequestObserver([relay](const relaydev::Request &r) {
        const QString to = r.field(QStringLiteral("toNum"));
        if (to == number(1))
            relay->setFailure(Endpoint::Primary, Failure::Status500);
        else if (to == number(4))
            relay->setFailure(Endpoint::Fallback, Failure::Status500);
    });
    QCOMPARE(dispatcher()->run().failedNumbers, QList<int>{4});
    QStringList outcomes;
    for (const SendRecord &r : sending::readSendLog(db()))
        outcomes << r.outcome + u':' + r.endpoint;
    QCOMPARE(outcomes,
             (QStringList{"answered:primary", "skipped:", "answered:fallback", "failed:"}));
    QCOMPARE(m_relay->requests().first().field(QStringLiteral("pass")), kPassword);

    // The password as text (UTF-8, as SQLite keeps it, and UTF-16) and as
    // the request body carries it.
    const QList<QByteArray> forms{
        kPassword.toUtf8(),
        QByteArray(reinterpret_cast<const char *>(kPassword.utf16()), kPassword.size() * 2),
        message::encodeForm({{QStringLiteral("pass"), kPassword}}).toUtf8().mid(5),
        QByteArrayLiteral("S3cr&t"),
    };
    auto check = [&](const QString &path) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.isEmpty());
        for (const QByteArray &form : forms)
            QVERIFY2(!bytes.contains(form), qPrintable(path + u' ' + QString::fromUtf8(form)));
    };
    // While the connection is open the recent writes are in the log file.
    // (Reading the files here drops the connection's locks on them; nothing
    // else uses them in this test.)
    const QString file = m_db->filePath();
    QVERIFY(QFile::exists(file + QStringLiteral("-wal")));
    check(file);
    check(file + QStringLiteral("-wal"));
    m_db->close();
    check(file);
}

QTEST_GUILESS_MAIN(SendLogTest)
#include "tst_sendlog.moc"
