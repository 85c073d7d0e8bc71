// Run: build/bin/bench_send
//
// Parallel/N/delay: the send loop (sending::Dispatcher: account read, marked
// rows read, each message posted through Senderm, each row removed by rowid
// with its history record) over 1,000 marked queue rows, against relay-dev
// in-process answering each send after `delay` ms, with N messages in flight.
// The bound is 1,000 x delay / N; target: at least 0.85 of it (the time at
// most bound / 0.85) at 4 and 8.
// BareCurl/1000posts: the same 1,000 bodies posted by libcurl alone, one
// after the other, a fresh handle and connection each. The loop without a
// delay: target within 1.2x of it.
// Dialog/1000messages: the same through the send dialog itself (offscreen,
// its progress window and log as the user sees them), against the loop
// alone at the same parallel sends. Target: within 1.5x.
//
// Headless/1000messages: the same 1,000 messages given a time that has
// come and sent as `varzilsms --send-due` sends them (sending::DueCommand:
// its own connection, the due check, the questions' checks, the send run
// driven by the event loop, the report and the notice), against the loop
// alone sending the same messages (with their times, marked) at the same
// parallel sends. Target: within 1.1x.
// DueCheck/40000queued: the check the open program makes every few seconds
// (sending::DueSender::checkNow) with 40,000 queued rows, all given a time
// tomorrow: nothing is due. Target: under 5 ms.
//
// Each result is also printed as one line at the end:
//   parallel N delay D: M ms (bound B ms)
//   bare curl: M ms
//   dialog: M ms (loop L ms)
//   headless: M ms (loop L ms)
//   due check: M ms
#include "message/SqlFunctions.h"
#include "relay/Senderm.h"
#include "send/Dispatcher.h"
#include "send/DueCommand.h"
#include "send/DueSender.h"
#include "send/DueTimes.h"
#include "send/SendLog.h"
#include "send/Queue.h"
#include "send/SendingWindow.h"
#include "send/TSmsSenderfrm.h"
#include "store/Database.h"
#include "store/Sql.h"
#include "ui/AppContext.h"
#include "ui/MessageBox.h"

#include "RelayDevServer.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BareCurl.h"
#include "BenchMain.h"
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kMessages = 1000;

// Median milliseconds of each result, for the lines printed at the end.
std::map<std::string, double> g_results;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The queue as generation leaves it, all rows marked (template ghayeb101).
void fillQueue(const QSqlDatabase &db)
{
    store::exec(db, QStringLiteral("delete from smstmp"));
    store::exec(db, QStringLiteral("delete from sendlog"));
    store::Transaction t(db);
    QSqlQuery q = store::prepare(
        db,
        QStringLiteral("insert into smstmp(sel,studentcode,stuname,fathername,school,SmsRecivier,"
                       "tarikh,paterncode,day,date,time,jalase,dars,marasem,mahal,ellat,mony) "
                       "values(1,?,?,?,?,?,'1403/07/15','ghayeb101','شنبه','1403/07/15','-1','-1',"
                       "'-1','-1','-1','-1','-1')"));
    for (int n = 0; n < kMessages; ++n)
        store::exec(q, {100000 + n, QStringLiteral("دانش آموز شماره %1").arg(n),
                        QStringLiteral("پدر %1").arg(n), QStringLiteral("دبیرستان نمونه فردوسی"),
                        QStringLiteral("0912%1").arg(n, 7, 10, QLatin1Char('0'))});
    t.commit();
}

// How many rows the queue holds.
int queuedCount(const QSqlDatabase &db)
{
    QSqlQuery q = store::exec(db, QStringLiteral("select count(*) from smstmp"));
    return q.next() ? q.value(0).toInt() : -1;
}

void setAccount(const QSqlDatabase &db)
{
    store::exec(db, QStringLiteral("delete from unit"));
    store::exec(db, QStringLiteral("insert into unit values('school1','secret','x','y')"));
}

relay::Settings settingsFor(const relaydev::Server &server, int parallel)
{
    relay::Settings settings;
    settings.primaryUrl = settings.fallbackUrl = settings.templateUrl = server.baseUrl();
    settings.parallelSends = parallel;
    return settings;
}

// Gives every queued row a time to send that has come (unmarking it).
void scheduleAll(const QSqlDatabase &db)
{
    QList<qint64> rowids;
    for (const message::QueuedMessage &row : sending::readMarkedRows(db))
        rowids << row.rowid;
    sending::scheduleRows(db, rowids, QDateTime::currentDateTimeUtc().addSecs(-1));
}

// One run of the loop over a full queue; its wall time in ms. `due`: the
// rows have a time to send too (each leaves the queue with it).
double loopOnce(const QSqlDatabase &db, const relay::Settings &settings, bool due = false)
{
    fillQueue(db);
    if (due) {
        scheduleAll(db);
        store::exec(db, QStringLiteral("update smstmp set sel=1"));
    }
    QElapsedTimer clock;
    clock.start();
    sending::Dispatcher dispatcher(db, settings.primarySendUrl(), settings.fallbackSendUrl(),
                                   [&](const QString &body, const QString &url) {
                                       return relay::Senderm(body, url, settings);
                                   });
    dispatcher.setParallel(settings.parallelSends);
    const sending::Dispatcher::Outcome outcome = dispatcher.run();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (outcome.primary != kMessages)
        throw std::runtime_error("not every message was answered");
    return ms;
}

void parallelSends(benchmark::State &state)
{
    const int parallel = int(state.range(0));
    const int delay = int(state.range(1));
    relaydev::Server server;
    server.start();
    server.setDelay(std::chrono::milliseconds(delay));
    QTemporaryDir dir;
    store::Database db(QStringLiteral("bench"), message::sqlFunctions());
    db.open(dir.path());
    setAccount(db.connection());
    const relay::Settings settings = settingsFor(server, parallel);
    std::vector<double> runs;
    for (auto _ : state) {
        state.PauseTiming();
        server.clearRequests();
        state.ResumeTiming();
        try {
            runs.push_back(loopOnce(db.connection(), settings));
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
        }
    }
    const double bound = double(kMessages) * delay / parallel;
    state.counters["bound_ms"] = bound;
    if (bound > 0)
        state.counters["of_bound"] = bound / median(runs);
    g_results["parallel " + std::to_string(parallel) + " delay " + std::to_string(delay)] =
        median(runs);
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(parallelSends)
    ->Name("Parallel")
    ->ArgNames({"N", "delay"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({1, 50})
    ->Args({4, 50})
    ->Args({8, 50})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void bareCurlPosts(benchmark::State &state)
{
    relaydev::Server server;
    server.start();
    const QByteArray url = server.baseUrl().toUtf8();
    // The same bodies the loop sends.
    QList<QByteArray> bodies;
    {
        QTemporaryDir dir;
        store::Database db(QStringLiteral("bare"), message::sqlFunctions());
        db.open(dir.path());
        setAccount(db.connection());
        fillQueue(db.connection());
        const account::Account account = account::readAccount(db.connection());
        for (const message::QueuedMessage &row : sending::readMarkedRows(db.connection()))
            bodies << message::requestBody(account, row).toUtf8();
    }
    const benchsupport::BareCurl curl;
    std::vector<double> runs;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (const QByteArray &body : bodies) {
            if (!curl.post(url, body))
                state.SkipWithError("post failed");
        }
        runs.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        server.clearRequests();
        state.ResumeTiming();
    }
    g_results["bare"] = median(runs);
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(bareCurlPosts)
    ->Name("BareCurl/1000posts")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The send dialog as the user presses «ارسال پیامک», and the loop alone on
// the same database, both at the default parallel sends.
void dialogSend(benchmark::State &state)
{
    relaydev::Server server;
    server.start();
    const relay::Settings settings = settingsFor(server, relay::Settings().parallelSends);
    QTemporaryDir dir;
    ui::AppContext context(QDate::currentDate(), QStringLiteral("dialog"));
    context.database().open(dir.path());
    setAccount(context.Connection());
    // Any hour of the day: no question about the sending window.
    sending::saveSendingWindow(context.Connection(), {0, sending::SendingWindow::kDay});
    ui::MessageBox::startRecording(); // the report box would wait for a click
    TSmsSenderfrm dialog(context);
    dialog.setSettingsLoader([&] { return settings; });
    dialog.show();
    auto *send = dialog.findChild<QAbstractButton *>(QStringLiteral("Addbtn"));
    std::vector<double> dialogRuns, loopRuns;
    for (auto _ : state) {
        state.PauseTiming();
        server.clearRequests();
        fillQueue(context.Connection());
        dialog.showQueue();
        ui::MessageBox::takeRecorded();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        send->click();
        // The run goes on from the window's events; its end is its report.
        while (dialog.isSending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        dialogRuns.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        if (sending::markedCount(context.Connection()) != 0)
            state.SkipWithError("not every message was sent");
        server.clearRequests();
        loopRuns.push_back(loopOnce(context.Connection(), settings));
        state.ResumeTiming();
    }
    ui::MessageBox::stopRecording();
    state.counters["loop_ms"] = median(loopRuns);
    g_results["dialog"] = median(dialogRuns);
    g_results["dialog loop"] = median(loopRuns);
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(dialogSend)
    ->Name("Dialog/1000messages")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// `varzilsms --send-due` in this process: the command over 1,000 due rows,
// and the loop alone on the same rows, both at the default parallel sends.
void headlessSend(benchmark::State &state)
{
    relaydev::Server server;
    server.start();
    const relay::Settings settings = settingsFor(server, relay::Settings().parallelSends);
    QTemporaryDir dir;
    store::Database db(QStringLiteral("headless"), message::sqlFunctions());
    db.open(dir.path());
    setAccount(db.connection());
    sending::saveSendingWindow(db.connection(), {0, sending::SendingWindow::kDay});
    std::vector<double> headlessRuns, loopRuns;
    for (auto _ : state) {
        state.PauseTiming();
        server.clearRequests();
        fillQueue(db.connection());
        scheduleAll(db.connection());
        store::exec(db.connection(), QStringLiteral("delete from officenotice"));
        QString report;
        QTextStream out(&report);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        sending::DueCommand command(dir.path(), out);
        command.setSettingsLoader([&] { return settings; });
        int code = -1;
        QObject::connect(&command, &sending::DueCommand::finished, [&](int c) { code = c; });
        command.start();
        while (code < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        headlessRuns.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        if (code != 0 || queuedCount(db.connection()) != 0)
            state.SkipWithError("not every message was sent");
        server.clearRequests();
        loopRuns.push_back(loopOnce(db.connection(), settings, true));
        state.ResumeTiming();
    }
    state.counters["loop_ms"] = median(loopRuns);
    g_results["headless"] = median(headlessRuns);
    g_results["headless loop"] = median(loopRuns);
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(headlessSend)
    ->Name("Headless/1000messages")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The open program's check with a large queue, every row given a time
// tomorrow at the window's opening.
void dueCheck(benchmark::State &state)
{
    constexpr int kQueued = 40000;
    QTemporaryDir dir;
    store::Database db(QStringLiteral("duecheck"), message::sqlFunctions());
    db.open(dir.path());
    setAccount(db.connection());
    {
        store::Transaction t(db.connection());
        QSqlQuery q = store::prepare(
            db.connection(),
            QStringLiteral("insert into smstmp(sel,studentcode,stuname,SmsRecivier,tarikh,"
                           "paterncode) values(0,?,'x',?,'1403/07/15','ghayeb101')"));
        for (int n = 0; n < kQueued; ++n)
            store::exec(q, {100000 + n, QStringLiteral("0912%1").arg(n, 7, 10, QLatin1Char('0'))});
        t.commit();
    }
    const QDateTime tomorrow =
        sending::SendingWindow().nextOpening(QDateTime::currentDateTimeUtc().addDays(1));
    store::exec(db.connection(),
                QStringLiteral("insert into queuedue (queuerowid, due) select rowid, ? from smstmp"),
                {sending::timeText(tomorrow)});
    sending::DueSender sender(db.connection());
    std::vector<double> runs;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        sender.checkNow();
        runs.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (sender.isSending())
            state.SkipWithError("something was due");
    }
    g_results["due check"] = median(runs);
}
BENCHMARK(dueCheck)->Name("DueCheck/40000queued")->Unit(benchmark::kMillisecond)->UseRealTime();

void printLines()
{
    for (const auto &[name, ms] : g_results) {
        if (name.rfind("parallel ", 0) != 0)
            continue;
        const int parallel = std::stoi(name.substr(9));
        const int delay = std::stoi(name.substr(name.rfind(' ') + 1));
        std::printf("%s: %.0f ms (bound %.0f ms)\n", name.c_str(), ms,
                    double(kMessages) * delay / parallel);
    }
    if (g_results.count("bare"))
        std::printf("bare curl: %.0f ms\n", g_results["bare"]);
    if (g_results.count("dialog"))
        std::printf("dialog: %.0f ms (loop %.0f ms)\n", g_results["dialog"],
                    g_results["dialog loop"]);
    if (g_results.count("headless"))
        std::printf("headless: %.0f ms (loop %.0f ms)\n", g_results["headless"],
                    g_results["headless loop"]);
    if (g_results.count("due check"))
        std::printf("due check: %.2f ms\n", g_results["due check"]);
}

} // namespace

int main(int argc, char **argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int code = benchsupport::runWithWidgets(argc, argv);
    printLines();
    curl_global_cleanup();
    return code;
}
