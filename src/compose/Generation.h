#pragma once

#include "compose/Templates.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace compose {

// The chosen template as the compose dialog lists it (paternmatn already cut
// to 120 characters when longer than 100).
struct Template
{
    QString paterncode;
    QString paternmatn;
};

// The texts of the compose dialog's boxes, as typed (trimming is done here).
struct BoxValues
{
    QString date;    // tarikhedt, "YYYY/MM/DD"
    QString time;    // horsedt
    QString jalase;  // jalaseedt
    QString dars;    // darsedt (may hold several lines)
    QString marasem; // marasemedt
    QString mahal;   // placeedt
    QString ellat;   // ellatedt
    QString mony;    // moneyedt
};

// The value of a template variable that the template does not use.
inline constexpr char16_t kNotUsed[] = u"-1";

// `text` without leading and trailing blanks and control characters; inner
// line breaks and blanks stay.
QString trimText(const QString &text);

// The recipient's name (stuname) as an expression over a row of students or
// teachers: FirstName, one blank, LastName; NULL when either is NULL.
inline constexpr char16_t kRecipientNameSql[] = u"FirstName || ' ' || LastName";

// Schoolname of the first unit row; empty text when there is none. Throws
// AppError with the database's message.
QString readSchoolname(const QSqlDatabase &db);

// The values of the eleven variables that generation stores, in flag order
// (stuname, school, day, date, time, jalase, dars, marasem, mahal, ellat,
// mony). A variable whose flag is not exactly "1" holds "-1"; school is
// `schoolname` as stored, day is ruzyab of the date box, the boxes are
// trimmed. The name differs from recipient to recipient: when it is used
// (flag 0) values[StunameFlag] is empty and nameUsed is set, and each
// recipient's row holds its own name (kRecipientNameSql).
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

// Queues one message in smstmp for every marked (sel = 1) row of students or
// teachers, in one INSERT ... SELECT with every value bound:
//  - sel 0; the recipient's code, FatherName and phone (SmsNumber or
//    Telephone) copied as stored, NULL included; `today` in tarikh; the
//    template's code and text; "s" or "t" in smstype;
//  - the eleven variables in flag order: stuname = FirstName || ' ' ||
//    LastName (NULL when either is NULL), school = Schoolname of the first
//    unit row (empty text when none), day = ruzyab(date), then date, time,
//    jalase, dars, marasem, mahal, ellat, mony from the boxes, trimmed; a
//    variable whose flag is not exactly "1" holds "-1".
// The flags are read from 0 to 10 and the day is found before the date is
// read, so a short flag list (FlagError) or a date that is no
// Solar Hijri date (AppError from ruzyab) stops it before anything is
// written. For teachers `shown` gets the statement's text first.
// The marks of students and teachers stay. Returns the rows written. Throws
// AppError with the database's message when the statement fails; nothing is
// written then.
int generateMessages(const QSqlDatabase &db, Audience audience, const Template &chosen,
                     const QStringList &flags, const BoxValues &values, const QString &today,
                     const StatementShown &shown = {});

} // namespace compose
