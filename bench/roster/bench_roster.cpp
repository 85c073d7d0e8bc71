// The roster at its largest: 40,000 students. Reading the students' workbook
// and storing its rows (Google Benchmark, one part at a time), then the
// whole import and the writer side by side with what they are measured
// against, run in turn (ours and the other's alternately first, so both see
// the same load on a shared machine), and the import's peak memory in a
// process of its own. At the end it prints, each time the median of its runs:
//   import empty: M ms (sqlite3 .import S ms)
//       the workbook read and stored in an empty table, beside the sqlite3
//       shell's CSV import of the same rows into an empty table of the same
//       columns (starting the shell is part of it);
//   import full: M ms (sqlite3 .import S ms)
//       the same workbook into a table that holds its 40,000 students, beside
//       the shell's import into a table that holds them;
//   write: M ms (xlwt X ms)
//       the roster workbook written from the 40,000 students, beside
//       python3-xlwt writing the same workbook (starting it is part of it);
//   import peak rss: R MB (workbook W MB) .xls
//   import peak rss: R MB (workbook W MB) .xlsx
//       the peak resident memory of a process that imports the workbook
//       (.xls as the program writes it, .xlsx written by python3-openpyxl).
// The aims: an import at most twice sqlite3's, the writer at least five
// times as fast as xlwt, the peak under three times the workbook plus 40 MB.
// Run: build/bin/bench_roster [--pairs N] [Google Benchmark flags]
// (--pairs 0: the parts alone, without the side-by-side runs)
#include "common/AppError.h"
#include "roster/Roster.h"
#include "store/Database.h"
#include "store/Sql.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

namespace {

constexpr int kRows = 40000;

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "bench_roster: %s\n", qPrintable(what));
    std::exit(1);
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

int studentCount(const QSqlDatabase &db)
{
    QSqlQuery q = store::exec(db, QStringLiteral("SELECT count(*) FROM students"));
    return q.next() ? q.value(0).toInt() : -1;
}

// A database in a new folder of the scratch folder: a copy of the file
// `from` when given, else a new one. The folder goes with it.
class RunDatabase
{
public:
    explicit RunDatabase(const QString &from = QString())
    {
        static int runs = 0;
        const QString name = QStringLiteral("run%1").arg(++runs);
        m_folder = scratch().filePath(name);
        QDir().mkpath(m_folder);
        if (!from.isEmpty() &&
            !QFile::copy(from, QDir(m_folder).filePath(QLatin1String(store::Database::kFileName))))
            fail(QStringLiteral("cannot copy ") + from);
        m_db.emplace(name);
        m_db->open(m_folder);
    }
    ~RunDatabase()
    {
        m_db.reset();
        QDir(m_folder).removeRecursively();
    }
    QSqlDatabase connection() const { return m_db->connection(); }

private:
    QString m_folder;
    std::optional<store::Database> m_db;
};

void run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError()));
}

// What every part reads, made once.
struct Files
{
    QString xls;                   // the students' workbook as the program writes it
    QString xlsx;                  // the same rows written by python3-openpyxl
    QString csv;                   // the same rows as CSV, for the sqlite3 shell
    QString fullDb;                // varzilsms.db holding the 40,000 students (closed)
    QString csvEmptyDb, csvFullDb; // the shell's table, empty and with the rows
};

const Files &files()
{
    static const Files f = [] {
        Files f;
        const QDir dir(scratch().path());
        f.xls = dir.filePath(QStringLiteral("StudentPhone.xls"));
        f.xlsx = dir.filePath(QStringLiteral("StudentPhone.xlsx"));
        f.csv = dir.filePath(QStringLiteral("students.csv"));
        f.csvEmptyDb = dir.filePath(QStringLiteral("csv-empty.db"));
        f.csvFullDb = dir.filePath(QStringLiteral("csv-full.db"));
        {
            const QString folder = dir.filePath(QStringLiteral("full"));
            QDir().mkpath(folder);
            store::Database db(QStringLiteral("full"));
            db.open(folder);
            fill(db.connection());
            roster::writeWorkbook(db.connection(), store::RosterKind::Students, f.xls);
            f.fullDb = db.filePath();
        }
        run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(XLSX_WRITE), f.xlsx});
        QFile csv(f.csv);
        if (!csv.open(QIODevice::WriteOnly))
            fail(f.csv);
        csv.write("ClassName,Grade,Major,StudentCode,FirstName,LastName,NationalCode,FatherName,"
                  "SmsNumber\n");
        for (int i = 0; i < kRows; ++i)
            csv.write((row(i, u',') + u'\n').toUtf8());
        csv.close();
        run(QStringLiteral("sqlite3"),
            {f.csvEmptyDb, QStringLiteral("CREATE TABLE students_csv (ClassName nvarchar(50), "
                                          "Grade nvarchar(20), Major nvarchar(50), StudentCode "
                                          "bigint, FirstName nvarchar(40), LastName "
                                          "nvarchar(40), NationalCode bigint, FatherName "
                                          "nvarchar(40), SmsNumber nvarchar(20))")});
        QFile::copy(f.csvEmptyDb, f.csvFullDb);
        run(QStringLiteral("sqlite3"),
            {f.csvFullDb, QStringLiteral(".import --csv --skip 1 %1 students_csv").arg(f.csv)});
        return f;
    }();
    return f;
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The import, as the roster dialog runs it: read the workbook, store its rows.
double importOnce(bool full)
{
    RunDatabase db(full ? files().fullDb : QString());
    const double ms = timed(
        [&] { roster::importWorkbook(db.connection(), files().xls, store::RosterKind::Students); });
    // Rows 2 to 40000 are read: the last student of the workbook is not.
    if (studentCount(db.connection()) != (full ? kRows : kRows - 1))
        fail(QStringLiteral("the import left %1 students").arg(studentCount(db.connection())));
    return ms;
}

double sqlite3ImportOnce(bool full)
{
    const QString file = scratch().filePath(QStringLiteral("csv-run.db"));
    QFile::remove(file);
    QFile::copy(full ? files().csvFullDb : files().csvEmptyDb, file);
    return timed([&] {
        run(QStringLiteral("sqlite3"),
            {file, QStringLiteral(".import --csv --skip 1 %1 students_csv").arg(files().csv)});
    });
}

double writeOnce(const QSqlDatabase &db)
{
    const QString path = scratch().filePath(QStringLiteral("written.xls"));
    return timed([&] { roster::writeWorkbook(db, store::RosterKind::Students, path); });
}

double xlwtOnce()
{
    const QString path = scratch().filePath(QStringLiteral("xlwt.xls"));
    return timed([&] {
        run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(XLWT_WRITE), path});
    });
}

// `pairs` runs of each, in turn, the first of each pair alternating: the
// medians.
std::pair<double, double> sideBySide(int pairs, const std::function<double()> &ours,
                                     const std::function<double()> &theirs)
{
    std::vector<double> a, b;
    for (int i = 0; i < pairs; ++i) {
        if (i % 2 == 0) {
            a.push_back(ours());
            b.push_back(theirs());
        } else {
            b.push_back(theirs());
            a.push_back(ours());
        }
    }
    return {median(a), median(b)};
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

// bench_roster --import-peak-rss WORKBOOK: imports the workbook into a new
// database and prints the process's peak resident memory in MB.
int importPeakRss(const QString &path)
{
    QTemporaryDir dir;
    store::Database db(QStringLiteral("peak"));
    db.open(dir.path());
    resetPeakRss();
    roster::importWorkbook(db.connection(), path, store::RosterKind::Students);
    if (studentCount(db.connection()) != kRows - 1)
        fail(QStringLiteral("the import left %1 students").arg(studentCount(db.connection())));
    std::printf("%.1f\n", peakRssMb());
    return 0;
}

double importPeakRssOf(const QString &path)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--import-peak-rss"), path});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        fail(QStringLiteral("peak memory: ") + QString::fromLocal8Bit(p.readAllStandardError()));
    return p.readAllStandardOutput().trimmed().toDouble();
}

// The roster workbook written from the 40,000 students.
void BM_WriteWorkbook(benchmark::State &state)
{
    RunDatabase source(files().fullDb);
    for (auto _ : state)
        writeOnce(source.connection());
}

void BM_ReadWorkbook(benchmark::State &state)
{
    const QString path = files().xls;
    for (auto _ : state)
        benchmark::DoNotOptimize(roster::readWorkbook(path, store::RosterKind::Students));
}

void BM_ReadXlsx(benchmark::State &state)
{
    const QString path = files().xlsx;
    for (auto _ : state)
        benchmark::DoNotOptimize(roster::readWorkbook(path, store::RosterKind::Students));
}

// The rows read already: storing them alone.
void BM_StoreRows(benchmark::State &state)
{
    const bool full = state.range(0) != 0;
    const QList<roster::StagedRow> rows = roster::readWorkbook(files().xls, store::RosterKind::Students);
    for (auto _ : state) {
        state.PauseTiming();
        {
            RunDatabase db(full ? files().fullDb : QString());
            state.ResumeTiming();
            roster::applyRows(db.connection(), store::RosterKind::Students, rows);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_WriteWorkbook)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadWorkbook)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StoreRows)
    ->ArgName("full")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        if (argc == 3 && qstrcmp(argv[1], "--import-peak-rss") == 0)
            return importPeakRss(QString::fromLocal8Bit(argv[2]));
        int pairs = 5;
        std::vector<char *> args(argv, argv + argc);
        for (auto it = args.begin(); it != args.end(); ++it) {
            if (qstrcmp(*it, "--pairs") == 0 && it + 1 != args.end()) {
                pairs = std::max(0, std::atoi(*(it + 1)));
                args.erase(it, it + 2);
                break;
            }
        }
        int count = int(args.size());
        benchmark::Initialize(&count, args.data());
        files();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (pairs == 0)
            return 0;

        const auto [importEmpty, csvEmpty] = sideBySide(
            pairs, [] { return importOnce(false); }, [] { return sqlite3ImportOnce(false); });
        const auto [importFull, csvFull] = sideBySide(
            pairs, [] { return importOnce(true); }, [] { return sqlite3ImportOnce(true); });
        double write = 0, xlwt = 0;
        {
            RunDatabase source(files().fullDb);
            std::tie(write, xlwt) = sideBySide(
                pairs, [&] { return writeOnce(source.connection()); }, xlwtOnce);
        }
        std::printf("\nimport empty: %.0f ms (sqlite3 .import %.0f ms)\n", importEmpty, csvEmpty);
        std::printf("import full: %.0f ms (sqlite3 .import %.0f ms)\n", importFull, csvFull);
        std::printf("write: %.0f ms (xlwt %.0f ms)\n", write, xlwt);
        for (const QString &path : {files().xls, files().xlsx})
            std::printf("import peak rss: %.0f MB (workbook %.1f MB) .%s\n", importPeakRssOf(path),
                        double(QFileInfo(path).size()) / (1024 * 1024),
                        qPrintable(QFileInfo(path).suffix()));
        std::printf("\nimport empty / sqlite3 .import  %.2f  (aim: at most 2.0)\n",
                    importEmpty / csvEmpty);
        std::printf("import full / sqlite3 .import   %.2f  (aim: at most 2.0)\n",
                    importFull / csvFull);
        std::printf("xlwt / write                    %.2f  (aim: at least 5.0)\n", xlwt / write);
        std::printf("(medians of %d runs each, side by side)\n", pairs);
    } catch (const AppError &e) {
        fail(e.message());
    }
    return 0;
}
