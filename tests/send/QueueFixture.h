#pragma once

// Queue rows for the send tests, inserted straight into smstmp the way
// generation leaves them (variables the template does not use hold "-1").
#include "store/Sql.h"
#include "support/PlainAccount.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantMap>

namespace sendtest {

// A marked row for template ghayeb101 (stuname, school, day, date used).
// `overrides` replaces columns by name (a null QVariant stores NULL).
inline QVariantMap queueRow(int n, const QVariantMap &overrides = {})
{
    QVariantMap row{
        {QStringLiteral("sel"), 1},
        {QStringLiteral("studentcode"), 1000 + n},
        {QStringLiteral("stuname"), QStringLiteral("دانش آموز %1").arg(n)},
        {QStringLiteral("fathername"), QStringLiteral("پدر %1").arg(n)},
        {QStringLiteral("school"), QStringLiteral("دبیرستان نمونه")},
        {QStringLiteral("SmsRecivier"), QStringLiteral("0912%1").arg(n, 7, 10, QLatin1Char('0'))},
        {QStringLiteral("tarikh"), QStringLiteral("1403/07/15")},
        {QStringLiteral("paterncode"), QStringLiteral("ghayeb101")},
        {QStringLiteral("paternmatn"), QStringLiteral("-")},
        {QStringLiteral("day"), QStringLiteral("شنبه")},
        {QStringLiteral("date"), QStringLiteral("1403/07/15")},
        {QStringLiteral("time"), QStringLiteral("-1")},
        {QStringLiteral("jalase"), QStringLiteral("-1")},
        {QStringLiteral("dars"), QStringLiteral("-1")},
        {QStringLiteral("marasem"), QStringLiteral("-1")},
        {QStringLiteral("mahal"), QStringLiteral("-1")},
        {QStringLiteral("ellat"), QStringLiteral("-1")},
        {QStringLiteral("mony"), QStringLiteral("-1")},
    };
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// Inserts `row` (column names from the test itself, values bound); returns
// its rowid.
inline qint64 insertRow(const QSqlDatabase &db, const QVariantMap &row)
{
    QStringList marks;
    for (qsizetype i = 0; i < row.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery q = store::exec(db,
                              QStringLiteral("insert into smstmp(%1) values(%2)")
                                  .arg(row.keys().join(u','), marks.join(u',')),
                              row.values());
    return q.lastInsertId().toLongLong();
}

// One column of every row, by rowid order.
inline QVariantList column(const QSqlDatabase &db, const QString &name)
{
    QSqlQuery q = store::exec(db, QStringLiteral("select %1 from smstmp order by rowid").arg(name));
    QVariantList values;
    while (q.next())
        values << q.value(0);
    return values;
}

// The plain account row (a password without the protection marker reads as
// it is).
inline void setAccount(const QSqlDatabase &db, const QString &user, const QString &password)
{
    testsupport::setPlainAccount(db, user, password);
}

} // namespace sendtest
