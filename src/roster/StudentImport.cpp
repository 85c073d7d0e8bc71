#include "roster/StudentImport.h"

#include "common/AppError.h"
#include "common/Trim.h"
#include "roster/CleanPhone.h"
#include "store/Sql.h"

#include <QSqlQuery>

#include <map>
#include <utility>

namespace roster {

namespace {

// The rows go through the staging table VirtualTableb in batches of
// kBatchRows: six statements a batch (a savepoint, staging, update, insert,
// clearing, release) instead of two a row; larger batches measured slower. The staging table keeps
// one row a code: a later row of the batch with a code already staged replaces its values and keeps
// its place, so it holds what updating the code row after row leaves, in the order the codes first
// come. Its code column has the type of StudentCode, so a code is stored and compared as `students`
// stores and compares it
// ("00123" and "123.0" are 123, "T12" is not "t12").
//
// Each batch then updates the students that were there before it and
// inserts every code that is still missing with its staged values: the
// rows that inserting the code alone and then updating it leave, without
// writing every new student twice.
//
// A row at a time goes the same way, a batch of one row, but with its own
// two statements in their order (the code inserted alone when missing, then
// the update). That is how the rows go when a trigger on `students` could
// tell the difference, and how a failed batch is done again, from the
// savepoint taken before it, to find the row that fails.
constexpr int kBatchRows = 100;

const QString kStaging = QStringLiteral(
    "CREATE TEMP TABLE VirtualTableb (n INTEGER PRIMARY KEY, ClassName text, Grade text, "
    "Major text, StudentCode bigint UNIQUE, FirstName text, LastName text, "
    "NationalCode text, FatherName text, SmsNumber text)");

// The staged rows are read in their order (NOT INDEXED: not in the order of
// the codes' index), so new students come in the workbook's order.
const QString kInsertWithValues = QStringLiteral(
    "WITH table2 (ClassName, Grade, Major, StudentCode, FirstName, LastName, NationalCode, "
    "FatherName, SmsNumber) AS (SELECT ClassName, Grade, Major, StudentCode, FirstName, "
    "LastName, NationalCode, FatherName, SmsNumber FROM temp.VirtualTableb NOT INDEXED)"
    " INSERT INTO students( StudentCode, ClassName, Grade, Major, FirstName, LastName, "
    "NationalCode, FatherName, SmsNumber) select StudentCode, ClassName, Grade, Major, "
    "FirstName, LastName, NationalCode, FatherName, SmsNumber from table2 where  NOT EXISTS( "
    "SELECT 1 FROM  Students where Students.StudentCode=table2.StudentCode ) ");

const QString kInsertCode = QStringLiteral(
    "WITH table2 (ClassName, Grade, Major, StudentCode, FirstName, LastName, NationalCode, "
    "FatherName, SmsNumber) AS (SELECT ClassName, Grade, Major, StudentCode, FirstName, "
    "LastName, NationalCode, FatherName, SmsNumber FROM temp.VirtualTableb NOT INDEXED)"
    " INSERT INTO students( StudentCode) select StudentCode from table2 where  NOT EXISTS( "
    "SELECT 1 FROM  Students where Students.StudentCode=table2.StudentCode ) ");

const QString kUpdate = QStringLiteral(
    "UPDATE students SET (ClassName, Grade, Major, FirstName, LastName, NationalCode, "
    "FatherName, SmsNumber) = (SELECT t.ClassName, t.Grade, t.Major, t.FirstName, t.LastName, "
    "t.NationalCode, t.FatherName, t.SmsNumber FROM temp.VirtualTableb AS t WHERE "
    "t.StudentCode = students.StudentCode) "
    "WHERE StudentCode IN (SELECT StudentCode FROM temp.VirtualTableb)");

// A NUL character cannot pass through SQLite's JSON (a text ends there),
// so a batch holding one is staged with NUL written as U+FFFF "0" and
// U+FFFF itself as U+FFFF "1", turned back by the staging statement.
constexpr char16_t kEscape = 0xFFFF;

// The staging of `rows` rows, one bound value a row: the row's nine values
// as a JSON array of texts (binding each value on its own costs far more
// than the whole insert).
QString stagingInsert(int rows, bool escaped)
{
    using store::StudentColumn;
    static const QStringList columns = [] {
        QStringList names;
        for (const store::StagingColumn &c :
             store::rosterTable(store::RosterKind::Students).staging)
            names << c.name;
        return names;
    }();
    QString sql = QStringLiteral("INSERT INTO temp.VirtualTableb (%1) SELECT ")
                      .arg(columns.join(QStringLiteral(", ")));
    for (int c = 0; c < StudentColumn::Count; ++c) {
        const QString value = QStringLiteral("r ->> %1").arg(c);
        if (c)
            sql += QStringLiteral(", ");
        sql += escaped ? QStringLiteral("replace(replace(%1, char(65535, 48), char(0)), "
                                        "char(65535, 49), char(65535))")
                             .arg(value)
                       : value;
    }
    sql += QStringLiteral(" FROM (SELECT column1 AS r FROM (VALUES ");
    for (int i = 0; i < rows; ++i)
        sql += i ? QStringLiteral(",(?)") : QStringLiteral("(?)");
    // WHERE true: without it the parser would take ON for a join's.
    sql += QStringLiteral(")) WHERE true ON CONFLICT (StudentCode) DO UPDATE SET ");
    for (int c = 0; c < StudentColumn::Count; ++c) {
        if (c == StudentColumn::StudentCode)
            continue;
        sql += QStringLiteral("%1%2 = excluded.%2")
                   .arg(c ? QStringLiteral(", ") : QString(), columns.at(c));
    }
    return sql;
}

// Appends `text` as a JSON string. A character outside the BMP is kept
// whole; half of one alone (which SQLite would join with the character
// after it) becomes U+FFFD. Returns false at a NUL unless `escaped`.
bool appendJsonString(QString &out, const QString &text, bool escaped)
{
    out += u'"';
    const QChar *from = text.constData();
    const QChar *end = from + text.size();
    for (const QChar *p = from; p != end; ++p) {
        const char16_t u = p->unicode();
        if (u < 0xD800 ? u >= 0x20 && u != u'"' && u != u'\\' : u > 0xDFFF && u != kEscape)
            continue;
        out.append(from, p - from);
        if (u == 0) {
            if (!escaped)
                return false;
            out += QChar(kEscape);
            out += u'0';
        } else if (u == kEscape) {
            out += QChar(kEscape);
            if (escaped)
                out += u'1';
        } else if (QChar::isHighSurrogate(u) && p + 1 != end && p[1].isLowSurrogate()) {
            out.append(p, 2);
            ++p;
        } else if (QChar::isSurrogate(u)) {
            out += QChar(QChar::ReplacementCharacter);
        } else if (u < 0x20) {
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        } else {
            out += u'\\';
            out += *p;
        }
        from = p + 1;
    }
    out.append(from, end - from);
    out += u'"';
    return true;
}

// The staged row as a JSON array: its nine values trimmed, the number
// cleaned. False as appendJsonString says.
bool appendRow(QString &json, const StagedRow &row, bool escaped)
{
    static const QString none;
    json += u'[';
    for (int c = 0; c < store::StudentColumn::Count; ++c) {
        if (c)
            json += u',';
        const QString value = common::trimSpaces(c < row.size() ? row.at(c) : none);
        if (!appendJsonString(
                json, c == store::StudentColumn::SmsNumber ? CleanPhone(value) : value, escaped))
            return false;
    }
    json += u']';
    return true;
}

// Whether a trigger (of the database or of this connection) fires on
// `students`: it would see a batch's statements, not each row's.
bool hasTriggers(const QSqlDatabase &db)
{
    QSqlQuery q = store::exec(
        db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND tbl_name = "
                           "'students' COLLATE NOCASE UNION ALL SELECT 1 FROM sqlite_temp_master "
                           "WHERE type = 'trigger' AND tbl_name = 'students' COLLATE NOCASE"));
    return q.next();
}

// The statements on the staging table, prepared once an import.
class Staging
{
public:
    explicit Staging(const QSqlDatabase &db)
        : m_db(db), m_insertWithValues(store::prepare(db, kInsertWithValues)),
          m_insertCode(store::prepare(db, kInsertCode)), m_update(store::prepare(db, kUpdate)),
          m_clear(store::prepare(db, QStringLiteral("DELETE FROM temp.VirtualTableb")))
    {}

    // Rows first to first + count - 1 as a batch.
    void applyBatch(const QList<StagedRow> &rows, qsizetype first, int count)
    {
        stage(rows, first, count);
        store::exec(m_update);
        store::exec(m_insertWithValues);
        store::exec(m_clear);
    }

    // One row, with its own two statements.
    void applyRow(const QList<StagedRow> &rows, qsizetype at)
    {
        stage(rows, at, 1);
        store::exec(m_insertCode);
        store::exec(m_update);
        store::exec(m_clear);
    }

private:
    void stage(const QList<StagedRow> &rows, qsizetype first, int count)
    {
        bool escaped = false;
        QSqlQuery *q = &statement(count, escaped);
        for (int i = 0; i < count; ++i) {
            const StagedRow &row = rows.at(first + i);
            qsizetype length = 32;
            for (const QString &value : row)
                length += value.size() + 3;
            QString json;
            json.reserve(length);
            if (!appendRow(json, row, escaped)) {
                // A NUL: the whole batch again, escaped.
                escaped = true;
                q = &statement(count, escaped);
                i = -1;
                continue;
            }
            q->bindValue(i, json);
        }
        store::exec(*q);
    }

    QSqlQuery &statement(int rows, bool escaped)
    {
        const auto key = std::make_pair(rows, escaped);
        auto it = m_stage.find(key);
        if (it == m_stage.end())
            it = m_stage.emplace(key, store::prepare(m_db, stagingInsert(rows, escaped))).first;
        return it->second;
    }

    QSqlDatabase m_db;
    QSqlQuery m_insertWithValues;
    QSqlQuery m_insertCode;
    QSqlQuery m_update;
    QSqlQuery m_clear;
    std::map<std::pair<int, bool>, QSqlQuery> m_stage;
};

void applyAll(const QSqlDatabase &db, const QList<StagedRow> &rows, ImportProgress &progress)
{
    Staging staging(db);
    QSqlQuery savepoint = store::prepare(db, QStringLiteral("SAVEPOINT roster_batch"));
    QSqlQuery release = store::prepare(db, QStringLiteral("RELEASE roster_batch"));
    const int step = hasTriggers(db) ? 1 : kBatchRows;
    for (qsizetype first = 0; first < rows.size(); first += step) {
        const int count = int(std::min<qsizetype>(step, rows.size() - first));
        progress.applied = first;
        progress.current = first;
        if (step == 1) {
            staging.applyRow(rows, first);
            continue;
        }
        store::exec(savepoint);
        try {
            staging.applyBatch(rows, first, count);
            store::exec(release);
        } catch (const AppError &) {
            // Undo the batch and do its rows again one at a time: the rows
            // before the failing one stay applied and the failure is the
            // failing row's own.
            store::exec(db, QStringLiteral("ROLLBACK TO roster_batch"));
            store::exec(db, QStringLiteral("RELEASE roster_batch"));
            for (int i = 0; i < count; ++i) {
                progress.applied = progress.current = first + i;
                staging.applyRow(rows, first + i);
            }
        }
    }
    progress.applied = progress.current = rows.size();
}

} // namespace

void applyStudentRows(const QSqlDatabase &db, const QList<StagedRow> &rows,
                      ImportProgress &progress)
{
    progress = ImportProgress();
    if (rows.isEmpty())
        return;
    store::exec(db, kStaging);
    const QString drop = QStringLiteral("DROP TABLE IF EXISTS temp.VirtualTableb");
    try {
        applyAll(db, rows, progress);
    } catch (const AppError &e) {
        // The staging table goes after a failure too.
        try {
            store::exec(db, drop);
        } catch (const AppError &d) {
            throw AppError(e.message() + QStringLiteral("\n") + d.message());
        }
        throw;
    }
    store::exec(db, drop);
}

} // namespace roster
