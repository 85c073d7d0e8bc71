#pragma once

#include "message/SendRequest.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// The statements of the send queue (table smstmp). Each throws AppError with
// the database's message when it fails; what ran before stays done.
namespace sending {

// The queue as the send dialog lists it: rowid first (it is no grid column:
// ticks are stored by it), then the 17 columns, ordered by name and father's
// name, then samenumber (how many queued messages go to the row's number:
// mobile numbers compared as the numbers they are, message::numberKeySql),
// rostername (the recipient's name in the roster, by code) and duetime (its
// time to send, queuedue's UTC text, or NULL).
extern const QString kShowSql;
// The grid's titles by position of the 17 columns, and the hidden columns.
extern const QStringList kShowTitles;
extern const QStringList kShowHidden;
// The columns of a queued row the user may edit in the grid: the number and
// the eleven template variables.
extern const QStringList kShowEditable;

// The marked-rows statement as the user sees it on the clipboard: four lines.
// The statement that runs (markedRowsSql) selects the rowid and the
// template text paternmatn too.
extern const QString kMarkedRowsText;
QString markedRowsSql();

// The marked rows (sel = 1) in the table's stored order, each with its rowid.
QList<message::QueuedMessage> readMarkedRows(const QSqlDatabase &db);
// The rows with these rowids that are still queued, marked or not, in the
// order of `rowids`: the same columns.
QList<message::QueuedMessage> readRows(const QSqlDatabase &db, const QList<qint64> &rowids);

// Removes exactly the row that was handled, by its rowid: twins and rows
// without a code stay as they are. One value bound, the rowid, so the send
// loop prepares it once for a whole run.
extern const QString kRemoveRowSql;

// The queue rows that may have reached the relay in an earlier run although
// no answer came (table queuedoubt), by rowid, with when that was. The next
// send asks before it sends them again; a row's mark leaves with the row.
QHash<qint64, QDateTime> doubtfulRows(const QSqlDatabase &db);
// Marks one row (its rowid, then the time as sendlog keeps it) as one that
// may have reached the relay; a row marked already keeps its first time.
extern const QString kMarkDoubtfulSql;

// Unmarks the rows with these rowids (one bound value).
void unmarkRows(const QSqlDatabase &db, const QList<qint64> &rowids);
// How many rows are marked.
int markedCount(const QSqlDatabase &db);

// The queue rows whose number is on the stop list (message::optedOutSql),
// by rowid: the send requests none of them.
QSet<qint64> optedOutRows(const QSqlDatabase &db);

// Marks every row that passes `condition` (SQL text after "where", its
// values bound by position; "1=1" for all rows).
void markAll(const QSqlDatabase &db, const QString &condition, const QVariantList &values = {});
// Unmarks every row.
void clearAll(const QSqlDatabase &db);
// Deletes every marked row.
void deleteMarked(const QSqlDatabase &db);

} // namespace sending
