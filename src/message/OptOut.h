#pragma once

#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The office's stop list «فهرست لغو ارسال» (table optout): mobile numbers
// that must never get a message, each kept once in its canonical form
// (canonicalMobile) with the Solar date it was added and the office's
// reason. Generation leaves the listed numbers out, the send loop requests
// none of them, and the picker and the queue show them.
namespace message {

// The tooltip of a listed recipient's row, and the history's outcome as the
// office reads it.
extern const QString kOptedOutTip;     // «در فهرست لغو ارسال»
extern const QString kOptedOutOutcome; // «در فهرست لغو»

// What a typed or pasted text, or the cells of a workbook column, hold:
// entries at line ends, tabs, commas (, and ،) and semicolons (; and ؛);
// blanks, dashes and brackets inside an entry are part of how a number is
// written, so "۰۹۱۲ ۳۴۵ ۶۷۸۹" is one entry. An entry that is a mobile number
// in any accepted form (canonicalMobile) is taken in its canonical form,
// once; any other entry (a title, a landline, a word) is listed back as it
// was written, blanks at its ends dropped, once; blank entries are skipped.
struct OptOutEntries
{
    QStringList numbers;   // canonical, in the order of their first appearance
    QStringList notMobile; // the entries that are no mobile number
};
OptOutEntries readOptOutEntries(const QString &text);

// What adding to the list did.
struct OptOutAdded
{
    int added = 0;         // numbers new to the list
    int already = 0;       // numbers listed before: kept once, as they were
    QStringList notMobile; // entries listed back, not added
};

// Adds the mobile numbers of `text` (readOptOutEntries) with `solarDate`
// ("1404/02/16") and `reason` (blanks at its ends dropped; empty stored as
// NULL), all in one transaction; a number listed already keeps its date and
// reason. Every value bound. Throws AppError with the database's message;
// nothing is added then.
OptOutAdded addToOptOut(const QSqlDatabase &db, const QString &text, const QString &solarDate,
                        const QString &reason = {});

// What adding did, for the office: the numbers added and those listed
// already, Persian digits, one sentence; the entries listed back are shown
// apart (OptOutAdded::notMobile).
QString optOutAddedText(const OptOutAdded &added);

// Removes these numbers (as the list holds them: canonical) from the list;
// returns how many were there. Throws AppError with the database's message.
int removeFromOptOut(const QSqlDatabase &db, const QStringList &numbers);

// Every listed number, canonical. Throws AppError with the database's
// message.
QSet<QString> readOptOut(const QSqlDatabase &db);

// The listed numbers among `numbers` (stored numbers in any form), in
// their canonical form: one statement, the numbers one bound value, each
// looked up by the table's key, so the cost follows the numbers asked about,
// not the length of the list (the send loop asks once for its rows). Throws
// AppError with the database's message.
QSet<QString> readOptOutAmong(const QSqlDatabase &db, const QStringList &numbers);

// Whether a stored number is listed: its canonical form is in `listed`
// (readOptOut, readOptOutAmong). A text that is no mobile number never is.
bool isOptedOut(const QSet<QString> &listed, QStringView number);

// An SQL condition, true when the number in `numberColumn` (an expression
// over the row, as stored) is listed: its canonical form (canonical_mobile)
// is a key of optout, looked up by the table's own index. Never NULL, so
// "not <condition>" keeps every row that is not listed, numbers that are
// none included.
QString optedOutSql(const QString &numberColumn);

// The list for its grid and for export: number, the date it was added, the
// reason; newest first, then by number.
extern const QString kOptOutListSql;

} // namespace message
