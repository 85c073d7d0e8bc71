/*
 * Wraps Qt SQL calls so that every failure becomes an AppError carrying errorText()'s message. The
 * one-shot exec() prepares through prepare() and runs through the query form of exec(), so both
 * share one error path. Transaction ties a database transaction to a scope. GroupedCommits relaxes
 * the disk flush for a run of commits and restores it when it goes, and only on a write-ahead-log
 * database.
 */
#include "store/Sql.h"

#include "common/AppError.h"

#include <QSqlError>
#include <QtGlobal>

namespace store {

QString errorText(const QSqlError &error)
{
    const QString db = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    // Both texts, when they differ, are joined driver first: "Unable to execute statement" and "no
    // such table: x" give "Unable to execute statement: no such table: x". Equal texts are shown
    // once.
    if (!db.isEmpty() && !driver.isEmpty() && db != driver)
        return driver + QStringLiteral(": ") + db;
    // One text alone is used as it is; with neither, the error's combined text() is the last
    // resort.
    return db.isEmpty() ? (driver.isEmpty() ? error.text() : driver) : db;
}

QString sqlLiteral(const QString &text)
{
    // The copy is needed because replace() changes its object; O'Neil becomes 'O''Neil'.
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query = prepare(db, sql);
    exec(query, values);
    return query;
}

QSqlQuery prepare(const QSqlDatabase &db, const QString &sql, bool forwardOnly)
{
    QSqlQuery query(db);
    query.setForwardOnly(forwardOnly);
    if (!query.prepare(sql))
        throw AppError(errorText(query.lastError()));
    return query;
}

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

void exec(QSqlQuery &query, const QVariantList &values)
{
    // Placeholders are bound from position 0 in the order of `values`.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec())
        throw AppError(errorText(query.lastError()));
}

Transaction::Transaction(const QSqlDatabase &db) : m_db(db)
{
    if (!m_db.transaction())
        throw AppError(errorText(m_db.lastError()));
    // Set only once the transaction has begun, so that the destructor rolls back only a
    // transaction that exists.
    m_open = true;
}

Transaction::~Transaction()
{
    if (m_open)
        m_db.rollback();
}

void Transaction::commit()
{
    if (!m_db.commit())
        throw AppError(errorText(m_db.lastError()));
    // Cleared only after a successful commit: when the commit fails, leaving the scope still rolls
    // back.
    m_open = false;
}

GroupedCommits::GroupedCommits(const QSqlDatabase &db) : m_db(db)
{
    QSqlQuery mode = exec(m_db, QStringLiteral("PRAGMA journal_mode"));
    // compare() is nonzero when the mode is not "wal" in any letter case; with no row or another
    // mode, m_active stays false and the destructor does nothing.
    if (!mode.next() || mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive))
        return;
    // Throws AppError when the setting fails, leaving m_active false.
    exec(m_db, QStringLiteral("PRAGMA synchronous=NORMAL"));
    m_active = true;
}

GroupedCommits::~GroupedCommits()
{
    if (!m_active)
        return;
    // Back to a flush for every commit; the checkpoint flushes the log with
    // every commit made meanwhile and copies it into the database file.
    QSqlQuery query(m_db);
    // A destructor must not throw, so a failure here is only logged.
    if (!query.exec(QStringLiteral("PRAGMA synchronous=FULL")) ||
        !query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")))
        qWarning("database: the commits of the send could not be flushed: %s",
                 qPrintable(errorText(query.lastError())));
}

} // namespace store
