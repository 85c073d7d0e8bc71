#include "common/SolarCalendar.h"

namespace common {

QCalendar jalali()
{
    return QCalendar(QCalendar::System::Jalali);
}

SolarCalendar::SolarCalendar(QDate today) : m_date(today) {}

QString SolarCalendar::dateText(const QString &divider) const
{
    const QCalendar::YearMonthDay ymd = jalali().partsFromDate(m_date);
    const auto number = [](int value, int width) {
        return QString::number(value).rightJustified(width, QLatin1Char('0'));
    };
    return number(ymd.year, 4) + divider + number(ymd.month, 2) + divider + number(ymd.day, 2);
}

} // namespace common
