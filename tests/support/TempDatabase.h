#pragma once

#include "store/Database.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace testsupport {

// The program's database (varzilsms.db with its schema) in a temporary folder
// of its own; the folder and everything in it go with this object. Throws
// AppError as store::Database::open does.
//
//   testsupport::TempDatabase db(QStringLiteral("roster-test"));
//   store::exec(db.connection(), "INSERT INTO ...");
class TempDatabase
{
public:
    explicit TempDatabase(const QString &connectionName = QStringLiteral("Connection"));
    TempDatabase(const TempDatabase &) = delete;
    TempDatabase &operator=(const TempDatabase &) = delete;

    // Invalid once closed.
    QSqlDatabase connection() const;
    // The temporary folder, and the database file in it.
    QString folder() const { return m_folder.path(); }
    QString filePath() const { return file(QLatin1String(store::Database::kFileName)); }
    // A file of that name in the temporary folder.
    QString file(const QString &name) const { return m_folder.filePath(name); }

    // Drops the connection; the folder and the database file stay until this
    // object goes, to be read as files.
    void close() { m_database.reset(); }

private:
    QTemporaryDir m_folder; // made first, removed last
    std::optional<store::Database> m_database;
};

} // namespace testsupport
