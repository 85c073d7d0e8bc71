#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

namespace store {

// Prepares `sql` on `db`, binds `values` by position and runs it. Throws
// AppError with the database's message when preparing or running fails.
QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});

// Prepares `sql` on `db` once, to be run many times with exec(query, values).
// A forward-only query reads its rows once, without keeping them. Throws
// AppError with the database's message.
QSqlQuery prepare(const QSqlDatabase &db, const QString &sql, bool forwardOnly = false);

// Rowids (or any integers) as one JSON array, "[3,7,12]", to bind as the
// one value of json_each(?): a set of rows of any size in one statement.
template <typename Iterator> QString jsonIds(Iterator first, Iterator last)
{
    QString json;
    json += QLatin1Char('[');
    for (Iterator i = first; i != last; ++i) {
        if (i != first)
            json += QLatin1Char(',');
        json += QString::number(*i);
    }
    json += QLatin1Char(']');
    return json;
}
inline QString jsonIds(const QList<qint64> &ids)
{
    return jsonIds(ids.cbegin(), ids.cend());
}

// A column's value as text: NULL as a null QString (isNull()), which callers
// tell from the empty text; anything else as its text.
QString textOf(const QVariant &value);

// `text` as an SQL string literal: in single quotes, every single quote inside
// doubled. Only for statement texts shown to the user (the clipboard): what
// runs binds its values.
QString sqlLiteral(const QString &text);

// Runs a prepared query, `values` bound by position first (none: as bound
// already). Throws AppError with the database's message.
void exec(QSqlQuery &query, const QVariantList &values = {});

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

// Many small commits in a row (the send loop removes each answered row on its
// own): while this lives, a commit reaches the write-ahead log without
// waiting for the disk, so it costs microseconds instead of a flush. A
// program that is killed loses none of them; only a power cut or a crash of
// the whole computer may undo the last few (never part of one). Leaving
// waits for the disk once for all of them. Does nothing unless the database
// is in write-ahead-log mode (Database::open sets it). Throws AppError when
// the setting cannot be made.
class GroupedCommits
{
public:
    explicit GroupedCommits(const QSqlDatabase &db);
    ~GroupedCommits();
    GroupedCommits(const GroupedCommits &) = delete;
    GroupedCommits &operator=(const GroupedCommits &) = delete;

private:
    QSqlDatabase m_db;
    bool m_active = false;
};

} // namespace store
