#pragma once

#include "compose/Audience.h"
#include "ui/grid/Filter.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <optional>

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

// The student list: rowid, sel, StudentCode, FirstName, LastName, FatherName
// and the class label named ClassName. With a class label, only the students
// whose label matches it with LIKE ("_" stands for any one character, "%"
// for any run; ASCII letters match in either case); a student without a
// label is never listed then.
ListStatement studentList(const std::optional<QString> &classLabel);

// The teacher list: rowid, sel, teacherCode, FirstName, LastName, FatherName.
QString teacherListSql();

// The distinct class labels of `students`, one column named ClassName.
QString classListSql();

// The class restriction of studentList() as a condition on `students`.
grid::Condition classCondition(const QString &classLabel);

// How many rows of the audience's table are marked (sel = 1). Throws
// AppError with the database's message.
int markedCount(const QSqlDatabase &db, Audience audience);

// Clears every mark of the audience's table (sel = 0 on every row). Throws AppError with
// the database's message.
void clearMarks(const QSqlDatabase &db, Audience audience);

// Marks (sel = 1) the rows of the audience's table that pass `filter` (a grid's
// filterCondition(): "1=1" or a bound rowid condition; blank text counts as
// "1=1") and, with a class label, belong to that class as studentList()
// restricts it. Marks made earlier stay. Returns the number of rows written.
// Throws AppError with the database's message.
int markAll(const QSqlDatabase &db, Audience audience, const grid::Condition &filter,
            const std::optional<QString> &classLabel = std::nullopt);

} // namespace compose
