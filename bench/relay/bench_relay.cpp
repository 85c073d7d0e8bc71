// Run: build/bin/bench_relay
#include "relay/Senderm.h"
#include "relay/TemplateParser.h"
#include "store/Database.h"

#include "RelayDevServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BareCurl.h"
#include <curl/curl.h>

#include <memory>

namespace {

// Each timed iteration of the two post benchmarks sends this many requests, so items processed is
// iterations times 1000.
constexpr int kPosts = 1000;

// A template page of about 1 MB in the relay's format.
QString megabytePage()
{
    QString page = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
                                  "<table><thead><tr><th>نوع</th><th>کد</th><th>متن</th>"
                                  "<th>پرچم</th></tr></thead><tbody>\n");
    // The page is re-encoded on every pass, and rows are added until its UTF-8 size reaches
    // 1,000,000 bytes. Only %1 and %2 are filled by arg(), so the %stuname%-style placeholders
    // stay as written; i % 3 gives "t" for rows 0, 3, 6 and "s" for the others.
    for (int i = 0; page.toUtf8().size() < 1'000'000; ++i)
        page += QStringLiteral("<tr><td>%1</td><td>code%2</td><td>ولی گرامی، فرزند شما %stuname% "
                               "روز %day% مورخ %date% در مدرسه %school% غایب بوده است. (%2)</td>"
                               "<td>1_1_1_1_0_0_0_0_0_0_0</td></tr>\n")
                    .arg(i % 3 ? QLatin1String("s") : QLatin1String("t"))
                    .arg(i);
    // The closing tags are added after the loop, so the page ends slightly over 1 MB.
    return page + QStringLiteral("</tbody></table></body></html>");
}

// A send request as the send dialog builds it.
const QString kBody = QStringLiteral(
    "user=school1&pass=secret&toNum=09121234567&pattern_code=ghayeb101"
    "&stuname=%D8%B9%D9%84%DB%8C%20%D8%B1%D8%B6%D8%A7%DB%8C%DB%8C"
    "&school=%D8%AF%D8%A8%DB%8C%D8%B1%D8%B3%D8%AA%D8%A7%D9%86&day=%D8%B4%D9%86%D8%A8%D9%87"
    "&date=1405/09/23");

void parsePage(benchmark::State &state)
{
    const QString page = megabytePage();
    // The page is built once, before the loop, so only parsing is timed; DoNotOptimize keeps the
    // parsed result from being discarded.
    for (auto _ : state)
        benchmark::DoNotOptimize(relay::parseTemplatePage(page));
    state.SetBytesProcessed(state.iterations() * page.toUtf8().size());
}
BENCHMARK(parsePage)->Name("ParseTemplatePage/1MB")->Unit(benchmark::kMillisecond);

void parseAndStore(benchmark::State &state)
{
    const QString page = megabytePage();
    QTemporaryDir dir;
    store::Database db(QStringLiteral("bench"));
    // One database, opened once in the temporary folder, takes every iteration's parse and store.
    db.open(dir.path());
    for (auto _ : state)
        relay::ParserHTMLSMS(page, db.connection());
    state.SetBytesProcessed(state.iterations() * page.toUtf8().size());
}
BENCHMARK(parseAndStore)->Name("ParserHTMLSMS/1MB+SQLite")->Unit(benchmark::kMillisecond);

void sendermPosts(benchmark::State &state)
{
    relaydev::Server server;
    server.start();
    relay::Settings settings;
    for (auto _ : state) {
        for (int i = 0; i < kPosts; ++i)
            benchmark::DoNotOptimize(relay::Senderm(kBody, server.baseUrl(), settings));
        // Clearing the server's recorded requests is paused so it stays out of the timing.
        state.PauseTiming();
        server.clearRequests();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPosts);
}
BENCHMARK(sendermPosts)->Name("Senderm/1000posts")->Unit(benchmark::kMillisecond)->Iterations(3);

// The same posts with libcurl alone: a fresh handle each, same request.
void bareCurlPosts(benchmark::State &state)
{
    relaydev::Server server;
    server.start();
    const QByteArray url = server.baseUrl().toUtf8();
    const QByteArray body = kBody.toUtf8();
    // The same curl wrapper serves every post, and the server matches the one Senderm is timed
    // against, so the two results compare.
    const benchsupport::BareCurl curl;
    for (auto _ : state) {
        for (int i = 0; i < kPosts; ++i) {
            // A failed post marks the benchmark as failed, but the remaining posts still run.
            if (!curl.post(url, body))
                state.SkipWithError("post failed");
        }
        state.PauseTiming();
        server.clearRequests();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPosts);
}
BENCHMARK(bareCurlPosts)->Name("BareCurl/1000posts")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // libcurl is set up once before any benchmark runs and released only after Shutdown.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
