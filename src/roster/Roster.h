#pragma once

#include "store/Roster.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace roster {

// The rows of a workbook that an import reads: the first sheet, rows 2 to
// 40000; row 1 holds the titles and is never read.
constexpr int kFirstRow = 2;
constexpr int kLastRow = 40000;

// The column map of the roster's staging columns (store::RosterTable) as
// text, one entry a column: "ClassName=A2-A40000".
QStringList columnMap(store::RosterKind kind);

// One staged row: the values of the staging columns, in their order
// (store::StudentColumn, store::TeacherColumn).
using StagedRow = QStringList;

// Reads the workbook at `path` (.xls or .xlsx, told apart by its content) as
// the column map of `kind` says: the first worksheet, rows 2 to 40000, each
// cell as text with its outer blanks removed, rows whose mapped cells are all
// empty left out, each value cut to its staging width. Throws WorkbookError
// (an AppError) when the file cannot be opened, is not a workbook, is
// damaged or encrypted, or a mapped cell cannot be read.
// `emptyRows`, when given, receives how many rows were left out as empty
// before the last filled row; `sheetRows` the number in the sheet (2 for
// the first row read) of each row returned.
QList<StagedRow> readWorkbook(const QString &path, store::RosterKind kind,
                              int *emptyRows = nullptr, QList<int> *sheetRows = nullptr);

// A code as the roster's code column keeps and compares it, SQLite's integer
// affinity: a text that reads as a number is that number, an integer where
// it is a whole one ("00123", "123.0" and "1.23e2" are all 123), any other
// text stays itself, letter case and all ("T12" is not "t12"). Two codes are
// the same code when their keys are equal.
QString storedCodeKey(const QString &code);

// A row of the workbook as the office finds it there: its number in the
// sheet and the name it holds (first and last name).
struct SheetRow
{
    int row = 0;
    QString name;
    bool operator==(const SheetRow &) const = default;
};

// A code that several rows of one workbook hold, as the first of them
// writes it, and those rows in the sheet's order.
struct RepeatedCode
{
    QString code;
    QList<SheetRow> rows;
    bool operator==(const RepeatedCode &) const = default;
};

// The staged rows after the rules every import keeps, before anything is
// written:
// - the digits of the codes (store::RosterTable::stagedCodes) are 0 to 9,
//   whatever script they were typed in, as a number's are;
// - a row without a code is left out: it could never be updated by a later
//   import nor found by a list, and would get every notice unnamed;
// - a code on several rows is a fault of the workbook: applying the rows
//   would leave one child's name and number over another's. Such a
//   workbook is refused whole.
struct CheckedRows
{
    QList<StagedRow> rows;        // the rows to apply, in the sheet's order
    QList<int> sheetRows;         // and their numbers in the sheet
    QList<SheetRow> withoutCode;  // the rows left out
    QList<RepeatedCode> repeated; // not empty: nothing may be applied
};

// `sheetRows` gives each staged row's number in the sheet; without it the
// rows are taken to follow each other from row 2.
CheckedRows checkRows(store::RosterKind kind, QList<StagedRow> rows, QList<int> sheetRows = {});

// How many rows without a code the import's message names.
constexpr int kWithoutCodeShown = 5;

// The warning for a workbook with repeated codes: each code with its rows
// (number and name), so that the office can mend the workbook; nothing was
// imported.
QString repeatedCodesText(store::RosterKind kind, const QList<RepeatedCode> &repeated);

// "ردیف ۷ (علی رضایی)، ردیف ۹" for the first `shown` rows, and how many more.
QString sheetRowsText(const QList<SheetRow> &rows, int shown);

// Whether any staged row holds a code (RosterTable::stagedCode): a workbook
// without one (another roster's workbook, the wrong sheet) must change
// nothing.
bool anyCode(store::RosterKind kind, const QList<StagedRow> &rows);

// Whether the workbook at `path` is plainly the other roster's: its rows
// look like it (every student row without a name, or teachers' codes that
// repeat like class labels) and its title row (row 1) is the one the
// program writes for the other roster (A1 «کد دبیر» or «کلاس»). Reads the
// title row only then; a title row that cannot be read is no proof.
bool isOtherRostersWorkbook(const QString &path, store::RosterKind kind,
                            const QList<StagedRow> &rows);

// What an import did to the table.
struct ImportCounts
{
    int added = 0;               // rows of new codes
    int updated = 0;             // rows of codes the table had
    int noCode = 0;              // rows left out for an empty code
    QList<SheetRow> withoutCode; // those rows
};

// Applies staged rows to `students` or `teachers` (insert each code that is
// not there yet, then update the row of that code), after checkRows(): a
// row without a code is left out, and a workbook with a code on several
// rows is refused before anything is written (AppError, repeatedCodesText).
// Runs in one transaction; the students' rows go in batches with the same
// outcome (StudentImport.h). When a statement fails, the rows applied before
// the failing row are committed and the failure is thrown as AppError,
// saying the code of the row where it stopped and how many rows were applied
// before it.
ImportCounts applyRows(const QSqlDatabase &db, store::RosterKind kind, QList<StagedRow> rows,
                       QList<int> sheetRows = {});
ImportCounts applyCheckedRows(const QSqlDatabase &db, store::RosterKind kind,
                              const CheckedRows &checked);

// readWorkbook, then applyRows.
ImportCounts importWorkbook(const QSqlDatabase &db, const QString &path, store::RosterKind kind);

// Writes the roster workbook of `kind` from the table's rows to `path`,
// replacing the file: the staging columns in their order under their titles,
// the rows in the roster's workbook order. Throws AppError when the query or
// the writing fails.
void writeWorkbook(const QSqlDatabase &db, store::RosterKind kind, const QString &path);

} // namespace roster
