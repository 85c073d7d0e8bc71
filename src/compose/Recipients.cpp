/*
 * Builds the SQL for the compose dialog's roster lists and runs the marking updates. The
 * class-label expression is shared by the list, the class list, the class filter and markAll.
 * markListed loads codes from readPastedCodes into a temporary table inside one transaction. It
 * marks the matching rows and reports codes that matched no row and codes held by several rows.
 * listMarkingText turns that report into the message shown to the office.
 */
#include "compose/Recipients.h"

#include "common/PersianNumber.h"
#include "compose/PastedCodes.h"
#include "store/Sql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace compose {

QString classLabelSql()
{
    // For example, Grade 10, Major math and an empty ClassName give the label 10_math.
    return QStringLiteral("CASE WHEN ClassName = '' THEN Grade || '_' || Major ELSE ClassName END");
}

QString rosterListSql(store::RosterKind kind)
{
    const store::RosterTable &r = store::rosterTable(kind);
    QString select =
        QStringLiteral("SELECT rowid, sel, ") +
        QStringList{r.codeColumn, r.firstNameColumn, r.lastNameColumn, r.fatherNameColumn}.join(
            QStringLiteral(", ")) +
        QStringLiteral(", ");
    // Only tables with classes get the label column, so the column count differs by audience. The
    // number column is always last.
    if (r.hasClasses)
        select += classLabelSql() + QStringLiteral(" AS ClassName, ");
    return select + r.numberColumn + QStringLiteral(" FROM ") + r.table;
}

ListStatement studentList(const std::optional<QString> &classLabel)
{
    const QString select = rosterListSql(store::RosterKind::Students);
    if (!classLabel)
        return {select, {}, select};
    // The label is repeated as an expression: in WHERE the name ClassName
    // would be the table's column, not the label.
    const QString where = QStringLiteral(" WHERE ") + classLabelSql() + QStringLiteral(" LIKE ");
    return {select + where + QLatin1Char('?'),
            {*classLabel},
            select + where + store::sqlLiteral(*classLabel)};
}

QStringList editableListColumns(store::RosterKind audience)
{
    const store::RosterTable &r = store::rosterTable(audience);
    return {r.codeColumn, r.firstNameColumn, r.lastNameColumn, r.fatherNameColumn, r.numberColumn};
}

QString classListSql()
{
    return QStringLiteral("SELECT DISTINCT ") + classLabelSql() +
           QStringLiteral(" AS ClassName FROM ") +
           store::rosterTable(store::RosterKind::Students).table;
}

grid::Condition classCondition(const QString &classLabel)
{
    return {classLabelSql() + QStringLiteral(" LIKE ?"), {classLabel}};
}

int markedCount(const QSqlDatabase &db, store::RosterKind audience)
{
    QSqlQuery q = store::exec(db, QStringLiteral("select count(*) from %1 where sel = 1")
                                      .arg(store::rosterTable(audience).table));
    return q.next() ? q.value(0).toInt() : 0;
}

MarkCount markCount(const QSqlDatabase &db, store::RosterKind audience)
{
    QSqlQuery q = store::exec(
        db, QStringLiteral("select count(case when sel = 1 then 1 end), count(*) from %1")
                .arg(store::rosterTable(audience).table));
    if (!q.next())
        return {};
    return {q.value(0).toInt(), q.value(1).toInt()};
}

void clearMarks(const QSqlDatabase &db, store::RosterKind audience)
{
    store::exec(db, QStringLiteral("update ") + store::rosterTable(audience).table +
                        QStringLiteral(" set sel=0"));
}

int markAll(const QSqlDatabase &db, store::RosterKind audience, const grid::Condition &filter,
            const std::optional<QString> &classLabel)
{
    // A blank filter becomes (1=1), so the WHERE clause stays valid and every row matches. The
    // class condition is added only for tables with classes, and its values follow the filter's
    // values in the same order as their placeholders.
    const bool blank = filter.sql.trimmed().isEmpty();
    QString where =
        QLatin1Char('(') + (blank ? QStringLiteral("1=1") : filter.sql) + QLatin1Char(')');
    QVariantList values = blank ? QVariantList() : filter.values;
    if (classLabel && store::rosterTable(audience).hasClasses) {
        const grid::Condition cls = classCondition(*classLabel);
        where += QStringLiteral(" AND (") + cls.sql + QLatin1Char(')');
        values += cls.values;
    }
    QSqlQuery q = store::exec(db,
                              QStringLiteral("update ") + store::rosterTable(audience).table +
                                  QStringLiteral(" set sel=1 where ") + where,
                              values);
    // SQLite counts every row the update matched, including rows that were already marked.
    return q.numRowsAffected();
}

ListMarking markListed(const QSqlDatabase &db, store::RosterKind audience,
                       const QVariantList &codes, bool replace)
{
    ListMarking m;
    m.listed = int(codes.size());
    // An empty list returns before any SQL runs, and listMarkingText reports it as no code found.
    if (codes.isEmpty())
        return m;
    const QString table = store::rosterTable(audience).table;
    const QString code = store::rosterTable(audience).codeColumn;
    QJsonArray array;
    for (const QVariant &c : codes)
        array.append(c.typeId() == QMetaType::QString ? QJsonValue(c.toString())
                                                      : QJsonValue(c.toLongLong()));

    store::Transaction t(db);
    // The codes in the list's order; no declared type, so a number stays a
    // number and a code with letters a text, each compared with the
    // integer column as the import stored it.
    store::exec(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS listed_codes "
                                   "(ord INTEGER PRIMARY KEY, code)"));
    // The table can remain from an earlier call on the same connection (IF NOT EXISTS), so it is
    // emptied before filling. ORDER BY key gives ord the list's order.
    store::exec(db, QStringLiteral("DELETE FROM temp.listed_codes"));
    store::exec(db,
                QStringLiteral("INSERT INTO temp.listed_codes (code) "
                               "SELECT value FROM json_each(?) ORDER BY key"),
                {QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact))});
    // With replace, only rows not already 0 are written, and NULL marks are reset too. Afterwards
    // only rows holding a listed code are marked.
    if (replace)
        store::exec(db, QStringLiteral("UPDATE %1 SET sel = 0 WHERE sel IS NOT 0").arg(table));
    QSqlQuery marked = store::exec(
        db, QStringLiteral("UPDATE %1 SET sel = 1 WHERE %2 IN (SELECT code FROM temp.listed_codes)")
                .arg(table, code));
    m.marked = marked.numRowsAffected();

    // Without IS NOT NULL, a NULL code in the table would make NOT IN unknown for every code, and
    // no unknown code would ever be reported.
    QSqlQuery unknown =
        store::exec(db, QStringLiteral("SELECT code FROM temp.listed_codes WHERE code NOT IN "
                                       "(SELECT %2 FROM %1 WHERE %2 IS NOT NULL) ORDER BY ord")
                            .arg(table, code));
    while (unknown.next())
        m.unknown << codeText(unknown.value(0));
    // For example, code 123 held by two rows gives ("123", 2). Codes are ordered by their first
    // such row.
    QSqlQuery shared =
        store::exec(db, QStringLiteral("SELECT %2, count(*) FROM %1 WHERE %2 IN "
                                       "(SELECT code FROM temp.listed_codes) GROUP BY %2 "
                                       "HAVING count(*) > 1 ORDER BY min(rowid)")
                            .arg(table, code));
    while (shared.next())
        m.shared.append({codeText(shared.value(0)), shared.value(1).toInt()});
    store::exec(db, QStringLiteral("DROP TABLE temp.listed_codes"));
    t.commit();
    return m;
}

QString listMarkingText(const ListMarking &m, store::RosterKind audience, int repeated)
{
    using common::persianNumber;
    const QString who = store::rosterTable(audience).person;
    if (m.listed == 0)
        return QStringLiteral("در متن هیچ کدی پیدا نشد؛ هیچ علامتی تغییر نکرد.");
    QStringList lines;
    lines << QStringLiteral("%1 کد در فهرست بود و %2 %3 علامت خورد.")
                 .arg(persianNumber(m.listed), persianNumber(m.marked), who);
    if (repeated > 0)
        lines << QStringLiteral("%1 کد تکراری یک بار شمرده شد.").arg(persianNumber(repeated));
    for (const auto &[code, rows] : m.shared)
        lines << QStringLiteral("کد %1 از آن %2 ردیف است و هر %2 ردیف علامت خوردند.")
                     .arg(code, persianNumber(rows));
    if (!m.unknown.isEmpty())
        lines << QStringLiteral("%1 کد با هیچ %2ی جور نبود؛ این کدها در کادر پایین آمده اند.")
                     .arg(persianNumber(m.unknown.size()), who);
    return lines.join(QLatin1Char('\n'));
}

} // namespace compose
