// The compose dialog's preview with 40,000 marked students:
//  - BM_Keystroke: one keystroke in a box of the dialog (the preview panel
//    recomputed: the text of the first recipient, its parts, and the parts of
//    every recipient), the whole path from the edit's signal;
//  - BM_Summarize: the count alone, for real names (grouped by length and
//    alphabet) and for the worst case, every name different and with an
//    emoji (one rendering a recipient);
//  - BM_ReadRecipients: reading the marked recipients, done when the dialog
//    shows or marks are taken.
//   build/bin/bench_preview
// Target on the office machine: a keystroke under 100 ms.
#include "compose/Generation.h"
#include "compose/Preview.h"
#include "compose/Templates.h"
#include "compose/Tmakesmsfrm.h"
#include "store/Sql.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

namespace {

constexpr int kStudents = 40000;
const QString kFlags = QStringLiteral("1_1_1_1_1_0_0_0_1_0_0");
const QString kText = QStringLiteral(
    "ولی گرامی، %stuname% روز %day% مورخ %date% ساعت %time% در %mahal% مدرسه %school% "
    "حضور داشته باشد.");

struct Roster
{
    QTemporaryDir dir;
    ui::AppContext context{QDate(2025, 5, 6), QStringLiteral("bench")};

    Roster()
    {
        context.database().open(dir.path());
        context.setTask(ui::Task::StudentMessages, store::RosterKind::Students);
        QSqlDatabase c = context.Connection();
        store::exec(c, "INSERT INTO unit VALUES ('u', 'p', ?, 'm')",
                    {QStringLiteral("دبیرستان شهید بهشتی")});
        store::exec(c, "INSERT INTO SmsPatern VALUES ('s', 'P1', ?, ?)", {kText, kFlags});
        const QStringList first{"علی",   "محمد", "رضا",   "حسین", "مهدی", "امیرحسین",
                                "سارا",  "زهرا", "فاطمه", "مریم", "نرگس", "آرش",
                                "بهرام", "کیان", "یاسمن", "Ali"};
        const QStringList last{"احمدی",   "رضایی",    "کریمی",        "حسینی", "محمدی",
                               "موسوی",   "جعفری",    "صادقی",        "رحیمی", "نوری",
                               "O'Brien", "طباطبایی", "میرزاعلی خانی"};
        store::Transaction t(c);
        QSqlQuery q(c);
        q.prepare("INSERT INTO students (sel, StudentCode, FirstName, LastName, FatherName, "
                  "SmsNumber) VALUES (1, ?, ?, ?, 'F', ?)");
        for (int i = 0; i < kStudents; ++i) {
            q.addBindValue(1400000 + i);
            q.addBindValue(first[i % first.size()]);
            q.addBindValue(last[(i / 7) % last.size()]);
            // One in ten has a landline.
            q.addBindValue(i % 10 ? QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0'))
                                  : QStringLiteral("021%1").arg(i, 8, 10, QLatin1Char('0')));
            store::exec(q);
        }
        t.commit();
    }
};

Roster &roster()
{
    static Roster r;
    return r;
}

const compose::BoxValues kBoxes{"1404/02/16", "10:30",         "سوم",    "ریاضی",
                                "جشن",        "سالن اجتماعات", "بیماری", "500000"};

void BM_Keystroke(benchmark::State &state)
{
    Tmakesmsfrm dialog(roster().context);
    dialog.show();
    auto *place = dialog.findChild<QLineEdit *>(QStringLiteral("placeedt"));
    auto *text = dialog.findChild<QPlainTextEdit *>(QStringLiteral("previewtext"));
    if (dialog.preview().recipients().size() != kStudents)
        state.SkipWithError("the recipients were not read");
    QString typed = QStringLiteral("سالن");
    for (auto _ : state) {
        typed += (typed.size() % 2) ? QStringLiteral("ا") : QStringLiteral("ب");
        if (typed.size() > 40)
            typed = QStringLiteral("سالن");
        place->setText(typed); // textChanged: the panel is recomputed
        benchmark::DoNotOptimize(text->document());
    }
    if (!text->toPlainText().contains(typed))
        state.SkipWithError("the preview did not follow");
    state.counters["recipients"] = kStudents;
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);

void BM_Summarize(benchmark::State &state)
{
    const bool worst = state.range(0) == 1;
    QList<compose::MarkedRecipient> recipients =
        compose::readMarkedRecipients(roster().context.Connection(), store::RosterKind::Students);
    if (worst)
        for (compose::MarkedRecipient &r : recipients)
            r.name += QStringLiteral(" 🌸") + QString::number(r.rowid);
    compose::MessagePreview preview;
    preview.setRecipients(recipients);
    const compose::VariableValues values = compose::variableValues(
        compose::flagList(kFlags), kBoxes, QStringLiteral("دبیرستان شهید بهشتی"));
    qint64 parts = 0;
    for (auto _ : state)
        parts = preview.summarize(kText, values).parts;
    state.counters["parts"] = double(parts);
}
BENCHMARK(BM_Summarize)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("everyNameDifferent")
    ->Unit(benchmark::kMillisecond);

void BM_ReadRecipients(benchmark::State &state)
{
    const QSqlDatabase c = roster().context.Connection();
    compose::MessagePreview preview;
    for (auto _ : state) {
        preview.setRecipients(compose::readMarkedRecipients(c, store::RosterKind::Students));
        benchmark::DoNotOptimize(preview.withoutMobileNumberCount());
    }
    state.counters["missing"] = preview.withoutMobileNumberCount();
}
BENCHMARK(BM_ReadRecipients)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return benchsupport::runWithWidgets(argc, argv, [] {
        ui::MessageBox::startRecording(); // no box waits for a click
        roster();
    });
}
