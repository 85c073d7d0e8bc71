// Shows the recipient picker as the office sees it, for looking at it:
//   xvfb-run -a build/bin/picker_preview students|teachers|list [seconds] [file.png]
// students: "پایه , کلاس انتخابی " chosen, a class picked in the class grid
// and a few of its rows ticked; teachers: the teacher list with a few ticks;
// list: every student, and over them «انتخاب از فهرست» after «تایید» with
// the absent of the day pasted from an attendance sheet.
// Closes itself after the given seconds (5); with a file name the window is
// also saved there.
#include "compose/CodeListDialog.h"
#include "compose/Tminiselectformfrm.h"
#include "store/Sql.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"
#include "ui/grid/DataGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ui::installFontSubstitutes();
    const bool teachers = argc > 1 && QString(argv[1]) == QLatin1String("teachers");
    const bool pasted = argc > 1 && QString(argv[1]) == QLatin1String("list");
    QTemporaryDir dir;
    ui::AppContext context(QDate::currentDate(), QStringLiteral("preview"));
    context.database().open(dir.path());

    const QStringList first{"علی", "محمد", "رضا", "حسین", "مهدی", "سارا", "زهرا", "مریم"};
    const QStringList last{"احمدی", "رضایی", "کریمی", "حسینی", "محمدی", "موسوی", "نوری"};
    const QStringList cls{"101", "102", "", "201", ""};
    const QStringList major{"ریاضی", "تجربی"};
    for (int i = 0; i < 120; ++i)
        store::exec(context.Connection(),
                    "INSERT INTO students (StudentCode, FirstName, LastName, FatherName, "
                    "ClassName, Major, Grade, SmsNumber) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    {1403000 + i, first[i % first.size()], last[(i / 3) % last.size()],
                     first[(i / 2) % first.size()], cls[i % cls.size()],
                     major[(i / 5) % major.size()], "10",
                     i % 9 == 4    ? QStringLiteral("02155443322")
                     : i % 13 == 6 ? QString("")
                                   : QStringLiteral("0912%1").arg(3000000 + i * 7919)});
    for (int i = 0; i < 14; ++i)
        store::exec(context.Connection(),
                    "INSERT INTO teachers (teacherCode, FirstName, LastName, Telephone) "
                    "VALUES (?, ?, ?, ?)",
                    {2000 + i, first[(i + 3) % first.size()], last[i % last.size()],
                     QStringLiteral("0912000%1").arg(1000 + i)});

    context.setTask(teachers ? ui::Task::TeacherMessages : ui::Task::StudentMessages,
                    teachers ? store::RosterKind::Teachers : store::RosterKind::Students);
    Tminiselectformfrm picker(context);
    picker.show();
    auto *list = picker.findChild<grid::DataGrid *>("dbtable");
    if (pasted) {
        picker.findChild<QAbstractButton *>("listbtn")->click();
        CodeListDialog *dialog = picker.codeListDialog();
        dialog->findChild<QPlainTextEdit *>("codestxt")
            ->setPlainText(QStringLiteral("غایبان امروز، کلاس ۱۰۱\n"
                                          "ردیف\tکد دانش آموز\tنام\n"
                                          "۱\t۱۴۰۳۰۰۰\tعلی احمدی\n"
                                          "۲\t۱۴۰۳۰۰۵\tمحمد احمدی\n"
                                          "۳\t۱۴۰۳۰۱۰\tرضا رضایی\n"
                                          "۴\t1403015\tحسین رضایی\n"
                                          "۵\t1403010\tرضا رضایی\n"
                                          "۶\t1409999\tمهمان\n"
                                          "۷\t1403020\tمهدی کریمی"));
        dialog->findChild<QAbstractButton *>("okbtn")->click();
        // At the left of the picker: its ticks and codes show beside it.
        dialog->move(picker.geometry().topLeft() + QPoint(8, 40));
    } else if (!teachers) {
        picker.findChild<QRadioButton *>("R2")->click();
        auto *classes = picker.findChild<grid::DataGrid *>("clsgrid");
        classes->view()->setCurrentIndex(classes->model()->index(2, 0));
    }
    if (!pasted) {
        for (int row : {0, 2, 3})
            if (row < list->model()->rowCount())
                list->model()->toggle(list->model()->index(row, 0));
    }
    list->view()->setCurrentIndex(list->model()->index(1, 2));

    if (argc > 3)
        QTimer::singleShot(500, &picker,
                           [&picker, path = QString(argv[3])] { picker.grab().save(path); });
    const int seconds = argc > 2 ? QString(argv[2]).toInt() : 5;
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
