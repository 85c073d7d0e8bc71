/*
 * Keeps the send times of queue rows in queuedue, keyed by the smstmp rowid and stored as ISO text
 * with milliseconds, and the office notices in officenotice. Scheduling sets a time and unmarks
 * rows; checkDue sorts rows whose time has passed into due and expired using the sending window;
 * expireRows writes an "expired" history record per row and unmarks it and drops its time in one
 * transaction. The text helpers show times in Tehran's clock and solar calendar, with Persian
 * digits.
 */
#include "send/DueTimes.h"

#include "account/Account.h"
#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "common/SolarCalendar.h"
#include "send/Queue.h"
#include "send/SendLog.h"
#include "store/Sql.h"

#include <QSqlQuery>

namespace sending {

namespace {

// Text that does not parse as ISO date-time with milliseconds gives an invalid QDateTime.
QDateTime timeOf(const QVariant &stored)
{
    return QDateTime::fromString(stored.toString(), Qt::ISODateWithMs);
}

} // namespace

// The join leaves out due times whose queue row no longer exists.
QHash<qint64, QDateTime> dueTimes(const QSqlDatabase &db)
{
    QSqlQuery q = store::exec(db, QStringLiteral("select d.queuerowid, d.due from queuedue d "
                                                 "join smstmp q on q.rowid = d.queuerowid"));
    QHash<qint64, QDateTime> rows;
    while (q.next())
        rows.insert(q.value(0).toLongLong(), timeOf(q.value(1)));
    return rows;
}

// The stored UTC time is moved into Tehran's zone before its date is put in the solar calendar, so
// the shown day matches the local clock.
QString dueText(const QDateTime &due)
{
    // The word between the date and the time keeps them in their reading
    // order in a right-to-left line.
    const QDateTime there = due.toTimeZone(common::tehranZone());
    return common::SolarCalendar(there.date()).dateText() + QStringLiteral(" ساعت ") +
           there.time().toString(QStringLiteral("HH:mm"));
}

QString dueSentence(const QDateTime &due)
{
    return common::persianDigits(dueText(due));
}

// Checked in this order: invalid, then not after now (a time equal to now counts as past), then
// outside the window; an empty result means the time can be used.
QString dueProblem(const QDateTime &due, const QDateTime &now, const SendingWindow &window)
{
    if (!due.isValid())
        return QStringLiteral("زمان ارسال معتبر نیست.");
    if (due <= now)
        return QStringLiteral("زمان ارسال %1 گذشته است؛ زمانی پس از اکنون (%2) را برگزینید.")
            .arg(dueSentence(due), dueSentence(now));
    if (!window.contains(due))
        return QStringLiteral("زمان ارسال %1 بیرون از ساعت ارسال (%2 تا %3، به وقت تهران) است؛ "
                              "زمانی در این ساعت ها را برگزینید، یا ساعت ارسال را در «ساعت "
                              "ارسال» تغییر دهید.")
            .arg(dueSentence(due), window.opensText(), window.closesText());
    return {};
}

// One upsert gives every listed rowid that is still in smstmp the new time, replacing an earlier
// one; rowids no longer queued get none. The mark is cleared in the same transaction, so a
// scheduled row is not also sent by hand.
int scheduleRows(const QSqlDatabase &db, const QList<qint64> &rowids, const QDateTime &due)
{
    const QString ids = store::jsonIds(rowids);
    store::Transaction both(db);
    QSqlQuery given = store::exec(
        db,
        QStringLiteral("insert into queuedue (queuerowid, due) select rowid, ? from smstmp where "
                       "rowid in (select value from json_each(?)) on conflict (queuerowid) do "
                       "update set due = excluded.due"),
        {timeText(due), ids});
    const int count = given.numRowsAffected();
    store::exec(db,
                QStringLiteral("update smstmp set sel=0 where rowid in (select value from "
                               "json_each(?))"),
                {ids});
    both.commit();
    return count;
}

// Returns how many times were removed; rowids without one count nothing.
int unscheduleRows(const QSqlDatabase &db, const QList<qint64> &rowids)
{
    QSqlQuery q = store::exec(
        db,
        QStringLiteral("delete from queuedue where queuerowid in (select value from json_each(?))"),
        {store::jsonIds(rowids)});
    return q.numRowsAffected();
}

// Only times already passed are read, ordered by time, so rows that share a time come next to each
// other and the window is worked out once per distinct time.
DueCheck checkDue(const QSqlDatabase &db, const QDateTime &now, const SendingWindow &window)
{
    DueCheck check;
    QSqlQuery q = store::exec(
        db, QStringLiteral("select queuerowid, due from queuedue where due <= ? order by due"),
        {timeText(now)});
    // Rows given a time together share it: each distinct time is placed in
    // Tehran's clock once (a zone's rules cost more than the row).
    QString last;
    enum class Found
    {
        Due,
        Expired,
        Waiting
    } found = Found::Waiting;
    while (q.next()) {
        const QString due = q.value(1).toString();
        if (due != last) {
            last = due;
            // With `from` the window's opening for this time: if `from` is 08:00 and its closing
            // 14:00, a check at 07:59 leaves the rows waiting, at 09:00 makes them due, and at
            // 14:00 or later expires them; waiting rows appear in neither list.
            const QDateTime from = window.nextOpening(timeOf(due));
            found = now >= window.closingOn(from) ? Found::Expired
                    : now >= from                 ? Found::Due
                                                  : Found::Waiting;
        }
        if (found == Found::Expired)
            check.expired << q.value(0).toLongLong();
        else if (found == Found::Due)
            check.due << q.value(0).toLongLong();
    }
    return check;
}

// An empty list returns 0 without touching the database.
int expireRows(const QSqlDatabase &db, const QList<qint64> &rowids, const QDateTime &now)
{
    if (rowids.isEmpty())
        return 0;
    // The rows, their times, the template texts and the account names are read before the
    // transaction opens; each row read gets one history record.
    const QList<message::QueuedMessage> rows = readRows(db, rowids);
    const QHash<qint64, QDateTime> due = dueTimes(db);
    const QHash<QString, QString> templates = readTemplateTexts(db);
    const account::Account account = account::readAccountNames(db);
    store::Transaction all(db);
    SendLogWriter history(db);
    for (const message::QueuedMessage &row : rows) {
        SendRecord record = recordOf(templates, account, row);
        record.time = now;
        record.outcome = kExpired;
        record.error = QStringLiteral("زمان ارسال آن %1 بود و تا پایان ساعت ارسال آن روز فرستاده "
                                      "نشد؛ بی علامت در صف ماند.")
                           .arg(dueSentence(due.value(row.rowid)));
        history.write(record);
    }
    // Records, unmarking and removal of the times commit together, so an expired row is never left
    // with its time or without its record.
    const QString ids = store::jsonIds(rowids);
    store::exec(db,
                QStringLiteral("update smstmp set sel=0 where rowid in (select value from "
                               "json_each(?))"),
                {ids});
    store::exec(
        db,
        QStringLiteral("delete from queuedue where queuerowid in (select value from json_each(?))"),
        {ids});
    all.commit();
    // The count is of rows actually read, which is fewer than the rowids given when some are no
    // longer queued.
    return int(rows.size());
}

void addNotice(const QSqlDatabase &db, const QString &text, const QDateTime &now)
{
    store::exec(db, QStringLiteral("insert into officenotice (made, text) values (?, ?)"),
                {timeText(now), text});
}

// Ordered by rowid, so notices come in the order they were added.
QList<Notice> readNotices(const QSqlDatabase &db)
{
    QSqlQuery q = store::exec(
        db, QStringLiteral("select rowid, made, text from officenotice order by rowid"));
    QList<Notice> notices;
    while (q.next())
        notices.append({q.value(0).toLongLong(), timeOf(q.value(1)), q.value(2).toString()});
    return notices;
}

// Deletes up to the last id the office saw, so a notice added after they were read stays.
void dismissNotices(const QSqlDatabase &db, qint64 lastId)
{
    store::exec(db, QStringLiteral("delete from officenotice where rowid <= ?"), {lastId});
}

// The count is written with Persian digits.
QString expiredNotice(int count)
{
    return QStringLiteral("%1 پیامک زمان بندی شده تا پایان ساعت ارسال روزشان فرستاده نشدند و "
                          "منقضی شدند: فرستاده نمی شوند، بی علامت در صف ماندند و در سابقه ارسال "
                          "«منقضی شد» دارند. اگر هنوز لازم اند، آنها را علامت بزنید و بفرستید یا "
                          "زمان تازه ای بدهید.")
        .arg(common::persianNumber(count));
}

} // namespace sending
