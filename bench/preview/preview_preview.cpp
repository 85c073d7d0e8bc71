// Shows the compose dialog as the office sees it before generating: the
// templates for students, one with a time and a place chosen and its boxes
// filled, the preview panel with the text the first marked student will read,
// its parts and those of all marked students, and the warning about marked
// students without a mobile number. Closes itself after the given seconds
// (8); with a file name the window is also saved there as a picture, and
// with "list" after it the list of those students, opened over the dialog;
// with "send" the send dialog with the queued messages.
//   xvfb-run -a build/bin/preview_preview [seconds] [file.png] [list|send]
#include "compose/Tmakesmsfrm.h"
#include "send/TSmsSenderfrm.h"
#include "store/Sql.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setLayoutDirection(Qt::RightToLeft); // as start-up does
    ui::installFontSubstitutes();
    QTemporaryDir dir;
    ui::AppContext context(QDate(2025, 5, 6));
    context.database().open(dir.path());
    context.setTask(ui::Task::StudentMessages, store::RosterKind::Students);
    const QSqlDatabase db = context.Connection();
    store::exec(db, "INSERT INTO unit VALUES ('u', 'p', ?, 'm')",
                {QStringLiteral("دبیرستان شهید بهشتی")});
    const struct
    {
        const char *code;
        const char *text;
        const char *flags;
    } templates[] = {
        {"ghayeb101",
         "ولی گرامی، فرزند شما %stuname% روز %day% مورخ %date% در مدرسه %school% "
         "غایب بوده است.",
         "1_1_1_1_0_0_0_0_0_0_0"},
        {"takhir102",
         "ولی گرامی، %stuname% روز %day% مورخ %date% ساعت %time% با تأخیر به مدرسه "
         "%school% رسید.",
         "1_1_1_1_1_0_0_0_0_0_0"},
        {"shahrie105",
         "ولی گرامی، مبلغ %mony% ریال از شهریه %stuname% پرداخت نشده است. مدرسه "
         "%school%",
         "1_1_0_0_0_0_0_0_0_0_1"},
    };
    for (const auto &t : templates)
        store::exec(
            db, "INSERT INTO SmsPatern VALUES ('s', ?, ?, ?)",
            {QString::fromUtf8(t.code), QString::fromUtf8(t.text), QString::fromUtf8(t.flags)});
    const struct
    {
        const char *first;
        const char *last;
        const char *number;
    } students[] = {
        {"علی", "احمدی", "09121234567"},
        {"محمدرضا", "کریمی", "09351234567"},
        {"زهرا", "حسینی", "02188776655"},
        {"سارا", "موسوی", "9121112233"},
        {"امیرحسین", "طباطبایی", "989123334455"},
        {"مریم", "نوری", ""},
        {"کیان", "رحیمی", "0912555"},
        {"فاطمه", "صادقی", "09129998877"},
    };
    int code = 1401001;
    for (const auto &s : students)
        store::exec(db,
                    "INSERT INTO students (sel, StudentCode, FirstName, LastName, FatherName, "
                    "SmsNumber) VALUES (1, ?, ?, ?, '-', ?)",
                    {code++, QString::fromUtf8(s.first), QString::fromUtf8(s.last),
                     QString::fromUtf8(s.number)});

    Tmakesmsfrm dialog(context);
    dialog.show();
    auto *grid = dialog.findChild<grid::DataGrid *>(QStringLiteral("dbtable"));
    grid->view()->setCurrentIndex(grid->model()->index(1, 0));
    dialog.findChild<QLineEdit *>(QStringLiteral("horsedt"))->setText(QStringLiteral("۸:۴۵"));

    const int seconds = argc > 1 ? QString(argv[1]).toInt() : 8;
    // "list": the list of the students without a mobile number is opened
    // over the dialog, and that is the window saved. "send": the messages
    // are queued and the send dialog shows them, its numbers marked.
    const QString mode = argc > 3 ? QString(argv[3]) : QString();
    const bool list = mode == QLatin1String("list") || mode == QLatin1String("send");
    TSmsSenderfrm sender(context);
    context.sendDialog = [&sender]() -> QDialog * { return &sender; };
    if (mode == QLatin1String("send"))
        QTimer::singleShot(200, &dialog, [&dialog] {
            ui::MessageBox::startRecording(); // the "queued" message
            dialog.findChild<QToolButton *>(QStringLiteral("smsbtn"))->click();
            ui::MessageBox::stopRecording();
            dialog.findChild<QToolButton *>(QStringLiteral("sendsmsbtn"))->click();
        });
    if (mode == QLatin1String("list"))
        QTimer::singleShot(300, &dialog, [&dialog] {
            dialog.findChild<QPushButton *>(QStringLiteral("nomobilebtn"))->click();
        });
    if (argc > 2)
        QTimer::singleShot(std::max(1, seconds - 1) * 1000, &dialog,
                           [&dialog, list, path = QString(argv[2])] {
                               QWidget *shown = list ? QApplication::activeModalWidget() : nullptr;
                               (shown ? shown : &dialog)->grab().save(path);
                           });
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
