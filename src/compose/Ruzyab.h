#pragma once

#include <QString>

namespace compose {

// The Persian name of the weekday of a Solar Hijri date written "YYYY/MM/DD":
// year from characters 1-4, month from 6-7, day from 9-10 of the text as
// given (the dividers are not looked at). Empty text for a blank date.
// Throws AppError when a part is not a non-negative integer or the calendar
// has no such day.
QString ruzyab(const QString &solarDate);

// Weekday names by day number, 1 = Sunday ... 7 = Saturday.
QString weekdayName(int dayNumber);

} // namespace compose
