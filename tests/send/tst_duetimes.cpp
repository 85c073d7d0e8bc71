// Times to send and the sending window on a real SQLite file: the window in
// Tehran's time (its next opening, its end, the whole day), kept in the
// database; a due time refused in the past or outside the window; rows given
// a time and losing it; the check made every minute (due, waiting for the
// window, expired); expiry's record and the notices for the office.
#include "QueueFixture.h"

#include "common/AppError.h"
#include "common/SolarCalendar.h"
#include "send/DueTimes.h"
#include "send/Queue.h"
#include "send/SendLog.h"
#include "send/SendingWindow.h"
#include "store/Sql.h"
#include "support/Rows.h"
#include "support/TempDatabase.h"

#include <QtTest>

using sending::SendingWindow;

namespace {

// A moment by Tehran's clock.
QDateTime tehran(int hour, int minute = 0, QDate day = QDate(2024, 10, 7))
{
    return QDateTime(day, QTime(hour, minute), common::tehranZone());
}

} // namespace

class DueTimesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window_data();
    void window();
    void windowIsKept();
    void dueTimeRefused_data();
    void dueTimeRefused();
    void rowsGivenATimeAndLosingIt();
    void dueTimeLeavesWithItsRow();
    void check_data();
    void check();
    void expiredRowStaysQueuedWithItsRecord();
    void notices();

private:
    QSqlDatabase db() const { return m_db->connection(); }
    std::unique_ptr<testsupport::TempDatabase> m_db;
};

void DueTimesTest::init()
{
    m_db = std::make_unique<testsupport::TempDatabase>(QStringLiteral("due"));
}

void DueTimesTest::cleanup()
{
    m_db.reset();
}

void DueTimesTest::window_data()
{
    QTest::addColumn<int>("opens");
    QTest::addColumn<int>("closes");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QDateTime>("nextOpening");
    QTest::addColumn<QDateTime>("closing");
    const QDate next = QDate(2024, 10, 8);
    QTest::newRow("07-21, at 07:00 (opens included)")
        << 420 << 1260 << tehran(7) << true << tehran(7) << tehran(21);
    QTest::newRow("07-21, at 06:59")
        << 420 << 1260 << tehran(6, 59) << false << tehran(7) << tehran(21);
    QTest::newRow("07-21, at 21:00 (closes excluded)")
        << 420 << 1260 << tehran(21) << false << tehran(7, 0, next) << tehran(21);
    QTest::newRow("07-21, at 23:00: tomorrow's 07:00")
        << 420 << 1260 << tehran(23) << false << tehran(7, 0, next) << tehran(21);
    QTest::newRow("07-21, at 00:30")
        << 420 << 1260 << tehran(0, 30) << false << tehran(7) << tehran(21);
    QTest::newRow("00:00-24:00, at 23:59: the whole day")
        << 0 << 1440 << tehran(23, 59) << true << tehran(23, 59) << tehran(0, 0, next);
    // The same moment told in UTC: the window is Tehran's, not the
    // computer's (19:00 UTC is 22:30 in Tehran).
    QTest::newRow("07-21, 19:00 UTC")
        << 420 << 1260 << QDateTime(QDate(2024, 10, 7), QTime(19, 0), Qt::UTC) << false
        << tehran(7, 0, next) << tehran(21);
}

void DueTimesTest::window()
{
    QFETCH(int, opens);
    QFETCH(int, closes);
    QFETCH(QDateTime, moment);
    QFETCH(bool, open);
    QFETCH(QDateTime, nextOpening);
    QFETCH(QDateTime, closing);
    const SendingWindow w{opens, closes};
    QCOMPARE(w.contains(moment), open);
    QCOMPARE(w.nextOpening(moment), nextOpening);
    QCOMPARE(w.closingOn(moment), closing);
}

void DueTimesTest::windowIsKept()
{
    // None set: 07:00 to 21:00.
    QCOMPARE(sending::readSendingWindow(db()), (SendingWindow{420, 1260}));
    QCOMPARE(SendingWindow().opensText(), QStringLiteral("۰۷:۰۰"));
    QCOMPARE(SendingWindow().closesText(), QStringLiteral("۲۱:۰۰"));
    sending::saveSendingWindow(db(), {8 * 60 + 30, 1440});
    QCOMPARE(sending::readSendingWindow(db()), (SendingWindow{510, 1440}));
    QCOMPARE(testsupport::rowTexts(db(), "select name, value from officesetting order by name"),
             (QStringList{"sending_window_closes|24:00", "sending_window_opens|08:30"}));
    // Closing before opening is refused with why, and nothing changes.
    try {
        sending::saveSendingWindow(db(), {1260, 420});
        QFAIL("no exception");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("۲۱:۰۰ تا ۰۷:۰۰")), qPrintable(e.message()));
    }
    QCOMPARE(sending::readSendingWindow(db()), (SendingWindow{510, 1440}));
    // A value no program wrote falls back to the default.
    sending::setOfficeSetting(db(), QStringLiteral("sending_window_opens"), QStringLiteral("7"));
    QCOMPARE(sending::readSendingWindow(db()), SendingWindow());

    QVERIFY(!sending::autoSendChosen(db()));
    sending::setAutoSendChosen(db(), true);
    QVERIFY(sending::autoSendChosen(db()));
}

void DueTimesTest::dueTimeRefused_data()
{
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<QString>("reason"); // empty: accepted
    QTest::newRow("two minutes ahead") << tehran(10, 2) << QString();
    QTest::newRow("now") << tehran(10) << QStringLiteral("گذشته است");
    QTest::newRow("an hour ago") << tehran(9) << QStringLiteral("گذشته است");
    QTest::newRow("tonight at 22:00") << tehran(22) << QStringLiteral("بیرون از ساعت ارسال");
    QTest::newRow("tomorrow at 06:30")
        << tehran(6, 30, QDate(2024, 10, 8)) << QStringLiteral("بیرون از ساعت ارسال");
    QTest::newRow("tomorrow at 07:00") << tehran(7, 0, QDate(2024, 10, 8)) << QString();
}

void DueTimesTest::dueTimeRefused()
{
    QFETCH(QDateTime, due);
    QFETCH(QString, reason);
    const QString problem = sending::dueProblem(due, tehran(10), SendingWindow());
    if (reason.isEmpty())
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    else
        QVERIFY2(problem.contains(reason), qPrintable(problem));
}

void DueTimesTest::rowsGivenATimeAndLosingIt()
{
    const qint64 a = sendtest::insertRow(db(), sendtest::queueRow(1));
    const qint64 b = sendtest::insertRow(db(), sendtest::queueRow(2));
    const qint64 c = sendtest::insertRow(db(), sendtest::queueRow(3));
    QCOMPARE(sending::scheduleRows(db(), {a, b}, tehran(8)), 2);
    // Unmarked: a send by hand does not take them along.
    QCOMPARE(sendtest::column(db(), "sel"), (QVariantList{0, 0, 1}));
    QHash<qint64, QDateTime> due = sending::dueTimes(db());
    QCOMPARE(due.size(), 2);
    QCOMPARE(due.value(a), tehran(8));
    QCOMPARE(sending::dueText(due.value(a)), QStringLiteral("1403/07/16 ساعت 08:00"));
    QCOMPARE(sending::dueSentence(due.value(a)), QStringLiteral("۱۴۰۳/۰۷/۱۶ ساعت ۰۸:۰۰"));
    // Given again: the later time replaces the earlier.
    QCOMPARE(sending::scheduleRows(db(), {b, c}, tehran(9)), 2);
    due = sending::dueTimes(db());
    QCOMPARE(due.value(b), tehran(9));
    QCOMPARE(testsupport::count(db(), "queuedue"), 3);
    QCOMPARE(sending::unscheduleRows(db(), {a, b}), 2);
    QCOMPARE(sending::unscheduleRows(db(), {a}), 0);
    QCOMPARE(sending::dueTimes(db()).keys(), QList<qint64>{c});
    // The queue's list shows the time beside the row.
    QCOMPARE(testsupport::rowTexts(db(), "select rowid, duetime is not null from (" +
                                             sending::kShowSql + ") order by rowid"),
             (QStringList{QStringLiteral("%1|0").arg(a), QStringLiteral("%1|0").arg(b),
                          QStringLiteral("%1|1").arg(c)}));
}

// However a row leaves the queue (sent, deleted), its time goes with it: a
// later row given the same rowid never inherits it.
void DueTimesTest::dueTimeLeavesWithItsRow()
{
    const qint64 a = sendtest::insertRow(db(), sendtest::queueRow(1));
    sending::scheduleRows(db(), {a}, tehran(8));
    store::exec(db(), QStringLiteral("delete from smstmp"));
    QCOMPARE(testsupport::count(db(), "queuedue"), 0);
    const qint64 again = sendtest::insertRow(db(), sendtest::queueRow(2));
    QCOMPARE(again, a);
    QVERIFY(sending::dueTimes(db()).isEmpty());
}

void DueTimesTest::check_data()
{
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("found"); // due, expired or nothing
    QTest::newRow("its time has come") << tehran(8) << tehran(8) << "due";
    QTest::newRow("a minute late") << tehran(8) << tehran(8, 1) << "due";
    QTest::newRow("not yet") << tehran(8) << tehran(7, 59) << "";
    QTest::newRow("the last minute of the window") << tehran(8) << tehran(20, 59) << "due";
    QTest::newRow("the window has ended") << tehran(8) << tehran(21) << "expired";
    QTest::newRow("the next morning")
        << tehran(8) << tehran(7, 30, QDate(2024, 10, 8)) << "expired";
    // Outside the window (it was changed since): the row waits for the
    // next opening and expires at the end of that day's window.
    QTest::newRow("at 22:00, the same night") << tehran(22) << tehran(23) << "";
    QTest::newRow("at 22:00, the next morning")
        << tehran(22) << tehran(7, 0, QDate(2024, 10, 8)) << "due";
    QTest::newRow("at 22:00, the next night")
        << tehran(22) << tehran(21, 0, QDate(2024, 10, 8)) << "expired";
    QTest::newRow("at 05:00, before the opening") << tehran(5) << tehran(6) << "";
    QTest::newRow("at 05:00, at the opening") << tehran(5) << tehran(7) << "due";
}

void DueTimesTest::check()
{
    QFETCH(QDateTime, due);
    QFETCH(QDateTime, now);
    QFETCH(QString, found);
    const qint64 row = sendtest::insertRow(db(), sendtest::queueRow(1));
    // Rows whose time is far off are not looked at.
    for (int n = 2; n <= 50; ++n)
        sending::scheduleRows(db(), {sendtest::insertRow(db(), sendtest::queueRow(n))},
                              tehran(9, 0, QDate(2024, 11, 1)));
    sending::scheduleRows(db(), {row}, due);
    const sending::DueCheck check = sending::checkDue(db(), now, SendingWindow());
    QCOMPARE(check.due, found == "due" ? QList<qint64>{row} : QList<qint64>{});
    QCOMPARE(check.expired, found == "expired" ? QList<qint64>{row} : QList<qint64>{});
}

// An expired row stays queued, unmarked and without its time, and its
// history record says «منقضی شد»; nothing went to the relay.
void DueTimesTest::expiredRowStaysQueuedWithItsRecord()
{
    sendtest::setAccount(db(), QStringLiteral("school1"), QStringLiteral("pw"));
    const qint64 a = sendtest::insertRow(db(), sendtest::queueRow(1));
    const qint64 b = sendtest::insertRow(db(), sendtest::queueRow(2));
    sending::scheduleRows(db(), {a, b}, tehran(8));
    store::exec(db(), QStringLiteral("update smstmp set sel=1"));
    QCOMPARE(sending::expireRows(db(), {a}, tehran(21)), 1);
    QCOMPARE(testsupport::count(db(), "smstmp"), 2);
    QCOMPARE(sendtest::column(db(), "sel"), (QVariantList{0, 1}));
    QCOMPARE(sending::dueTimes(db()).keys(), QList<qint64>{b});
    const QList<sending::SendRecord> log = sending::readSendLog(db());
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].outcome, sending::kExpired);
    QCOMPARE(log[0].number, QStringLiteral("09120000001"));
    QCOMPARE(log[0].time, tehran(21));
    QVERIFY(log[0].endpoint.isEmpty() && log[0].answer.isEmpty());
    QVERIFY2(log[0].error.contains(QStringLiteral("۱۴۰۳/۰۷/۱۶ ساعت ۰۸:۰۰")),
             qPrintable(log[0].error));
    QVERIFY(!log[0].text.isEmpty());
    // The history says it in Persian.
    const sending::HistoryQuery history =
        sending::historyQuery(QDate(2024, 10, 6), QDate(2024, 10, 8));
    QSqlQuery q = store::exec(db(), history.sql, history.values);
    QVERIFY(q.next());
    QCOMPARE(q.value(QStringLiteral("outcome")).toString(), QStringLiteral("منقضی شد"));
    QCOMPARE(sending::expireRows(db(), {}, tehran(21)), 0);
}

void DueTimesTest::notices()
{
    QVERIFY(sending::readNotices(db()).isEmpty());
    sending::addNotice(db(), QStringLiteral("یک"), tehran(8));
    sending::addNotice(db(), sending::expiredNotice(3), tehran(21));
    QList<sending::Notice> notices = sending::readNotices(db());
    QCOMPARE(notices.size(), 2);
    QCOMPARE(notices[0].text, QStringLiteral("یک"));
    QCOMPARE(notices[0].made, tehran(8));
    QVERIFY(notices[1].text.startsWith(QStringLiteral("۳ پیامک زمان بندی شده")));
    QVERIFY(notices[1].text.contains(QStringLiteral("«منقضی شد»")));
    // Seen up to the first: a notice made since stays.
    sending::dismissNotices(db(), notices[0].id);
    notices = sending::readNotices(db());
    QCOMPARE(notices.size(), 1);
    sending::dismissNotices(db(), notices[0].id);
    QVERIFY(sending::readNotices(db()).isEmpty());
}

QTEST_GUILESS_MAIN(DueTimesTest)
#include "tst_duetimes.moc"
