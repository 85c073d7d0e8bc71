#include "store/Sql.h"

#include "common/AppError.h"

#include <QSqlError>

namespace store {

QString errorText(const QSqlError &error)
{
    const QString db = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (!db.isEmpty() && !driver.isEmpty() && db != driver)
        return driver + QStringLiteral(": ") + db;
    return db.isEmpty() ? (driver.isEmpty() ? error.text() : driver) : db;
}

QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw AppError(errorText(query.lastError()));
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    exec(query);
    return query;
}

void exec(QSqlQuery &query)
{
    if (!query.exec())
        throw AppError(errorText(query.lastError()));
}

Transaction::Transaction(const QSqlDatabase &db) : m_db(db)
{
    if (!m_db.transaction())
        throw AppError(errorText(m_db.lastError()));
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
    m_open = false;
}

} // namespace store
