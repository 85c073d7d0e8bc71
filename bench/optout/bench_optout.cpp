// The stop list where a number can get a message:
//  - generation for 40,000 marked students with 5,000 listed numbers (none
//    of them a student's, so both runs queue the same 40,000 messages and
//    the list's whole cost shows), against the same with an empty list.
//    Target: within 1.2x the empty list's time.
//  - the send's check before any request, for 1,000 queued rows against
//    5,000 listed numbers: the run's numbers looked up in the list in one
//    statement, then every row checked, as the send loop does. Target:
//    < 5 ms.
//   build/bin/bench_optout
// After the benchmarks it prints
//   optout generation: M ms (empty list E ms)
//   optout send check: C ms
// each the median of its runs (generation: nine pairs, each an empty list
// then the 5,000 numbers).
#include "compose/Generation.h"
#include "message/OptOut.h"
#include "message/SqlFunctions.h"
#include "store/Database.h"
#include "store/Sql.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int kStudents = 40000;
constexpr int kListed = 5000;
constexpr int kQueued = 1000;

struct Fixture
{
    QTemporaryDir dir;
    store::Database db{QStringLiteral("bench"), message::sqlFunctions()};

    Fixture()
    {
        db.open(dir.path());
        QSqlDatabase c = db.connection();
        store::exec(c, "INSERT INTO unit VALUES ('u', 'p', ?, 'm')",
                    {QStringLiteral("دبیرستان شهید بهشتی")});
        store::Transaction t(c);
        QSqlQuery q(c);
        q.prepare("INSERT INTO students (sel, StudentCode, FirstName, LastName, FatherName, "
                  "SmsNumber, ClassName) VALUES (1, ?, 'علی', 'احمدی', 'رضا', ?, '101')");
        for (int i = 0; i < kStudents; ++i) {
            q.addBindValue(1400000 + i);
            // As imports leave them: most written 0912..., some 98912...
            q.addBindValue(i % 4 == 0 ? QStringLiteral("98912%1").arg(i, 7, 10, QLatin1Char('0'))
                                      : QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0')));
            store::exec(q);
        }
        t.commit();
    }

    void setListed(int count)
    {
        QSqlDatabase c = db.connection();
        store::exec(c, "DELETE FROM optout");
        QStringList numbers;
        for (int i = 0; i < count; ++i)
            numbers << QStringLiteral("0913%1").arg(i, 7, 10, QLatin1Char('0'));
        message::addToOptOut(c, numbers.join(u'\n'), QStringLiteral("1404/02/16"));
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

std::map<std::string, std::vector<double>> g_runs; // milliseconds, by figure

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F> double timed(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// One pair an iteration, an empty list then the 5,000 numbers, so that the
// two figures see the same load on the machine.
void generation(benchmark::State &state)
{
    QSqlDatabase c = fixture().db.connection();
    const compose::BoxValues values{"1404/02/16", " 10:30 ", "سوم", "ریاضی",
                                    "جشن",        "سالن",    "بیماری", "500000"};
    const QStringList flags = compose::flagList(QStringLiteral("1_1_1_1_1_1_1_1_1_1_1"));
    for (auto _ : state) {
        for (const int listed : {0, kListed}) {
            state.PauseTiming();
            fixture().setListed(listed);
            store::exec(c, "DELETE FROM smstmp");
            state.ResumeTiming();
            int rows = 0;
            g_runs[listed == 0 ? "empty" : "listed"].push_back(timed([&] {
                rows = compose::generateMessages(c, store::RosterKind::Students,
                                                 {"P100", QStringLiteral("متن قالب پیامک")}, flags,
                                                 values, QStringLiteral("1404/02/16"));
            }));
            if (rows != kStudents)
                state.SkipWithError("not every student was queued");
        }
    }
}
BENCHMARK(generation)->Unit(benchmark::kMillisecond)->Iterations(9);

// The send loop's check: the run's numbers looked up in the list as it
// begins, then each queued row checked before its request; a tenth of them
// listed.
void sendCheck(benchmark::State &state)
{
    QSqlDatabase c = fixture().db.connection();
    fixture().setListed(kListed);
    QStringList queued;
    for (int i = 0; i < kQueued; ++i)
        queued << (i % 10 == 0 ? QStringLiteral("+98 913 %1").arg(i, 7, 10, QLatin1Char('0'))
                               : QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0')));
    std::vector<double> &runs = g_runs["send"];
    for (auto _ : state) {
        int found = 0;
        runs.push_back(timed([&] {
            const QSet<QString> listed = message::readOptOutAmong(c, queued);
            for (const QString &number : queued)
                found += message::isOptedOut(listed, number) ? 1 : 0;
        }));
        if (found != kQueued / 10)
            state.SkipWithError("the listed rows were not all found");
    }
}
BENCHMARK(sendCheck)->Unit(benchmark::kMillisecond)->Iterations(25);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_runs["listed"].empty())
        std::printf("optout generation: %.0f ms (empty list %.0f ms)\n", median(g_runs["listed"]),
                    median(g_runs["empty"]));
    if (!g_runs["send"].empty())
        std::printf("optout send check: %.2f ms\n", median(g_runs["send"]));
    return 0;
}
