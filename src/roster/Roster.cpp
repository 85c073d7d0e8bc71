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
#include "store/Sqlite.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace roster {

namespace {

QString columnLetter(int column)
{
    return QString(QChar(u'A' + column));
}

QStringView cut(QStringView text, int width)
{
    if (text.size() <= width)
        return text;
    text = text.left(width);
    if (text.back().isHighSurrogate())
        text.chop(1);
    return text;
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

// How many repeated codes the warning names: enough to find the rest by.
constexpr int kRepeatedShown = 20;

// A text column of the current row as UTF-16: decoded here when it is
// well-formed UTF-8 (what the program stores), into `buffer`; otherwise as
// SQLite itself turns it into UTF-16, which is what the Qt driver reads.
QStringView columnText(const store::Statement &query, int column, std::vector<char16_t> &buffer)
{
    const QByteArrayView utf8 = query.utf8(column);
    if (buffer.size() < size_t(utf8.size()))
        buffer.resize(size_t(utf8.size()));
    const auto *p = reinterpret_cast<const uchar *>(utf8.data());
    const uchar *const end = p + utf8.size();
    char16_t *out = buffer.data();
    const auto follows = [](uchar b) { return (b & 0xC0) == 0x80; };
    while (p != end) {
        const uchar b = *p;
        if (b < 0x80) {
            *out++ = b;
            ++p;
        } else if (b >= 0xC2 && b < 0xE0 && end - p >= 2 && follows(p[1])) {
            *out++ = char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (b >= 0xE0 && b < 0xF0 && end - p >= 3 && follows(p[1]) && follows(p[2])) {
            const char16_t u = char16_t(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            // Overlong, half of a surrogate pair, U+FFFE and U+FFFF: SQLite's
            // own reading says what they are.
            if (u < 0x800 || QChar::isSurrogate(u) || u >= 0xFFFE)
                return query.utf16(column);
            *out++ = u;
            p += 3;
        } else if (b >= 0xF0 && b < 0xF5 && end - p >= 4 && follows(p[1]) && follows(p[2]) &&
                   follows(p[3])) {
            const char32_t u =
                ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            if (u < 0x10000 || u > 0x10FFFF)
                return query.utf16(column);
            *out++ = QChar::highSurrogate(u);
            *out++ = QChar::lowSurrogate(u);
            p += 4;
        } else {
            return query.utf16(column);
        }
    }
    return QStringView(buffer.data(), out - buffer.data());
}

} // namespace

QString storedCodeKey(const QString &code)
{
    // Digits alone, as nearly every code is: the number they make.
    if (!code.isEmpty() && code.size() <= 18 &&
        std::all_of(code.cbegin(), code.cend(),
                    [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        qint64 whole = 0;
        for (const QChar c : code)
            whole = whole * 10 + (c.unicode() - u'0');
        return u'i' + QString::number(whole);
    }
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

namespace {

// Whether `text` holds a decimal digit of another script than 0 to 9.
bool hasOtherDigits(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7f && c.isDigit())
            return true;
    return false;
}

} // namespace

CheckedRows checkRows(store::RosterKind kind, QList<StagedRow> rows, QList<int> sheetRows)
{
    const store::RosterTable &r = store::rosterTable(kind);
    CheckedRows out;
    // The rows kept are moved to the front in place: a workbook of 40,000
    // rows is not copied.
    out.rows = std::move(rows);
    out.sheetRows = std::move(sheetRows);
    const qsizetype count = out.rows.size();
    for (qsizetype i = out.sheetRows.size(); i < count; ++i)
        out.sheetRows << kFirstRow + int(i);
    QHash<QString, qsizetype> firstRowOf; // code key -> index in out.rows
    QHash<QString, qsizetype> repeatedAt; // code key -> index in out.repeated
    firstRowOf.reserve(count);
    qsizetype kept = 0;
    for (qsizetype i = 0; i < count; ++i) {
        StagedRow &row = out.rows[i];
        const int sheetRow = out.sheetRows.at(i);
        for (const int c : r.stagedCodes)
            if (c < row.size() && hasOtherDigits(row.at(c)))
                row[c] = common::latinDigits(row.at(c));
        const QString code = common::trimSpaces(row.value(r.stagedCode));
        if (code.isEmpty()) {
            out.withoutCode << SheetRow{sheetRow, nameOf(r, row)};
            continue;
        }
        const QString key = storedCodeKey(code);
        const auto first = firstRowOf.constFind(key);
        if (first == firstRowOf.cend()) {
            firstRowOf.insert(key, kept);
            if (kept != i) {
                out.rows[kept] = std::move(row);
                out.sheetRows[kept] = sheetRow;
            }
            ++kept;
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
    out.rows.resize(kept);
    out.sheetRows.resize(kept);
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
    // The staging columns are read from the columns A on, in their order:
    // each row of cells becomes a staged row, not a copy of it.
    bool inOrder = true;
    for (qsizetype i = 0; i < columns.size(); ++i)
        inOrder = inOrder && columns.at(i).column == i;
    QList<StagedRow> rows;
    rows.reserve(cells.rowEnd() - cells.firstRow());
    int pendingEmpty = 0;
    for (int r = cells.firstRow(); r < cells.rowEnd(); ++r) {
        StagedRow row = cells.takeRow(r);
        if (!inOrder) {
            StagedRow staged;
            staged.reserve(columns.size());
            for (const store::StagingColumn &c : columns)
                staged << row.value(c.column);
            row = std::move(staged);
        }
        row.resize(columns.size());
        bool empty = true;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            QString &value = row[i];
            QStringView kept = common::trimSpaces(QStringView(value));
            if (kept.size() > columns.at(i).width) // cut to its width, it may end in a blank again
                kept = common::trimSpaces(cut(kept, columns.at(i).width));
            if (kept.size() != value.size())
                value = kept.toString();
            empty = empty && value.isEmpty();
        }
        if (empty) {
            ++pendingEmpty;
        } else {
            rows << std::move(row);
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

ImportCounts applyRows(const QSqlDatabase &db, store::RosterKind kind, QList<StagedRow> staged,
                       QList<int> sheetRows)
{
    return applyCheckedRows(db, kind, checkRows(kind, std::move(staged), std::move(sheetRows)));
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
    bool uniqueCodes = false;
    {
        QSqlQuery q = store::exec(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?"),
                                  {kImportIndex});
        if (!q.next()) {
            if (!r.keepsStoredValues)
                uniqueCodes = makeStudentCodeIndex(db, kImportIndex);
            else
                store::exec(db, QStringLiteral("CREATE INDEX %1 ON %2(%3)")
                                    .arg(kImportIndex, table, key));
            madeIndex = true;
        }
    }
    std::optional<AppError> failure;
    ImportProgress progress;
    try {
        if (r.keepsStoredValues)
            applyKeepingStoredValues(db, r, rows, progress);
        else
            applyStudentRows(db, rows, progress, uniqueCodes);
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
    QList<StagedRow> rows = readWorkbook(path, kind, nullptr, &sheetRows);
    return applyRows(db, kind, std::move(rows), std::move(sheetRows));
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
    // Read with SQLite's own interface: each value goes from the database
    // to its cell without a QVariant, a text decoded once into a buffer kept
    // for every value.
    store::Statement query(store::sqliteHandle(db), sql.toUtf8().constData());
    QStringList titles;
    for (int i = 0; i < query.columnCount(); ++i)
        titles << query.columnName(i);
    XlsWriter writer(QStringLiteral("Sheet 1"), titles);
    writer.setNumberFormat(QStringLiteral("#,###,##0"));
    writer.setFooter(QStringLiteral("Page &P of &N"));
    std::vector<char16_t> buffer;
    using Type = store::Statement::Type;
    while (query.next()) {
        writer.startRow(int(titles.size()));
        for (int c = 0; c < titles.size(); ++c) {
            switch (query.type(c)) {
            case Type::Integer:
                writer.addInteger(c, query.integer(c));
                break;
            case Type::Float:
                writer.addNumber(c, query.real(c));
                break;
            case Type::Text:
                writer.addText(c, columnText(query, c, buffer));
                break;
            case Type::Blob:
                writer.addText(c, QString::fromUtf8(query.blob(c)));
                break;
            case Type::Null:
                break;
            }
        }
    }
    writer.save(path);
}

} // namespace roster
