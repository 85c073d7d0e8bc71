/*
 * Keeps the sending window and the automatic-sending flag as text rows of officesetting, and
 * answers time questions about the window in Tehran time. Minutes are stored as "HH:mm".
 * readSendingWindow falls back to the default 07:00–21:00 when either value is missing, unreadable
 * or refused by windowProblem. The time methods turn a moment into minutes since Tehran's midnight
 * through tehranMinute, and atMinute builds moments back from the clock reading.
 */
#include "send/SendingWindow.h"

#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "common/SolarCalendar.h"
#include "store/Sql.h"

#include <QSqlQuery>

namespace sending {

namespace {

const QString kOpens = QStringLiteral("sending_window_opens");
const QString kCloses = QStringLiteral("sending_window_closes");
const QString kAutoSend = QStringLiteral("auto_send");

// The minutes since Tehran's midnight of `moment`, and that midnight.
std::pair<int, QDateTime> tehranMinute(const QDateTime &moment)
{
    const QDateTime there = moment.toTimeZone(common::tehranZone());
    const common::Day day = common::tehranDay(moment);
    // This counts elapsed seconds from the day's start, so 08:30 on an ordinary day gives 510.
    return {int(day.start.secsTo(there) / 60), day.start};
}

// "HH:mm" (24:00 allowed) as minutes; nothing for anything else.
std::optional<int> minuteOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    bool hoursOk = false;
    bool minutesOk = false;
    if (parts.size() != 2)
        return std::nullopt;
    const int hours = parts[0].toInt(&hoursOk);
    const int minutes = parts[1].toInt(&minutesOk);
    // 24:00 (1440) passes, but 24:01 and 25:00 exceed kDay and are refused. toInt does not require
    // two digits, so "7:5" reads as 425.
    if (!hoursOk || !minutesOk || hours < 0 || minutes < 0 || minutes > 59 ||
        hours * 60 + minutes > SendingWindow::kDay)
        return std::nullopt;
    return hours * 60 + minutes;
}

QString storedMinute(int minute)
{
    // Zero-padded to two digits each: 425 gives "07:05" and 1440 gives "24:00", a form minuteOf
    // reads back.
    return QStringLiteral("%1:%2")
        .arg(minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// A moment `minutes` after the Tehran midnight `start`; a day ahead of it
// when `minutes` is 24:00. Counted in Tehran's clock, not in seconds, so a
// change of its offset in the day is kept.
QDateTime atMinute(const QDateTime &start, int minutes)
{
    const QDateTime midnight = start.toTimeZone(common::tehranZone());
    if (minutes >= SendingWindow::kDay)
        return QDateTime(midnight.date().addDays(1), QTime(0, 0), common::tehranZone());
    return QDateTime(midnight.date(), QTime(minutes / 60, minutes % 60), common::tehranZone());
}

} // namespace

bool SendingWindow::contains(const QDateTime &moment) const
{
    const int minute = tehranMinute(moment).first;
    // The opening is included and the closing is not: with closes at 1260, 21:00 itself is
    // outside.
    return minute >= opens && minute < closes;
}

QDateTime SendingWindow::nextOpening(const QDateTime &moment) const
{
    if (contains(moment))
        return moment;
    const auto [minute, midnight] = tehranMinute(moment);
    // Before today's opening, the answer is today's opening. Otherwise the window has closed, and
    // the answer is the opening on the next Tehran day: with 07:00–21:00, 22:00 gives tomorrow
    // 07:00.
    if (minute < opens)
        return atMinute(midnight, opens);
    return atMinute(atMinute(midnight, kDay), opens);
}

QDateTime SendingWindow::closingOn(const QDateTime &moment) const
{
    // A closing of 1440 gives the next day's midnight.
    return atMinute(tehranMinute(moment).second, closes);
}

QString SendingWindow::minuteText(int minute)
{
    return common::persianDigits(storedMinute(minute));
}

QString SendingWindow::opensText() const
{
    return minuteText(opens);
}

QString SendingWindow::closesText() const
{
    return minuteText(closes);
}

QString windowProblem(const SendingWindow &w)
{
    // An empty window (opens equal to closes) is refused as well. The texts are clamped so that
    // out-of-range values still print as times, for example 1500 shows as "24:00".
    if (w.opens < 0 || w.closes > SendingWindow::kDay || w.opens >= w.closes)
        return QStringLiteral("ساعت ارسال باید پیش از پایان آن آغاز شود (در یک روز): از %1 تا "
                              "%2 پذیرفته نیست.")
            .arg(SendingWindow::minuteText(qBound(0, w.opens, SendingWindow::kDay)),
                 SendingWindow::minuteText(qBound(0, w.closes, SendingWindow::kDay)));
    return {};
}

std::optional<QString> officeSetting(const QSqlDatabase &db, const QString &name)
{
    QSqlQuery q =
        store::exec(db, QStringLiteral("select value from officesetting where name = ?"), {name});
    // No row gives nothing. Since setOfficeSettings deletes before it inserts, a name has at most
    // one row.
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

namespace {

// One row a name (a handful of rows: no index), all replaced together.
void setOfficeSettings(const QSqlDatabase &db, const QList<std::pair<QString, QString>> &values)
{
    // All values are replaced in one transaction, so the two window values change together; if any
    // statement throws, the transaction is not committed.
    store::Transaction replaced(db);
    for (const auto &[name, value] : values) {
        store::exec(db, QStringLiteral("delete from officesetting where name = ?"), {name});
        store::exec(db, QStringLiteral("insert into officesetting (name, value) values (?, ?)"),
                    {name, value});
    }
    replaced.commit();
}

} // namespace

void setOfficeSetting(const QSqlDatabase &db, const QString &name, const QString &value)
{
    setOfficeSettings(db, {{name, value}});
}

SendingWindow readSendingWindow(const QSqlDatabase &db)
{
    SendingWindow window;
    // A missing setting becomes an empty string, which minuteOf refuses, so the default is kept.
    const std::optional<int> opens = minuteOf(officeSetting(db, kOpens).value_or(QString()));
    const std::optional<int> closes = minuteOf(officeSetting(db, kCloses).value_or(QString()));
    if (opens && closes && windowProblem({*opens, *closes}).isEmpty())
        window = {*opens, *closes};
    return window;
}

void saveSendingWindow(const QSqlDatabase &db, const SendingWindow &window)
{
    if (const QString problem = windowProblem(window); !problem.isEmpty())
        throw AppError(problem);
    setOfficeSettings(
        db, {{kOpens, storedMinute(window.opens)}, {kCloses, storedMinute(window.closes)}});
}

bool autoSendChosen(const QSqlDatabase &db)
{
    // Only the text "1" counts as chosen; a missing row, "0" or any other value reads as not
    // chosen.
    return officeSetting(db, kAutoSend).value_or(QString()) == QLatin1String("1");
}

void setAutoSendChosen(const QSqlDatabase &db, bool chosen)
{
    setOfficeSetting(db, kAutoSend, chosen ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace sending
