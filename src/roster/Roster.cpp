#include "roster/Roster.h"

#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "common/Trim.h"
#include "roster/CleanPhone.h"
#include "roster/StudentImport.h"
#include "roster/WorkbookError.h"
#include "roster/WorkbookReader.h"
#include "roster/XlsWriter.h"
#include "store/Sql.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>
#include <memory>
#include <optional>

namespace roster {

namespace {

QString columnLetter(int column)
{
    return QString(QChar(u'A' + column));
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

// The index that makes finding a code cheap while an import runs. It is made
// and dropped inside the import's transaction, so the file never keeps it.
const QString kImportIndex = QStringLiteral("roster_import_code");

// A workbook value as bound: always text, an empty cell as the empty text
// (a null QString would be bound as NULL).
QVariant text(const QString &value)
{
    return value.isEmpty() ? QVariant(QStringLiteral("")) : QVariant(value);
}

// Inserts the code of a staged row, alone, unless the table has it: a
// one-row table2 of the row's values under the staging columns' names.
QString insertCodeSql(const store::RosterTable &r)
{
    QStringList names;
    for (const store::StagingColumn &c : r.staging)
        names << c.name;
    const QString staged = r.staging.at(r.stagedCode).name;
    return QStringLiteral("WITH table2 (%1) AS (SELECT %2)"
                          " INSERT INTO %3( %4) select %5 from table2 where  NOT EXISTS( "
                          "SELECT 1 FROM  %3 where %3.%4=table2.%5 ) ")
        .arg(names.join(QStringLiteral(", ")),
             QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")), r.table,
             r.codeColumn, staged);
}

// The rows of a roster whose import keeps what an empty cell would clear
// (the teachers'): a row without a code is left out, and only the filled
// names and number are written.
void applyKeepingStoredValues(const QSqlDatabase &db, const store::RosterTable &r,
                              const QList<StagedRow> &rows, ImportProgress &progress)
{
    QSqlQuery insert = store::prepare(db, insertCodeSql(r));
    // One update statement for each set of filled cells (first name, last
    // name, telephone), made when first needed.
    std::optional<QSqlQuery> updates[8];
    for (progress.current = 0; progress.current < rows.size(); ++progress.current) {
        const StagedRow &row = rows.at(progress.current);
        const QString code = row.value(r.stagedCode).trimmed();
        if (code.isEmpty())
            continue;
        const QString first = row.value(r.stagedFirstName).trimmed();
        const QString last = row.value(r.stagedLastName).trimmed();
        const QString phone = row.value(r.stagedNumber).trimmed();
        QVariantList staged;
        for (int c = 0; c < r.staging.size(); ++c)
            staged << (c == r.stagedCode ? QVariant(code) : text(row.value(c).trimmed()));
        store::exec(insert, staged);

        int mask = 0;
        QStringList sets;
        QVariantList values;
        if (!first.isEmpty()) {
            mask |= 1;
            sets << r.firstNameColumn + QStringLiteral(" = ?");
            values << first;
        }
        if (!last.isEmpty()) {
            mask |= 2;
            sets << r.lastNameColumn + QStringLiteral(" = ?");
            values << last;
        }
        if (!phone.isEmpty()) {
            mask |= 4;
            sets << r.numberColumn + QStringLiteral(" = ?");
            values << text(CleanPhone(phone));
        }
        if (mask != 0) {
            if (!updates[mask])
                updates[mask] = store::prepare(
                    db, QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                            .arg(r.table, sets.join(QStringLiteral(", ")), r.codeColumn));
            values << code;
            store::exec(*updates[mask], values);
        }
        ++progress.applied;
    }
}

// The name a staged row holds, as the office reads it in the sheet.
QString nameOf(const store::RosterTable &r, const StagedRow &row)
{
    return common::trimSpaces(common::trimSpaces(row.value(r.stagedFirstName)) + u' ' +
                              common::trimSpaces(row.value(r.stagedLastName)));
}

// How many repeated codes the warning names, and rows without a code the
// counts name: enough to find the rest by.
constexpr int kRepeatedShown = 20;
constexpr int kWithoutCodeShown = 5;

} // namespace

QString storedCodeKey(const QString &code)
{
    // SQLite's own reading of a number (sqlite3AtoF): blanks at the ends, a
    // sign, digits with at most one point, an exponent; nothing else.
    static const QRegularExpression number(QStringLiteral(
        "^[ \\t\\n\\v\\f\\r]*[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?"
        "[ \\t\\n\\v\\f\\r]*$"));
    if (!number.match(code).hasMatch())
        return u't' + code;
    const QString t = code.trimmed();
    bool ok = false;
    if (!t.contains(u'.') && !t.contains(u'e') && !t.contains(u'E')) {
        const qint64 whole = t.toLongLong(&ok);
        if (ok)
            return u'i' + QString::number(whole);
    }
    const double value = t.toDouble(&ok);
    if (!ok) // out of a double's range: infinite, or too small to be other than 0
        return std::isinf(value) ? (value > 0 ? QStringLiteral("r+inf") : QStringLiteral("r-inf"))
                                 : QStringLiteral("i0");
    // A real that is a whole number within a 64-bit integer is stored as one.
    if (value == std::trunc(value) && value > -9223372036854775808.0 &&
        value < 9223372036854775808.0)
        return u'i' + QString::number(qint64(value));
    return u'r' + QString::number(value, 'g', 17);
}

CheckedRows checkRows(store::RosterKind kind, const QList<StagedRow> &rows,
                      const QList<int> &sheetRows)
{
    const store::RosterTable &r = store::rosterTable(kind);
    CheckedRows out;
    out.rows.reserve(rows.size());
    out.sheetRows.reserve(rows.size());
    QHash<QString, qsizetype> firstRowOf; // code key -> index in out.rows
    QHash<QString, qsizetype> repeatedAt; // code key -> index in out.repeated
    firstRowOf.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int sheetRow = i < sheetRows.size() ? sheetRows.at(i) : kFirstRow + int(i);
        StagedRow row = rows.at(i);
        for (const int c : r.stagedCodes)
            if (c < row.size())
                row[c] = common::latinDigits(row.at(c));
        const QString code = common::trimSpaces(row.value(r.stagedCode));
        if (code.isEmpty()) {
            out.withoutCode << SheetRow{sheetRow, nameOf(r, row)};
            continue;
        }
        const QString key = storedCodeKey(code);
        const auto first = firstRowOf.constFind(key);
        if (first == firstRowOf.cend()) {
            firstRowOf.insert(key, out.rows.size());
            out.rows << row;
            out.sheetRows << sheetRow;
            continue;
        }
        auto repeated = repeatedAt.find(key);
        if (repeated == repeatedAt.end()) {
            const StagedRow &firstRow = out.rows.at(*first);
            repeated = repeatedAt.insert(key, out.repeated.size());
            out.repeated << RepeatedCode{common::trimSpaces(firstRow.value(r.stagedCode)),
                                         {SheetRow{out.sheetRows.at(*first), nameOf(r, firstRow)}}};
        }
        out.repeated[*repeated].rows << SheetRow{sheetRow, nameOf(r, row)};
    }
    return out;
}

QString sheetRowsText(const QList<SheetRow> &rows, int shown)
{
    QStringList parts;
    for (qsizetype i = 0; i < rows.size() && i < shown; ++i) {
        const SheetRow &row = rows.at(i);
        parts << (row.name.isEmpty() ? QStringLiteral("ردیف %1").arg(common::persianNumber(row.row))
                                     : QStringLiteral("ردیف %1 (%2)")
                                           .arg(common::persianNumber(row.row), row.name));
    }
    QString text = parts.join(QStringLiteral("، "));
    if (rows.size() > shown)
        text += QStringLiteral(" و %1 ردیف دیگر").arg(common::persianNumber(rows.size() - shown));
    return text;
}

QString repeatedCodesText(store::RosterKind kind, const QList<RepeatedCode> &repeated)
{
    const store::RosterTable &r = store::rosterTable(kind);
    QStringList lines;
    lines << QStringLiteral("در فایل انتخاب شده %1 کد در بیش از یک ردیف آمده است؛ هیچ اطلاعاتی وارد "
                            "نشد و فهرست دست نخورد.\nهر %2 کد خودش را دارد: این ردیف ها را در فایل "
                            "درست کنید و فایل را دوباره وارد کنید.")
                 .arg(common::persianNumber(repeated.size()), r.person);
    for (qsizetype i = 0; i < repeated.size() && i < kRepeatedShown; ++i) {
        const RepeatedCode &code = repeated.at(i);
        lines << QStringLiteral("کد %1: %2").arg(code.code, sheetRowsText(code.rows, int(code.rows.size())));
    }
    if (repeated.size() > kRepeatedShown)
        lines << QStringLiteral("و %1 کد تکراری دیگر.")
                     .arg(common::persianNumber(repeated.size() - kRepeatedShown));
    return lines.join(u'\n');
}

QStringList columnMap(store::RosterKind kind)
{
    QStringList map;
    for (const store::StagingColumn &c : store::rosterTable(kind).staging) {
        const QString letter = columnLetter(c.column);
        map << QStringLiteral("%1=%2%3-%2%4").arg(c.name, letter).arg(kFirstRow).arg(kLastRow);
    }
    return map;
}

bool anyCode(store::RosterKind kind, const QList<StagedRow> &rows)
{
    const int code = store::rosterTable(kind).stagedCode;
    for (const StagedRow &row : rows)
        if (!row.value(code).trimmed().isEmpty())
            return true;
    return false;
}

bool isOtherRostersWorkbook(const QString &path, store::RosterKind kind,
                            const QList<StagedRow> &rows)
{
    const store::RosterTable &r = store::rosterTable(kind);
    if (rows.isEmpty())
        return false;
    bool looksLike = true;
    if (kind == store::RosterKind::Students) {
        // The teachers' workbook has four columns: no student would have a name.
        for (const StagedRow &row : rows)
            looksLike = looksLike && row.value(r.stagedFirstName).isEmpty() &&
                        row.value(r.stagedLastName).isEmpty();
    } else {
        // The students' workbook starts with the class: its "codes" repeat.
        QSet<QString> codes;
        for (const StagedRow &row : rows)
            codes.insert(row.value(r.stagedCode));
        looksLike = codes.size() * 2 <= rows.size();
    }
    if (!looksLike)
        return false;
    try {
        const std::unique_ptr<WorkbookReader> reader = WorkbookReader::openFile(path);
        if (reader->sheetNames().isEmpty())
            return false;
        const SheetCells title = reader->readSheet(0, 0, 0, 1);
        const QString first = common::trimSpaces(title.text(0, 0));
        return first == store::rosterTable(store::otherRoster(kind)).staging.first().title;
    } catch (const AppError &) {
        return false;
    }
}

QList<StagedRow> readWorkbook(const QString &path, store::RosterKind kind, int *emptyRows,
                              QList<int> *sheetRows)
{
    const QList<store::StagingColumn> &columns = store::rosterTable(kind).staging;
    int width = 0;
    for (const store::StagingColumn &c : columns)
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
    int pendingEmpty = 0;
    for (int r = cells.firstRow(); r < cells.rowEnd(); ++r) {
        StagedRow row;
        row.reserve(columns.size());
        bool empty = true;
        for (const store::StagingColumn &c : columns) {
            QString value = common::trimSpaces(cells.text(r, c.column));
            if (value.size() > c.width) // cut to its width, it may end in a blank again
                value = common::trimSpaces(cut(value, c.width));
            empty = empty && value.isEmpty();
            row << value;
        }
        if (empty) {
            ++pendingEmpty;
        } else {
            rows << row;
            if (sheetRows)
                *sheetRows << r + 1; // r counts from 0 for row 1
            // Empty rows count once a filled row comes after them: the
            // empty rest of the sheet is no row the office left out.
            if (emptyRows)
                *emptyRows += pendingEmpty;
            pendingEmpty = 0;
        }
    }
    return rows;
}

ImportCounts applyRows(const QSqlDatabase &db, store::RosterKind kind,
                       const QList<StagedRow> &staged, const QList<int> &sheetRows)
{
    return applyCheckedRows(db, kind, checkRows(kind, staged, sheetRows));
}

ImportCounts applyCheckedRows(const QSqlDatabase &db, store::RosterKind kind,
                              const CheckedRows &checked)
{
    // Before anything is written: a code on several rows would leave one
    // row's values over another's.
    if (!checked.repeated.isEmpty())
        throw AppError(repeatedCodesText(kind, checked.repeated));
    const QList<StagedRow> &rows = checked.rows;
    const store::RosterTable &r = store::rosterTable(kind);
    const QString &table = r.table;
    const QString &key = r.codeColumn;
    const auto rowCount = [&] {
        QSqlQuery q = store::exec(db, QStringLiteral("SELECT count(*) FROM %1").arg(table));
        return q.next() ? q.value(0).toInt() : 0;
    };
    store::Transaction transaction(db);
    const int before = rowCount();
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
    ImportProgress progress;
    try {
        if (r.keepsStoredValues)
            applyKeepingStoredValues(db, r, rows, progress);
        else
            applyStudentRows(db, rows, progress);
    } catch (const AppError &e) {
        failure = e;
    }
    ImportCounts counts;
    // Keep what was applied, as if every statement had committed on its own.
    try {
        if (!failure) {
            counts.added = rowCount() - before;
            counts.updated = int(rows.size()) - counts.added;
            counts.noCode = int(checked.withoutCode.size());
            counts.withoutCode = checked.withoutCode;
        }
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
        const QString code = rows.at(progress.current).value(r.stagedCode);
        throw AppError(failure->message() + QStringLiteral("\n") +
                       QStringLiteral("ورود اطلاعات در ردیف با کد «%1» متوقف شد: %2 ردیف پیش از "
                                      "آن وارد شد و ماند؛ این ردیف و ردیف های پس از آن وارد "
                                      "نشدند.")
                           .arg(code.trimmed(), QString::number(progress.applied)));
    }
    return counts;
}

ImportCounts importWorkbook(const QSqlDatabase &db, const QString &path, store::RosterKind kind)
{
    QList<int> sheetRows;
    const QList<StagedRow> rows = readWorkbook(path, kind, nullptr, &sheetRows);
    return applyRows(db, kind, rows, sheetRows);
}

void writeWorkbook(const QSqlDatabase &db, store::RosterKind kind, const QString &path)
{
    // The staging columns under their titles: the titles are the query's
    // column names, which the writer puts in row 1.
    const store::RosterTable &r = store::rosterTable(kind);
    QStringList columns;
    for (const store::StagingColumn &c : r.staging)
        columns << QStringLiteral("%1 as [%2]").arg(c.name, c.title);
    QString sql = QStringLiteral(" SELECT   ") + columns.join(QStringLiteral(", ")) +
                  QStringLiteral(" FROM ") + r.table;
    if (!r.workbookOrder.isEmpty())
        sql += QStringLiteral(" order by ") + r.workbookOrder;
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
