#include "compose/Recipients.h"

#include "store/Sql.h"

#include <QSqlQuery>

namespace compose {

QString classLabelSql()
{
    return QStringLiteral("CASE WHEN ClassName = '' THEN Grade || '_' || Major ELSE ClassName END");
}

ListStatement studentList(const std::optional<QString> &classLabel)
{
    const QString select =
        QStringLiteral("SELECT rowid, sel, StudentCode, FirstName, LastName, FatherName, ") +
        classLabelSql() + QStringLiteral(" AS ClassName FROM students");
    if (!classLabel)
        return {select, {}, select};
    // The label is repeated as an expression: in WHERE the name ClassName
    // would be the table's column, not the label.
    const QString where = QStringLiteral(" WHERE ") + classLabelSql() + QStringLiteral(" LIKE ");
    return {select + where + QLatin1Char('?'),
            {*classLabel},
            select + where + store::sqlLiteral(*classLabel)};
}

QString teacherListSql()
{
    return QStringLiteral(
        "SELECT rowid, sel, teacherCode, FirstName, LastName, FatherName FROM teachers");
}

QString classListSql()
{
    return QStringLiteral("SELECT DISTINCT ") + classLabelSql() +
           QStringLiteral(" AS ClassName FROM students");
}

grid::Condition classCondition(const QString &classLabel)
{
    return {classLabelSql() + QStringLiteral(" LIKE ?"), {classLabel}};
}

int markedCount(const QSqlDatabase &db, Audience audience)
{
    QSqlQuery q = store::exec(
        db, QStringLiteral("select count(*) from %1 where sel = 1").arg(tableName(audience)));
    return q.next() ? q.value(0).toInt() : 0;
}

void clearMarks(const QSqlDatabase &db, Audience audience)
{
    store::exec(db, QStringLiteral("update ") + tableName(audience) + QStringLiteral(" set sel=0"));
}

int markAll(const QSqlDatabase &db, Audience audience, const grid::Condition &filter,
            const std::optional<QString> &classLabel)
{
    const bool blank = filter.sql.trimmed().isEmpty();
    QString where =
        QLatin1Char('(') + (blank ? QStringLiteral("1=1") : filter.sql) + QLatin1Char(')');
    QVariantList values = blank ? QVariantList() : filter.values;
    if (classLabel && audience == Audience::Students) {
        const grid::Condition cls = classCondition(*classLabel);
        where += QStringLiteral(" AND (") + cls.sql + QLatin1Char(')');
        values += cls.values;
    }
    QSqlQuery q = store::exec(db,
                              QStringLiteral("update ") + tableName(audience) +
                                  QStringLiteral(" set sel=1 where ") + where,
                              values);
    return q.numRowsAffected();
}

} // namespace compose
