// The send history with a year of records (200,000: some 550 messages a
// school day) beside a roster of 40,000 students: opening the history dialog
// on one day, on the last month (what it shows when it opens) and on the
// whole year; the statement alone; a search, a filter (on the name, on the
// template's text), a sort and a filter list over the year; a page of rows
// far down; the export of a month; and the check before a send of what went
// out today, for 1,000 queued messages.
//   build/bin/bench_history
// At the end it prints
//   month: M ms                  opening the dialog on the last month
//   year: Y ms                   ... on the whole year
//   month peak rss: R MB         the process's peak resident memory while
//   year peak rss: R MB          the dialog opens on the month, on the year
//   sent today check: M ms       sending::sentToday for 1,000 queued rows
// Targets on the office machine: the year opens in under 300 ms with the
// memory of the month; the check before a send in under 100 ms.
#include "common/SolarCalendar.h"
#include "message/SendRequest.h"
#include "send/SendLog.h"
#include "send/THistoryfrm.h"
#include "store/Sql.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/DataSet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kRecords = 200000;
constexpr int kDays = 365;
constexpr int kStudents = 40000;
constexpr int kQueued = 1000;

std::map<std::string, double> g_results;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The queue row a record was sent from: what sentToday compares.
message::QueuedMessage queuedOf(const sending::SendRecord &r, qint64 rowid)
{
    message::QueuedMessage m;
    m.rowid = rowid;
    m.recipientCode = r.recipientCode;
    m.number = r.number;
    m.templateCode = r.templateCode;
    m.recipientName = r.recipientName;
    m.date = common::SolarCalendar(r.time.date()).dateText();
    for (QString *v : {&m.schoolName, &m.weekday, &m.time, &m.session, &m.lesson, &m.ceremony,
                       &m.place, &m.reason, &m.amount})
        *v = QStringLiteral("-1");
    return m;
}

struct History
{
    QTemporaryDir dir;
    ui::AppContext context;
    QList<message::QueuedMessage> queue; // 1,000 rows, some sent today already
    QDateTime todayNoon;

    History()
    {
        context.database().open(dir.path());
        const QStringList first{"علی",  "محمد", "رضا",   "حسین", "مهدی", "سارا",
                                "زهرا", "مریم", "فاطمه", "نرگس", "آرش",  "کیان"};
        const QStringList last{"احمدی", "رضایی", "کریمی", "حسینی", "محمدی",
                               "موسوی", "جعفری", "صادقی", "رحیمی", "نوری"};
        QRandomGenerator rng(7);
        const QSqlDatabase db = context.Connection();
        store::Transaction t(db);
        {
            QSqlQuery students = store::prepare(
                db, QStringLiteral("INSERT INTO students (sel, StudentCode, FirstName, LastName, "
                                   "SmsNumber) VALUES (0, ?, ?, ?, ?)"));
            for (int i = 0; i < kStudents; ++i)
                store::exec(students, {1400000 + i, first[rng.bounded(first.size())],
                                       last[rng.bounded(last.size())],
                                       QStringLiteral("0912%1").arg(i, 7, 10, QChar('0'))});
        }
        // The template list as downloaded: some 40 templates for each
        // audience; the history names them by their text.
        {
            QSqlQuery templates = store::prepare(
                db, QStringLiteral("INSERT INTO SmsPatern (sort, paterncode, paternmatn, "
                                   "panelcode) VALUES (?, ?, ?, '1_1_1_1_0_0_0_0_0_0_0')"));
            for (const QString sort : {QStringLiteral("s"), QStringLiteral("t")})
                for (int i = 0; i < 40; ++i)
                    store::exec(templates,
                                {sort,
                                 i == 0 ? QStringLiteral("ghayeb101")
                                        : QStringLiteral("p%1%2").arg(sort).arg(i),
                                 QStringLiteral("ولی گرامی، فرزند شما %stuname% روز %day% مورخ "
                                                "%date% در مدرسه %school% غایب بوده است. %1")
                                     .arg(i)});
        }
        sending::SendLogWriter writer(db);
        const QDate today = QDate::currentDate();
        todayNoon = QDateTime(today, QTime(12, 0), Qt::LocalTime);
        QList<message::QueuedMessage> sentToday;
        for (int i = 0; i < kRecords; ++i) {
            // Oldest first, as the send loop writes them.
            const int day = kDays - 1 - int(qint64(i) * kDays / kRecords);
            sending::SendRecord r;
            r.time = QDateTime(today.addDays(-day), QTime(7, 0).addSecs(rng.bounded(8 * 3600)),
                               Qt::LocalTime);
            r.recipientCode = QString::number(1400000 + rng.bounded(2000));
            const QString name =
                first[rng.bounded(first.size())] + u' ' + last[rng.bounded(last.size())];
            // A third of the templates do not use the name: the roster's is shown.
            r.recipientName = i % 3 == 0 ? QStringLiteral("-1") : name;
            r.number = QStringLiteral("0912%1").arg(rng.bounded(10000000), 7, 10, QChar('0'));
            r.templateCode = QStringLiteral("ghayeb101");
            r.text = QStringLiteral("ولی گرامی، فرزند شما %1 روز شنبه مورخ %2 در مدرسه دبیرستان "
                                    "فردوسی غایب بوده است.")
                         .arg(name, common::SolarCalendar(r.time.date()).dateText());
            const message::QueuedMessage queued = queuedOf(r, i);
            r.variables = message::variableFields(queued);
            const int kind = rng.bounded(100);
            r.outcome =
                kind < 96 ? sending::kAnswered : (kind < 98 ? sending::kSkipped : sending::kFailed);
            if (r.outcome == sending::kAnswered) {
                r.endpoint = kind < 90 ? sending::kPrimary : sending::kFallback;
                r.answer =
                    QStringLiteral("پیامک شماره %1 برای %2 پذیرفته شد").arg(i + 1).arg(r.number);
                if (day == 0)
                    sentToday << queued;
            } else if (r.outcome == sending::kFailed) {
                r.error = QStringLiteral("نشانی اصلی: HTTP 500\nنشانی پشتیبان: زمان پاسخ گذشت");
            }
            writer.write(r);
        }
        t.commit();
        store::exec(db, QStringLiteral("ANALYZE"));

        // The queue: one in ten rows went out today already.
        for (int i = 0; i < kQueued; ++i) {
            message::QueuedMessage m;
            if (i % 10 == 0 && !sentToday.isEmpty()) {
                m = sentToday[(i / 10) % sentToday.size()];
            } else {
                sending::SendRecord r;
                r.time = todayNoon;
                r.recipientCode = QString::number(1400000 + i);
                r.recipientName = QStringLiteral("-1");
                r.number = QStringLiteral("0935%1").arg(i, 7, 10, QChar('0'));
                r.templateCode = QStringLiteral("ghayeb101");
                m = queuedOf(r, 0);
            }
            m.rowid = i + 1;
            queue << m;
        }
    }
};

History &history()
{
    static History h;
    return h;
}

// The process's peak resident memory in MB (VmHWM), and its reset to the
// memory resident now.
double peakRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Opening the dialog on the last `range(0)` days: made, shown (the statement
// runs and fills the grid) and painted once.
void BM_OpenDialog(benchmark::State &state)
{
    const QDate today = QDate::currentDate();
    const int days = int(state.range(0));
    int rows = 0;
    std::vector<double> runs;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        THistoryfrm dialog(history().context);
        dialog.setRange(today.addDays(-days + 1), today);
        dialog.show();
        benchmark::DoNotOptimize(dialog.grab());
        runs.push_back(double(clock.nsecsElapsed()) / 1e6);
        rows = dialog.findChild<grid::DataGrid *>()->model()->rowCount();
        state.PauseTiming();
        dialog.close();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    if (days == 31)
        g_results["month"] = median(runs);
    if (days == kDays)
        g_results["year"] = median(runs);
}
BENCHMARK(BM_OpenDialog)->Arg(1)->Arg(31)->Arg(kDays)->Unit(benchmark::kMillisecond);

// The statement alone: the rowids of the range read, no row.
void BM_Query(benchmark::State &state)
{
    const QDate today = QDate::currentDate();
    grid::DataSet set(history().context.Connection());
    const sending::HistoryQuery q =
        sending::historyQuery(today.addDays(-int(state.range(0)) + 1), today);
    set.setPaged(true);
    set.setSql(q.sql, q.values);
    set.setRowsSql(q.rowsSql, q.rowsValues);
    for (auto _ : state)
        set.open();
    state.counters["rows"] = set.rowCount();
}
BENCHMARK(BM_Query)->Arg(1)->Arg(31)->Arg(kDays)->Unit(benchmark::kMillisecond);

// The dialog on the whole year, for what the user does there.
struct YearDialog
{
    THistoryfrm dialog{history().context};
    grid::DataGrid *grid;

    YearDialog()
    {
        dialog.setRange(QDate::currentDate().addDays(-kDays + 1), QDate::currentDate());
        dialog.show();
        grid = dialog.findChild<grid::DataGrid *>();
    }
};

// The search panel over the year: every shown column, every row.
void BM_SearchYear(benchmark::State &state)
{
    YearDialog y;
    bool longer = false;
    for (auto _ : state) {
        y.grid->setSearchText(longer ? QStringLiteral("رضایی") : QStringLiteral("رضا"));
        longer = !longer;
    }
    state.counters["shown"] = y.grid->model()->rowCount();
}
BENCHMARK(BM_SearchYear)->Unit(benchmark::kMillisecond);

// A contains-filter on the name (the roster's name where the template has
// none) over the year.
void BM_FilterNameYear(benchmark::State &state)
{
    YearDialog y;
    bool longer = false;
    for (auto _ : state) {
        y.grid->setColumnFilter(3, longer ? QStringLiteral("زهرا کر") : QStringLiteral("زهرا"));
        longer = !longer;
    }
    state.counters["shown"] = y.grid->model()->rowCount();
}
BENCHMARK(BM_FilterNameYear)->Unit(benchmark::kMillisecond);

// A contains-filter on the template column (the template's text, as shown)
// over the year.
void BM_FilterTemplateYear(benchmark::State &state)
{
    YearDialog y;
    bool longer = false;
    for (auto _ : state) {
        y.grid->setColumnFilter(5, longer ? QStringLiteral("غايب بوده") : QStringLiteral("غایب"));
        longer = !longer;
    }
    state.counters["shown"] = y.grid->model()->rowCount();
}
BENCHMARK(BM_FilterTemplateYear)->Unit(benchmark::kMillisecond);

// Sorting the year by name, then by date.
void BM_SortYear(benchmark::State &state)
{
    YearDialog y;
    for (auto _ : state) {
        y.grid->model()->setSortKeys({{3, Qt::AscendingOrder}, {0, Qt::DescendingOrder}});
        state.PauseTiming();
        y.grid->model()->setSortKeys({});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SortYear)->Unit(benchmark::kMillisecond);

// The drop-down list of the names over the year.
void BM_FilterListYear(benchmark::State &state)
{
    YearDialog y;
    qsizetype n = 0;
    for (auto _ : state)
        n = y.grid->filterList(3).size();
    state.counters["entries"] = double(n);
}
BENCHMARK(BM_FilterListYear)->Unit(benchmark::kMillisecond);

// A page of rows far down the year, as a jump of the scroll bar reads it.
void BM_PageYear(benchmark::State &state)
{
    YearDialog y;
    QRandomGenerator rng(3);
    const grid::GridModel *model = y.grid->model();
    for (auto _ : state) {
        const int row = rng.bounded(model->rowCount());
        benchmark::DoNotOptimize(model->cellText(row, 3));
    }
}
BENCHMARK(BM_PageYear)->Unit(benchmark::kMillisecond);

// The month's records written to a workbook.
void BM_ExportMonth(benchmark::State &state)
{
    THistoryfrm dialog(history().context);
    dialog.setRange(QDate::currentDate().addDays(-30), QDate::currentDate());
    dialog.show();
    const QString path = history().dir.filePath(QStringLiteral("month.xls"));
    dialog.setFileChooser([&](QWidget *, const QString &, const QString &) { return path; });
    auto *exportbtn = dialog.findChild<QPushButton *>(QStringLiteral("Exportbtn"));
    ui::MessageBox::startRecording(); // the "saved" box, kept instead of shown
    for (auto _ : state)
        exportbtn->click();
    const QStringList said = ui::MessageBox::takeRecordedTexts();
    if (said.size() != qsizetype(state.iterations()))
        state.SkipWithError(qPrintable(said.value(0)));
    ui::MessageBox::stopRecording();
    state.counters["rows"] = dialog.findChild<grid::DataGrid *>()->model()->rowCount();
}
BENCHMARK(BM_ExportMonth)->Unit(benchmark::kMillisecond);

// The check before a send: which of 1,000 queued rows went out today.
void BM_SentToday(benchmark::State &state)
{
    const History &h = history();
    std::vector<double> runs;
    qsizetype found = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        found = sending::sentToday(h.context.Connection(), h.queue, h.todayNoon).size();
        runs.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["sent_today"] = double(found);
    g_results["sent today check"] = median(runs);
}
BENCHMARK(BM_SentToday)->Unit(benchmark::kMillisecond);

// The peak memory while the dialog opens on the month and on the year.
void measurePeaks()
{
    const QDate today = QDate::currentDate();
    for (const auto &[name, days] : {std::pair{"month", 31}, std::pair{"year", kDays}}) {
        resetPeakRss();
        {
            THistoryfrm dialog(history().context);
            dialog.setRange(today.addDays(-days + 1), today);
            dialog.show();
            benchmark::DoNotOptimize(dialog.grab());
            dialog.close();
        }
        g_results[std::string(name) + " peak rss"] = peakRssMb();
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int code = benchsupport::runWithWidgets(argc, argv, [] {
        history();
        measurePeaks();
    });
    for (const char *name : {"month", "year"}) {
        if (g_results.count(name))
            std::printf("%s: %.0f ms\n", name, g_results[name]);
    }
    for (const char *name : {"month peak rss", "year peak rss"}) {
        if (g_results.count(name))
            std::printf("%s: %.0f MB\n", name, g_results[name]);
    }
    if (g_results.count("sent today check"))
        std::printf("sent today check: %.0f ms\n", g_results["sent today check"]);
    return code;
}
