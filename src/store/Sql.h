#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

namespace store {

// Prepares `sql` on `db`, binds `values` by position and runs it. Throws
// AppError with the database's message when preparing or running fails.
QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});

// Runs an already prepared query, throwing AppError on failure.
void exec(QSqlQuery &query);

// The text shown to the user for a failed statement or connection.
QString errorText(const QSqlError &error);

// All-or-nothing work: begins a transaction; commit() makes it last, and
// leaving the scope without commit() rolls it back.
class Transaction
{
public:
    explicit Transaction(const QSqlDatabase &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    QSqlDatabase m_db;
    bool m_open = false;
};

} // namespace store
