/*
 * Builds the SQL texts that list, read and change the send queue (smstmp), and the functions that
 * run them through store::exec. The dialog's listing kShowSql joins each roster's names by code
 * and queuedue's time to every row, and kShowTitles, kShowHidden and kShowEditable describe its
 * grid. The marked-rows statement is kept as four fixed lines. kMarkedRowsText shows them, while
 * markedRowsSql and readRows rewrite them by text replacement, so the exact spelling of those
 * lines matters to the code that rewrites them. rowsOf turns either statement's result into
 * QueuedMessage values by column name.
 */
#include "send/Queue.h"

#include "message/OptOut.h"
#include "message/SqlFunctions.h"
#include "store/Roster.h"
#include "store/Sql.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <utility>
#include <vector>

namespace sending {

using message::kVariables;
using message::SchoolFlag;
using message::StunameFlag;

namespace {

// The recipient's name in the roster his queued message's audience letter
// names, by code: the first roster (the students) for any other letter.
struct RosterNames
{
    QString name; // the expression over the joins
    QString joins;
};

RosterNames rosterNames()
{
    RosterNames n;
    QString cases;
    for (const store::RosterKind kind : store::kRosterKinds) {
        const store::RosterTable &r = store::rosterTable(kind);
        const QString alias = QStringLiteral("roster") + r.table;
        n.joins += QStringLiteral(" LEFT JOIN (%1) %2 ON %2.code = q.studentcode")
                       .arg(r.namesByCodeSql(), alias);
        if (kind == store::kRosterKinds.front())
            n.name = alias + QStringLiteral(".name");
        else
            cases +=
                QStringLiteral(" WHEN q.smstype = '%1' THEN %2.name").arg(r.audienceLetter, alias);
    }
    n.name =
        QStringLiteral("CASE") + cases + QStringLiteral(" ELSE ") + n.name + QStringLiteral(" END");
    return n;
}

} // namespace

// The queue's own columns, then two the dialog shows beside them: how many
// queued messages go to the row's number (blank numbers none), and the
// recipient's name in the roster, by code, for the rows whose template does
// not use the name (their name holds the not-used marker).
const QString kShowSql =
    QStringLiteral(" SELECT rowid,sel,studentcode,") + kVariables[StunameFlag].column +
    QStringLiteral(",fathername,SmsRecivier,tarikh,paterncode,") +
    message::variableColumns(SchoolFlag, QLatin1StringView(",")) +
    QStringLiteral(
        ",samenumber,rostername,duetime FROM (SELECT q.rowid AS rowid, q.*, d.due AS duetime, "
        "CASE WHEN trim(coalesce(q.SmsRecivier, '')) = '' THEN NULL ELSE count(*) OVER "
        "(PARTITION BY ") +
    message::numberKeySql(QStringLiteral("q.SmsRecivier"), QStringLiteral("q.SmsRecivier")) +
    QStringLiteral(") END AS samenumber, ") + rosterNames().name +
    QStringLiteral(" AS rostername FROM smstmp q") + rosterNames().joins +
    QStringLiteral(" LEFT JOIN queuedue d ON d.queuerowid = q.rowid) order by stuName, "
                   "FatherName ");

// Titles match columns by position after rowid: six named ones, the same title eleven times, then
// the three added columns. A column added to or moved in kShowSql must be matched here in the same
// place.
const QStringList kShowTitles = [] {
    QStringList titles{QStringLiteral("انتخاب"),     QStringLiteral("کد دانش آموز"),
                       QStringLiteral("نام"),        QStringLiteral("نام پدر"),
                       QStringLiteral("شماره تلفن"), QStringLiteral("تاریخ")};
    for (int i = 0; i < 11; ++i)
        titles << QStringLiteral("متن پیامک");
    titles << QStringLiteral("پیامک های این شماره") << QStringLiteral("نام در فهرست")
           << QStringLiteral("زمان ارسال");
    return titles;
}();

// Hidden by name, not position: paterncode, each variable column split back out of the
// comma-joined list, and five more named columns, rostername among them.
const QStringList kShowHidden =
    QStringList{QStringLiteral("paterncode")} +
    message::variableColumns(SchoolFlag, QLatin1StringView(",")).split(QLatin1Char(',')) +
    QStringList{QStringLiteral("Timeyear"), QStringLiteral("studentcode"), QStringLiteral("tarikh"),
                QStringLiteral("smstype"), QStringLiteral("rostername")};

// The list is split on commas so each variable column is its own entry; it starts from
// StunameFlag, where the hidden list starts from SchoolFlag.
const QStringList kShowEditable =
    QStringList{QStringLiteral("SmsRecivier")} +
    message::variableColumns(StunameFlag, QLatin1StringView(",")).split(QLatin1Char(','));

namespace {

// The four lines are kept apart so markedRowsSql and readRows can rewrite single lines by exact
// text. The " SELECT   sms.sel," opening here, the " FROM" of kLine3 and all of kLine4 must stay
// spelled as they are, spaces included. Otherwise the replacements find nothing and leave the
// statement unchanged without any error.
const QString kLine1 = QStringLiteral(" SELECT   sms.sel,  sms.studentcode,   sms.") +
                       kVariables[StunameFlag].column +
                       QStringLiteral(",  sms.FatherName,sms.tarikh,");
const QString kLine2 = QStringLiteral("   sms.SmsRecivier ,  ");
const QString kLine3 = QStringLiteral("  paterncode ,") +
                       message::variableColumns(SchoolFlag, QLatin1StringView(",")) +
                       QStringLiteral(" FROM   smstmp sms ");
const QString kLine4 = QStringLiteral("  where sms.sel=1 ");

// Every column value is turned into text the same way, through store::textOf.
QString field(const QSqlQuery &q, int i)
{
    return store::textOf(q.value(i));
}

} // namespace

const QString kMarkedRowsText = kLine1 + u'\n' + kLine2 + u'\n' + kLine3 + u'\n' + kLine4 + u'\n';

QString markedRowsSql()
{
    // The same four lines with the rowid in front of the columns and the
    // template's text (for the send history) after them.
    QString line1 = kLine1;
    // Putting sms.rowid first gives rowsOf a rowid column to read. If the search text is not
    // found, QString::replace changes nothing and the rowid would be missing from the result.
    line1.replace(QStringLiteral(" SELECT   sms.sel,"),
                  QStringLiteral(" SELECT   sms.rowid, sms.sel,"));
    QString line3 = kLine3;
    // paternmatn goes just before FROM, after the variable columns, so each row also carries its
    // template text for the send history.
    line3.replace(QStringLiteral(" FROM"), QStringLiteral(", sms.paternmatn FROM"));
    return line1 + u'\n' + kLine2 + u'\n' + line3 + u'\n' + kLine4 + u'\n';
}

namespace {

// Every column of markedRowsSql by its name, into the member that holds it.
QList<message::QueuedMessage> rowsOf(QSqlQuery &temp)
{
    // Columns are found by name in the result, so their order in the statement does not matter.
    // Each queue column and each variable pairs its index with the member pointer it fills.
    const QSqlRecord record = temp.record();
    std::vector<std::pair<int, QString message::QueuedMessage::*>> columns;
    for (const message::QueueColumn &c : message::queueColumns())
        columns.emplace_back(record.indexOf(c.column), c.member);
    for (const message::Variable &v : kVariables)
        columns.emplace_back(record.indexOf(v.column), v.member);
    const int rowid = record.indexOf(QStringLiteral("rowid"));
    QList<message::QueuedMessage> rows;
    while (temp.next()) {
        message::QueuedMessage m;
        m.rowid = temp.value(rowid).toLongLong();
        for (const auto &[column, member] : columns)
            m.*member = field(temp, column);
        rows.append(m);
    }
    return rows;
}

} // namespace

QList<message::QueuedMessage> readMarkedRows(const QSqlDatabase &db)
{
    QSqlQuery temp = store::exec(db, markedRowsSql());
    return rowsOf(temp);
}

QList<message::QueuedMessage> readRows(const QSqlDatabase &db, const QList<qint64> &rowids)
{
    QString sql = markedRowsSql();
    // The sel=1 filter gives way to a join on the JSON array of rowids, ordered by j.key (the
    // array index), so rows come back in the order of rowids. A rowid no longer in smstmp joins
    // nothing and is dropped, and a rowid listed twice comes back twice.
    sql.replace(QStringLiteral("  where sms.sel=1 "),
                QStringLiteral("  join json_each(?) j on sms.rowid = j.value order by j.key "));
    QSqlQuery temp = store::exec(db, sql, {store::jsonIds(rowids)});
    return rowsOf(temp);
}

QHash<qint64, QDateTime> doubtfulRows(const QSqlDatabase &db)
{
    // The join keeps only marks whose queue row still exists. since is parsed as an ISO time with
    // milliseconds; a text that does not parse gives an invalid QDateTime.
    QSqlQuery q = store::exec(db, QStringLiteral("select d.queuerowid, d.since from queuedoubt d "
                                                 "join smstmp q on q.rowid = d.queuerowid"));
    QHash<qint64, QDateTime> rows;
    while (q.next())
        rows.insert(q.value(0).toLongLong(),
                    QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs));
    return rows;
}

const QString kMarkDoubtfulSql =
    QStringLiteral("insert or ignore into queuedoubt (queuerowid, since) values (?, ?)");

void unmarkRows(const QSqlDatabase &db, const QList<qint64> &rowids)
{
    // All rowids go in one bound JSON array, so the statement text is the same for any number of
    // rows; an empty list updates nothing.
    store::exec(db,
                QStringLiteral("update smstmp set sel=0 where rowid in (select value from "
                               "json_each(?))"),
                {store::jsonIds(rowids)});
}

int markedCount(const QSqlDatabase &db)
{
    QSqlQuery q = store::exec(db, QStringLiteral("select count(*) from smstmp where sel=1"));
    // When no result row comes back, the count is zero rather than an error.
    return q.next() ? q.value(0).toInt() : 0;
}

const QString kRemoveRowSql = QStringLiteral(" delete from   smstmp  where   rowid= ? ");

void markAll(const QSqlDatabase &db, const QString &condition, const QVariantList &values)
{
    // With no filter every row is marked.
    const QString where = condition.trimmed().isEmpty() ? QStringLiteral("1=1") : condition;
    // condition is pasted into the SQL text as it stands; only its values are bound.
    store::exec(db, QStringLiteral(" update smstmp set sel=1 ") + QStringLiteral(" where ") + where,
                values);
}

void clearAll(const QSqlDatabase &db)
{
    store::exec(db, QStringLiteral(" update smstmp set sel=0 ;"));
}

void deleteMarked(const QSqlDatabase &db)
{
    store::exec(db,
                QStringLiteral(" delete from   smstmp  where   ") + QStringLiteral("   sel= 1 "));
}

QSet<qint64> optedOutRows(const QSqlDatabase &db)
{
    // The stop-list test is SQL text from message::optedOutSql, applied to the queue column that
    // holds QueuedMessage::number.
    QSqlQuery q = store::exec(db, QStringLiteral("SELECT rowid FROM smstmp WHERE ") +
                                      message::optedOutSql(message::queueColumn(
                                          &message::QueuedMessage::number)));
    QSet<qint64> rows;
    while (q.next())
        rows.insert(q.value(0).toLongLong());
    return rows;
}

} // namespace sending
