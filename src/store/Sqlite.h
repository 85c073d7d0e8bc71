#pragma once

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QString>
#include <QStringView>

struct sqlite3;
struct sqlite3_stmt;

// SQLite's own interface on the program's connection, for where the Qt SQL
// layer's work on each value costs more than the statement itself: the
// import binding 40,000 rows of nine values, the roster workbook reading
// them. The program is
// linked with the shared SQLite library that Qt's SQLite driver loads, so
// the driver's connection handle can be used with it directly;
// checkSqliteLibrary makes sure of that when the database is opened.
namespace store {

// The SQLite connection under `db`. Throws AppError when `db` is not an
// open connection of Qt's SQLite driver.
sqlite3 *sqliteHandle(const QSqlDatabase &db);

// Checks that the SQLite library the program is linked with is the one
// Qt's driver runs `db` with: the same version and source, and the same
// library in memory. Throws AppError saying so in Persian otherwise, before
// any statement of the program runs on the handle.
void checkSqliteLibrary(const QSqlDatabase &db);

// One statement prepared on a handle and run many times: bind, run, bind
// again; or a query whose rows are read one after another with next().
class Statement
{
public:
    // The type of a column's value in the current row.
    enum class Type
    {
        Integer,
        Float,
        Text,
        Blob,
        Null
    };

    // Throws AppError with the database's message when `sql` cannot be
    // prepared.
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Binds UTF-8 text to parameter `index` (from 1). The bytes are not
    // copied: they must stay where they are until the statement has run.
    void bindText(int index, const char *utf8, qsizetype bytes);
    // Runs the statement with the values bound and makes it ready to run
    // again (the values stay bound). Returns how many rows it inserted,
    // updated or deleted. Throws AppError with the database's message when
    // it fails.
    int run();
    // Runs a query with the values bound and says whether it gives a row
    // (the rest are not read); ready to run again. Throws AppError as run().
    bool hasRow();
    // The rowid of the last row an insert of the connection added.
    qint64 lastInsertRowid() const;

    // Steps a query: true when a row is there to be read, false at its end
    // (then it is ready to run again). Throws AppError with the database's
    // message when it fails.
    bool next();
    int columnCount() const;
    QString columnName(int column) const;
    // The current row's values (columns from 0). A text or a blob stays
    // where it is until the next call for the same column or the next row.
    Type type(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    // A text as the database keeps it (UTF-8), and as SQLite turns it into
    // UTF-16.
    QByteArrayView utf8(int column) const;
    QStringView utf16(int column) const;
    QByteArrayView blob(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
};

} // namespace store
