// The grid with a roster of 40,000 students: filling it, one keystroke in the
// search panel and in a filter cell, one filter drop-down list, a sort by two
// columns, and the memory the in-memory copy takes.
//   build/bin/bench_grid
// Targets on the office machine: fill < 300 ms, keystroke < 30 ms, filter
// list < 100 ms.
#include "message/SqlFunctions.h"
#include "store/Database.h"
#include "store/Sql.h"
#include "ui/Fonts.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/FillGrid.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int kStudents = 40000;

const char *kSql = "SELECT rowid, sel, StudentCode, FirstName, LastName, FatherName, "
                   "CASE WHEN ClassName = '' THEN Grade || '_' || Major ELSE ClassName END "
                   "AS ClassName FROM students";
const QStringList kTitles{"انتخاب", "کددانش آموز", "نام", "نام_خانوادگی", "نام پدر", "کلاس"};

struct Roster
{
    QTemporaryDir dir;
    store::Database db{QStringLiteral("bench"), message::sqlFunctions()};

    Roster()
    {
        db.open(dir.path());
        const QStringList first{"علی",   "محمد", "رضا",  "حسین", "مهدی",  "امیر", "سارا",  "زهرا",
                                "فاطمه", "مریم", "نرگس", "آرش",  "بهرام", "کیان", "یاسمن", "Ali"};
        const QStringList lastStem{"احمدی", "رضایی", "کریمی", "حسینی", "محمدی",   "موسوی",
                                   "جعفری", "صادقی", "رحیمی", "نوری",  "O'Brien", "50%_x"};
        const QStringList majors{"ریاضی", "تجربی", "انسانی"};
        QRandomGenerator rng(42);
        QSqlDatabase c = db.connection();
        store::Transaction t(c);
        QSqlQuery q(c);
        q.prepare("INSERT INTO students (sel, StudentCode, FirstName, LastName, NationalCode, "
                  "FatherName, SmsNumber, ClassName, Major, Grade) "
                  "VALUES (0, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < kStudents; ++i) {
            const QString major = majors[rng.bounded(3)];
            const int grade = 10 + rng.bounded(3);
            q.addBindValue(1400000 + i);
            q.addBindValue(first[rng.bounded(first.size())]);
            q.addBindValue(lastStem[rng.bounded(lastStem.size())] +
                           QString::number(rng.bounded(300)));
            q.addBindValue(qint64(1000000000) + rng.bounded(900000000));
            q.addBindValue(first[rng.bounded(first.size())]);
            q.addBindValue(QStringLiteral("0912%1").arg(rng.bounded(10000000), 7, 10, QChar('0')));
            q.addBindValue(rng.bounded(4) == 0
                               ? QString()
                               : QStringLiteral("%1%2").arg(grade).arg(rng.bounded(1, 9)));
            q.addBindValue(major);
            q.addBindValue(QString::number(grade));
            if (!q.exec())
                qFatal("insert failed");
        }
        t.commit();
    }
};

Roster &roster()
{
    static Roster r;
    return r;
}

struct Filled
{
    grid::DataGrid grid;
    grid::DataSet query{roster().db.connection()};

    Filled()
    {
        grid.setLayoutDirection(Qt::RightToLeft);
        grid.resize(1000, 700);
        query.setSql(kSql);
        query.setUpdateTable("students");
        query.open();
        grid::filldbgridR(query, &grid, kTitles, {});
    }
};

// Bytes allocated on the heap and not yet freed.
std::size_t heapInUse()
{
#ifdef __GLIBC__
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

void BM_Fill(benchmark::State &state)
{
    grid::DataGrid grid;
    grid.setLayoutDirection(Qt::RightToLeft);
    grid.resize(1000, 700);
    grid::DataSet query(roster().db.connection());
    query.setSql(kSql);
    query.setUpdateTable("students");
    for (auto _ : state) {
        query.open();
        grid::filldbgridR(query, &grid, kTitles, {});
    }
    state.counters["rows"] = grid.model()->rowCount();
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);

void BM_FillAndPaint(benchmark::State &state)
{
    grid::DataGrid grid;
    grid.setLayoutDirection(Qt::RightToLeft);
    grid.resize(1000, 700);
    grid.show();
    grid::DataSet query(roster().db.connection());
    query.setSql(kSql);
    query.setUpdateTable("students");
    for (auto _ : state) {
        query.open();
        grid::filldbgridR(query, &grid, kTitles, {});
        benchmark::DoNotOptimize(grid.grab());
    }
}
BENCHMARK(BM_FillAndPaint)->Unit(benchmark::kMillisecond);

// One keystroke in the search panel: the text grows by one letter.
void BM_SearchKeystroke(benchmark::State &state)
{
    Filled f;
    f.grid.model()->setSearchText("رض"); // the first search builds the row texts
    bool longer = false;
    for (auto _ : state) {
        f.grid.model()->setSearchText(longer ? "رضا" : "رض");
        longer = !longer;
    }
    state.counters["shown"] = f.grid.model()->rowCount();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// The first keystroke after a fill, which also builds the searched texts.
void BM_FirstSearchKeystroke(benchmark::State &state)
{
    Filled f;
    for (auto _ : state) {
        state.PauseTiming();
        f.query.refresh();
        state.ResumeTiming();
        f.grid.model()->setSearchText(QStringLiteral("ر"));
        state.PauseTiming();
        f.grid.model()->setSearchText(QString());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSearchKeystroke)->Unit(benchmark::kMillisecond);

// One keystroke in the last-name filter cell (contains, any case).
void BM_FilterCellKeystroke(benchmark::State &state)
{
    Filled f;
    bool longer = false;
    for (auto _ : state) {
        f.grid.setColumnFilter(3, longer ? "احمدی1" : "احمدی");
        longer = !longer;
    }
}
BENCHMARK(BM_FilterCellKeystroke)->Unit(benchmark::kMillisecond);

// The drop-down list of a filter cell; arg: column (3 last names, about 3,600
// distinct; 1 codes, 40,000 distinct).
void BM_FilterList(benchmark::State &state)
{
    Filled f;
    const int column = int(state.range(0));
    qsizetype n = 0;
    for (auto _ : state)
        n = f.grid.filterList(column).size();
    state.counters["entries"] = double(n);
}
BENCHMARK(BM_FilterList)->Arg(3)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// Sorting by class, then last name, from a fresh read (no cached order).
void BM_SortTwoColumns(benchmark::State &state)
{
    Filled f;
    for (auto _ : state) {
        state.PauseTiming();
        f.query.refresh();
        f.grid.model()->setSortKeys({});
        state.ResumeTiming();
        f.grid.model()->setSortKeys({{5, Qt::AscendingOrder}, {3, Qt::DescendingOrder}});
    }
}
BENCHMARK(BM_SortTwoColumns)->Unit(benchmark::kMillisecond);

// Sorting again by columns sorted before (orders kept until the next read).
void BM_SortTwoColumnsAgain(benchmark::State &state)
{
    Filled f;
    bool flip = false;
    for (auto _ : state) {
        f.grid.model()->setSortKeys(
            {{5, flip ? Qt::AscendingOrder : Qt::DescendingOrder}, {3, Qt::AscendingOrder}});
        flip = !flip;
    }
}
BENCHMARK(BM_SortTwoColumnsAgain)->Unit(benchmark::kMillisecond);

// The heap a filled grid holds (data set copy, model orders, searched texts,
// sort orders, widgets): heap_MB; the data set's copy alone: copy_MB.
void BM_ModelMemory(benchmark::State &state)
{
    roster();
    std::size_t bytes = 0;
    std::size_t heap = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto *f = new Filled;
        f->grid.model()->setSearchText("x");
        f->grid.model()->setSortKeys({{5, Qt::AscendingOrder}, {3, Qt::AscendingOrder}});
        bytes = f->query.memoryUsage();
        heap = heapInUse() - before;
        delete f;
    }
    state.counters["copy_MB"] = double(bytes) / (1024 * 1024);
    state.counters["heap_MB"] = double(heap) / (1024 * 1024);
}
BENCHMARK(BM_ModelMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return benchsupport::runWithWidgets(argc, argv, roster);
}
