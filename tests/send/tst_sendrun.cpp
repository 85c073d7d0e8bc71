// The one send run without a window, against a real local relay and a real
// SQLite file: a send by hand and its questions through a policy (outside
// the sending window above all), a send of the due rows nobody watches, and
// the open program's check every few seconds that sends them at their time,
// once, and tells the office.
#include "QueueFixture.h"

#include "common/AppError.h"
#include "common/SolarCalendar.h"
#include "message/OptOut.h"
#include "send/DueSender.h"
#include "send/DueTimes.h"
#include "send/Queue.h"
#include "send/SendLog.h"
#include "send/SendRun.h"
#include "send/SendingWindow.h"
#include "support/RelaySettings.h"
#include "support/Rows.h"
#include "support/TempDatabase.h"
#include "support/Work.h"

#include "RelayDevServer.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using sending::Answer;
using sending::Asked;
using sending::Began;
using sending::Question;

Q_DECLARE_METATYPE(sending::Answer)

namespace {

QDateTime tehran(int hour, int minute = 0, int second = 0, QDate day = QDate::currentDate())
{
    return QDateTime(day, QTime(hour, minute, second), common::tehranZone());
}

} // namespace

class SendRunTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void handSendOutsideTheWindow_data();
    void handSendOutsideTheWindow();
    void handSendAsksAsTheDialogDid();
    void accountThatCannotSendChangesNothing();
    void dueRunSendsOnlyWhatIsDue();
    void dueRunAsksNobody();
    void dueRunAfterARefusalAndAFailure();
    void dueRunHoldsBackANumberThatIsNoMobileOnce();
    void dueRunSaysTheRowsKeepTheirTime_data();
    void dueRunSaysTheRowsKeepTheirTime();
    void dueRowSentByTheOpenProgramOnce();
    void dueRowSentAtItsTimeByTheClock();
    void expiredAtStartIsSaid();
    void listedAfterQueuedIsNotRequested();
    void dueRowListedAfterQueuedGoesAtNoLaterRun();
    void oneRunAtATime();
    void runDestroyedMidwayRecordsWhatWasInFlight();

private:
    QSqlDatabase db() const { return m_db->connection(); }
    std::unique_ptr<sending::SendRun> run(QDateTime now);
    // Starts `run` with `start` and waits for its end, when it began sending.
    Began finish(sending::SendRun &run, Began began);
    QStringList outcomes() const;

    std::unique_ptr<testsupport::TempDatabase> m_db;
    std::unique_ptr<relaydev::Server> m_relay;
    relay::Settings m_settings;
    QList<Asked> m_asked;
    QList<Answer> m_answers;
};

void SendRunTest::init()
{
    m_db = std::make_unique<testsupport::TempDatabase>(QStringLiteral("sendrun"));
    m_relay = std::make_unique<relaydev::Server>();
    m_relay->start();
    m_settings = testsupport::relaySettings(m_relay->baseUrl(), 500ms, 2000ms);
    m_settings.parallelSends = 2;
    m_asked.clear();
    m_answers.clear();
    sendtest::setAccount(db(), QStringLiteral("school1"), QStringLiteral("pw"));
}

void SendRunTest::cleanup()
{
    QVERIFY(testsupport::waitForWork());
    QVERIFY(!sending::SendRun::anyRunning());
    m_relay.reset();
    m_db.reset();
}

std::unique_ptr<sending::SendRun> SendRunTest::run(QDateTime now)
{
    auto r = std::make_unique<sending::SendRun>(db(), m_settings);
    r->setClock([now] { return now; });
    r->setPolicy({[this](const Asked &asked) {
        m_asked << asked;
        return m_answers.isEmpty() ? Answer::Hold : m_answers.takeFirst();
    }});
    return r;
}

Began SendRunTest::finish(sending::SendRun &run, Began began)
{
    if (began == Began::Sending) {
        QSignalSpy ended(&run, &sending::SendRun::finished);
        if (!ended.wait(20000))
            qWarning("the run did not end");
    }
    return began;
}

QStringList SendRunTest::outcomes() const
{
    QStringList list;
    for (const sending::SendRecord &r : sending::readSendLog(db()))
        list << r.outcome;
    return list;
}

void SendRunTest::handSendOutsideTheWindow_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("queued");
    QTest::addColumn<int>("scheduled");
    QTest::newRow("schedule for the opening (the default)") << Answer::Hold << 0 << 2 << 2;
    QTest::newRow("send now") << Answer::Send << 2 << 0 << 0;
    QTest::newRow("cancel") << Answer::Cancel << 0 << 2 << 0;
}

// A send by hand at 23:00 asks first; its default gives the marked rows
// tomorrow's 07:00 and sends nothing.
void SendRunTest::handSendOutsideTheWindow()
{
    QFETCH(Answer, answer);
    QFETCH(int, requests);
    QFETCH(int, queued);
    QFETCH(int, scheduled);
    sendtest::insertRow(db(), sendtest::queueRow(1));
    sendtest::insertRow(db(), sendtest::queueRow(2));
    sendtest::insertRow(db(), sendtest::queueRow(3, {{"sel", 0}}));
    m_answers << answer;
    const QDateTime night = tehran(23, 0, 0, QDate(2024, 10, 7));
    std::unique_ptr<sending::SendRun> r = run(night);
    finish(*r, r->sendMarked());

    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked[0].question, Question::OutsideWindow);
    QCOMPARE(m_asked[0].count, 2);
    const QDateTime seven = tehran(7, 0, 0, QDate(2024, 10, 8));
    QCOMPARE(m_asked[0].opening, seven);
    QCOMPARE(m_relay->requests().size(), requests);
    QCOMPARE(testsupport::count(db(), "smstmp"), queued + 1);
    const QHash<qint64, QDateTime> due = sending::dueTimes(db());
    QCOMPARE(due.size(), scheduled);
    for (const QDateTime &time : due)
        QCOMPARE(time, seven);
    if (answer == Answer::Hold) {
        QCOMPARE(r->report().began, Began::Scheduled);
        QCOMPARE(r->report().scheduled, 2);
        QVERIFY2(r->report().head.contains(QStringLiteral("۱۴۰۳/۰۷/۱۷ ساعت ۰۷:۰۰")),
                 qPrintable(r->report().head));
        // Unmarked, so a later send by hand leaves them to their time.
        QCOMPARE(sending::markedCount(db()), 0);
    }
    if (answer == Answer::Send)
        QCOMPARE(r->report().lines.last(), QStringLiteral("پاسخ داده شد (نشانی اصلی): ۲"));
}

// Within the window the questions come as they came from the dialog: the
// messages that may have arrived, then those that went today; each left out
// by default.
void SendRunTest::handSendAsksAsTheDialogDid()
{
    sendtest::insertRow(db(), sendtest::queueRow(1));
    std::unique_ptr<sending::SendRun> once = run(QDateTime::currentDateTimeUtc());
    sending::saveSendingWindow(db(), {0, sending::SendingWindow::kDay});
    finish(*once, once->sendMarked());
    QVERIFY(m_asked.isEmpty());
    QCOMPARE(outcomes(), QStringList{"answered"});

    // The same message again, one that may have reached the relay, a new one.
    sendtest::insertRow(db(), sendtest::queueRow(1));
    const qint64 doubtful = sendtest::insertRow(db(), sendtest::queueRow(2));
    store::exec(db(), sending::kMarkDoubtfulSql,
                {doubtful, sending::timeText(QDateTime::currentDateTimeUtc())});
    sendtest::insertRow(db(), sendtest::queueRow(3));
    m_relay->clearRequests();
    std::unique_ptr<sending::SendRun> again = run(QDateTime::currentDateTimeUtc());
    QStringList read;
    connect(again.get(), &sending::SendRun::statementRead, this,
            [&](const QString &s) { read << s; });
    finish(*again, again->sendMarked());
    QCOMPARE(m_asked.size(), 2);
    QCOMPARE(m_asked[0].question, Question::MayHaveArrived);
    QCOMPARE(m_asked[0].rows.keys(), QList<qint64>{doubtful});
    QCOMPARE(m_asked[0].of, 3);
    QCOMPARE(m_asked[1].question, Question::SentToday);
    QCOMPARE(m_asked[1].count, 1);
    QCOMPARE(m_asked[1].of, 2);
    QCOMPARE(m_relay->requests().size(), 1);
    QCOMPARE(read, QStringList{sending::kMarkedRowsText});
    const sending::RunReport &report = again->report();
    QVERIFY(report.lines.contains(QStringLiteral("امروز فرستاده شده بود و کنار گذاشته شد: ۱")));
    QVERIFY(report.lines.contains(QStringLiteral("هنوز در صف: ۲")));
    QCOMPARE(report.stillQueued(), 2);
}

void SendRunTest::accountThatCannotSendChangesNothing()
{
    sendtest::setAccount(db(), QString(), QStringLiteral("pw"));
    sendtest::insertRow(db(), sendtest::queueRow(1));
    // Outside the window too: nothing is asked or scheduled for an account
    // that cannot send.
    std::unique_ptr<sending::SendRun> r = run(tehran(23, 0, 0, QDate(2024, 10, 7)));
    QVERIFY_THROWS_EXCEPTION(AppError, r->sendMarked());
    QVERIFY(m_asked.isEmpty());
    QVERIFY(sending::dueTimes(db()).isEmpty());
    QCOMPARE(sending::markedCount(db()), 1);
}

// Due rows go whether marked or not; a row whose time has not come, and
// the marked rows without a time, stay as they are.
void SendRunTest::dueRunSendsOnlyWhatIsDue()
{
    const QDateTime now = tehran(10, 0, 0, QDate(2024, 10, 7));
    const qint64 due = sendtest::insertRow(db(), sendtest::queueRow(1, {{"sel", 0}}));
    const qint64 later = sendtest::insertRow(db(), sendtest::queueRow(2));
    sendtest::insertRow(db(), sendtest::queueRow(3));
    sending::scheduleRows(db(), {due}, now.addSecs(-30));
    sending::scheduleRows(db(), {later}, now.addSecs(60));
    store::exec(db(), QStringLiteral("update smstmp set sel=1 where rowid <> ?"), {due});
    std::unique_ptr<sending::SendRun> r = run(now);
    QCOMPARE(finish(*r, r->sendDue()), Began::Sending);
    QCOMPARE(m_relay->requests().size(), 1);
    QCOMPARE(m_relay->requests().first().field(QStringLiteral("toNum")),
             QStringLiteral("09120000001"));
    QCOMPARE(sendtest::column(db(), "studentcode"), (QVariantList{1002, 1003}));
    QCOMPARE(sending::dueTimes(db()).keys(), QList<qint64>{later});
    QVERIFY(r->report().text().startsWith(QStringLiteral("ارسال پایان یافت.")));

    // Nothing due now: nothing is sent, nothing is said.
    std::unique_ptr<sending::SendRun> none = run(now);
    QCOMPARE(none->sendDue(), Began::NothingToSend);
    QVERIFY(none->report().head.isEmpty());
}

// Nobody is there to answer: what went today and what may have arrived
// stay out, unmarked and without their time, and the report says so.
void SendRunTest::dueRunAsksNobody()
{
    sending::saveSendingWindow(db(), {0, sending::SendingWindow::kDay});
    sendtest::insertRow(db(), sendtest::queueRow(1));
    std::unique_ptr<sending::SendRun> today = run(QDateTime::currentDateTimeUtc());
    finish(*today, today->sendMarked());
    m_relay->clearRequests();

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 again = sendtest::insertRow(db(), sendtest::queueRow(1));
    const qint64 doubtful = sendtest::insertRow(db(), sendtest::queueRow(2));
    const qint64 fresh = sendtest::insertRow(db(), sendtest::queueRow(3));
    store::exec(db(), sending::kMarkDoubtfulSql, {doubtful, sending::timeText(now)});
    sending::scheduleRows(db(), {again, doubtful, fresh}, now.addSecs(-10));
    store::exec(db(), QStringLiteral("update smstmp set sel=1"));
    std::unique_ptr<sending::SendRun> r = run(now);
    finish(*r, r->sendDue());
    QVERIFY(m_asked.isEmpty());
    QCOMPARE(m_relay->requests().size(), 1);
    QCOMPARE(testsupport::count(db(), "smstmp"), 2);
    QCOMPARE(sending::markedCount(db()), 0);
    QVERIFY(sending::dueTimes(db()).isEmpty());
    const QStringList lines = r->report().lines;
    QVERIFY(lines.contains(QStringLiteral("امروز فرستاده شده بود و کنار گذاشته شد: ۱")));
    QVERIFY(
        lines.contains(QStringLiteral("ممکن است پیش تر به سرویس رسیده باشد و کنار گذاشته شد: ۱")));
    QCOMPARE(r->report().stillQueued(), 2);
}

// A refused row loses its time (the office acts first); a failed one keeps
// it and goes at a later check.
void SendRunTest::dueRunAfterARefusalAndAFailure()
{
    const QDateTime now = tehran(10, 0, 0, QDate(2024, 10, 7));
    m_settings.parallelSends = 1;
    m_settings.acceptedAnswer = QRegularExpression(QStringLiteral("پذیرفته شد$"));
    m_relay->setFailureChooser([](const relaydev::Request &r) {
        return r.field(QStringLiteral("toNum")) == QLatin1String("09120000001")
                   ? relaydev::Failure::Status500
                   : relaydev::Failure::None;
    });
    m_relay->setRefuseAfter(0);
    const qint64 failing = sendtest::insertRow(db(), sendtest::queueRow(1, {{"sel", 0}}));
    const qint64 refused = sendtest::insertRow(db(), sendtest::queueRow(2, {{"sel", 0}}));
    sending::scheduleRows(db(), {failing, refused}, now.addSecs(-5));
    std::unique_ptr<sending::SendRun> r = run(now);
    finish(*r, r->sendDue());
    QCOMPARE(outcomes(), (QStringList{"failed", "refused"}));
    QCOMPARE(testsupport::count(db(), "smstmp"), 2);
    QCOMPARE(sending::dueTimes(db()).keys(), QList<qint64>{failing});
    QVERIFY(r->report().failed());
    QCOMPARE(r->report().stillQueued(), 2);
    // The report says the failed one keeps its time, not a mark.
    QVERIFY2(r->report().text().contains(QStringLiteral(
                 "ناموفق، فرستاده نشد (با زمان ارسال خود در صف ماند و چند دقیقه بعد دوباره "
                 "فرستاده می شود): ۱ (شماره ۱)")),
             qPrintable(r->report().text()));
}

// A due row whose number is a landline is not requested, and loses its time
// to send as a refused one does: otherwise every check of the open program
// would hold it back again and record it again.
void SendRunTest::dueRunHoldsBackANumberThatIsNoMobileOnce()
{
    const QDateTime now = tehran(10, 0, 0, QDate(2024, 10, 7));
    const qint64 landline = sendtest::insertRow(
        db(), sendtest::queueRow(1, {{"sel", 0}, {"SmsRecivier", "021-88776655"}}));
    const qint64 mobile = sendtest::insertRow(
        db(), sendtest::queueRow(2, {{"sel", 0}, {"SmsRecivier", "+98 912 000 0002"}}));
    sending::scheduleRows(db(), {landline, mobile}, now.addSecs(-5));
    std::unique_ptr<sending::SendRun> r = run(now);
    QSignalSpy held(r.get(), &sending::SendRun::heldBack);
    finish(*r, r->sendDue());
    QCOMPARE(m_relay->requests().size(), 1);
    QCOMPARE(m_relay->requests().first().field(QStringLiteral("toNum")),
             QStringLiteral("09120000002"));
    QCOMPARE(held.size(), 1);
    QCOMPARE(held.first().value(0).toLongLong(), landline);
    QCOMPARE(held.first().value(1).toString(), QStringLiteral("شماره همراه نیست"));
    QCOMPARE(sendtest::column(db(), "SmsRecivier"), QVariantList{"021-88776655"});
    QVERIFY(sending::dueTimes(db()).isEmpty());
    QVERIFY2(r->report().text().contains(QStringLiteral(
                 "شماره همراه نیست، فرستاده نشد (بی زمان ارسال در صف ماند): ۱ (شماره ۱)")),
             qPrintable(r->report().text()));

    // The next check finds nothing due: no request, no second record.
    std::unique_ptr<sending::SendRun> next = run(now.addSecs(60));
    QCOMPARE(next->sendDue(), Began::NothingToSend);
    QCOMPARE(outcomes(), (QStringList{"notmobile", "answered"}));
}

// A row queued before its number was listed: no request, queued and
// unmarked, a report line, a history record; the others go.
void SendRunTest::listedAfterQueuedIsNotRequested()
{
    sending::saveSendingWindow(db(), {0, sending::SendingWindow::kDay});
    const qint64 listed = sendtest::insertRow(
        db(), sendtest::queueRow(1, {{"SmsRecivier", QStringLiteral("989120000001")}}));
    sendtest::insertRow(db(), sendtest::queueRow(2));
    sendtest::insertRow(db(), sendtest::queueRow(3));
    message::addToOptOut(db(), QStringLiteral("۰۹۱۲ ۰۰۰ ۰۰۰۱"), QStringLiteral("1403/07/15"));
    QCOMPARE(sending::optedOutRows(db()), QSet<qint64>{listed});
    std::unique_ptr<sending::SendRun> r = run(QDateTime::currentDateTimeUtc());
    QStringList log;
    connect(r.get(), &sending::SendRun::logged, this,
            [&](int number, const QString &line) { log << QString::number(number) + u' ' + line; });
    finish(*r, r->sendMarked());

    QCOMPARE(m_relay->requests().size(), 2);
    for (const auto &request : m_relay->requests())
        QVERIFY(request.field(QStringLiteral("toNum")) != QLatin1String("09120000001"));
    QCOMPARE(sendtest::column(db(), "rowid"), QVariantList{listed});
    QCOMPARE(sending::markedCount(db()), 0);
    QCOMPARE(outcomes(), (QStringList{"optedout", "answered", "answered"}));
    QCOMPARE(sending::readSendLog(db()).first().number, QStringLiteral("989120000001"));
    QVERIFY(log.contains(QStringLiteral("1 شماره در «فهرست لغو ارسال» است؛ فرستاده نشد و بی علامت "
                                        "در صف ماند.")));
    const sending::RunReport &report = r->report();
    QVERIFY2(report.lines.contains(QStringLiteral("شماره در «فهرست لغو ارسال»، فرستاده نشد (بی "
                                                  "علامت در صف ماند): ۱")),
             qPrintable(report.text()));
    QVERIFY(report.lines.contains(QStringLiteral("هنوز در صف: ۱")));
    QCOMPARE(report.outcome.notReached(), 0);
    QCOMPARE(report.head, QStringLiteral("ارسال پایان یافت."));
    QVERIFY(!report.failed());
}

// A due row whose number was listed loses its time with the record: the
// check a minute later neither requests nor records it again.
void SendRunTest::dueRowListedAfterQueuedGoesAtNoLaterRun()
{
    const QDateTime now = tehran(10, 0, 0, QDate(2024, 10, 7));
    const qint64 listed = sendtest::insertRow(db(), sendtest::queueRow(1, {{"sel", 0}}));
    const qint64 other = sendtest::insertRow(db(), sendtest::queueRow(2, {{"sel", 0}}));
    sending::scheduleRows(db(), {listed, other}, now.addSecs(-30));
    message::addToOptOut(db(), QStringLiteral("+98 912 000 0001"), QStringLiteral("1403/07/15"));
    std::unique_ptr<sending::SendRun> r = run(now);
    finish(*r, r->sendDue());
    QCOMPARE(m_relay->requests().size(), 1);
    QCOMPARE(sendtest::column(db(), "rowid"), QVariantList{listed});
    QVERIFY(sending::dueTimes(db()).isEmpty());
    QCOMPARE(r->report().stillQueued(), 1);

    std::unique_ptr<sending::SendRun> later = run(now.addSecs(60));
    QCOMPARE(later->sendDue(), Began::NothingToSend);
    QCOMPARE(outcomes(), (QStringList{"optedout", "answered"}));
}

void SendRunTest::dueRunSaysTheRowsKeepTheirTime_data()
{
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("head");
    QTest::newRow("a refusal") << "refusal"
                               << QStringLiteral("این پیامک بی علامت انتخاب و بی زمان ارسال در صف "
                                                 "ماند و پیامک های بعدی با زمان ارسال خود");
    QTest::newRow("the relay out of reach")
        << "unreachable"
        << QStringLiteral("پیامک های بعدی با زمان ارسال خود در صف ماندند و چند دقیقه بعد دوباره "
                          "فرستاده می شوند؛ اگر باز فرستاده نشدند، درست شدن اتصال اینترنت");
    QTest::newRow("failures in a row")
        << "failures"
        << QStringLiteral("پیامک های بعدی با زمان ارسال خود در صف ماندند و چند دقیقه بعد دوباره "
                          "فرستاده می شوند.");
    QTest::newRow("the program closed or opened")
        << "stop"
        << QStringLiteral("ارسال خودکار متوقف شد، چون برنامه بسته یا باز شد. ۰ پیامک فرستاده و از "
                          "صف برداشته شد؛ ۵ پیامک با زمان ارسال خود در صف ماند.");
}

// The rows of a run of due messages are not marked: what the office reads
// (the notice, the command's output) says they kept their time to send,
// never that they stayed marked, whichever way the run stopped; and they do.
void SendRunTest::dueRunSaysTheRowsKeepTheirTime()
{
    QFETCH(QString, stop);
    QFETCH(QString, head);
    const QDateTime now = tehran(10, 0, 0, QDate(2024, 10, 7));
    m_settings.parallelSends = 1;
    QList<qint64> rows;
    for (int n = 1; n <= 5; ++n)
        rows << sendtest::insertRow(db(), sendtest::queueRow(n, {{"sel", 0}}));
    sending::scheduleRows(db(), rows, now.addSecs(-5));
    if (stop == "refusal") {
        m_settings.acceptedAnswer = QRegularExpression(QStringLiteral("پذیرفته شد$"));
        m_relay->setRefuseAfter(0);
    } else if (stop == "unreachable") {
        m_relay->stop(); // nothing listens: the connection is refused
    } else if (stop == "failures") {
        m_relay->setFailureChooser(
            [](const relaydev::Request &) { return relaydev::Failure::Status500; });
    }
    std::unique_ptr<sending::SendRun> r = run(now);
    QStringList log;
    connect(r.get(), &sending::SendRun::logged, [&log](int, const QString &line) { log << line; });
    if (stop == "stop")
        r->requestStop();
    finish(*r, r->sendDue());
    const QString said = r->report().text() + u'\n' + log.join(u'\n');
    QVERIFY2(said.contains(head), qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("علامت دار")), qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("با علامت انتخاب")), qPrintable(said));
    // And so they are: none marked, each not sent still due.
    QCOMPARE(sending::markedCount(db()), 0);
    const int refused = stop == "refusal" ? 1 : 0;
    QCOMPARE(sending::dueTimes(db()).size(), testsupport::count(db(), "smstmp") - refused);
}

// The open program's check: a row given a time two minutes ahead goes at
// the first check after its time (checks are seconds apart, well within a
// minute), and once, however many checks follow.
void SendRunTest::dueRowSentByTheOpenProgramOnce()
{
    QDateTime now = tehran(10, 0, 0, QDate(2024, 10, 7));
    const qint64 row = sendtest::insertRow(db(), sendtest::queueRow(1, {{"sel", 0}}));
    sending::scheduleRows(db(), {row}, now.addSecs(120));
    sending::DueSender sender(db());
    sender.setSettingsLoader([this] { return m_settings; });
    sender.setClock([&now] { return now; });
    QSignalSpy notices(&sender, &sending::DueSender::noticeAdded);
    QSignalSpy ended(&sender, &sending::DueSender::runEnded);
    for (int check = 0; check < 6; ++check) { // every 20 s up to its time
        sender.checkNow();
        QVERIFY(!sender.isSending());
        now = now.addSecs(sending::DueSender::kEvery.count());
    }
    QCOMPARE(m_relay->requests().size(), 0);
    QCOMPARE(now, tehran(10, 2, 0, QDate(2024, 10, 7))); // its time
    sender.checkNow();
    QVERIFY(sender.isSending());
    QVERIFY(ended.wait(20000));
    for (int check = 0; check < 3; ++check) {
        now = now.addSecs(sending::DueSender::kEvery.count());
        sender.checkNow();
        QVERIFY(!sender.isSending());
    }
    QCOMPARE(m_relay->requests().size(), 1);
    QCOMPARE(outcomes(), QStringList{"answered"});
    QCOMPARE(testsupport::count(db(), "smstmp"), 0);
    // The office reads what happened when it next looks.
    QCOMPARE(notices.size(), 1);
    const QList<sending::Notice> kept = sending::readNotices(db());
    QCOMPARE(kept.size(), 1);
    QVERIFY2(kept[0].text.startsWith(
                 sending::DueSender::noticeTitle(tehran(10, 2, 0, QDate(2024, 10, 7)))),
             qPrintable(kept[0].text));
    QVERIFY(kept[0].text.contains(QStringLiteral("پاسخ داده شد (نشانی اصلی): ۱")));
}

// The same by the real clock and the sender's own timer.
void SendRunTest::dueRowSentAtItsTimeByTheClock()
{
    sending::saveSendingWindow(db(), {0, sending::SendingWindow::kDay});
    const qint64 row = sendtest::insertRow(db(), sendtest::queueRow(1, {{"sel", 0}}));
    const QDateTime due = QDateTime::currentDateTimeUtc().addSecs(2);
    sending::scheduleRows(db(), {row}, due);
    sending::DueSender sender(db());
    sender.setSettingsLoader([this] { return m_settings; });
    sender.setInterval(100ms);
    QSignalSpy ended(&sender, &sending::DueSender::runEnded);
    sender.start();
    QVERIFY(ended.wait(20000));
    const QList<sending::SendRecord> log = sending::readSendLog(db());
    QCOMPARE(log.size(), 1);
    QVERIFY(log[0].time >= due);
    QVERIFY(log[0].time < due.addSecs(60));
    sender.stop();
}

// Rows whose window ended while nobody sent them expire at the first check
// (the program's start), and the notice says how many.
void SendRunTest::expiredAtStartIsSaid()
{
    const QDateTime now = tehran(7, 0, 0, QDate(2024, 10, 8));
    for (int n = 1; n <= 3; ++n)
        sending::scheduleRows(db(), {sendtest::insertRow(db(), sendtest::queueRow(n))},
                              tehran(20, 0, 0, QDate(2024, 10, 7)));
    sending::DueSender sender(db());
    sender.setSettingsLoader([this] { return m_settings; });
    sender.setClock([now] { return now; });
    sender.checkNow();
    QVERIFY(!sender.isSending());
    QCOMPARE(m_relay->requests().size(), 0);
    QCOMPARE(outcomes(), (QStringList{"expired", "expired", "expired"}));
    QCOMPARE(testsupport::count(db(), "smstmp", "sel = 0"), 3);
    const QList<sending::Notice> kept = sending::readNotices(db());
    QCOMPARE(kept.size(), 1);
    QVERIFY2(kept[0].text.contains(sending::expiredNotice(3)), qPrintable(kept[0].text));
    // Said once.
    sender.checkNow();
    QCOMPARE(sending::readNotices(db()).size(), 1);
}

// A send by hand going on: the check waits; and a second send is refused
// while one goes on.
void SendRunTest::oneRunAtATime()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    sending::saveSendingWindow(db(), {0, sending::SendingWindow::kDay});
    m_relay->setDelay(300ms);
    sendtest::insertRow(db(), sendtest::queueRow(1));
    const qint64 due = sendtest::insertRow(db(), sendtest::queueRow(2, {{"sel", 0}}));
    sending::scheduleRows(db(), {due}, now.addSecs(-1));
    store::exec(db(), QStringLiteral("update smstmp set sel=1 where rowid <> ?"), {due});
    std::unique_ptr<sending::SendRun> hand = run(now);
    QCOMPARE(hand->sendMarked(), Began::Sending);
    QVERIFY(sending::SendRun::anyRunning());
    sending::DueSender sender(db());
    sender.setSettingsLoader([this] { return m_settings; });
    sender.checkNow();
    QVERIFY(!sender.isSending());
    std::unique_ptr<sending::SendRun> second = run(now);
    QVERIFY_THROWS_EXCEPTION(AppError, second->sendDue());
    QSignalSpy ended(hand.get(), &sending::SendRun::finished);
    QVERIFY(ended.wait(20000));
    QVERIFY(!sending::SendRun::anyRunning());
    QCOMPARE(m_relay->requests().size(), 1);
    sender.checkNow();
    QVERIFY(sender.isSending());
    QSignalSpy dueEnded(&sender, &sending::DueSender::runEnded);
    QVERIFY(dueEnded.wait(20000));
    QCOMPARE(m_relay->requests().size(), 2);
}

// The program ends in the middle of a run (its window closed, the command
// told to stop): the messages in flight end and are recorded, their rows
// removed with them; none starts after; the others stay queued and marked.
void SendRunTest::runDestroyedMidwayRecordsWhatWasInFlight()
{
    sending::saveSendingWindow(db(), {0, sending::SendingWindow::kDay});
    m_relay->setDelay(200ms);
    for (int n = 1; n <= 8; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    std::unique_ptr<sending::SendRun> r = run(QDateTime::currentDateTimeUtc());
    QCOMPARE(r->sendMarked(), Began::Sending);
    QTRY_VERIFY(!m_relay->requests().isEmpty());
    r.reset();
    QVERIFY(!sending::SendRun::anyRunning());
    const int requests = int(m_relay->requests().size());
    QVERIFY(requests >= 1 && requests < 8);
    QCOMPARE(sending::readSendLog(db()).size(), requests);
    QCOMPARE(testsupport::count(db(), "smstmp", "sel = 1"), 8 - requests);
    QTest::qWait(300);
    QCOMPARE(int(m_relay->requests().size()), requests);
}

QTEST_GUILESS_MAIN(SendRunTest)
#include "tst_sendrun.moc"
