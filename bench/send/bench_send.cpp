// Run: build/bin/bench_send
//
// SendLoop/1000messages: the send dialog's loop over 1,000 marked queue rows
// (account read, marked rows read, one post each through Senderm, each
// answer logged and its row removed by rowid from the SQLite file, one
// commit a row) against relay-dev in-process, which fills each template.
// BareCurl/1000posts: the same 1,000 bodies posted by libcurl alone, a fresh
// handle and connection each, to the same relay. Target: within 1.2x.
#include "common/OffThread.h"
#include "relay/Senderm.h"
#include "send/Dispatcher.h"
#include "send/Queue.h"
#include "store/Database.h"
#include "store/Sql.h"

#include "RelayDevServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BareCurl.h"
#include <curl/curl.h>

namespace {

constexpr int kMessages = 1000;

// The queue as generation leaves it, all rows marked (template ghayeb101).
void fillQueue(const QSqlDatabase &db)
{
    store::Transaction t(db);
    for (int n = 0; n < kMessages; ++n)
        store::exec(db,
                    QStringLiteral(
                        "insert into smstmp(sel,studentcode,stuname,fathername,school,SmsRecivier,"
                        "tarikh,paterncode,day,date,time,jalase,dars,marasem,mahal,ellat,mony) "
                        "values(1,?,?,?,?,?,'1403/07/15','ghayeb101','شنبه','1403/07/15','-1','-1',"
                        "'-1','-1','-1','-1','-1')"),
                    {100000 + n, QStringLiteral("دانش آموز شماره %1").arg(n),
                     QStringLiteral("پدر %1").arg(n), QStringLiteral("دبیرستان نمونه فردوسی"),
                     QStringLiteral("0912%1").arg(n, 7, 10, QLatin1Char('0'))});
    t.commit();
}

void setAccount(const QSqlDatabase &db)
{
    store::exec(db, QStringLiteral("delete from unit"));
    store::exec(db, QStringLiteral("insert into unit values('school1','secret','x','y')"));
}

struct Queue
{
    QTemporaryDir dir;
    store::Database db{QStringLiteral("bench")};
    Queue()
    {
        db.open(dir.path());
        setAccount(db.connection());
    }
};

// The send dialog's loop. Argument offThread: 1 runs each exchange through
// common::offThread as the dialog does (0: on the calling thread, to show
// what the hand-over costs). The database is the program's own (write-ahead
// log; the loop's removals are committed one by one and flushed together at
// the end). Counters: exchange_ms, the time spent in the exchanges;
// queue_ms, the rest (reading the queue, removing each row).
void sendLoop(benchmark::State &state)
{
    const bool offThread = state.range(0) != 0;
    relaydev::Server server;
    server.start();
    relay::Settings settings;
    settings.primaryUrl = settings.fallbackUrl = server.baseUrl();
    Queue queue;
    qint64 exchangeNs = 0, totalNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fillQueue(queue.db.connection());
        server.clearRequests();
        int answers = 0;
        state.ResumeTiming();

        QElapsedTimer total;
        total.start();
        sending::Dispatcher dispatcher(
            queue.db.connection(), settings.primarySendUrl(), settings.fallbackSendUrl(),
            [&](const QString &body, const QString &url) {
                QElapsedTimer t;
                t.start();
                const QString answer =
                    offThread
                        ? common::offThread([&] { return relay::Senderm(body, url, settings); })
                        : relay::Senderm(body, url, settings);
                exchangeNs += t.nsecsElapsed();
                return answer;
            });
        dispatcher.onAnswer = [&](const QString &) { ++answers; };
        const sending::Dispatcher::Outcome outcome = dispatcher.run();
        totalNs += total.nsecsElapsed();
        if (outcome.answered != kMessages || answers != kMessages)
            state.SkipWithError("not every message was answered");
    }
    state.counters["exchange_ms"] = double(exchangeNs) / 1e6 / double(state.iterations());
    state.counters["queue_ms"] = double(totalNs - exchangeNs) / 1e6 / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(sendLoop)
    ->Name("SendLoop/1000messages")
    ->ArgNames({"offThread"})
    ->Args({1})
    ->Args({0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// What common::offThread costs by itself: 1,000 hand-overs of no work.
void offThreadCalls(benchmark::State &state)
{
    for (auto _ : state)
        for (int i = 0; i < kMessages; ++i)
            benchmark::DoNotOptimize(common::offThread([] { return 1; }));
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(offThreadCalls)
    ->Name("OffThread/1000calls")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void bareCurlPosts(benchmark::State &state)
{
    relaydev::Server server;
    server.start();
    const QByteArray url = server.baseUrl().toUtf8();
    // The same bodies the loop sends.
    QList<QByteArray> bodies;
    {
        Queue queue;
        fillQueue(queue.db.connection());
        const account::Account account = account::readAccount(queue.db.connection());
        for (const message::QueuedMessage &row : sending::readMarkedRows(queue.db.connection()))
            bodies << message::requestBody(account, row).toUtf8();
    }
    const benchsupport::BareCurl curl;
    for (auto _ : state) {
        for (const QByteArray &body : bodies) {
            if (!curl.post(url, body))
                state.SkipWithError("post failed");
        }
        state.PauseTiming();
        server.clearRequests();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(bareCurlPosts)->Name("BareCurl/1000posts")->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
