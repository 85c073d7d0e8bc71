#pragma once

#include "store/Roster.h"
#include "ui/grid/Filter.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <utility>

namespace compose {

// The statements of the recipient picker. A recipient is marked by sel = 1 in
// its own row of `students` or `teachers`; the lists select the rowid so that
// a tick in the grid is written back to its row.

// The class label of a student, as an SQL expression over `students`:
// ClassName when it is not empty text, otherwise Grade, "_" and Major joined
// (10_ریاضی). A NULL ClassName gives NULL, and so does a NULL Grade or Major
// when ClassName is empty text.
QString classLabelSql();

// A list statement: the SQL with its values bound by position, and the same
// statement with every value written as a literal, for the clipboard.
struct ListStatement
{
    QString sql;
    QVariantList values;
    QString clipboardText;
};

// The list of a roster: rowid, sel, the code, FirstName, LastName,
// FatherName, the class label named ClassName (a roster with classes) and
// the number: "SELECT rowid, sel, teacherCode, FirstName, LastName,
// FatherName, Telephone FROM teachers".
QString rosterListSql(store::RosterKind kind);

// The student list (rosterListSql). With a class label, only the students
// whose label matches it with LIKE ("_" stands for any one character, "%"
// for any run; ASCII letters match in either case); a student without a
// label is never listed then.
ListStatement studentList(const std::optional<QString> &classLabel);

// The columns of a list the user may edit in the grid: the code, the names
// and the number; never the class label, which is made from other columns.
QStringList editableListColumns(store::RosterKind audience);

// The distinct class labels of `students`, one column named ClassName.
QString classListSql();

// The class restriction of studentList() as a condition on `students`.
grid::Condition classCondition(const QString &classLabel);

// How many rows of the audience's table are marked (sel = 1). Throws
// AppError with the database's message.
int markedCount(const QSqlDatabase &db, store::RosterKind audience);

// How many rows of the audience's table are marked, and how many it has:
// what the picker shows under its list. Throws AppError with the database's
// message.
struct MarkCount
{
    int marked = 0;
    int rows = 0;
};
MarkCount markCount(const QSqlDatabase &db, store::RosterKind audience);

// Clears every mark of the audience's table (sel = 0 on every row). Throws AppError with
// the database's message.
void clearMarks(const QSqlDatabase &db, store::RosterKind audience);

// Marks (sel = 1) the rows of the audience's table that pass `filter` (a grid's
// filterCondition(): "1=1" or a bound rowid condition; blank text counts as
// "1=1") and, with a class label, belong to that class as studentList()
// restricts it. Marks made earlier stay. Returns the number of rows written.
// Throws AppError with the database's message.
int markAll(const QSqlDatabase &db, store::RosterKind audience, const grid::Condition &filter,
            const std::optional<QString> &classLabel = std::nullopt);

// What marking from a pasted list did.
struct ListMarking
{
    int listed = 0;      // codes in the list, each once
    int marked = 0;      // rows marked for them (two rows of one code: two)
    QStringList unknown; // the codes that match no row, in the list's order
    // The codes that more than one row holds, with how many rows hold each.
    QList<std::pair<QString, int>> shared;
};

// Marks (sel = 1) exactly the rows of the audience's table whose code is
// one of `codes` (PastedCodes::codes), codes compared as the roster import
// stores them. With `replace`, every other mark of the table is cleared
// first; otherwise the marks made earlier stay. The codes go into a
// temporary table and one bound UPDATE ... WHERE code IN (SELECT ...) marks
// the rows, all in one transaction: a failure changes no mark. No code: no
// mark changes, even with `replace`. Throws AppError with the database's
// message.
ListMarking markListed(const QSqlDatabase &db, store::RosterKind audience,
                       const QVariantList &codes, bool replace);

// What the office is told after marking from a list of `listed` codes with
// `repeated` codes listed again.
QString listMarkingText(const ListMarking &marking, store::RosterKind audience, int repeated);

} // namespace compose
