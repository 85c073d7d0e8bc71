// Shows the students list as the recipient picker shows it: filled by
// filldbgridR, right to left, filtered by class and searched, sorted by two
// columns, a few rows ticked. Closes itself after the given seconds (5).
#include "message/SqlFunctions.h"
#include "store/Database.h"
#include "store/Sql.h"
#include "ui/Fonts.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/FillGrid.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ui::installFontSubstitutes();
    QTemporaryDir dir;
    // The database lives in the temporary directory, which is removed when dir goes out of scope
    // at exit.
    store::Database db(QStringLiteral("preview"), message::sqlFunctions());
    db.open(dir.path());
    const QStringList first{"علی", "محمد", "رضا", "حسین", "مهدی", "سارا", "زهرا", "مریم"};
    const QStringList last{"احمدی", "رضایی", "کریمی", "حسینی", "محمدی", "موسوی", "نوری"};
    // The empty class goes to every fourth student (i % 4 == 2). For those rows, the query's CASE
    // shows Grade_Major instead, that is "10_ریاضی".
    const QStringList cls{"101", "102", "", "201"};
    // Students with i % 5 == 0 are ticked, 24 of the 120. The last name changes every three rows.
    for (int i = 0; i < 120; ++i)
        store::exec(db.connection(),
                    "INSERT INTO students (sel, StudentCode, FirstName, LastName, FatherName, "
                    "ClassName, Major, Grade) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    {i % 5 == 0 ? 1 : 0, 1403000 + i, first[i % first.size()],
                     last[(i / 3) % last.size()], first[(i / 2) % first.size()],
                     cls[i % cls.size()], QStringLiteral("ریاضی"), "10"});

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("انتخاب"));
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.resize(900, 620);
    auto *grid = new grid::DataGrid(&dialog);
    grid->setObjectName("dbtable");
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(grid);

    grid::DataSet query(db.connection());
    query.setSql("SELECT rowid, sel, StudentCode, FirstName, LastName, FatherName, "
                 "CASE WHEN ClassName = '' THEN Grade || '_' || Major ELSE ClassName END "
                 "AS ClassName FROM students");
    query.setUpdateTable("students");
    query.open();
    grid::filldbgridR(query, grid,
                      {"انتخاب", "کددانش آموز", "نام", "نام_خانوادگی", "نام پدر", "کلاس"}, {});
    dialog.show();
    // The column numbers skip rowid: 5 is the class, 4 the father's name and 2 the first name.
    // Only students with i % 4 == 0 have class "101".
    grid->setColumnFilter(5, "=101");
    grid->setSearchText("ر");
    grid->rememberSearch("ر");
    grid->model()->setSortKeys({{4, Qt::AscendingOrder}, {2, Qt::DescendingOrder}});
    grid->view()->setCurrentIndex(grid->model()->index(2, 2));

    // With a file name after the seconds, the window is also saved there.
    if (argc > 2)
        QTimer::singleShot(300, &dialog,
                           [&dialog, path = QString(argv[2])] { dialog.grab().save(path); });
    // A first argument that is not a number gives 0 from toInt, so the window quits at once.
    const int seconds = argc > 1 ? QString(argv[1]).toInt() : 5;
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
