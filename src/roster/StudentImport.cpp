#include "roster/StudentImport.h"

#include "common/AppError.h"
#include "common/Trim.h"
#include "roster/CleanPhone.h"
#include "store/Sql.h"
#include "store/Sqlite.h"

#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace roster {

namespace {

using store::StudentColumn;
// Parameter ?N of the statements below is staged column N - 1.
static_assert(StudentColumn::ClassName == 0 && StudentColumn::StudentCode == 3 &&
                  StudentColumn::FirstName == 4 && StudentColumn::SmsNumber == 8 &&
                  StudentColumn::Count == 9,
              "the statements' parameters follow the students' staging columns");

// Every row is bound to statements prepared once an import, with SQLite's
// own interface (store/Sqlite.h): its nine values as UTF-8 from one buffer
// kept for every row, no copy of them made by the Qt SQL layer. The rows go
// in batches of kBatchRows, each inside a savepoint.
//
// In a batch a row is inserted with its values when no student has its
// code, else it updates every student with its code. That is what inserting
// the code alone and then updating it leaves, without writing every new
// student twice: a code on several rows is inserted by its first row and
// keeps that place, with the values of its last. After a row that updated,
// the update is tried first (when it changes no row, the insert follows).
// After a row that inserted: when no two students share a code (the import's
// index on the codes is unique, makeStudentCodeIndex), one statement
// inserts the row or, its code being there, updates that student; else a
// look at the code comes first, which binds one value instead of nine.
//
// A row at a time goes with the row's own two statements in their order
// (the code inserted alone when missing, then the update). That is how the
// rows go when a trigger on `students` could tell the difference, and how a
// failed batch is done again, from the savepoint taken before it, to find
// the row that fails.
//
// The statements compare and store a code as `students` does: the code's
// text meets the column's type, so "00123" and "123.0" are 123 and "T12" is
// not "t12".
constexpr int kBatchRows = 100;

// With a unique index on the codes: the row inserted, or the student with
// its code updated.
const char kUpsert[] =
    "INSERT INTO students (ClassName, Grade, Major, StudentCode, FirstName, LastName, "
    "NationalCode, FatherName, SmsNumber) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
    "ON CONFLICT (StudentCode) DO UPDATE SET ClassName = excluded.ClassName, "
    "Grade = excluded.Grade, Major = excluded.Major, FirstName = excluded.FirstName, "
    "LastName = excluded.LastName, NationalCode = excluded.NationalCode, "
    "FatherName = excluded.FatherName, SmsNumber = excluded.SmsNumber";

const char kExists[] = "SELECT 1 FROM students WHERE StudentCode = ?1";

const char kInsertWithValues[] =
    "INSERT INTO students (ClassName, Grade, Major, StudentCode, FirstName, LastName, "
    "NationalCode, FatherName, SmsNumber) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// The statement of a row alone: table2 holds the row's nine values.
const char kInsertCode[] =
    "WITH table2 (ClassName, Grade, Major, StudentCode, FirstName, LastName, NationalCode, "
    "FatherName, SmsNumber) AS (SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
    " INSERT INTO students( StudentCode) select StudentCode from table2 where  NOT EXISTS( "
    "SELECT 1 FROM  Students where Students.StudentCode=table2.StudentCode ) ";

const char kUpdate[] =
    "UPDATE students SET ClassName = ?1, Grade = ?2, Major = ?3, FirstName = ?5, "
    "LastName = ?6, NationalCode = ?7, FatherName = ?8, SmsNumber = ?9 WHERE "
    "StudentCode = ?4";

// Writes `text` at `out` as UTF-8, the text as SQLite stores it, and
// returns where it ends (at most three bytes a character). A character
// outside the BMP is kept whole; half of one alone becomes U+FFFD. NUL and
// U+FFFF are characters like the others.
char *writeUtf8(char *out, QStringView text)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        char32_t u = *p++;
        if (u < 0x80) {
            *out++ = char(u);
        } else if (u < 0x800) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            u = QChar::surrogateToUcs4(char16_t(u), *p++);
            *out++ = char(0xF0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3F));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else {
            if (QChar::isSurrogate(u))
                u = QChar::ReplacementCharacter;
            *out++ = char(0xE0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Whether a trigger (of the database or of this connection) fires on
// `students`: it would see one statement a row, not each row's two.
bool hasTriggers(const QSqlDatabase &db)
{
    QSqlQuery q = store::exec(
        db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND tbl_name = "
                           "'students' COLLATE NOCASE UNION ALL SELECT 1 FROM sqlite_temp_master "
                           "WHERE type = 'trigger' AND tbl_name = 'students' COLLATE NOCASE"));
    return q.next();
}

// The statements of an import, prepared once, and the row they are bound to.
class StudentRows
{
public:
    StudentRows(sqlite3 *db, bool uniqueCodes)
        : m_exists(db, kExists), m_insertWithValues(db, kInsertWithValues),
          m_insertCode(db, kInsertCode), m_update(db, kUpdate)
    {
        if (uniqueCodes)
            m_upsert.emplace(db, kUpsert);
    }

    // A row of a batch: the update, or the insert when no student has the
    // code. After a row that updated, the update is tried first; after one
    // that inserted, a look at the code comes first (cheaper to bind).
    void apply(const StagedRow &row)
    {
        take(row);
        if (m_upsert && !m_updateFirst) {
            const qint64 last = m_upsert->lastInsertRowid();
            bound(*m_upsert).run();
            m_updateFirst = m_upsert->lastInsertRowid() == last; // it updated
            return;
        }
        if (m_updateFirst) {
            if (bound(m_update).run() == 0) {
                bound(m_insertWithValues).run();
                m_updateFirst = false;
            }
            return;
        }
        m_exists.bindText(1, m_bytes.get() + codeBegin(),
                          qsizetype(m_ends[StudentColumn::StudentCode] - codeBegin()));
        if (m_exists.hasRow()) {
            bound(m_update).run();
            m_updateFirst = true;
        } else {
            bound(m_insertWithValues).run();
        }
    }

    // A row with its own two statements.
    void applyAlone(const StagedRow &row)
    {
        take(row);
        bound(m_insertCode).run();
        bound(m_update).run();
    }

private:
    // The row's nine values as bound: trimmed, the number cleaned, one after
    // another in m_bytes.
    void take(const StagedRow &row)
    {
        std::array<QStringView, StudentColumn::Count> values;
        QString number;
        qsizetype most = 0;
        for (int c = 0; c < StudentColumn::Count; ++c) {
            QStringView &value = values[size_t(c)];
            if (c < row.size())
                value = common::trimSpaces(QStringView(row.at(c)));
            if (c == StudentColumn::SmsNumber) {
                number = CleanPhone(value.toString());
                value = number;
            }
            most += value.size() * 3;
        }
        if (size_t(most) > m_capacity) {
            m_capacity = std::max(size_t(most), m_capacity * 2);
            m_bytes = std::make_unique<char[]>(m_capacity);
        }
        char *out = m_bytes.get();
        for (int c = 0; c < StudentColumn::Count; ++c) {
            out = writeUtf8(out, values[size_t(c)]);
            m_ends[size_t(c)] = size_t(out - m_bytes.get());
        }
    }

    size_t codeBegin() const { return m_ends[StudentColumn::StudentCode - 1]; }

    store::Statement &bound(store::Statement &statement) const
    {
        size_t begin = 0;
        for (int c = 0; c < StudentColumn::Count; ++c) {
            const size_t end = m_ends[size_t(c)];
            statement.bindText(c + 1, m_bytes.get() + begin, qsizetype(end - begin));
            begin = end;
        }
        return statement;
    }

    std::optional<store::Statement> m_upsert;
    store::Statement m_exists;
    store::Statement m_insertWithValues;
    store::Statement m_insertCode;
    store::Statement m_update;
    bool m_updateFirst = false;
    // Room for the longest row yet; never empty, so an empty text is bound
    // as the empty text, not as NULL.
    std::unique_ptr<char[]> m_bytes = std::make_unique<char[]>(1024);
    size_t m_capacity = 1024;
    std::array<size_t, StudentColumn::Count> m_ends{};
};

} // namespace

bool makeStudentCodeIndex(const QSqlDatabase &db, const QString &name)
{
    const QString unique =
        QStringLiteral("CREATE UNIQUE INDEX %1 ON students(StudentCode)").arg(name);
    if (!hasTriggers(db) && QSqlQuery(db).exec(unique))
        return true;
    store::exec(db, QStringLiteral("CREATE INDEX %1 ON students(StudentCode)").arg(name));
    return false;
}

void applyStudentRows(const QSqlDatabase &db, const QList<StagedRow> &rows,
                      ImportProgress &progress, bool uniqueCodes)
{
    progress = ImportProgress();
    if (rows.isEmpty())
        return;
    const bool triggers = hasTriggers(db);
    const int step = triggers ? 1 : kBatchRows;
    sqlite3 *handle = store::sqliteHandle(db);
    StudentRows students(handle, uniqueCodes && !triggers);
    store::Statement savepoint(handle, "SAVEPOINT roster_batch");
    store::Statement release(handle, "RELEASE roster_batch");
    store::Statement rollback(handle, "ROLLBACK TO roster_batch");
    for (qsizetype first = 0; first < rows.size(); first += step) {
        const qsizetype end = std::min<qsizetype>(first + step, rows.size());
        progress.applied = first;
        progress.current = first;
        if (step == 1) {
            students.applyAlone(rows.at(first));
            continue;
        }
        savepoint.run();
        try {
            for (qsizetype i = first; i < end; ++i)
                students.apply(rows.at(i));
            release.run();
        } catch (const AppError &) {
            // Undo the batch and do its rows again one at a time: the rows
            // before the failing one stay applied and the failure is the
            // failing row's own.
            rollback.run();
            release.run();
            for (qsizetype i = first; i < end; ++i) {
                progress.applied = progress.current = i;
                students.applyAlone(rows.at(i));
            }
        }
    }
    progress.applied = progress.current = rows.size();
}

} // namespace roster
