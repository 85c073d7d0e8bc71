// The send history with a year of records (200,000: some 550 messages a
// school day): opening the history dialog on one day, on the last month (what
// it shows when it opens) and on the whole year; the statement alone; and the
// export of the month to a workbook.
//   build/bin/bench_history
// Target on the office machine: the dialog opens in under 300 ms.
#include "common/SolarCalendar.h"
#include "send/SendLog.h"
#include "send/THistoryfrm.h"
#include "store/Sql.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/DataSet.h"

#include <QApplication>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

namespace {

constexpr int kRecords = 200000;
constexpr int kDays = 365;

struct History
{
    QTemporaryDir dir;
    ui::AppContext context;

    History()
    {
        context.database().open(dir.path());
        const QStringList first{"علی",  "محمد", "رضا",   "حسین", "مهدی", "سارا",
                                "زهرا", "مریم", "فاطمه", "نرگس", "آرش",  "کیان"};
        const QStringList last{"احمدی", "رضایی", "کریمی", "حسینی", "محمدی",
                               "موسوی", "جعفری", "صادقی", "رحیمی", "نوری"};
        QRandomGenerator rng(7);
        const QSqlDatabase db = context.Connection();
        sending::SendLogWriter writer(db);
        store::Transaction t(db);
        const QDate today = QDate::currentDate();
        for (int i = 0; i < kRecords; ++i) {
            // Oldest first, as the send loop writes them.
            const int day = kDays - 1 - int(qint64(i) * kDays / kRecords);
            sending::SendRecord r;
            r.time = QDateTime(today.addDays(-day), QTime(7, 0).addSecs(rng.bounded(8 * 3600)),
                               Qt::LocalTime);
            r.studentcode = QString::number(1400000 + rng.bounded(2000));
            r.stuname = first[rng.bounded(first.size())] + u' ' + last[rng.bounded(last.size())];
            r.SmsRecivier = QStringLiteral("0912%1").arg(rng.bounded(10000000), 7, 10, QChar('0'));
            r.paterncode = QStringLiteral("ghayeb101");
            r.text = QStringLiteral("ولی گرامی، فرزند شما %1 روز شنبه مورخ %2 در مدرسه دبیرستان "
                                    "فردوسی غایب بوده است.")
                         .arg(r.stuname, common::SolarCalendar(r.time.date()).dateText());
            const int kind = rng.bounded(100);
            r.outcome =
                kind < 96 ? sending::kAnswered : (kind < 98 ? sending::kSkipped : sending::kFailed);
            if (r.outcome == sending::kAnswered) {
                r.endpoint = kind < 90 ? sending::kPrimary : sending::kFallback;
                r.answer = QStringLiteral("پیامک شماره %1 برای %2 پذیرفته شد")
                               .arg(i + 1)
                               .arg(r.SmsRecivier);
            } else if (r.outcome == sending::kFailed) {
                r.error = QStringLiteral("نشانی اصلی: HTTP 500\nنشانی پشتیبان: زمان پاسخ گذشت");
            }
            writer.write(r);
        }
        t.commit();
        store::exec(db, QStringLiteral("ANALYZE"));
    }
};

History &history()
{
    static History h;
    return h;
}

// Opening the dialog on the last `range(0)` days: made, shown (the statement
// runs and fills the grid) and painted once.
void BM_OpenDialog(benchmark::State &state)
{
    const QDate today = QDate::currentDate();
    int rows = 0;
    for (auto _ : state) {
        THistoryfrm dialog(history().context);
        dialog.setRange(today.addDays(-int(state.range(0)) + 1), today);
        dialog.show();
        benchmark::DoNotOptimize(dialog.grab());
        rows = dialog.findChild<grid::DataGrid *>()->model()->rowCount();
        state.PauseTiming();
        dialog.close();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenDialog)->Arg(1)->Arg(31)->Arg(kDays)->Unit(benchmark::kMillisecond);

// The statement alone, read into the grid's in-memory copy.
void BM_Query(benchmark::State &state)
{
    const QDate today = QDate::currentDate();
    grid::DataSet set(history().context.Connection());
    const sending::HistoryQuery q =
        sending::historyQuery(today.addDays(-int(state.range(0)) + 1), today);
    set.setSql(q.sql, q.values);
    for (auto _ : state)
        set.open();
    state.counters["rows"] = set.rowCount();
}
BENCHMARK(BM_Query)->Arg(1)->Arg(31)->Arg(kDays)->Unit(benchmark::kMillisecond);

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

} // namespace

int main(int argc, char **argv)
{
    return benchsupport::runWithWidgets(argc, argv, history);
}
