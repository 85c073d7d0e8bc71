/*
 * Turns a Solar Hijri date text into its Persian weekday name: part() reads each number from a
 * fixed position, the Jalali calendar checks the day, and Qt's weekday number is shifted onto the
 * Sunday-first name table.
 */
#include "compose/Ruzyab.h"

#include "common/AppError.h"
#include "common/SolarCalendar.h"

#include <QDate>

namespace compose {

namespace {

[[noreturn]] void conversionError(const QString &text)
{
    throw AppError(common::impossibleDateText(text));
}

int part(const QString &text, qsizetype from, qsizetype length)
{
    const QString digits = text.mid(from, length);
    bool ok = false;
    const int value = digits.toInt(&ok);
    // toInt ignores spaces around the digits, so the trimmed comparison is what rejects " 5"; text
    // too short to reach a part gives empty digits, which fail toInt.
    if (!ok || value < 0 || digits.trimmed() != digits)
        conversionError(text);
    return value;
}

} // namespace

QString weekdayName(int dayNumber)
{
    static const char16_t *const names[] = {u"یکشنبه",  u"دوشنبه", u"سه شنبه", u"چهارشنبه",
                                            u"پنجشنبه", u"جمعه",   u"شنبه"};
    if (dayNumber < 1 || dayNumber > 7)
        return QString();
    return QString::fromUtf16(names[dayNumber - 1]);
}

QString ruzyab(const QString &solarDate)
{
    if (solarDate.trimmed().isEmpty())
        return QString();
    const int year = part(solarDate, 0, 4);
    const int month = part(solarDate, 5, 2);
    const int day = part(solarDate, 8, 2);
    const QCalendar calendar = common::jalali();
    if (!calendar.isDateValid(year, month, day))
        conversionError(solarDate);
    // For example a Saturday, Qt day 6, gives 6 % 7 + 1 = 7, the last name in the table.
    const QDate date(year, month, day, calendar);
    // Qt counts Monday = 1 ... Sunday = 7; the names count Sunday = 1.
    return weekdayName(date.dayOfWeek() % 7 + 1);
}

} // namespace compose
