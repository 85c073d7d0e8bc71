#include "store/Database.h"

#include "common/AppError.h"
#include "common/ShownPath.h"
#include "store/Schema.h"
#include "store/Sql.h"
#include "store/Sqlite.h"

#include <QDir>
#include <QSqlError>

#include <sqlite3.h>

namespace store {

namespace {

void callTextFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    sqlite3_value *value = arguments[0];
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *function = static_cast<const TextFunction *>(sqlite3_user_data(context));
    if (type == SQLITE_TEXT && function->keepsUtf8) {
        const auto *utf8 = reinterpret_cast<const char *>(sqlite3_value_text(value));
        if (utf8 && function->keepsUtf8(utf8, sqlite3_value_bytes(value))) {
            sqlite3_result_value(context, value);
            return;
        }
    }
    // Native UTF-16, as QString holds it; the length is read after the text.
    const auto *text = static_cast<const char16_t *>(sqlite3_value_text16(value));
    if (!text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const qsizetype length = sqlite3_value_bytes16(value) / qsizetype(sizeof(char16_t));
    const std::optional<QString> result = function->function(QStringView(text, length));
    if (!result)
        sqlite3_result_null(context);
    else
        sqlite3_result_text16(context, result->utf16(), int(result->size() * sizeof(char16_t)),
                              SQLITE_TRANSIENT);
}

void addFunction(const QSqlDatabase &db, const TextFunction &function)
{
    sqlite3 *connection = sqliteHandle(db);
    int flags = SQLITE_UTF16 | SQLITE_DETERMINISTIC;
#ifdef SQLITE_INNOCUOUS
    flags |= SQLITE_INNOCUOUS;
#endif
    // The database keeps its own copy and drops it with the connection.
    const int rc = sqlite3_create_function_v2(
        connection, function.name, 1, flags, new TextFunction(function), callTextFunction, nullptr,
        nullptr, [](void *copy) { delete static_cast<TextFunction *>(copy); });
    if (rc != SQLITE_OK)
        throw AppError(
            QStringLiteral("تابع %1 در پایگاه داده ثبت نشد: %2")
                .arg(QLatin1String(function.name), QString::fromUtf8(sqlite3_errstr(rc))));
}

} // namespace

Database::Database(const QString &connectionName, QList<TextFunction> functions)
    : m_name(connectionName), m_functions(std::move(functions))
{
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
}

Database::~Database()
{
    close();
    QSqlDatabase::removeDatabase(m_name);
}

void Database::close()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        db.close();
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
        // library (its functions, the import, the roster workbook): the two
        // must be one.
        checkSqliteLibrary(db);
        for (const TextFunction &function : std::as_const(m_functions))
            addFunction(db, function);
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
