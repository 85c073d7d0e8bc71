#pragma once

#include <QString>

namespace roster {

// The phone characters of `text`, left to right: the digits "0" to "9", the
// comma, the full stop and the slash. Persian digits (U+06F0 to U+06F9) and
// Arabic-Indic digits (U+0660 to U+0669) count as the digits they stand for
// and are kept as "0" to "9". Everything else (blanks, "+", "-", brackets,
// letters) is dropped.
QString CleanPhone(const QString &text);

} // namespace roster
