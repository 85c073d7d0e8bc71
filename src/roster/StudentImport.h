#pragma once

#include "roster/Roster.h"

#include <QSqlDatabase>

namespace roster {

// How far an import came: the rows applied, and the row being applied when
// it stopped (-1 before the first).
struct ImportProgress
{
    qsizetype applied = 0;
    qsizetype current = -1;
};

// Applies the students' staged rows inside the caller's transaction. The
// outcome is that of each row in the workbook's order inserting its code
// when no student has it yet and then updating every student with that
// code: the nine values trimmed, an empty cell stored as the empty text,
// the number through CleanPhone. When a statement fails, the rows before
// the failing row stay applied, the failing row keeps what its own first
// statement did, and the AppError is thrown with `progress` saying that row
// and how many rows were applied before it.
void applyStudentRows(const QSqlDatabase &db, const QList<StagedRow> &rows,
                      ImportProgress &progress, bool uniqueCodes = false);

// Makes the index `name` on the students' codes that an import finds codes
// by: a unique one when no two students share a code and no trigger fires on
// `students` (returns true; then give applyStudentRows uniqueCodes), else
// a plain one. Throws AppError when neither can be made.
bool makeStudentCodeIndex(const QSqlDatabase &db, const QString &name);

} // namespace roster
