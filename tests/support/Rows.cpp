/*
 * Reads query results back for test checks. Each function runs its statement through store::exec
 * and collects the rows in the order the query returns them.
 */
#include "support/Rows.h"

#include "store/Sql.h"

#include <QSqlQuery>

namespace testsupport {

int count(const QSqlDatabase &db, const QString &table, const QString &where)
{
    QString sql = QStringLiteral("SELECT count(*) FROM ") + table;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    QSqlQuery q = store::exec(db, sql);
    // The result is -1 only when the count query returns no row at all.
    return q.next() ? q.value(0).toInt() : -1;
}

QStringList rowTexts(const QSqlDatabase &db, const QString &sql, const QString &null)
{
    QSqlQuery q = store::exec(db, sql);
    QStringList rows;
    while (q.next()) {
        QStringList columns;
        // Columns are read by index on each row. With null "-", the values 3, NULL and 'x' give
        // "3|-|x".
        for (int i = 0; i < q.record().count(); ++i)
            columns << (q.isNull(i) ? null : q.value(i).toString());
        rows << columns.join(u'|');
    }
    return rows;
}

QList<QSqlRecord> records(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q = store::exec(db, sql);
    QList<QSqlRecord> rows;
    while (q.next())
        rows << q.record();
    return rows;
}

} // namespace testsupport
