// Shows the send dialog as the office sees it: a queue of generated
// messages, some rows ticked, a few relay answers in the log; with
// "progress", a send of the ticked rows runs against a slow local relay so
// that the progress window shows; with "doubtful", two messages of the first
// run found the relay closing the connection after their requests (they may
// have arrived: in purple); "question" then marks them again and presses
// «ارسال پیامک», which asks. "times" gives some rows a time to send (the
// column «زمان ارسال»); "later" opens «ارسال در زمان دیگر» over them;
// "hours" opens «ساعت ارسال»; "night" presses «ارسال پیامک» at 23:00 Tehran
// time, which asks «خارج از ساعت ارسال». Closes itself after the given
// seconds.
//   xvfb-run -a build/bin/send_preview
//       [dialog|progress|doubtful|question|times|later|hours|night] [seconds]
#include "common/SolarCalendar.h"
#include "send/DueTimes.h"
#include "send/SendingWindow.h"
#include "send/TSmsSenderfrm.h"
#include "store/Sql.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"

#include "RelayDevServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ui::installFontSubstitutes();
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("dialog");
    const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 8;

    relaydev::Server relay;
    relay.start();
    qputenv("VARZILSMS_PRIMARY_URL", relay.baseUrl().toUtf8());
    qputenv("VARZILSMS_FALLBACK_URL", relay.baseUrl().toUtf8());

    QTemporaryDir dir;
    ui::AppContext context;
    context.database().open(dir.path());
    const QSqlDatabase db = context.Connection();
    store::exec(
        db, QStringLiteral("insert into unit values('school1','secret','دبیرستان فردوسی','مدیر')"));
    const QStringList first{"علی", "محمد", "رضا", "حسین", "مهدی", "سارا", "زهرا", "مریم", "فاطمه"};
    const QStringList fathers{"احمد", "حسن", "کریم", "جواد", "مجید", "ناصر"};
    for (int i = 0; i < 26; ++i)
        store::exec(db,
                    QStringLiteral(
                        "insert into smstmp(sel,studentcode,stuname,fathername,school,SmsRecivier,"
                        "tarikh,paterncode,day,date,time,jalase,dars,marasem,mahal,ellat,mony) "
                        "values(?,?,?,?,'دبیرستان فردوسی',?,'1403/07/15','ghayeb101','شنبه',"
                        "'1403/07/15','-1','-1','-1','-1','-1','-1','-1')"),
                    {i < 3 || i % 4 == 1 ? 1 : 0, 1403100 + i,
                     first[i % first.size()] + QStringLiteral(" ") +
                         QStringList{"رضایی", "احمدی", "کریمی", "موسوی"}[i % 4],
                     fathers[i % fathers.size()],
                     QStringLiteral("0912%1").arg(3400000 + i * 137, 7, 10, QLatin1Char('0'))});

    // Any hour of the day, but for the question asked at night.
    if (mode != QLatin1String("night"))
        sending::saveSendingWindow(db, {0, sending::SendingWindow::kDay});

    // Siblings: two children with one parent's number.
    store::exec(db,
                QStringLiteral("update smstmp set SmsRecivier = '09123400685' where rowid = 7"));
    TSmsSenderfrm dialog(context);
    dialog.show();
    // A first run: a few answers in the log, those rows gone from the queue;
    // its report box is not shown.
    ui::MessageBox::startRecording();
    store::exec(db, QStringLiteral("update smstmp set sel = 0 where rowid > 3"));
    const bool doubtful = mode == QLatin1String("doubtful") || mode == QLatin1String("question");
    if (doubtful) {
        store::exec(db, QStringLiteral("update smstmp set sel = 1 where rowid in (5, 10)"));
        relay.setFailureChooser([](const relaydev::Request &r) {
            const QString to = r.field(QStringLiteral("toNum"));
            return to == QStringLiteral("09123400548") || to == QStringLiteral("09123401233")
                       ? relaydev::Failure::CloseConnection
                       : relaydev::Failure::None;
        });
    }
    if (mode != QLatin1String("night")) {
        dialog.findChild<QAbstractButton *>(QStringLiteral("Addbtn"))->click();
        while (dialog.isSending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    relay.setFailureChooser({});
    store::exec(db, QStringLiteral("update smstmp set sel = 1 where (rowid % 4 = 2 or rowid < 9) "
                                   "and rowid not in (select queuerowid from queuedoubt)"));
    dialog.showQueue();
    ui::MessageBox::stopRecording();

    if (mode == QLatin1String("question")) {
        store::exec(db, QStringLiteral("update smstmp set sel = 1 where rowid in (5, 10, 6)"));
        dialog.showQueue();
        QTimer::singleShot(500, &dialog, [&dialog] {
            dialog.findChild<QAbstractButton *>(QStringLiteral("Addbtn"))->click();
        });
    }
    const bool times = mode == QLatin1String("times") || mode == QLatin1String("later") ||
                       mode == QLatin1String("night");
    if (times) {
        // Tomorrow's opening for some, this afternoon for others.
        const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(common::tehranZone()).date();
        const auto at = [&](int days, int hour, int minute) {
            return QDateTime(today.addDays(days), QTime(hour, minute), common::tehranZone());
        };
        sending::scheduleRows(db, {12, 13, 14, 15}, at(1, 7, 0));
        sending::scheduleRows(db, {18, 19}, at(0, 16, 30));
        store::exec(db, QStringLiteral("update smstmp set sel = 1 where rowid in (20, 21, 22)"));
        dialog.showQueue();
    }
    if (mode == QLatin1String("later") || mode == QLatin1String("hours")) {
        const char *button = mode == QLatin1String("later") ? "Laterbtn" : "Hoursbtn";
        QTimer::singleShot(500, &dialog, [&dialog, button] {
            dialog.findChild<QAbstractButton *>(QLatin1String(button))->click();
        });
    }
    if (mode == QLatin1String("night")) {
        dialog.setClock([] {
            const QDate today =
                QDateTime::currentDateTimeUtc().toTimeZone(common::tehranZone()).date();
            return QDateTime(today, QTime(23, 0), common::tehranZone());
        });
        QTimer::singleShot(500, &dialog, [&dialog] {
            dialog.findChild<QAbstractButton *>(QStringLiteral("Addbtn"))->click();
        });
    }
    if (mode == QLatin1String("progress")) {
        relay.setDelay(std::chrono::milliseconds(1500));
        QTimer::singleShot(500, &dialog, [&dialog] {
            dialog.findChild<QAbstractButton *>(QStringLiteral("Addbtn"))->click();
        });
    }
    QTimer::singleShot(seconds * 1000, &app, [] { std::_Exit(0); });
    return app.exec();
}
