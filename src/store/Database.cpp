#include "store/Database.h"

#include "common/AppError.h"
#include "common/ShownPath.h"
#include "store/Schema.h"
#include "store/Sql.h"
#include "store/Sqlite.h"

#include <QDir>
#include <QSqlError>

namespace store {

Database::Database(const QString &connectionName) : m_name(connectionName)
{
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
}

Database::~Database()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(m_name, false);
}

bool Database::isOpen() const
{
    return connection().isOpen();
}

void Database::open(const QString &folder)
{
    m_filePath = QDir(folder).filePath(QString::fromLatin1(kFileName));
    // Every failure says where the file is: that is what someone fixing it
    // needs first.
    const QString where = QStringLiteral("\nپرونده پایگاه داده: ") + shownPath(m_filePath);
    QSqlDatabase db = connection();
    db.setDatabaseName(m_filePath);
    // QSQLITE opens read-write and creates a missing file unless told
    // otherwise; text goes in and out as UTF-8/UTF-16 Unicode.
    if (!db.open())
        throw AppError(errorText(db.lastError()) + where);
    try {
        // The program works on the driver's connection with its own SQLite
        // library too: the two must be one.
        checkSqliteLibrary(db);
        // Before anything is written: a file that is no database, or one a
        // newer version of the program made, is left as it is and not used.
        refuseNewerSchema(db);
    } catch (const AppError &e) {
        db.close();
        throw AppError(e.message() + where);
    }
    try {
        // A write-ahead log: a commit flushes one file once instead of a
        // journal and the database several times, and readers never see half
        // a commit. Every commit is flushed (synchronous=FULL) unless a
        // GroupedCommits says otherwise. A file system without the shared
        // memory the log needs keeps the rollback journal it had.
        exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(db, QStringLiteral("PRAGMA synchronous=FULL"));
        migrate(db);
    } catch (const AppError &e) {
        throw AppError(e.message() + where);
    }
}

} // namespace store
