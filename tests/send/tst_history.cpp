// The send history as the history dialog reads it: records stored in UTC,
// listed for a range of local Solar Hijri days, newest first, each shown with
// its Solar Hijri date and local time. Runs in Tehran's time zone (+03:30),
// so the local day and the UTC day differ for some records.
#include "common/SolarCalendar.h"
#include "send/SendLog.h"
#include "store/Sql.h"
#include "support/TempDatabase.h"

#include <QSqlRecord>
#include <QtTest>

#include <cstdlib>
#include <ctime>
#include <tuple>

using sending::SendRecord;

namespace {

QDate solar(int y, int m, int d)
{
    return QDate(y, m, d, common::jalali());
}

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

} // namespace

class HistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void timeIsStoredAsSortableUtc();
    void everyDayShowsItsSolarDate();
    void rangeOfLocalDays_data();
    void rangeOfLocalDays();
    void outcomesAndEndpointsInPersian();
    void rosterNameWhereTheTemplateHasNone_data();
    void rosterNameWhereTheTemplateHasNone();
    void rangeIsReadThroughTheIndex();
    void sentTodayIsTheSameNumber_data();
    void sentTodayIsTheSameNumber();
    void templateAsTheOfficeChoseIt();
    void sentTodayIsTheSameText_data();
    void sentTodayIsTheSameText();

private:
    QSqlDatabase db() const { return m_db->connection(); }
    void add(const QDateTime &time, const QString &name = QStringLiteral("x"),
             const QString &outcome = sending::kAnswered,
             const QString &endpoint = sending::kPrimary);
    // The rows listed for the days, each as "date time name".
    QStringList listed(QDate from, QDate to, int firstColumn = 1, int columns = 2);
    // Every column of the rows of the days by rowid, as the listing gives
    // them and as the statement of some rows gives them for every rowid.
    QMap<qint64, QStringList> byListing(const sending::HistoryQuery &q);
    QMap<qint64, QStringList> byRowIds(const sending::HistoryQuery &q, const QList<qint64> &ids);

    std::unique_ptr<testsupport::TempDatabase> m_db;
    std::unique_ptr<sending::SendLogWriter> m_writer;
};

void HistoryTest::init()
{
    m_db = std::make_unique<testsupport::TempDatabase>(QStringLiteral("history"));
    m_writer = std::make_unique<sending::SendLogWriter>(db());
}

void HistoryTest::cleanup()
{
    m_writer.reset();
    m_db.reset();
}

void HistoryTest::add(const QDateTime &time, const QString &name, const QString &outcome,
                      const QString &endpoint)
{
    SendRecord r;
    r.time = time;
    r.recipientCode = QStringLiteral("1001");
    r.recipientName = name;
    r.number = QStringLiteral("09120000001");
    r.templateCode = QStringLiteral("ghayeb101");
    r.text = QStringLiteral("متن");
    r.outcome = outcome;
    r.endpoint = endpoint;
    m_writer->write(r);
}

QStringList HistoryTest::listed(QDate from, QDate to, int firstColumn, int columns)
{
    const sending::HistoryQuery q = sending::historyQuery(from, to);
    QSqlQuery rows = store::exec(db(), q.sql, q.values);
    QStringList out;
    while (rows.next()) {
        QStringList cells;
        for (int i = firstColumn; i < firstColumn + columns; ++i)
            cells << rows.value(i).toString();
        out << cells.join(u' ');
    }
    return out;
}

namespace {

QMap<qint64, QStringList> rowsOf(QSqlQuery &q)
{
    QMap<qint64, QStringList> rows;
    while (q.next()) {
        QStringList cells;
        for (int i = 1; i < q.record().count(); ++i)
            cells << store::textOf(q.value(i));
        rows.insert(q.value(0).toLongLong(), cells);
    }
    return rows;
}

} // namespace

QMap<qint64, QStringList> HistoryTest::byListing(const sending::HistoryQuery &q)
{
    QSqlQuery rows = store::exec(db(), q.sql, q.values);
    return rowsOf(rows);
}

QMap<qint64, QStringList> HistoryTest::byRowIds(const sending::HistoryQuery &q,
                                                const QList<qint64> &ids)
{
    QStringList json;
    for (qint64 id : ids)
        json << QString::number(id);
    QSqlQuery rows = store::exec(
        db(), q.rowsSql,
        QVariantList{QLatin1Char('[') + json.join(u',') + QLatin1Char(']')} + q.rowsValues);
    return rowsOf(rows);
}

void HistoryTest::timeIsStoredAsSortableUtc()
{
    // A local time is stored as the same moment in UTC, to the millisecond.
    const QDateTime local(QDate(2024, 10, 6), QTime(11, 45, 30, 7), Qt::LocalTime);
    QCOMPARE(sending::timeText(local), QStringLiteral("2024-10-06T08:15:30.007Z"));
    add(local);
    QSqlQuery q =
        store::exec(db(), QStringLiteral("select senttime, typeof(senttime) from sendlog"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("2024-10-06T08:15:30.007Z"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("text"));
    QCOMPARE(sending::readSendLog(db()).first().time, local.toUTC());
}

void HistoryTest::everyDayShowsItsSolarDate()
{
    // Noon of every local day from the end of 1401 to the start of 1405:
    // year ends (1403 has a 30th of Esfand), every month's first and last day.
    const QDate first = solar(1401, 12, 20);
    const QDate last = solar(1405, 1, 10);
    {
        store::Transaction t(db());
        for (QDate d = first; d <= last; d = d.addDays(1))
            add(QDateTime(d, QTime(12, 0), Qt::LocalTime), common::SolarCalendar(d).dateText());
        t.commit();
    }
    const QStringList rows = listed(first, last, 1, 5);
    QCOMPARE(rows.size(), first.daysTo(last) + 1);
    QDate d = last;
    for (const QString &row : rows) {
        // date, time, code, name (the expected date), number
        const QStringList cells = row.split(u' ');
        QCOMPARE(cells.at(0), cells.at(3));
        QCOMPARE(cells.at(1), QStringLiteral("12:00:00"));
        QCOMPARE(cells.at(0), common::SolarCalendar(d).dateText());
        d = d.addDays(-1);
    }
    QVERIFY(rows.contains(QStringLiteral("1403/12/30 12:00:00 1001 1403/12/30 09120000001")));

    // The rows read by rowid, as the grid reads what it shows, are the same.
    const sending::HistoryQuery q = sending::historyQuery(first, last);
    const QMap<qint64, QStringList> listing = byListing(q);
    QCOMPARE(listing.size(), rows.size());
    QCOMPARE(byRowIds(q, listing.keys()), listing);
}

void HistoryTest::rangeOfLocalDays_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("expected");

    // The records (init order): Nowruz 1403 began at local midnight, 20:30 UTC.
    const QString a = QStringLiteral("1402/12/29 23:45:00 a");
    const QString b = QStringLiteral("1403/01/01 00:15:00 b");
    const QString c = QStringLiteral("1403/01/01 23:59:59 c");
    const QString d = QStringLiteral("1403/01/02 00:00:00 d");
    const QString e = QStringLiteral("1403/01/02 00:00:00 e"); // same moment, written later

    QTest::newRow("one day") << solar(1403, 1, 1) << solar(1403, 1, 1) << QStringList{c, b};
    QTest::newRow("the day before, by UTC the same")
        << solar(1402, 12, 29) << solar(1402, 12, 29) << QStringList{a};
    QTest::newRow("all, newest first")
        << solar(1402, 12, 29) << solar(1403, 1, 2) << QStringList{e, d, c, b, a};
    QTest::newRow("given backwards")
        << solar(1403, 1, 2) << solar(1403, 1, 1) << QStringList{e, d, c, b};
    QTest::newRow("none") << solar(1403, 1, 3) << solar(1404, 1, 1) << QStringList{};
}

void HistoryTest::rangeOfLocalDays()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, expected);
    add(utc("2024-03-19T20:15:00.000Z"), QStringLiteral("a"));
    add(utc("2024-03-20T20:29:59.999Z"), QStringLiteral("c"));
    add(utc("2024-03-19T20:45:00.000Z"), QStringLiteral("b"));
    add(utc("2024-03-20T20:30:00.000Z"), QStringLiteral("d"));
    add(utc("2024-03-20T20:30:00.000Z"), QStringLiteral("e"));
    QStringList rows;
    for (const QString &row : listed(from, to, 1, 4))
        rows << row.section(u' ', 0, 1) + u' ' + row.section(u' ', 3, 3);
    QCOMPARE(rows, expected);
}

void HistoryTest::outcomesAndEndpointsInPersian()
{
    const QDateTime t = QDateTime::currentDateTimeUtc();
    add(t, QStringLiteral("1"), sending::kAnswered, sending::kPrimary);
    add(t, QStringLiteral("2"), sending::kAnswered, sending::kFallback);
    add(t, QStringLiteral("3"), sending::kFailed, QString());
    add(t, QStringLiteral("4"), sending::kSkipped, QString());
    add(t, QStringLiteral("5"), sending::kOptedOut, QString());
    add(t, QStringLiteral("6"), sending::kNotMobile, QString());
    // name, then outcome and endpoint after number, template code and text
    QStringList shown;
    for (const QString &row : listed(t.toLocalTime().date(), t.toLocalTime().date(), 4, 6))
        shown << row.section(u' ', 0, 0) + u'|' + row.section(u' ', 4);
    QCOMPARE(shown, (QStringList{
                        QStringLiteral("6|شماره همراه نیست "),
                        QStringLiteral("5|در فهرست لغو "),
                        QStringLiteral("4|بدون شماره "),
                        QStringLiteral("3|ناموفق "),
                        QStringLiteral("2|پاسخ داده شد پشتیبان"),
                        QStringLiteral("1|پاسخ داده شد اصلی"),
                    }));
}

// The template column shows what the office chose from: the template's
// text as the list has it (the first row of its code), the code only when
// the list no longer has it; by rowid as in the listing.
void HistoryTest::templateAsTheOfficeChoseIt()
{
    const QString absent = QStringLiteral("ولی گرامی %stuname% امروز در مدرسه غایب بود.");
    store::exec(db(),
                "INSERT INTO SmsPatern (sort, paterncode, paternmatn, panelcode) VALUES "
                "('s', 'ghayeb101', ?, '1'), ('t', 'ghayeb101', 'later row', '1'), "
                "('s', 'late102', 'تاخیر', '1')",
                {absent});
    const QDateTime t = QDateTime::currentDateTimeUtc();
    const auto addWith = [&](const QString &code) {
        SendRecord r;
        r.time = t;
        r.recipientName = code;
        r.templateCode = code;
        r.outcome = sending::kAnswered;
        m_writer->write(r);
    };
    addWith(QStringLiteral("ghayeb101"));
    addWith(QStringLiteral("late102"));
    addWith(QStringLiteral("gone103"));
    addWith(QString());
    const QDate day = t.toLocalTime().date();
    QStringList shown;
    for (const QStringList &row : byListing(sending::historyQuery(day, day)))
        shown << row.at(5);
    QCOMPARE(shown,
             (QStringList{absent, QStringLiteral("تاخیر"), QStringLiteral("gone103"), QString()}));
    const sending::HistoryQuery q = sending::historyQuery(day, day);
    QCOMPARE(byRowIds(q, byListing(q).keys()), byListing(q));
}

// Today's message is found however its values were typed: the same text
// with Arabic letters, without its non-joiner or with Persian digits is the
// same message; other words are another.
void HistoryTest::sentTodayIsTheSameText_data()
{
    QTest::addColumn<QString>("sentReason");
    QTest::addColumn<QString>("queuedReason");
    QTest::addColumn<bool>("sentToday");
    QTest::newRow("as typed") << QStringLiteral("غیبت کلاس") << QStringLiteral("غیبت کلاس") << true;
    QTest::newRow("Arabic yeh and kaf")
        << QStringLiteral("غيبت كلاس") << QStringLiteral("غیبت کلاس") << true;
    QTest::newRow("the non-joiner")
        << QStringLiteral("نمی\u200cآید") << QStringLiteral("نمیآید") << true;
    QTest::newRow("Persian digits") << QStringLiteral("زنگ ۲") << QStringLiteral("زنگ 2") << true;
    QTest::newRow("form encoding's own characters")
        << QStringLiteral("a+b & c=d %") << QStringLiteral("a+b & c=d %") << true;
    QTest::newRow("another word") << QStringLiteral("غیبت کلاس") << QStringLiteral("تاخیر کلاس")
                                  << false;
    QTest::newRow("a blank for the non-joiner")
        << QStringLiteral("نمی\u200cآید") << QStringLiteral("نمی آید") << false;
}

void HistoryTest::sentTodayIsTheSameText()
{
    QFETCH(QString, sentReason);
    QFETCH(QString, queuedReason);
    QFETCH(bool, sentToday);
    message::QueuedMessage queued;
    queued.rowid = 7;
    queued.number = QStringLiteral("09120000001");
    queued.templateCode = QStringLiteral("P1");
    queued.recipientName = QStringLiteral("علی");
    queued.reason = sentReason;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SendRecord r;
    r.time = now;
    r.number = queued.number;
    r.templateCode = queued.templateCode;
    r.variables = message::variableFields(queued);
    r.outcome = sending::kAnswered;
    m_writer->write(r);
    queued.reason = queuedReason;
    queued.recipientName = QStringLiteral("علي");
    QCOMPARE(sending::sentToday(db(), {queued}, now).contains(7), sentToday);
    // The queued row itself is left as it was typed.
    QCOMPARE(queued.reason, queuedReason);
}

void HistoryTest::rosterNameWhereTheTemplateHasNone_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a student") << "-1"
                               << "1001"
                               << "زهرا احمدی";
    QTest::newRow("the marker among blanks") << " -1\t"
                                             << "1001"
                                             << "زهرا احمدی";
    QTest::newRow("a code of several students: one name") << "-1"
                                                          << "1002"
                                                          << "آرش کریمی";
    QTest::newRow("a teacher") << "-1"
                               << "1003"
                               << "مریم نوری";
    QTest::newRow("a teacher's code in letters") << "-1"
                                                 << "T12"
                                                 << "کیان موسوی";
    QTest::newRow("no one: as stored") << "-1"
                                       << "9999"
                                       << "-1";
    QTest::newRow("a name of its own") << "سارا"
                                       << "1001"
                                       << "سارا";
    QTest::newRow("-10 is no marker") << "-10"
                                      << "1001"
                                      << "-10";
}

void HistoryTest::rosterNameWhereTheTemplateHasNone()
{
    QFETCH(QString, stored);
    QFETCH(QString, code);
    QFETCH(QString, shown);
    for (const auto &[c, first, last] :
         {std::tuple{"1001", "زهرا", "احمدی"}, {"1002", "علی", "رضایی"}, {"1002", "آرش", "کریمی"}})
        store::exec(db(),
                    "INSERT INTO students (StudentCode, FirstName, LastName) VALUES (?, ?, ?)",
                    {c, first, last});
    // A teacher with a student's code: the student's name is shown.
    for (const auto &[c, first, last] :
         {std::tuple{"1003", "مریم", "نوری"}, {"T12", "کیان", "موسوی"}, {"1001", "دبیر", "همنام"}})
        store::exec(db(),
                    "INSERT INTO teachers (teacherCode, FirstName, LastName) VALUES (?, ?, ?)",
                    {c, first, last});
    SendRecord r;
    r.time = QDateTime::currentDateTimeUtc();
    r.recipientCode = code;
    r.recipientName = stored;
    r.outcome = sending::kAnswered;
    m_writer->write(r);

    const sending::HistoryQuery q =
        sending::historyQuery(r.time.toLocalTime().date(), r.time.toLocalTime().date());
    const QMap<qint64, QStringList> listing = byListing(q);
    QCOMPARE(listing.size(), 1);
    QCOMPARE(listing.first().at(3), shown);
    QCOMPARE(byRowIds(q, listing.keys()), listing);
    // Shown only: the history keeps what was sent.
    QCOMPARE(sending::readSendLog(db()).first().recipientName, stored);
}

void HistoryTest::rangeIsReadThroughTheIndex()
{
    const sending::HistoryQuery q = sending::historyQuery(solar(1403, 1, 1), solar(1403, 12, 30));
    QSqlQuery plan = store::exec(db(), QStringLiteral("EXPLAIN QUERY PLAN ") + q.sql, q.values);
    QStringList steps;
    while (plan.next())
        steps << plan.value(3).toString();
    const QString text = steps.join(u'\n');
    QVERIFY2(text.contains(QStringLiteral("SEARCH l USING INDEX sendlog_senttime")),
             qPrintable(text));
    // Newest first straight from the index: no sorting step.
    QVERIFY2(!text.contains(QStringLiteral("TEMP B-TREE FOR ORDER BY")), qPrintable(text));
}

// What went today is found by the number it went to, however the queued
// row writes that number; the template, the variables and the day still
// have to be the same.
void HistoryTest::sentTodayIsTheSameNumber_data()
{
    QTest::addColumn<QString>("sentTo");       // the record's number
    QTest::addColumn<QString>("queuedTo");     // the queued row's number
    QTest::addColumn<QString>("templateCode"); // the queued row's template
    QTest::addColumn<int>("daysAgo");          // of the record
    QTest::addColumn<bool>("sentToday");
    QTest::newRow("the same text") << "09120000001"
                                   << "09120000001"
                                   << "P1" << 0 << true;
    QTest::newRow("98 and 09") << "989120000001"
                               << "09120000001"
                               << "P1" << 0 << true;
    QTest::newRow("09 and +98 with blanks") << "09120000001"
                                            << "+98 912 000 0001"
                                            << "P1" << 0 << true;
    QTest::newRow("Persian digits and dashes") << QStringLiteral("۰۹۱۲-۰۰۰-۰۰۰۱") << "9120000001"
                                               << "P1" << 0 << true;
    QTest::newRow("another number") << "09120000001"
                                    << "09120000002"
                                    << "P1" << 0 << false;
    QTest::newRow("a landline as written") << "02188776655"
                                           << "02188776655"
                                           << "P1" << 0 << true;
    QTest::newRow("a landline written otherwise") << "02188776655"
                                                  << "021 8877 6655"
                                                  << "P1" << 0 << false;
    QTest::newRow("another template") << "989120000001"
                                      << "09120000001"
                                      << "P2" << 0 << false;
    QTest::newRow("yesterday") << "989120000001"
                               << "09120000001"
                               << "P1" << 1 << false;
}

void HistoryTest::sentTodayIsTheSameNumber()
{
    QFETCH(QString, sentTo);
    QFETCH(QString, queuedTo);
    QFETCH(QString, templateCode);
    QFETCH(int, daysAgo);
    QFETCH(bool, sentToday);
    message::QueuedMessage queued;
    queued.rowid = 7;
    queued.number = queuedTo;
    queued.templateCode = templateCode;
    queued.date = QStringLiteral("1403/07/15");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SendRecord r;
    r.time = now.addDays(-daysAgo);
    r.number = sentTo;
    r.templateCode = QStringLiteral("P1");
    r.variables = message::variableFields(queued);
    r.outcome = sending::kAccepted;
    m_writer->write(r);
    QCOMPARE(sending::sentToday(db(), {queued}, now).contains(7), sentToday);
}

int main(int argc, char *argv[])
{
    // Local time is Tehran's for the whole run (set before anything reads it).
#ifdef _WIN32
    // Under Wine the Windows zone is the one TZ names as Wine starts
    // (tests/send/CMakeLists.txt sets it for this test); the C runtime must
    // not read TZ itself, whose zone names it does not know.
    _putenv("TZ=");
    _tzset();
#else
    qputenv("TZ", "Asia/Tehran");
    tzset();
#endif
    QCoreApplication app(argc, argv);
    HistoryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history.moc"
