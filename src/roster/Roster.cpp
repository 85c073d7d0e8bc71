#include "roster/Roster.h"

#include "common/AppError.h"
#include "roster/CleanPhone.h"
#include "roster/WorkbookError.h"
#include "roster/WorkbookReader.h"
#include "roster/XlsWriter.h"
#include "store/Sql.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>
#include <optional>

namespace roster {

namespace {

QString columnLetter(int column)
{
    return QString(QChar(u'A' + column));
}

// QChar::isSpace (the blanks QString::trimmed removes), without a call.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == u' ' || (u >= 0x09 && u <= 0x0D);
    return u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 ||
           u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

// The text without blanks at its ends; the text itself when it has none,
// which is what almost every cell is.
QString trimmedText(const QString &text)
{
    if (text.isEmpty() || (!isBlank(text.front()) && !isBlank(text.back())))
        return text;
    return text.trimmed();
}

QString cut(const QString &text, int width)
{
    if (text.size() <= width)
        return text;
    QString out = text.left(width);
    if (out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

const QString kStudentsInsert = QStringLiteral(
    "WITH table2 (ClassName, Grade, Major, StudentCode, FirstName, LastName, NationalCode, "
    "FatherName, SmsNumber) AS (SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?)"
    " INSERT INTO students( StudentCode) select StudentCode from table2 where  NOT EXISTS( "
    "SELECT 1 FROM  Students where Students.StudentCode=table2.StudentCode ) ");

const QString kStudentsUpdate = QStringLiteral(
    "UPDATE students SET ClassName = ?, Grade = ?, Major = ?, FirstName = ?, LastName = ?, "
    "NationalCode = ?, FatherName = ?, SmsNumber = ? WHERE StudentCode = ?");

const QString kTeachersInsert = QStringLiteral(
    "WITH table2 (TeacherCode, FirstName, LastName, Telephone) AS (SELECT ?, ?, ?, ?)"
    " INSERT INTO teachers( TeacherCode) select TeacherCode from table2 where  NOT EXISTS( "
    "SELECT 1 FROM  Teachers where Teachers.TeacherCode=table2.TeacherCode ) ");

// The index that makes finding a code cheap while an import runs. It is made
// and dropped inside the import's transaction, so the file never keeps it.
const QString kImportIndex = QStringLiteral("roster_import_code");

// A workbook value as bound: always text, an empty cell as the empty text
// (a null QString would be bound as NULL).
QVariant text(const QString &value)
{
    return value.isEmpty() ? QVariant(QStringLiteral("")) : QVariant(value);
}

// How far a row-at-a-time import came: the rows applied, and the row being
// applied when it stopped (-1 before the first).
struct Progress
{
    qsizetype applied = 0;
    qsizetype current = -1;
};

void applyStudents(const QSqlDatabase &db, const QList<StagedRow> &rows, Progress &progress)
{
    QSqlQuery insert = store::prepare(db, kStudentsInsert);
    QSqlQuery update = store::prepare(db, kStudentsUpdate);
    for (progress.current = 0; progress.current < rows.size(); ++progress.current) {
        const StagedRow &row = rows.at(progress.current);
        QVariantList v;
        for (const QString &value : row)
            v << text(value.trimmed());
        // ClassName, Grade, Major, StudentCode, FirstName, LastName,
        // NationalCode, FatherName, SmsNumber
        v[8] = text(CleanPhone(v[8].toString()));
        store::exec(insert, v);
        store::exec(update, {v[0], v[1], v[2], v[4], v[5], v[6], v[7], v[8], v[3]});
        ++progress.applied;
    }
}

void applyTeachers(const QSqlDatabase &db, const QList<StagedRow> &rows, Progress &progress)
{
    QSqlQuery insert = store::prepare(db, kTeachersInsert);
    // One update statement for each set of filled cells (first name, last
    // name, telephone), made when first needed.
    std::optional<QSqlQuery> updates[8];
    for (progress.current = 0; progress.current < rows.size(); ++progress.current) {
        const StagedRow &row = rows.at(progress.current);
        const QString code = row.at(0).trimmed();
        if (code.isEmpty())
            continue;
        const QString first = row.at(1).trimmed();
        const QString last = row.at(2).trimmed();
        const QString phone = row.at(3).trimmed();
        store::exec(insert, {code, text(first), text(last), text(phone)});

        int mask = 0;
        QStringList sets;
        QVariantList values;
        if (!first.isEmpty()) {
            mask |= 1;
            sets << QStringLiteral("FirstName = ?");
            values << first;
        }
        if (!last.isEmpty()) {
            mask |= 2;
            sets << QStringLiteral("LastName = ?");
            values << last;
        }
        if (!phone.isEmpty()) {
            mask |= 4;
            sets << QStringLiteral("Telephone = ?");
            values << text(CleanPhone(phone));
        }
        if (mask != 0) {
            if (!updates[mask])
                updates[mask] = store::prepare(
                    db, QStringLiteral("UPDATE teachers SET %1 WHERE TeacherCode = ?")
                            .arg(sets.join(QStringLiteral(", "))));
            values << code;
            store::exec(*updates[mask], values);
        }
        ++progress.applied;
    }
}

// The students' rows in batches of kBatchRows, through the staging table
// VirtualTableb: the same outcome as applyStudents when every statement
// succeeds, in four statements a batch instead of two a row. The staging
// table keeps one row a code, the batch's last row with that code (a later
// row replaces an earlier one). Then every student row with a code of the
// batch gets the values of the staged row, as an update a row in the
// workbook's order leaves it, and every code not yet in `students` is
// inserted once, with the values that update would have written. Codes are compared exactly as
// there: the staging column has the same integer type as StudentCode, so a code is stored and
// compared as the table stores and compares it. The staged rows are read in their order (NOT
// INDEXED: not in the order of the codes' index), so new students come in the workbook's order.
// (Only where one code is on several rows of a batch may the new student's place in the table
// differ: it is that of the code's last row.)
constexpr int kBatchRows = 100;

const QString kStaging = QStringLiteral(
    "CREATE TEMP TABLE VirtualTableb (n INTEGER PRIMARY KEY, ClassName text, Grade text, "
    "Major text, StudentCode bigint UNIQUE ON CONFLICT REPLACE, FirstName text, LastName text, "
    "NationalCode text, FatherName text, SmsNumber text)");

// A new student gets its values as it is inserted: the row a row-at-a-time
// import leaves (the code inserted, then the values of the code's row
// written by the update) without writing every new row twice. The update
// runs first, so it reaches only the students that were there before.
const QString kBatchInsert = QStringLiteral(
    "WITH table2 (ClassName, Grade, Major, StudentCode, FirstName, LastName, NationalCode, "
    "FatherName, SmsNumber) AS (SELECT ClassName, Grade, Major, StudentCode, FirstName, "
    "LastName, NationalCode, FatherName, SmsNumber FROM temp.VirtualTableb NOT INDEXED)"
    " INSERT INTO students( StudentCode, ClassName, Grade, Major, FirstName, LastName, "
    "NationalCode, FatherName, SmsNumber) select StudentCode, ClassName, Grade, Major, "
    "FirstName, LastName, NationalCode, FatherName, SmsNumber from table2 where  NOT EXISTS( "
    "SELECT 1 FROM  Students where Students.StudentCode=table2.StudentCode ) ");

const QString kBatchUpdate = QStringLiteral(
    "UPDATE students SET (ClassName, Grade, Major, FirstName, LastName, NationalCode, "
    "FatherName, SmsNumber) = (SELECT t.ClassName, t.Grade, t.Major, t.FirstName, t.LastName, "
    "t.NationalCode, t.FatherName, t.SmsNumber FROM temp.VirtualTableb AS t WHERE "
    "t.StudentCode = students.StudentCode) "
    "WHERE StudentCode IN (SELECT StudentCode FROM temp.VirtualTableb)");

// The batch's rows go into the staging table one bound value a row (the
// row's nine values as a JSON array of texts): binding each value on its
// own costs far more than the whole insert.
QString stagingInsert(int rows)
{
    QString sql = QStringLiteral("INSERT INTO temp.VirtualTableb (ClassName, Grade, Major, "
                                 "StudentCode, FirstName, LastName, NationalCode, FatherName, "
                                 "SmsNumber) SELECT ");
    for (int c = 0; c < 9; ++c)
        sql += QStringLiteral("%1r ->> %2").arg(c ? QStringLiteral(", ") : QString()).arg(c);
    sql += QStringLiteral(" FROM (SELECT column1 AS r FROM (VALUES ");
    for (int i = 0; i < rows; ++i)
        sql += i ? QStringLiteral(",(?)") : QStringLiteral("(?)");
    return sql + QStringLiteral("))");
}

void appendJsonString(QString &out, const QString &text)
{
    out += u'"';
    const QChar *from = text.constData();
    const QChar *end = from + text.size();
    for (const QChar *p = from; p != end; ++p) {
        const char16_t u = p->unicode();
        if (u >= 0x20 && u != u'"' && u != u'\\')
            continue;
        out.append(from, p - from);
        if (u == 0) // cut there by SQLite's JSON: this import goes a row at a time
            throw AppError(QStringLiteral("NUL"));
        if (u < 0x20) {
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        } else {
            out += u'\\';
            out += *p;
        }
        from = p + 1;
    }
    out.append(from, end - from);
    out += u'"';
}

void applyStudentsInBatches(const QSqlDatabase &db, const QList<StagedRow> &rows)
{
    store::exec(db, kStaging);
    {
        QSqlQuery stage = store::prepare(db, stagingInsert(kBatchRows));
        std::optional<QSqlQuery> stageRest;
        QSqlQuery insert = store::prepare(db, kBatchInsert);
        QSqlQuery update = store::prepare(db, kBatchUpdate);
        QSqlQuery clear = store::prepare(db, QStringLiteral("DELETE FROM temp.VirtualTableb"));
        for (qsizetype first = 0; first < rows.size(); first += kBatchRows) {
            const int count = int(std::min<qsizetype>(kBatchRows, rows.size() - first));
            if (count < kBatchRows && !stageRest)
                stageRest = store::prepare(db, stagingInsert(count));
            QSqlQuery &q = count == kBatchRows ? stage : *stageRest;
            for (int i = 0; i < count; ++i) {
                const StagedRow &row = rows.at(first + i);
                qsizetype length = 32;
                for (const QString &value : row)
                    length += value.size() + 3;
                QString json;
                json.reserve(length);
                json += u'[';
                for (int c = 0; c < 9; ++c) {
                    if (c)
                        json += u',';
                    appendJsonString(json, c == 8 ? CleanPhone(trimmedText(row.at(c)))
                                                  : trimmedText(row.at(c)));
                }
                json += u']';
                q.bindValue(i, json);
            }
            store::exec(q);
            store::exec(update);
            store::exec(insert);
            store::exec(clear);
        }
    }
    store::exec(db, QStringLiteral("DROP TABLE temp.VirtualTableb"));
}

// Whether a trigger (of the database or of this connection) fires on the
// table: it could see the batches' statements differ from a row's.
bool hasTriggers(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q = store::exec(
        db,
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? "
                       "COLLATE NOCASE UNION ALL SELECT 1 FROM sqlite_temp_master WHERE "
                       "type = 'trigger' AND tbl_name = ? COLLATE NOCASE"),
        {table, table});
    return q.next();
}

} // namespace

QList<StagingColumn> stagingColumns(Kind kind)
{
    if (kind == Kind::Teachers)
        return {{QStringLiteral("TeacherCode"), 0, 10},
                {QStringLiteral("FirstName"), 1, 50},
                {QStringLiteral("LastName"), 2, 50},
                {QStringLiteral("Telephone"), 3, 20}};
    return {{QStringLiteral("ClassName"), 0, 50},    {QStringLiteral("Grade"), 1, 50},
            {QStringLiteral("Major"), 2, 50},        {QStringLiteral("StudentCode"), 3, 15},
            {QStringLiteral("FirstName"), 4, 50},    {QStringLiteral("LastName"), 5, 50},
            {QStringLiteral("NationalCode"), 6, 15}, {QStringLiteral("FatherName"), 7, 50},
            {QStringLiteral("SmsNumber"), 8, 20}};
}

QStringList columnMap(Kind kind)
{
    QStringList map;
    for (const StagingColumn &c : stagingColumns(kind)) {
        const QString letter = columnLetter(c.column);
        map << QStringLiteral("%1=%2%3-%2%4").arg(c.name, letter).arg(kFirstRow).arg(kLastRow);
    }
    return map;
}

QString workbookFileName(Kind kind)
{
    return kind == Kind::Teachers ? QStringLiteral("TeacherPhone.xls")
                                  : QStringLiteral("StudentPhone.xls");
}

QList<StagedRow> readWorkbook(const QString &path, Kind kind)
{
    const QList<StagingColumn> columns = stagingColumns(kind);
    int width = 0;
    for (const StagingColumn &c : columns)
        width = std::max(width, c.column + 1);
    const std::unique_ptr<WorkbookReader> reader = WorkbookReader::openFile(path);
    SheetCells cells(0, 0, 0);
    try {
        if (reader->sheetNames().isEmpty())
            throw WorkbookError(WorkbookError::Reason::NoSheet);
        cells = reader->readSheet(0, kFirstRow - 1, kLastRow - 1, width);
    } catch (const WorkbookError &e) {
        throw e.withPath(path);
    }
    QList<StagedRow> rows;
    rows.reserve(cells.rowEnd() - cells.firstRow());
    for (int r = cells.firstRow(); r < cells.rowEnd(); ++r) {
        StagedRow row;
        row.reserve(columns.size());
        bool empty = true;
        for (const StagingColumn &c : columns) {
            QString value = trimmedText(cells.text(r, c.column));
            if (value.size() > c.width) // cut to its width, it may end in a blank again
                value = trimmedText(cut(value, c.width));
            empty = empty && value.isEmpty();
            row << value;
        }
        if (!empty)
            rows << row;
    }
    return rows;
}

void applyRows(const QSqlDatabase &db, Kind kind, const QList<StagedRow> &rows)
{
    const QString table =
        kind == Kind::Teachers ? QStringLiteral("teachers") : QStringLiteral("students");
    const QString key =
        kind == Kind::Teachers ? QStringLiteral("TeacherCode") : QStringLiteral("StudentCode");
    store::Transaction transaction(db);
    bool madeIndex = false;
    {
        QSqlQuery q = store::exec(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?"),
                                  {kImportIndex});
        if (!q.next()) {
            store::exec(db,
                        QStringLiteral("CREATE INDEX %1 ON %2(%3)").arg(kImportIndex, table, key));
            madeIndex = true;
        }
    }
    std::optional<AppError> failure;
    Progress progress;
    try {
        // The students' rows go in batches unless a trigger could see the
        // difference. When a batch fails, everything the batches did is
        // undone and the rows go one at a time, so that the rows before
        // the failing one stay applied and the failure is the same.
        bool applied = false;
        if (kind == Kind::Students && !rows.isEmpty() && !hasTriggers(db, table)) {
            store::exec(db, QStringLiteral("SAVEPOINT roster_batches"));
            try {
                applyStudentsInBatches(db, rows);
                applied = true;
            } catch (const AppError &) {
                store::exec(db, QStringLiteral("ROLLBACK TO roster_batches"));
            }
            store::exec(db, QStringLiteral("RELEASE roster_batches"));
        }
        if (!applied) {
            if (kind == Kind::Teachers)
                applyTeachers(db, rows, progress);
            else
                applyStudents(db, rows, progress);
        }
    } catch (const AppError &e) {
        failure = e;
    }
    // Keep what was applied, as if every statement had committed on its own.
    try {
        if (madeIndex)
            store::exec(db, QStringLiteral("DROP INDEX %1").arg(kImportIndex));
        transaction.commit();
    } catch (const AppError &e) {
        // The transaction is rolled back as `transaction` goes: nothing of
        // this workbook stays, and the message says so.
        const QString nothing = QStringLiteral("هیچ ردیفی از این فایل وارد نشد.");
        throw AppError((failure ? failure->message() + QStringLiteral("\n") : QString()) +
                       e.message() + QStringLiteral("\n") + nothing);
    }
    if (failure) {
        // Where it stopped and how much of the file is in.
        if (progress.current < 0 || progress.current >= rows.size())
            throw AppError(failure->message() + QStringLiteral("\n") +
                           QStringLiteral("هیچ ردیفی از این فایل وارد نشد."));
        const QString code = rows.at(progress.current).value(kind == Kind::Teachers ? 0 : 3);
        throw AppError(failure->message() + QStringLiteral("\n") +
                       QStringLiteral("ورود اطلاعات در ردیف با کد «%1» متوقف شد: %2 ردیف پیش از "
                                      "آن وارد شد و ماند؛ این ردیف و ردیف های پس از آن وارد "
                                      "نشدند.")
                           .arg(code.trimmed(), QString::number(progress.applied)));
    }
}

void importWorkbook(const QSqlDatabase &db, const QString &path, Kind kind)
{
    applyRows(db, kind, readWorkbook(path, kind));
}

void writeWorkbook(const QSqlDatabase &db, Kind kind, const QString &path)
{
    const QString sql = kind == Kind::Teachers
                            ? QStringLiteral(" SELECT   TeacherCode as [کد دبیر], "
                                             "   FirstName as [نام], "
                                             "   LastName as [نام خانوادگی], "
                                             "   Telephone as [تلفن]  "
                                             " FROM    Teachers order by  LastName,FirstName  ")
                            : QStringLiteral(" SELECT   "
                                             " ClassName as [کلاس],  "
                                             " Grade as [پایه] , "
                                             " Major as [رشته],  "
                                             " StudentCode as [کد دانش اموزی], "
                                             " FirstName as [نام],  "
                                             " LastName as [نام خانوادگی], "
                                             " NationalCode as [کد ملی], "
                                             " FatherName as [نام پدر], "
                                             " SmsNumber as [شماره مخصوص پیامک] "
                                             " from students  ");
    QSqlQuery query = store::prepare(db, sql, true);
    store::exec(query);
    const QSqlRecord record = query.record();
    QStringList titles;
    for (int i = 0; i < record.count(); ++i)
        titles << record.fieldName(i);
    XlsWriter writer(QStringLiteral("Sheet 1"), titles);
    writer.setNumberFormat(QStringLiteral("#,###,##0"));
    writer.setFooter(QStringLiteral("Page &P of &N"));
    while (query.next()) {
        QVariantList values;
        for (int i = 0; i < titles.size(); ++i)
            values << query.value(i);
        writer.addRow(values);
    }
    if (query.lastError().isValid())
        throw AppError(store::errorText(query.lastError()));
    query.finish();
    writer.save(path);
}

} // namespace roster
