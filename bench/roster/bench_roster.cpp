// The roster at its largest: 40,000 students. Writes the students' workbook,
// reads it, imports it into an empty and into a full table, and, for scale,
// lets the sqlite3 shell .import the same rows from CSV into a table of the
// same columns and python3-xlwt write the same workbook. At the end it
// prints the import's time over sqlite3's (the aim: at most 2) and the
// writer's over xlwt's (the aim: at most 0.2). Run: build/bin/bench_roster
#include "roster/Roster.h"
#include "store/Database.h"
#include "store/Sql.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kRows = 40000;

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QString row(int i, QChar sep)
{
    return QStringList{QString::number(100 + i % 30),
                       QStringLiteral("دهم"),
                       QStringLiteral("ریاضی"),
                       QString::number(100000000 + i),
                       QStringLiteral("نام %1").arg(i),
                       QStringLiteral("خانوادگی %1").arg(i),
                       QString::number(1000000000LL + i),
                       QStringLiteral("پدر %1").arg(i % 500),
                       QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0'))}
        .join(sep);
}

void fill(const QSqlDatabase &db)
{
    store::Transaction t(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO students (ClassName, Grade, Major, StudentCode, FirstName, "
        "LastName, NationalCode, FatherName, SmsNumber) VALUES (?,?,?,?,?,?,?,?,?)"));
    for (int i = 0; i < kRows; ++i) {
        const QStringList v = row(i, u'\t').split(u'\t');
        for (int c = 0; c < v.size(); ++c)
            q.bindValue(c, v.at(c));
        store::exec(q);
    }
    t.commit();
}

// A database folder of its own, with `rows` students in it.
struct Db
{
    explicit Db(const QString &name, bool full) : folder(scratch().filePath(name)), db(name)
    {
        QDir().mkpath(folder);
        db.open(folder);
        store::exec(db.connection(), QStringLiteral("DELETE FROM students"));
        if (full)
            fill(db.connection());
    }
    QString folder;
    store::Database db;
};

QString workbook()
{
    static const QString path = [] {
        Db source(QStringLiteral("source"), true);
        const QString p = scratch().filePath(QStringLiteral("StudentPhone.xls"));
        roster::writeWorkbook(source.db.connection(), store::RosterKind::Students, p);
        return p;
    }();
    return path;
}

void BM_WriteWorkbook(benchmark::State &state)
{
    Db source(QStringLiteral("write"), true);
    const QString path = scratch().filePath(QStringLiteral("written.xls"));
    for (auto _ : state)
        roster::writeWorkbook(source.db.connection(), store::RosterKind::Students, path);
    state.counters["bytes"] = double(QFileInfo(path).size());
}

void BM_ReadWorkbook(benchmark::State &state)
{
    const QString path = workbook();
    for (auto _ : state)
        benchmark::DoNotOptimize(roster::readWorkbook(path, store::RosterKind::Students));
}

void BM_ImportIntoEmptyTable(benchmark::State &state)
{
    const QString path = workbook();
    Db target(QStringLiteral("empty"), false);
    for (auto _ : state) {
        state.PauseTiming();
        store::exec(target.db.connection(), QStringLiteral("DELETE FROM students"));
        state.ResumeTiming();
        roster::importWorkbook(target.db.connection(), path, store::RosterKind::Students);
    }
}

void BM_ImportIntoFullTable(benchmark::State &state)
{
    const QString path = workbook();
    Db target(QStringLiteral("full"), true);
    for (auto _ : state)
        roster::importWorkbook(target.db.connection(), path, store::RosterKind::Students);
}

// sqlite3's own CSV import of the same rows into an empty table of the same
// nine columns, one plain insert a row (starting the shell is part of it).
void BM_Sqlite3CsvImport(benchmark::State &state)
{
    const QString csv = scratch().filePath(QStringLiteral("students.csv"));
    {
        QFile f(csv);
        f.open(QIODevice::WriteOnly);
        f.write("ClassName,Grade,Major,StudentCode,FirstName,LastName,NationalCode,FatherName,"
                "SmsNumber\n");
        for (int i = 0; i < kRows; ++i)
            f.write((row(i, u',') + u'\n').toUtf8());
    }
    const QString dbFile = scratch().filePath(QStringLiteral("csv.db"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(dbFile);
        QProcess::execute(QStringLiteral("sqlite3"),
                          {dbFile, QStringLiteral("CREATE TABLE students_csv ("
                                                  "ClassName nvarchar(50), Grade nvarchar(20), "
                                                  "Major nvarchar(50), StudentCode bigint, "
                                                  "FirstName nvarchar(40), LastName nvarchar(40), "
                                                  "NationalCode bigint, FatherName nvarchar(40), "
                                                  "SmsNumber nvarchar(20))")});
        state.ResumeTiming();
        QProcess p;
        p.start(QStringLiteral("sqlite3"),
                {dbFile, QStringLiteral(".import --csv --skip 1 %1 students_csv").arg(csv)});
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            state.SkipWithError(p.readAllStandardError().constData());
    }
}

// python3-xlwt writing the same workbook (starting the interpreter is part
// of it, as starting the shell is part of sqlite3's import).
void BM_XlwtWriteWorkbook(benchmark::State &state)
{
    const QString path = scratch().filePath(QStringLiteral("xlwt.xls"));
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(XLWT_WRITE), path});
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            state.SkipWithError(p.readAllStandardError().constData());
    }
    state.counters["bytes"] = double(QFileInfo(path).size());
}

// The console report, keeping each benchmark's mean wall time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (!run.error_occurred)
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        const auto ratio = [&](const char *what, const char *over, const char *label, double aim) {
            const auto a = m_times.find(what), b = m_times.find(over);
            if (a == m_times.end() || b == m_times.end() || b->second <= 0)
                return;
            std::printf("%-44s %5.2f  (aim: at most %.1f)\n", label, a->second / b->second, aim);
        };
        std::printf("\n");
        ratio("BM_ImportIntoEmptyTable", "BM_Sqlite3CsvImport",
              "import into an empty table / sqlite3 .import", 2.0);
        ratio("BM_ImportIntoFullTable", "BM_Sqlite3CsvImport",
              "import into a full table / sqlite3 .import", 2.0);
        ratio("BM_WriteWorkbook", "BM_XlwtWriteWorkbook", "write / python3-xlwt", 0.2);
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

BENCHMARK(BM_WriteWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportIntoEmptyTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportIntoFullTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite3CsvImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XlwtWriteWorkbook)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
