#include "store/Sqlite.h"

#include "common/AppError.h"
#include "store/Sql.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

namespace store {

namespace {

QString libraryMismatch(const QString &ours, const QString &drivers)
{
    return QStringLiteral("کتابخانه SQLite برنامه (نسخه %1) همان کتابخانه ای نیست که راه انداز "
                          "پایگاه داده Qt به کار می برد (نسخه %2)؛ پایگاه داده باز نشد. برنامه "
                          "را دوباره نصب کنید.")
        .arg(ours, drivers);
}

} // namespace

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.isOpen() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw AppError(QStringLiteral("پایگاه داده برنامه باز نیست یا SQLite نیست."));
    sqlite3 *h = *static_cast<sqlite3 *const *>(handle.constData());
    if (!h)
        throw AppError(QStringLiteral("پایگاه داده برنامه باز نیست."));
    return h;
}

void checkSqliteLibrary(const QSqlDatabase &db)
{
    // What the driver's library says of itself, asked through the driver.
    QSqlQuery q = exec(db, QStringLiteral("SELECT sqlite_version(), sqlite_source_id()"));
    const QString drivers = q.next() ? q.value(0).toString() : QString();
    const QString driversSource = q.value(1).toString();
    q.finish();
    const QString ours = QString::fromLatin1(sqlite3_libversion());
    if (drivers != ours || driversSource != QLatin1String(sqlite3_sourceid()))
        throw AppError(libraryMismatch(ours, drivers));
    // The same version may still be a second copy (a driver with SQLite
    // built into it). The connection's file layer (its VFS) is an object of
    // the library that opened it: ours finds it among its own only when the
    // two are one library.
    sqlite3_vfs *vfs = nullptr;
    if (sqlite3_file_control(sqliteHandle(db), "main", SQLITE_FCNTL_VFS_POINTER, &vfs) !=
            SQLITE_OK ||
        !vfs || sqlite3_vfs_find(vfs->zName) != vfs)
        throw AppError(libraryMismatch(ours, drivers));
}

Statement::Statement(sqlite3 *db, const char *sql) : m_db(db)
{
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) !=
        SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(m_statement);
        throw AppError(message);
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

void Statement::bindText(int index, const char *utf8, qsizetype bytes)
{
    if (sqlite3_bind_text64(m_statement, index, utf8, sqlite3_uint64(bytes), SQLITE_STATIC,
                            SQLITE_UTF8) != SQLITE_OK)
        throw AppError(QString::fromUtf8(sqlite3_errmsg(m_db)));
}

bool Statement::hasRow()
{
    const int rc = sqlite3_step(m_statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(m_statement);
        throw AppError(message);
    }
    sqlite3_reset(m_statement);
    return rc == SQLITE_ROW;
}

int Statement::run()
{
    int rc;
    while ((rc = sqlite3_step(m_statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(m_statement);
        throw AppError(message);
    }
    sqlite3_reset(m_statement);
    return sqlite3_changes(m_db);
}

} // namespace store
