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
// before the last filled row.
QList<StagedRow> readWorkbook(const QString &path, store::RosterKind kind,
                              int *emptyRows = nullptr);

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
    int added = 0;   // rows of new codes
    int updated = 0; // rows of codes the table had
    int noCode = 0;  // rows left out for an empty code (teachers)
};

// Applies staged rows to `students` or `teachers` (insert each code that is
// not there yet, then update the row of that code). Runs in one transaction;
// the students' rows go in batches with the same outcome (StudentImport.h).
// When a statement fails, the rows applied before the failing row are
// committed and the failure is thrown as AppError, saying the code of the
// row where it stopped and how many rows were applied before it.
ImportCounts applyRows(const QSqlDatabase &db, store::RosterKind kind,
                       const QList<StagedRow> &rows);

// readWorkbook, then applyRows.
ImportCounts importWorkbook(const QSqlDatabase &db, const QString &path, store::RosterKind kind);

// Writes the roster workbook of `kind` from the table's rows to `path`,
// replacing the file: the staging columns in their order under their titles,
// the rows in the roster's workbook order. Throws AppError when the query or
// the writing fails.
void writeWorkbook(const QSqlDatabase &db, store::RosterKind kind, const QString &path);

} // namespace roster
