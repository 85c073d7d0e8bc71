#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The eleven template variables: the one table that says, for each, its flag
// position in a template's panelcode, its column of smstmp, the name of its
// %token% in a template text (also its field of the send request), and where
// a queued message holds it. Generation's INSERT, the queue's SELECT and its
// reads, the preview's values and the request's fields are all made from it.
namespace message {

// The flag positions of panelcode ("1_0_..."): position 0 is the first flag.
enum Flag
{
    StunameFlag = 0, // the recipient's name, filled per recipient
    SchoolFlag = 1,  // the school's name, from the account
    DayFlag = 2,     // the weekday of the date box (ruzyab)
    DateFlag = 3,    // the date box
    TimeFlag = 4,
    JalaseFlag = 5,
    DarsFlag = 6,
    MarasemFlag = 7,
    MahalFlag = 8,
    EllatFlag = 9,
    MonyFlag = 10,
    FlagCount = 11
};

// The value of a variable that the template does not use: generation writes
// it, the send request leaves the variable out.
inline const QString kNotUsed = QStringLiteral("-1");

// Whether a stored variable holds the not-used marker: "-1" once the blanks
// and control characters at its two ends are gone ("-10" and "" do not).
bool isNotUsed(const QString &value);

// One queued message: a row of smstmp as the send loop reads it, its fields
// named for what they hold (queueColumns() and kVariables give each one's
// column). A NULL column reads as a null QString; rowid identifies the row
// for its removal.
struct QueuedMessage
{
    qint64 rowid = -1;
    QString mark;          // "1" when marked for sending
    QString recipientCode; // the student's or teacher's code
    QString fatherName;
    QString queuedOn;     // the Solar Hijri day it was queued, "YYYY/MM/DD"
    QString number;       // the number it goes to, as stored
    QString templateCode; // the template's code at the SMS provider
    // The template's text as the compose dialog listed it (not sent).
    QString templateText;
    // The template variables, in flag order (kVariables).
    QString recipientName;
    QString schoolName;
    QString weekday;
    QString date;
    QString time;
    QString session;
    QString lesson;
    QString ceremony;
    QString place;
    QString reason;
    QString amount;
};

struct Variable
{
    Flag flag;
    QLatin1StringView column; // of smstmp
    QLatin1StringView token;  // %token% of a template text, field of the request
    QString QueuedMessage::*member;
};

// In flag order: kVariables[f].flag == f.
inline constexpr std::array<Variable, FlagCount> kVariables = {{
    {StunameFlag, QLatin1StringView("stuname"), QLatin1StringView("stuname"),
     &QueuedMessage::recipientName},
    {SchoolFlag, QLatin1StringView("school"), QLatin1StringView("school"),
     &QueuedMessage::schoolName},
    {DayFlag, QLatin1StringView("day"), QLatin1StringView("day"), &QueuedMessage::weekday},
    {DateFlag, QLatin1StringView("date"), QLatin1StringView("date"), &QueuedMessage::date},
    {TimeFlag, QLatin1StringView("time"), QLatin1StringView("time"), &QueuedMessage::time},
    {JalaseFlag, QLatin1StringView("jalase"), QLatin1StringView("jalase"), &QueuedMessage::session},
    {DarsFlag, QLatin1StringView("dars"), QLatin1StringView("dars"), &QueuedMessage::lesson},
    {MarasemFlag, QLatin1StringView("marasem"), QLatin1StringView("marasem"),
     &QueuedMessage::ceremony},
    {MahalFlag, QLatin1StringView("mahal"), QLatin1StringView("mahal"), &QueuedMessage::place},
    {EllatFlag, QLatin1StringView("ellat"), QLatin1StringView("ellat"), &QueuedMessage::reason},
    {MonyFlag, QLatin1StringView("mony"), QLatin1StringView("mony"), &QueuedMessage::amount},
}};

// The queue's own columns of smstmp (its variables are kVariables), in the
// order generation writes them, each with the member of a queued message
// that holds it: the one place where the queue's column names meet the
// plain names.
struct QueueColumn
{
    QLatin1StringView column;
    QString QueuedMessage::*member;
};
const std::array<QueueColumn, 7> &queueColumns();
// The column of smstmp that `member` (one of queueColumns()) is stored in.
QLatin1StringView queueColumn(QString QueuedMessage::*member);

// The columns of the variables from flag `first` on, in flag order, joined by
// `separator` ("school,day,...,mony" for SchoolFlag and ",").
QString variableColumns(Flag first, QLatin1StringView separator);

// The variable whose token is `name`, if any.
std::optional<Variable> variableOfToken(QStringView name);

} // namespace message
