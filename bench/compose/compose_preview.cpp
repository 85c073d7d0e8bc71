// Shows the compose dialog as the office sees it: the templates for students,
// one with a date, a time, a session and a place chosen, its boxes filled,
// and the date picker's Solar Hijri calendar dropped down. Closes itself
// after the given seconds (8).
#include "compose/Tmakesmsfrm.h"
#include "store/Sql.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"
#include "ui/grid/DataGrid.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setLayoutDirection(Qt::RightToLeft); // as start-up does
    ui::installFontSubstitutes();
    QTemporaryDir dir;
    ui::AppContext context(QDate(2025, 5, 6));
    context.database().open(dir.path());
    context.setTask(ui::Task::StudentMessages, store::RosterKind::Students);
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
        {"anjoman104",
         "جلسه %jalase% انجمن اولیا و مربیان مدرسه %school% روز %day% مورخ %date% "
         "ساعت %time% در %mahal% برگزار می‌شود.",
         "0_1_1_1_1_1_0_0_1_0_0"},
        {"shahrie105",
         "ولی گرامی، مبلغ %mony% ریال از شهریه %stuname% پرداخت نشده است. مدرسه "
         "%school%",
         "1_1_0_0_0_0_0_0_0_0_1"},
        {"azmoon103",
         "آزمون درس %dars% برای %stuname% روز %day% مورخ %date% ساعت %time% برگزار "
         "می‌شود.",
         "1_0_1_1_1_0_1_0_0_0_0"},
    };
    for (const auto &t : templates)
        store::exec(
            context.Connection(), "INSERT INTO SmsPatern VALUES ('s', ?, ?, ?)",
            {QString::fromUtf8(t.code), QString::fromUtf8(t.text), QString::fromUtf8(t.flags)});

    Tmakesmsfrm dialog(context);
    dialog.show();
    auto *grid = dialog.findChild<grid::DataGrid *>(QStringLiteral("dbtable"));
    grid->view()->setCurrentIndex(grid->model()->index(1, 0));
    dialog.findChild<QLineEdit *>(QStringLiteral("horsedt"))->setText(QStringLiteral("۱۰ صبح"));
    dialog.findChild<QLineEdit *>(QStringLiteral("jalaseedt"))->setText(QStringLiteral("سوم"));
    dialog.findChild<QLineEdit *>(QStringLiteral("placeedt"))
        ->setText(QStringLiteral("سالن اجتماعات مدرسه"));

    // Drop the calendar down as a click on the edit's arrow does.
    auto *date = dialog.findChild<QDateEdit *>(QStringLiteral("tarikhedt"));
    QTimer::singleShot(500, date, [date] {
        const QPointF arrow(date->width() - 6, date->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, arrow, date->mapToGlobal(arrow), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(date, &press);
    });
    const int seconds = argc > 1 ? QString(argv[1]).toInt() : 8;
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
