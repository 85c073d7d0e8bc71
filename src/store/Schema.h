#pragma once

#include <QSqlDatabase>
#include <QStringList>

namespace store {

// One step of the schema: the statements that bring a database from the
// version before the step to the next one.
struct Migration
{
    const char *what; // for the developer reading the list
    QStringList statements;
    // Run after the statements, in the same transaction, for a step whose
    // statements depend on what the file holds (a column it may lack).
    void (*run)(const QSqlDatabase &db) = nullptr;
};

// Every step, in order: migrations().at(v) brings version v to v + 1. The
// version a file is at is its PRAGMA user_version; 0 is a new, empty file
// or a file of the first release (the five tables, without a version).
const QList<Migration> &migrations();

// The version this program brings every database to: the number of steps.
int currentSchemaVersion();

// The version of the database on `db`. Throws AppError with the database's
// message when it cannot be read (a file that is no database).
int schemaVersion(const QSqlDatabase &db);

// Throws AppError, saying so in Persian, when the database on `db` was made
// by a newer version of the program (its version is above
// currentSchemaVersion()) or has a version below 0; its schema is then left
// as it is. Also throws as schemaVersion() does.
void refuseNewerSchema(const QSqlDatabase &db);

// Brings the database on `db` to currentSchemaVersion(), one step at a
// time, each step and its new version committed together. A file at the
// current version is not written. Throws AppError when a step fails (the
// file stays at the version before it, the steps before it stay done) or
// as refuseNewerSchema() does.
void migrate(const QSqlDatabase &db);

} // namespace store
