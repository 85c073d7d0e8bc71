// Generation for 40,000 marked students: the one INSERT ... SELECT that
// queues a message a recipient, every variable used (the weekday found, every
// box trimmed), into an empty queue and into one that keeps every former run.
//   build/bin/bench_compose
// Target on the office machine: < 500 ms.
// The check before a second generation: 40,000 marked students, each with the
// same message waiting (40,000 rows), counted, then generated leaving them
// out. Target: < 200 ms for the check.
#include "compose/Generation.h"
#include "message/SqlFunctions.h"
#include "store/Database.h"
#include "store/Sql.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Every student inserted below has sel 1, so each generation is expected to queue exactly this
// many rows, and both benchmarks check their results against it.
constexpr int kStudents = 40000;

// A temporary database with one unit row and 40,000 students, built once and shared by both
// benchmarks through roster().
struct Roster
{
    QTemporaryDir dir;
    // Members are built in declaration order, so dir exists before the constructor opens db in its
    // path; they are destroyed in reverse, so db goes before the directory is removed.
    store::Database db{QStringLiteral("bench"), message::sqlFunctions()};

    Roster()
    {
        db.open(dir.path());
        QSqlDatabase c = db.connection();
        store::exec(c, "INSERT INTO unit VALUES ('u', 'p', ?, 'm')",
                    {QStringLiteral("دبیرستان شهید بهشتی")});
        const QStringList first{"علی", "محمد", "رضا", "سارا", "زهرا", "مریم", "O'Neil"};
        const QStringList last{"احمدی", "رضایی", "کریمی", "حسینی", "محمدی", "نوری"};
        // All 40,000 inserts run in one transaction, committed after the loop.
        store::Transaction t(c);
        QSqlQuery q(c);
        q.prepare("INSERT INTO students (sel, StudentCode, FirstName, LastName, FatherName, "
                  "SmsNumber, ClassName, Major, Grade) VALUES (1, ?, ?, ?, ?, ?, '101', "
                  "'ریاضی', '10')");
        for (int i = 0; i < kStudents; ++i) {
            // The codes are unique (1400000 to 1439999), and the names repeat in cycles. For
            // example, i = 10 gives first[3], last[(10/7)%6] = last[1] and father first[(10/3)%7]
            // = first[3].
            q.addBindValue(1400000 + i);
            q.addBindValue(first[i % first.size()]);
            q.addBindValue(last[(i / 7) % last.size()]);
            q.addBindValue(first[(i / 3) % first.size()]);
            // The number is zero-padded to seven digits, so i = 42 gives "09120000042".
            q.addBindValue(QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0')));
            store::exec(q);
        }
        t.commit();
    }
};

Roster &roster()
{
    // The roster is built on the first call. main calls this before any benchmark runs, so the
    // inserts are never timed.
    static Roster r;
    return r;
}

void generate(benchmark::State &state)
{
    QSqlDatabase c = roster().db.connection();
    // With Arg 0, smstmp is emptied before each timed run, with the timer paused. With Arg 1,
    // nothing is deleted, so each run inserts on top of every row the earlier runs queued.
    const bool emptyQueue = state.range(0) == 0;
    const compose::BoxValues values{"1404/02/16",        " 10:30 ",       "سوم",    "ریاضی\nفیزیک",
                                    "جشن فارغ التحصیلی", "سالن اجتماعات", "بیماری", "500000"};
    // Eleven ones turn every variable on. The boxes include a padded time and a two-line lesson
    // for the generation to trim.
    const QStringList flags = compose::flagList(QStringLiteral("1_1_1_1_1_1_1_1_1_1_1"));
    for (auto _ : state) {
        state.PauseTiming();
        if (emptyQueue)
            store::exec(c, "DELETE FROM smstmp");
        state.ResumeTiming();
        const int rows = compose::generateMessages(c, store::RosterKind::Students,
                                                   {"P100", QStringLiteral("متن قالب پیامک")},
                                                   flags, values, QStringLiteral("1404/02/16"));
        // A count other than kStudents means some marked student got no row.
        if (rows != kStudents)
            state.SkipWithError("not every student was queued");
    }
    state.counters["rows"] = kStudents;
}
BENCHMARK(generate)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("keepQueue")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A queue that holds this message for every marked student already.
void duplicates(benchmark::State &state)
{
    QSqlDatabase c = roster().db.connection();
    const compose::Template chosen{"P100", QStringLiteral("متن قالب پیامک")};
    const QString today = QStringLiteral("1404/02/16");
    const QStringList flags = compose::flagList(QStringLiteral("0_0_0_0_0_0_0_0_0_0_0"));
    // This setup runs outside the timed loop. It empties the queue and then generates once, so
    // every student has exactly this message waiting.
    store::exec(c, "DELETE FROM smstmp");
    compose::generateMessages(c, store::RosterKind::Students, chosen, flags, {}, today);
    // Arg 1 times a generation that leaves duplicates out and must add 0 rows, so the queue stays
    // the same between iterations. Arg 0 times the count of waiting duplicates, which must equal
    // kStudents.
    const bool leaveOut = state.range(0) == 1;
    for (auto _ : state) {
        if (leaveOut) {
            if (compose::generateMessages(c, store::RosterKind::Students, chosen, flags, {}, today,
                                          {}, compose::Duplicates::LeaveOut) != 0)
                state.SkipWithError("a duplicate was queued");
        } else if (compose::waitingDuplicates(c, store::RosterKind::Students, chosen, today) !=
                   kStudents) {
            state.SkipWithError("not every duplicate was found");
        }
    }
    state.counters["rows"] = kStudents;
}
BENCHMARK(duplicates)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("generateLeavingOut")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Initialize removes the flags it knows. Any argument left over makes the program exit with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The roster is built after the QCoreApplication exists and before the benchmarks, so no
    // measurement includes the 40,000 inserts.
    roster();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
