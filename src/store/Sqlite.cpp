/*
 * Gives direct access to the sqlite3 handle under Qt's SQLite driver, and a Statement wrapper
 * around one sqlite3_stmt. sqliteHandle() takes the handle out of the driver's QVariant.
 * checkSqliteLibrary() compares the driver's library with the one the program links by version,
 * source id and file-layer identity, so that Statement's calls act on a connection made by that
 * same library. Statement prepares once, and each of run(), hasRow() and next() resets the
 * statement after its last step or on an error. The same object can then be run again with its
 * values still bound.
 */
#include "store/Sqlite.h"

#include "common/AppError.h"
#include "store/Sql.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

namespace store {

namespace {

// One message serves both mismatch checks: the versions differ, or the same version is a second
// copy.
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
    // A closed connection yields an invalid variant. The type-name check makes sure the variant
    // holds a sqlite3 pointer before the cast below reads it as one.
    const QVariant handle = db.isOpen() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw AppError(QStringLiteral("پایگاه داده برنامه باز نیست یا SQLite نیست."));
    sqlite3 *h = *static_cast<sqlite3 *const *>(handle.constData());
    // A variant of the right type may still hold a null pointer.
    if (!h)
        throw AppError(QStringLiteral("پایگاه داده برنامه باز نیست."));
    return h;
}

void checkSqliteLibrary(const QSqlDatabase &db)
{
    // What the driver's library says of itself, asked through the driver.
    QSqlQuery q = exec(db, QStringLiteral("SELECT sqlite_version(), sqlite_source_id()"));
    // With no row, both texts stay empty (value(1) of an unpositioned query is invalid), so the
    // comparison below fails.
    const QString drivers = q.next() ? q.value(0).toString() : QString();
    const QString driversSource = q.value(1).toString();
    // Ends the driver's statement before the handle is used directly.
    q.finish();
    const QString ours = QString::fromLatin1(sqlite3_libversion());
    if (drivers != ours || driversSource != QLatin1String(sqlite3_sourceid()))
        throw AppError(libraryMismatch(ours, drivers));
    // The same version may still be a second copy (a driver with SQLite
    // built into it). The connection's file layer (its VFS) is an object of
    // the library that opened it: ours finds it among its own only when the
    // two are one library.
    sqlite3_vfs *vfs = nullptr;
    // sqlite3_vfs_find() searches the VFS objects registered in the linked library. A second
    // library's object of the same name has another address, so the pointer comparison fails.
    if (sqlite3_file_control(sqliteHandle(db), "main", SQLITE_FCNTL_VFS_POINTER, &vfs) !=
            SQLITE_OK ||
        !vfs || sqlite3_vfs_find(vfs->zName) != vfs)
        throw AppError(libraryMismatch(ours, drivers));
}

Statement::Statement(sqlite3 *db, const char *sql) : m_db(db)
{
    // -1 reads `sql` up to its terminating NUL. The persistent flag marks a statement kept and
    // reused for long.
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) !=
        SQLITE_OK) {
        // The message is read before any further call on the handle. Finalizing a statement that
        // failed to prepare (possibly null) is harmless.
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
    // The 64-bit call takes the byte count as given, and SQLITE_STATIC is why the text must
    // outlive the run.
    if (sqlite3_bind_text64(m_statement, index, utf8, sqlite3_uint64(bytes), SQLITE_STATIC,
                            SQLITE_UTF8) != SQLITE_OK)
        throw AppError(QString::fromUtf8(sqlite3_errmsg(m_db)));
}

bool Statement::hasRow()
{
    const int rc = sqlite3_step(m_statement);
    // Anything but a row or the end is an error; resetting before the throw keeps the statement
    // usable.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(m_statement);
        throw AppError(message);
    }
    // Reset whether or not a row came, so any rows after the first are dropped.
    sqlite3_reset(m_statement);
    return rc == SQLITE_ROW;
}

qint64 Statement::lastInsertRowid() const
{
    return sqlite3_last_insert_rowid(m_db);
}

bool Statement::next()
{
    const int rc = sqlite3_step(m_statement);
    // No reset on a row, so the column accessors read it.
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(m_statement);
        throw AppError(message);
    }
    sqlite3_reset(m_statement);
    return false;
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_statement, column));
}

Statement::Type Statement::type(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return Type::Integer;
    case SQLITE_FLOAT:
        return Type::Float;
    case SQLITE_TEXT:
        return Type::Text;
    case SQLITE_BLOB:
        return Type::Blob;
    default:
        // Also covers SQLITE_NULL.
        return Type::Null;
    }
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QByteArrayView Statement::utf8(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    // Text is fetched before its length so the length matches the form just produced. A NULL value
    // gives a null pointer and 0 bytes, an empty view.
    return QByteArrayView(text, sqlite3_column_bytes(m_statement, column));
}

QStringView Statement::utf16(int column) const
{
    const auto *text = static_cast<const char16_t *>(sqlite3_column_text16(m_statement, column));
    // The byte count is halved into UTF-16 units: 6 bytes give 3 units.
    return QStringView(text, sqlite3_column_bytes16(m_statement, column) / 2);
}

QByteArrayView Statement::blob(int column) const
{
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    return QByteArrayView(bytes, sqlite3_column_bytes(m_statement, column));
}

int Statement::run()
{
    int rc;
    // Steps past any rows a statement returns, so it always runs to its end.
    while ((rc = sqlite3_step(m_statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(m_statement);
        throw AppError(message);
    }
    sqlite3_reset(m_statement);
    // Counts the rows changed by the connection's last completed INSERT, UPDATE or DELETE.
    return sqlite3_changes(m_db);
}

} // namespace store
