#pragma once

#include <QSqlDatabase>
#include <QString>

namespace compose {

// The captions of the stop list's columns, in its grid and its workbook:
// the number, the date it was added, the reason.
extern const QStringList kOptOutTitles;

// Writes the whole stop list (message::kOptOutListSql) to an .xls workbook
// at `path`, one number a row under a title row, every cell text (a number
// keeps its leading 0). Returns the numbers written. Throws AppError with
// the database's message, when the list does not fit in a sheet, or when
// the file cannot be written (the file is then left as it was).
int writeOptOutWorkbook(const QSqlDatabase &db, const QString &path);

} // namespace compose
