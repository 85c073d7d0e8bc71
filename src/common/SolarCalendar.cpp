/*
 * Solar Hijri date helpers: checking typed dates, finding Tehran's time zone with a fixed-offset
 * fallback, cutting a moment into its Tehran day, and writing a held date with zero-padded parts.
 */
#include "common/SolarCalendar.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace common {

QCalendar jalali()
{
    return QCalendar(QCalendar::System::Jalali);
}

bool isImpossibleSolarDate(const QString &text)
{
    // Only this exact shape with ASCII digits is tested, so another shape such as "1403/1/5" gives
    // false here rather than being called impossible.
    static const QRegularExpression written(QStringLiteral("^([0-9]{4})/([0-9]{2})/([0-9]{2})$"));
    const QRegularExpressionMatch m = written.match(text);
    return m.hasMatch() &&
           !jalali().isDateValid(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

QString impossibleDateText(const QString &text)
{
    return QStringLiteral("«%1» تاریخ معتبری نیست").arg(text);
}

QTimeZone tehranZone()
{
    static const QTimeZone tehran = [] {
        QTimeZone zone(QByteArrayLiteral("Asia/Tehran"));
        // Built once, on the first call; 3 * 3600 + 30 * 60 is 12600 seconds, the UTC+03:30
        // offset.
        return zone.isValid() ? zone : QTimeZone(3 * 3600 + 30 * 60);
    }();
    return tehran;
}

Day tehranDay(const QDateTime &now)
{
    const QTimeZone tehran = tehranZone();
    const QDate day = now.toTimeZone(tehran).date();
    // The end is the next day's midnight rather than the start plus 24 hours, so a day with a
    // clock change keeps its true length.
    return {QDateTime(day, QTime(0, 0), tehran), QDateTime(day.addDays(1), QTime(0, 0), tehran)};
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
