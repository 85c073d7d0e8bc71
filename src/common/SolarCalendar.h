#pragma once

#include <QCalendar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace common {

// The Persian (Solar Hijri) calendar used for every date the program shows,
// stores and sends.
QCalendar jalali();

// Whether `text` is a date written "YYYY/MM/DD" with the digits 0 to 9 that
// the Solar calendar has no day for ("1405/07/31", "1403/13/01").
bool isImpossibleSolarDate(const QString &text);

// How such a date is refused wherever it is typed or read:
// «1405/07/31» تاریخ معتبری نیست
QString impossibleDateText(const QString &text);

// A day as an interval of time: from `start` (included) to `end` (not).
struct Day
{
    QDateTime start;
    QDateTime end;
};

// Tehran's time zone, whatever the computer's own: Iran's standard time
// (UTC+03:30) where the system knows no such zone.
QTimeZone tehranZone();

// The calendar day (a Solar Hijri day begins and ends with it) that `now`
// falls in by Tehran's clock, whatever the computer's own time zone. When
// the system knows no such zone, Iran's standard time (UTC+03:30) stands in.
Day tehranDay(const QDateTime &now);

// The main window's hidden calendar `sm`: holds the day the program was
// started and never moves on, also after midnight.
class SolarCalendar
{
public:
    explicit SolarCalendar(QDate today = QDate::currentDate());

    // The held date as year, month and day with `divider` between them: the
    // year in full, month and day with two digits ("1404/02/16" for "/").
    QString dateText(const QString &divider = QStringLiteral("/")) const;

    QDate date() const { return m_date; }

private:
    QDate m_date;
};

} // namespace common
