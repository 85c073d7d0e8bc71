// Shows the history dialog as the office sees it: the last month's sends,
// answered by either endpoint, a failed one and one without a number.
// Closes itself after the given seconds.
//   xvfb-run -a build/bin/history_preview [seconds]
#include "common/SolarCalendar.h"
#include "send/SendLog.h"
#include "send/THistoryfrm.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ui::installFontSubstitutes();
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 8;

    QTemporaryDir dir;
    ui::AppContext context;
    context.database().open(dir.path());
    sending::SendLogWriter writer(context.Connection());
    const QStringList names{"زهرا احمدی", "علی رضایی", "سارا کریمی",  "حسین موسوی",
                            "مریم نوری",  "رضا جعفری", "فاطمه صادقی", "مهدی رحیمی"};
    const QDate today = QDate::currentDate();
    for (int i = 0; i < 24; ++i) {
        sending::SendRecord r;
        const QDate day = today.addDays(-(i / 6) * 2);
        r.time = QDateTime(day, QTime(7, 40).addSecs(i * 97), Qt::LocalTime);
        r.studentcode = QString::number(1403100 + i);
        r.stuname = names[i % names.size()];
        r.SmsRecivier =
            i == 9 ? QString() : QStringLiteral("0912%1").arg(3400000 + i * 137, 7, 10, QChar('0'));
        r.paterncode = i % 5 == 2 ? QStringLiteral("takhir102") : QStringLiteral("ghayeb101");
        r.text = i % 5 == 2
                     ? QStringLiteral("ولی گرامی، %1 روز شنبه مورخ %2 ساعت 8:15 با تأخیر به مدرسه "
                                      "دبیرستان فردوسی رسید.")
                           .arg(r.stuname, common::SolarCalendar(day).dateText())
                     : QStringLiteral("ولی گرامی، فرزند شما %1 روز شنبه مورخ %2 در مدرسه دبیرستان "
                                      "فردوسی غایب بوده است.")
                           .arg(r.stuname, common::SolarCalendar(day).dateText());
        if (i == 9) {
            r.outcome = sending::kSkipped;
        } else if (i == 4) {
            r.outcome = sending::kFailed;
            r.error = QStringLiteral("نشانی اصلی: HTTP 500\nنشانی پشتیبان: زمان پاسخ گذشت");
        } else {
            r.outcome = sending::kAnswered;
            r.endpoint = i % 7 == 3 ? sending::kFallback : sending::kPrimary;
            if (r.endpoint == sending::kFallback)
                r.error = QStringLiteral("نشانی اصلی: HTTP 500");
            r.answer =
                QStringLiteral("پیامک شماره %1 برای %2 پذیرفته شد").arg(i + 1).arg(r.SmsRecivier);
        }
        writer.write(r);
    }

    THistoryfrm dialog(context);
    dialog.show();
    QTimer::singleShot(seconds * 1000, &app, [] { std::_Exit(0); });
    return app.exec();
}
