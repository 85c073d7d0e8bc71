// Shows the history dialog as the office sees it: the last month's sends,
// answered by either endpoint, accepted or refused, one that may have gone
// twice, a failed one, one without a number, and templates without the name
// (the roster's is shown). With "year", a year of 200,000 records beside a
// roster of 40,000 students, the dialog opened on the whole year.
// Closes itself after the given seconds.
//   xvfb-run -a build/bin/history_preview [seconds] [year]
#include "common/SolarCalendar.h"
#include "send/SendLog.h"
#include "send/THistoryfrm.h"
#include "store/Sql.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>

namespace {

const QStringList kNames{"زهرا احمدی", "علی رضایی", "سارا کریمی",  "حسین موسوی",
                         "مریم نوری",  "رضا جعفری", "فاطمه صادقی", "مهدی رحیمی"};

// Builds the absence text with the student's name and the solar date of the given day, so that
// month and year records read alike.
QString absentText(const QString &name, QDate day)
{
    return QStringLiteral("ولی گرامی، فرزند شما %1 روز شنبه مورخ %2 در مدرسه دبیرستان "
                          "فردوسی غایب بوده است.")
        .arg(name, common::SolarCalendar(day).dateText());
}

// The roster: students 1403000 on, named from kNames.
void addRoster(const QSqlDatabase &db, int students)
{
    // Prepared once and run for each student. Every row is stored with sel 0, so nothing starts
    // marked. Codes run from 1403000 to 1403000 + students − 1.
    QSqlQuery insert = store::prepare(
        db,
        QStringLiteral(
            "INSERT INTO students (sel, StudentCode, FirstName, LastName) VALUES (0, ?, ?, ?)"));
    for (int i = 0; i < students; ++i) {
        // Index i takes kNames[i % 8], which is the same name that addMonth and addYear pick for
        // code 1403000 + i, so a record shows its roster name. section splits at the first space:
        // "زهرا احمدی" gives first "زهرا" and last "احمدی".
        const QString name = kNames[i % kNames.size()];
        store::exec(insert, {1403000 + i, name.section(u' ', 0, 0), name.section(u' ', 1)});
    }
}

void addMonth(sending::SendLogWriter &writer)
{
    const QDate today = QDate::currentDate();
    for (int i = 0; i < 24; ++i) {
        sending::SendRecord r;
        // i / 6 puts six records on each day, spaced two days apart. i 0–5 fall today, 6–11 two
        // days ago, and 18–23 six days ago.
        const QDate day = today.addDays(-(i / 6) * 2);
        // Times start at 7:40 and step 97 seconds, so i = 23 is 2231 s later, at 8:17:11.
        r.time = QDateTime(day, QTime(7, 40).addSecs(i * 97), Qt::LocalTime);
        r.recipientCode = QString::number(1403100 + i);
        // Code 1403100 + i is roster index 100 + i, so (100 + i) % 8 picks that student's roster
        // name. With 200 students, all 24 codes exist.
        const QString name = kNames[(100 + i) % kNames.size()];
        // The lateness template does not use the name.
        r.recipientName = i % 5 == 2 ? QStringLiteral("-1") : name;
        // Zero-padded to seven digits: i = 1 gives 3400137, so the number is 09123400137. Only i =
        // 9 has no number.
        r.number =
            i == 9 ? QString() : QStringLiteral("0912%1").arg(3400000 + i * 137, 7, 10, QChar('0'));
        // i % 5 == 2 (i = 2, 7, 12, 17, 22) uses the lateness template. The others use the absence
        // template.
        r.templateCode = i % 5 == 2 ? QStringLiteral("takhir102") : QStringLiteral("ghayeb101");
        r.text = i % 5 == 2
                     ? QStringLiteral("ولی گرامی، فرزند شما روز شنبه مورخ %1 ساعت 8:15 با تأخیر به "
                                      "مدرسه دبیرستان فردوسی رسید.")
                           .arg(common::SolarCalendar(day).dateText())
                     : absentText(name, day);
        // Checked in order: i = 9 skipped, i = 16 landline, i = 4 failed. Every other i is
        // accepted, except i = 13, which is refused.
        if (i == 9) {
            r.outcome = sending::kSkipped;
        } else if (i == 16) {
            r.number = QStringLiteral("021-88776655"); // a landline: not requested
            r.outcome = sending::kNotMobile;
        } else if (i == 4) {
            r.outcome = sending::kFailed;
            r.error = QStringLiteral("نشانی اصلی: HTTP 500\nنشانی پشتیبان: زمان پاسخ گذشت");
        } else {
            r.outcome = i == 13 ? sending::kRefused : sending::kAccepted;
            // i = 3, 10 and 17 go through the fallback endpoint, marked doubtful, with the
            // primary's timeout kept as the error.
            r.endpoint = i % 7 == 3 ? sending::kFallback : sending::kPrimary;
            if (r.endpoint == sending::kFallback) {
                r.error = QStringLiteral("نشانی اصلی: زمان پاسخ گذشت");
                r.doubtful = true;
            }
            // The relay's number for the message ends its accepting answer.
            if (r.outcome == sending::kAccepted)
                r.messageId = QString::number(1765900100 + i * 3);
            // A refused record keeps an empty messageId. Accepted answers carry the send's ordinal
            // i + 1, the number and the id.
            r.answer = i == 13 ? QStringLiteral("اعتبار کافی نیست")
                               : QStringLiteral("پیامک شماره %1 برای %2 پذیرفته شد %3")
                                     .arg(i + 1)
                                     .arg(r.number, r.messageId);
        }
        writer.write(r);
    }
}

// 200,000 records over the last year, some 550 a day, oldest first.
void addYear(sending::SendLogWriter &writer)
{
    constexpr int kRecords = 200000;
    constexpr int kDays = 365;
    // A fixed seed gives the same year on every run.
    QRandomGenerator rng(7);
    const QDate today = QDate::currentDate();
    for (int i = 0; i < kRecords; ++i) {
        // Maps i onto 364 down to 0 days back, about 548 records a day. i = 0 gives 364 and i =
        // 199999 gives 364 − 364 = 0.
        const int day = kDays - 1 - int(qint64(i) * kDays / kRecords);
        sending::SendRecord r;
        // A random time from 7:00 up to just before 15:00.
        r.time = QDateTime(today.addDays(-day), QTime(7, 0).addSecs(rng.bounded(8 * 3600)),
                           Qt::LocalTime);
        const int code = rng.bounded(2000);
        r.recipientCode = QString::number(1403000 + code);
        const QString name = kNames[code % kNames.size()];
        r.recipientName = i % 3 == 0 ? QStringLiteral("-1") : name;
        r.number = QStringLiteral("0912%1").arg(rng.bounded(10000000), 7, 10, QChar('0'));
        r.templateCode = QStringLiteral("ghayeb101");
        r.text = absentText(name, r.time.date());
        // kind 0–93 is accepted, 94–95 refused, 96–97 skipped, and 98–99 failed.
        const int kind = rng.bounded(100);
        r.outcome = kind < 94   ? sending::kAccepted
                    : kind < 96 ? sending::kRefused
                    : kind < 98 ? sending::kSkipped
                                : sending::kFailed;
        if (r.outcome == sending::kAccepted || r.outcome == sending::kRefused) {
            // kind < 88 uses the primary endpoint. So accepted kinds 88–93 and every refused
            // record use the fallback.
            r.endpoint = kind < 88 ? sending::kPrimary : sending::kFallback;
            if (r.endpoint == sending::kFallback) {
                r.error = QStringLiteral("نشانی اصلی: زمان پاسخ گذشت");
                r.doubtful = true;
            }
            if (r.outcome == sending::kAccepted)
                r.messageId = QString::number(1734000000 + i);
            r.answer = r.outcome == sending::kRefused
                           ? QStringLiteral("اعتبار کافی نیست")
                           : QStringLiteral("پیامک شماره %1 برای %2 پذیرفته شد %3")
                                 .arg(i + 1)
                                 .arg(r.number, r.messageId);
        } else if (r.outcome == sending::kFailed) {
            r.error = QStringLiteral("نشانی اصلی: HTTP 500\nنشانی پشتیبان: زمان پاسخ گذشت");
        } else {
            // Skipped records are stored without a number.
            r.number.clear();
        }
        writer.write(r);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ui::installFontSubstitutes();
    // Defaults to 8 seconds. Text that is not a number gives 0, and the timer then fires at once.
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 8;
    const bool year = argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("year");

    QTemporaryDir dir;
    ui::AppContext context;
    context.database().open(dir.path());
    const QSqlDatabase db = context.Connection();
    {
        // One transaction covers the roster, the templates and every log record; it is committed
        // only after all are written.
        store::Transaction t(db);
        addRoster(db, year ? 40000 : 200);
        // The templates the history names by their text.
        store::exec(db,
                    QStringLiteral("INSERT INTO SmsPatern VALUES ('s', 'ghayeb101', ?, "
                                   "'1_1_1_1_0_0_0_0_0_0_0'), ('s', 'takhir102', ?, "
                                   "'1_1_1_1_1_0_0_0_0_0_0')"),
                    {QStringLiteral("ولی گرامی، فرزند شما %stuname% روز %day% مورخ %date% در "
                                    "مدرسه %school% غایب بوده است."),
                     QStringLiteral("ولی گرامی، %stuname% روز %day% مورخ %date% ساعت %time% با "
                                    "تأخیر به مدرسه %school% رسید.")});
        sending::SendLogWriter writer(db);
        if (year)
            addYear(writer);
        else
            addMonth(writer);
        t.commit();
    }

    THistoryfrm dialog(context);
    if (year)
        dialog.setRange(QDate::currentDate().addDays(-364), QDate::currentDate());
    dialog.show();
    // std::_Exit ends the process at once with status 0, without returning from exec or running
    // destructors.
    QTimer::singleShot(seconds * 1000, &app, [] { std::_Exit(0); });
    return app.exec();
}
