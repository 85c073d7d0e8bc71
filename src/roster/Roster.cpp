#include "roster/Roster.h"

#include "common/AppError.h"
#include "common/Trim.h"
#include "roster/CleanPhone.h"
#include "roster/StudentImport.h"
#include "roster/WorkbookError.h"
#include "roster/WorkbookReader.h"
#include "roster/XlsWriter.h"
#include "store/Sql.h"

#include <QSet>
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

} // namespace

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

QList<StagedRow> readWorkbook(const QString &path, store::RosterKind kind, int *emptyRows)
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
            // Empty rows count once a filled row comes after them: the
            // empty rest of the sheet is no row the office left out.
            if (emptyRows)
                *emptyRows += pendingEmpty;
            pendingEmpty = 0;
        }
    }
    return rows;
}

ImportCounts applyRows(const QSqlDatabase &db, store::RosterKind kind, const QList<StagedRow> &rows)
{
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
            for (const StagedRow &row : rows)
                counts.noCode += r.keepsStoredValues && row.value(r.stagedCode).trimmed().isEmpty();
            counts.updated = int(rows.size()) - counts.added - counts.noCode;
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
    return applyRows(db, kind, readWorkbook(path, kind));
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
