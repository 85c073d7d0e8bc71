#pragma once

#include <QCalendar>
#include <QDate>
#include <QString>

namespace common {

// The Persian (Solar Hijri) calendar used for every date the program shows,
// stores and sends.
QCalendar jalali();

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
