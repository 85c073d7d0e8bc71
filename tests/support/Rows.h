#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

// What a test reads back from the database to check. Each throws AppError
// when its statement fails.
namespace testsupport {

// How many rows of `table` pass `where` (the SQL after "where"; every row
// when empty).
int count(const QSqlDatabase &db, const QString &table, const QString &where = QString());

// The rows of a statement in its order, each as the texts of its columns
// joined by "|"; NULL reads as `null`.
QStringList rowTexts(const QSqlDatabase &db, const QString &sql, const QString &null = QString());

// The rows of a statement in its order, as records.
QList<QSqlRecord> records(const QSqlDatabase &db, const QString &sql);

} // namespace testsupport
