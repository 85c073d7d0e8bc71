#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

// The eleven template variables: the one table that says, for each, its flag
// position in a template's panelcode, its column of smstmp, the name of its
// %token% in a template text (also its field of the send request), where a
// queued message holds it, and the compose dialog's box that asks for it.
// Generation's INSERT, the queue's SELECT and its reads, the preview's
// values, the request's fields and the compose dialog's boxes are all made
// from it.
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

// How the compose dialog asks for a variable: a group box with a caption
// around one edit, the boxes from the top down (and in tab order) by
// `order`. The date box fills both the weekday and the date; the name and
// the school have no box.
enum class BoxKind
{
    None,
    Date,  // a Solar Hijri date picker, today's date at every showing
    Line,  // one line
    Lines, // several lines
};

struct Box
{
    BoxKind kind = BoxKind::None;
    int order = -1;
    QLatin1StringView boxName;  // object name of the group box
    QLatin1StringView editName; // object name of the edit
    QStringView caption;
    QStringView initial; // the edit's text when the dialog is made
};

struct Variable
{
    Flag flag;
    QLatin1StringView column; // of smstmp
    QLatin1StringView token;  // %token% of a template text, field of the request
    QString QueuedMessage::*member;
    Box box;
};

// In flag order: kVariables[f].flag == f.
inline constexpr std::array<Variable, FlagCount> kVariables = {{
    {StunameFlag,
     QLatin1StringView("stuname"),
     QLatin1StringView("stuname"),
     &QueuedMessage::recipientName,
     {}},
    {SchoolFlag,
     QLatin1StringView("school"),
     QLatin1StringView("school"),
     &QueuedMessage::schoolName,
     {}},
    {DayFlag, QLatin1StringView("day"), QLatin1StringView("day"), &QueuedMessage::weekday, {}},
    {DateFlag,
     QLatin1StringView("date"),
     QLatin1StringView("date"),
     &QueuedMessage::date,
     {BoxKind::Date, 0, QLatin1StringView("datebox"), QLatin1StringView("tarikhedt"),
      u"تاریخ در پیامک ", u""}},
    {TimeFlag,
     QLatin1StringView("time"),
     QLatin1StringView("time"),
     &QueuedMessage::time,
     {BoxKind::Line, 1, QLatin1StringView("saatbox"), QLatin1StringView("horsedt"),
      u"ساعت یا مدت در پیامک", u""}},
    {JalaseFlag,
     QLatin1StringView("jalase"),
     QLatin1StringView("jalase"),
     &QueuedMessage::session,
     {BoxKind::Line, 2, QLatin1StringView("jalaseBox"), QLatin1StringView("jalaseedt"),
      u"جلسه در پیامک", u"-"}},
    {DarsFlag,
     QLatin1StringView("dars"),
     QLatin1StringView("dars"),
     &QueuedMessage::lesson,
     {BoxKind::Lines, 3, QLatin1StringView("darsbox"), QLatin1StringView("darsedt"),
      u"درس در پیامک", u"-"}},
    {MarasemFlag,
     QLatin1StringView("marasem"),
     QLatin1StringView("marasem"),
     &QueuedMessage::ceremony,
     {BoxKind::Line, 7, QLatin1StringView("marasembox"), QLatin1StringView("marasemedt"),
      u"مراسم در پیامک", u"-"}},
    {MahalFlag,
     QLatin1StringView("mahal"),
     QLatin1StringView("mahal"),
     &QueuedMessage::place,
     {BoxKind::Line, 4, QLatin1StringView("placebox"), QLatin1StringView("placeedt"),
      u"محل در پیامک", u"-"}},
    {EllatFlag,
     QLatin1StringView("ellat"),
     QLatin1StringView("ellat"),
     &QueuedMessage::reason,
     {BoxKind::Line, 5, QLatin1StringView("ellatbox"), QLatin1StringView("ellatedt"),
      u"علت  در پیامک", u"-"}},
    {MonyFlag,
     QLatin1StringView("mony"),
     QLatin1StringView("mony"),
     &QueuedMessage::amount,
     {BoxKind::Line, 6, QLatin1StringView("moneybox"), QLatin1StringView("moneyedt"),
      u"مبلغ در پیامک ", u"-"}},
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
