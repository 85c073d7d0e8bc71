// Mark-all in the recipient picker with a roster of 40,000 students: the
// update alone, and the whole button (update and the list read again), with
// no filter (every row) and with a filter that shows most rows. Marking from
// a pasted list of 2,000 codes: reading the codes and marking them, and the
// list dialog's «تایید» with the picker's list read again.
//   build/bin/bench_picker
// Targets on the office machine: the mark-all button under 200 ms; 2,000
// pasted codes read and marked under 100 ms.
#include "compose/CodeListDialog.h"
#include "compose/PastedCodes.h"
#include "compose/Recipients.h"
#include "compose/Tminiselectformfrm.h"
#include "store/Sql.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"
#include "ui/grid/DataGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

namespace {

constexpr int kStudents = 40000;
// The first-name filter cell "<>Ali" hides one row in sixteen.
constexpr int kFirstNameColumn = 2;
const QString kMostRows = QStringLiteral("<>Ali");

struct Roster
{
    QTemporaryDir dir;
    ui::AppContext context{QDate(2024, 3, 20), QStringLiteral("bench")};

    Roster()
    {
        context.database().open(dir.path());
        const QStringList first{"علی",   "محمد", "رضا",  "حسین", "مهدی",  "امیر", "سارا",  "زهرا",
                                "فاطمه", "مریم", "نرگس", "آرش",  "بهرام", "کیان", "یاسمن", "Ali"};
        const QStringList last{"احمدی", "رضایی", "کریمی", "حسینی", "محمدی",   "موسوی",
                               "جعفری", "صادقی", "رحیمی", "نوری",  "O'Brien", "50%_x"};
        const QStringList majors{"ریاضی", "تجربی", "انسانی"};
        QRandomGenerator rng(42);
        QSqlDatabase c = context.Connection();
        store::Transaction t(c);
        QSqlQuery q(c);
        q.prepare("INSERT INTO students (sel, StudentCode, FirstName, LastName, FatherName, "
                  "SmsNumber, ClassName, Major, Grade) VALUES (0, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < kStudents; ++i) {
            const int grade = 10 + rng.bounded(3);
            q.addBindValue(1400000 + i);
            q.addBindValue(first[i % first.size()]);
            q.addBindValue(last[rng.bounded(last.size())] + QString::number(rng.bounded(300)));
            q.addBindValue(first[rng.bounded(first.size())]);
            q.addBindValue(QStringLiteral("0912%1").arg(rng.bounded(10000000), 7, 10, QChar('0')));
            q.addBindValue(rng.bounded(4) == 0
                               ? QString("")
                               : QStringLiteral("%1%2").arg(grade).arg(rng.bounded(1, 9)));
            q.addBindValue(majors[rng.bounded(3)]);
            q.addBindValue(QString::number(grade));
            if (!q.exec())
                qFatal("insert failed");
        }
        t.commit();
    }

    void unmarkAll() { compose::clearMarks(context.Connection(), store::RosterKind::Students); }
};

Roster &roster()
{
    static Roster r;
    return r;
}

// The picker shown for students, the list filtered or not.
struct Shown
{
    Tminiselectformfrm picker{roster().context};
    grid::DataGrid *list = nullptr;

    explicit Shown(bool filtered)
    {
        roster().context.setTask(ui::Task::StudentMessages, store::RosterKind::Students);
        picker.show();
        list = picker.findChild<grid::DataGrid *>("dbtable");
        if (filtered)
            list->setColumnFilter(kFirstNameColumn, kMostRows);
    }
};

int marked()
{
    QSqlQuery q =
        store::exec(roster().context.Connection(), "SELECT count(*) FROM students WHERE sel = 1");
    return q.next() ? q.value(0).toInt() : -1;
}

// The update alone, with the grid's condition; arg: filtered.
void BM_MarkAllUpdate(benchmark::State &state)
{
    Shown s(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        roster().unmarkAll();
        state.ResumeTiming();
        compose::markAll(roster().context.Connection(), store::RosterKind::Students,
                         s.list->filterCondition());
    }
    state.counters["shown"] = s.list->model()->rowCount();
    state.counters["marked"] = marked();
}
BENCHMARK(BM_MarkAllUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The button "انتخاب همه ": the update and the list read again; arg: filtered.
void BM_MarkAllButton(benchmark::State &state)
{
    Shown s(state.range(0) != 0);
    auto *button = s.picker.findChild<QAbstractButton *>("RzToolButton1");
    for (auto _ : state) {
        state.PauseTiming();
        roster().unmarkAll();
        state.ResumeTiming();
        button->click();
    }
    state.counters["shown"] = s.list->model()->rowCount();
    state.counters["marked"] = marked();
}
BENCHMARK(BM_MarkAllButton)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The button "برداشتن همه انتخاب ها" after everything was marked.
void BM_ClearAllButton(benchmark::State &state)
{
    Shown s(false);
    auto *button = s.picker.findChild<QAbstractButton *>("RzToolButton2");
    for (auto _ : state) {
        state.PauseTiming();
        store::exec(roster().context.Connection(), "update students set sel=1");
        state.ResumeTiming();
        button->click();
    }
}
BENCHMARK(BM_ClearAllButton)->Unit(benchmark::kMillisecond);

// 2,000 codes as pasted from a spreadsheet column (title row, line ends
// \r\n): 1,900 students of the roster in random order, 100 codes of no one.
QString pastedCodes()
{
    QRandomGenerator rng(7);
    QStringList lines{QStringLiteral("کد دانش آموز")};
    for (int i = 0; i < 1900; ++i)
        lines << QString::number(1400000 + rng.bounded(kStudents));
    for (int i = 0; i < 100; ++i)
        lines << QString::number(1500000 + i);
    return lines.join(QStringLiteral("\r\n"));
}

// The core: the codes read from the text and marked, replacing the marks.
void BM_MarkPastedList(benchmark::State &state)
{
    const QString text = pastedCodes();
    compose::ListMarking m;
    for (auto _ : state) {
        const compose::PastedCodes codes =
            compose::readPastedCodes(text, store::RosterKind::Students);
        m = compose::markListed(roster().context.Connection(), store::RosterKind::Students,
                                codes.codes, true);
    }
    state.counters["listed"] = m.listed;
    state.counters["marked"] = m.marked;
    state.counters["unknown"] = double(m.unknown.size());
}
BENCHMARK(BM_MarkPastedList)->Unit(benchmark::kMillisecond);

// The list dialog's «تایید»: the same, the outcome shown, and the picker's
// list of 40,000 students read again so the ticks show.
void BM_ListDialogConfirm(benchmark::State &state)
{
    Shown s(false);
    s.picker.findChild<QAbstractButton *>("listbtn")->click();
    CodeListDialog *dialog = s.picker.codeListDialog();
    dialog->findChild<QPlainTextEdit *>("codestxt")->setPlainText(pastedCodes());
    auto *ok = dialog->findChild<QAbstractButton *>("okbtn");
    for (auto _ : state)
        ok->click();
    state.counters["marked"] = marked();
}
BENCHMARK(BM_ListDialogConfirm)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return benchsupport::runWithWidgets(argc, argv, roster);
}
