#pragma once

#include "account/Account.h"
#include "message/SendRequest.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The send history (table sendlog): one row for every queued message the
// send loop handled, kept when the message leaves the queue, for as long as
// the database lives. The send loop writes a row in the same transaction
// that removes the queue row; the history dialog lists them.
namespace sending {

// How the send loop handled a message (column outcome).
extern const QString kAnswered;  // "answered": the relay answered (answer holds its text; no
                                 // accepting answer was set, so its words were not read)
extern const QString kAccepted;  // "accepted": the answer held the accepting answer
extern const QString kRefused;   // "refused": the answer did not; the row stayed queued
extern const QString kFailed;    // "failed": neither endpoint answered (error holds why);
                                 // the row stayed queued
extern const QString kSkipped;   // "skipped": no recipient number, nothing was sent
extern const QString kExpired;   // "expired": its time to send passed with its day's sending
                                 // window and nothing was sent; the row stayed queued
extern const QString kOptedOut;  // "optedout": its number was on the stop list and nothing was
                                 // sent; the row stayed queued, unmarked
extern const QString kNotMobile; // "notmobile": the number is no mobile number (a landline, a
                                 // number cut short); nothing was sent, the row stayed queued
// What the office reads for kNotMobile: «شماره همراه نیست» (the history's
// outcome, the send dialog's tooltip of such a row).
extern const QString kNotMobileReason;
// The endpoint that answered (column endpoint; empty when none did).
extern const QString kPrimary;  // "primary"
extern const QString kFallback; // "fallback"

// One row of sendlog.
struct SendRecord
{
    QDateTime time;        // when the message was handled
    QString recipientCode; // the student's or teacher's code
    QString recipientName; // as the message named the recipient
    QString number;        // the number it went to, as queued
    QString templateCode;
    QString text;     // the text the recipient reads (finalText)
    QString endpoint; // kPrimary, kFallback or empty
    QString outcome;  // one of the outcomes above
    QString answer;   // the relay's answer text, as it came
    QString error;    // why the message did not go out, or why the primary endpoint failed
    // The relay's number for an accepted message: what the accepting
    // answer's group `id` captured (relay::Settings::acceptedAnswer); null
    // when the rule has no such group or the message was not accepted.
    QString messageId;
    // The template variables of the request as sent (message::variableFields).
    QString variables;
    // The message may have reached the relay more than once, or without an
    // answer: the primary failed after the whole request was written (a
    // time-out, a closed connection) and the fallback answered; neither
    // answered but either may have had the whole request (a failed record);
    // or it was answered after an earlier send that may have arrived.
    bool doubtful = false;
};

// A moment as sendlog stores it: UTC, ISO 8601 with milliseconds,
// "2024-10-06T08:15:30.123Z", so that the text sorts as the time does.
QString timeText(const QDateTime &time);

// Writes records through one prepared statement (a send run prepares it
// once). Every value is bound. Throws AppError with the database's message.
class SendLogWriter
{
public:
    explicit SendLogWriter(const QSqlDatabase &db);
    void write(const SendRecord &record);

private:
    QSqlQuery m_insert;
};

// Every record, oldest first (tests and the benchmark read the table back).
QList<SendRecord> readSendLog(const QSqlDatabase &db);

// The templates' full texts by code, read once for a send run: paternmatn
// of the first SmsPatern row with that paterncode.
QHash<QString, QString> readTemplateTexts(const QSqlDatabase &db);

// The text the recipient of `row` reads: the template's full text (from
// `templates` by the row's templateCode; the row's own templateText when
// the code is not there) with its %name% tokens filled from the fields of
// the send request (message::requestFields), the password left out: what
// the relay fills in, and what the compose dialog previews.
QString finalText(const QHash<QString, QString> &templates, const account::Account &account,
                  const message::QueuedMessage &row);

// The record of `row` before its outcome is known: recipient, template
// code and final text.
SendRecord recordOf(const QHash<QString, QString> &templates, const account::Account &account,
                    const message::QueuedMessage &row);

// A statement with its values, bound by position.
struct HistoryQuery
{
    QString sql;
    QVariantList values;
    // The same columns for some rows only: those whose rowids are in a JSON
    // array bound first, before `rowsValues` (grid::DataSet::setRowsSql).
    QString rowsSql;
    QVariantList rowsValues;
};

// The marked rows of `rows` (the run's rows, as readMarkedRows reads them)
// whose message was sent today already: a record answered or accepted
// within the Solar Hijri day of `now` in Tehran's time (common::tehranDay)
// with the same number (a mobile number however it is written,
// message::numberKey), template and variable values (compared as
// common::persianFold folds them: «علي» is «علی»). Today's records are read
// once, every value bound. Returns the time each went (the latest), by
// rowid. Rows without a number are never counted: nothing would be sent for
// them.
QHash<qint64, QDateTime> sentToday(const QSqlDatabase &db,
                                   const QList<message::QueuedMessage> &rows,
                                   const QDateTime &now = QDateTime::currentDateTimeUtc());

// The history of the days `from` to `to` (local days, both included; given
// in either order), newest first: rowid, then the Solar Hijri date and the
// local time it was handled, the recipient's code, name and number, the
// template as the office chose it (its text in SmsPatern, by code; the code
// when the list no longer has it), the final text, the outcome and the
// endpoint in Persian, the relay's answer, the relay's message number
// (messageid), the error and the warning of a message that may have gone
// twice. The range is applied to the indexed time column with bound values.
// A message whose template does not use the name (stored as the not-used
// marker) shows the roster's name for its code: a student's, else a
// teacher's, one of them when several rows hold the code, the marker when
// none does; the table keeps what it stored.
HistoryQuery historyQuery(QDate from, QDate to);
// The grid's titles of those columns by position (rowid not counted).
extern const QStringList kHistoryTitles;

// Throws the AppError of writeHistoryWorkbook when `rows` rows are more than
// a sheet holds.
void checkSheetRows(qsizetype rows);

// Writes `rows` (texts by column) under `titles` to the .xls workbook `path`
// with the program's workbook writer: one sheet, bold titles, right to
// left, `footer` at the foot of each printed page. Throws AppError when
// there are more rows than a sheet holds (nothing is written then) or the
// file cannot be written.
void writeHistoryWorkbook(const QString &path, const QStringList &titles,
                          const QList<QStringList> &rows, const QString &footer);

} // namespace sending
