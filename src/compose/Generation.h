#pragma once

#include "compose/Templates.h"
#include "message/Variables.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace compose {

// The chosen template as the compose dialog lists it (paternmatn already cut
// to 120 characters when longer than 100).
struct Template
{
    QString code;
    QString text;
};

// The texts of the compose dialog's boxes, as typed (trimming is done here),
// each under the flag of the variable it fills: the date box ("YYYY/MM/DD")
// under DateFlag (the day is found from it), the others under their own flag
// (TimeFlag ... MonyFlag; the lesson box may hold several lines). They are
// listed in that order: BoxValues{date, time, ..., the last box}.
struct BoxValues
{
    static constexpr int kFirst = message::DateFlag;
    std::array<QString, message::FlagCount - kFirst> boxes;

    QString &operator[](message::Flag box) { return boxes[std::size_t(box - kFirst)]; }
    const QString &operator[](message::Flag box) const { return boxes[std::size_t(box - kFirst)]; }
};

// Schoolname of the first unit row; empty text when there is none. Throws
// AppError with the database's message.
QString readSchoolname(const QSqlDatabase &db);

// The values of the eleven variables that generation stores, in flag order
// (message::kVariables). A variable whose flag is not exactly "1" holds the
// not-used marker; school is `schoolname` as stored, day is ruzyab of the
// date box, the boxes are trimmed (common::trimControls). The name differs
// from recipient to recipient: when it is used (flag 0)
// values[StunameFlag] is empty and nameUsed is set, and each recipient's row
// holds its own name (store::RosterTable::nameSql).
struct VariableValues
{
    bool nameUsed = false;
    QStringList values; // FlagCount entries
};

// Reads the flags from 0 to 10 and finds the day before it reads the date:
// a short flag list throws FlagError, a day flag with a date that is no Solar
// Hijri date throws AppError (ruzyab).
VariableValues variableValues(const QStringList &flags, const BoxValues &boxes,
                              const QString &schoolname);

// Called with the statement's text (values written as literals) before it
// runs; generation for teachers hands it to the clipboard.
using StatementShown = std::function<void(const QString &statement)>;

// How many messages wait in the queue now (every row of smstmp). Throws
// AppError with the database's message.
int queuedCount(const QSqlDatabase &db);

// What generation does with a marked recipient who already has this message
// waiting (waitingDuplicates): queue it again, or leave it out.
enum class Duplicates
{
    Queue,
    LeaveOut
};

// How many marked (sel = 1) recipients of the audience already have this
// message waiting in smstmp: a row with the recipient's code (as stored,
// NULL equal to NULL) and number (the same mobile number however written,
// message::numberKeySql; any other number as stored), the template's code
// and `today` in tarikh.
// One statement, every value bound. Throws AppError with the database's
// message.
int waitingDuplicates(const QSqlDatabase &db, store::RosterKind audience, const Template &chosen,
                      const QString &today);

// How many marked (sel = 1) recipients of the audience have a number on the
// stop list (message::optedOutSql): generation leaves them out. Throws
// AppError with the database's message.
int optedOutMarked(const QSqlDatabase &db, store::RosterKind audience);

// Queues one message in smstmp for every marked (sel = 1) row of students or
// teachers whose number is not on the stop list (message::optedOutSql, the
// same condition in the statement shown), in one INSERT ... SELECT with
// every value bound:
//  - sel 0; the recipient's code, FatherName and phone (SmsNumber or
//    Telephone) copied as stored, NULL included; `today` in tarikh; the
//    template's code and text; "s" or "t" in smstype;
//  - the eleven variables in flag order (variableValues): the name is
//    FirstName || ' ' || LastName (NULL when either is NULL), the school
//    Schoolname of the first unit row (empty text when none), the day
//    ruzyab(date), the others the boxes, trimmed; a variable whose flag is
//    not exactly "1" holds the not-used marker.
// The flags are read from 0 to 10 and the day is found before the date is
// read, so a short flag list (FlagError) or a date that is no
// Solar Hijri date (AppError from ruzyab) stops it before anything is
// written. For a roster whose statement goes to the clipboard (the
// teachers') `shown` gets the statement's text first.
// With Duplicates::LeaveOut the statement leaves out, in the same
// statement, every recipient waitingDuplicates() counts.
// The marks of students and teachers stay. Returns the rows written. Throws
// AppError with the database's message when the statement fails; nothing is
// written then.
int generateMessages(const QSqlDatabase &db, store::RosterKind audience, const Template &chosen,
                     const QStringList &flags, const BoxValues &values, const QString &today,
                     const StatementShown &shown = {}, Duplicates duplicates = Duplicates::Queue);

} // namespace compose
