#pragma once

#include "send/SendingWindow.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// When queued messages are to go (table queuedue: one time a queue row,
// kept by its rowid and leaving with the row), and what the program has to
// tell the office when it next looks (table officenotice). Each throws
// AppError with the database's message; what ran before stays done.
namespace sending {

// The due times, by rowid, of the rows still queued.
QHash<qint64, QDateTime> dueTimes(const QSqlDatabase &db);

// A due time as the queue shows it: the Solar Hijri date and the time,
// Tehran time, "1403/07/16 ساعت 07:00".
QString dueText(const QDateTime &due);
// The same with Persian digits, for messages: "۱۴۰۳/۰۷/۱۶ ساعت ۰۷:۰۰".
QString dueSentence(const QDateTime &due);

// Why rows cannot be given the due time `due` at `now` (empty when they
// can): it has passed, or it falls outside the sending window.
QString dueProblem(const QDateTime &due, const QDateTime &now, const SendingWindow &window);

// Gives the rows with these rowids the due time `due` (in place of one they
// had) and unmarks them, so a send by hand does not take them along; all or
// nothing. Returns how many rows it gave it.
int scheduleRows(const QSqlDatabase &db, const QList<qint64> &rowids, const QDateTime &due);
// Clears the due time of these rows; returns how many had one.
int unscheduleRows(const QSqlDatabase &db, const QList<qint64> &rowids);

// What the check made every minute finds at `now`.
struct DueCheck
{
    // Rows whose time has come within the window, by due time: to send now.
    QList<qint64> due;
    // Rows whose day's window ended before they were sent.
    QList<qint64> expired;
};

// A row is due from its due time, or from the window's next opening when
// its time falls outside the window (the window changed since it was given);
// it expires at the end of the window of that day. Rows whose time has not
// come are not read: the check costs the index, whatever the queue holds.
DueCheck checkDue(const QSqlDatabase &db, const QDateTime &now, const SendingWindow &window);

// Expires these rows at `now`: each stays queued, unmarked and without its
// due time, with a history record «منقضی شد» (kExpired), nothing sent; all
// in one transaction. Returns how many.
int expireRows(const QSqlDatabase &db, const QList<qint64> &rowids, const QDateTime &now);

// A notice for the office, shown on the main window until it is seen.
struct Notice
{
    qint64 id = 0;
    QDateTime made;
    QString text;
};
void addNotice(const QSqlDatabase &db, const QString &text,
               const QDateTime &now = QDateTime::currentDateTimeUtc());
// The notices not seen yet, oldest first.
QList<Notice> readNotices(const QSqlDatabase &db);
// The notices up to `lastId` have been seen.
void dismissNotices(const QSqlDatabase &db, qint64 lastId);

// The notice of messages that expired.
QString expiredNotice(int count);

} // namespace sending
