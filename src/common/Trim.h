#pragma once

#include <QString>
#include <QStringView>

// The trims of the program, one for each kind of text. They differ on purpose
// in what they take off the two ends of a text (inner characters always stay):
//
//   at the ends                   AtOrBelowSpace  Controls  BlanksAndControls  Spaces
//   U+0020 and \t \n \v \f \r          yes          yes           yes          yes
//   other U+0000..U+001F               yes          yes           yes          no
//   U+007F..U+009F (U+0085 aside)      no           yes           yes          no
//   U+0085                             no           yes           yes          yes
//   U+00A0, U+2000..U+200A, U+3000...  no           no            yes          yes
//   U+200C (zero-width non-joiner)     no           no            no           no
namespace common {

// Characters at or below U+0020: how the relay's template page marks the
// edges of a cell, where a no-break space is text.
QStringView trimAtOrBelowSpace(QStringView text);

// Blanks and control characters, as a value typed into a box is stored: a
// no-break space the user typed stays part of the value.
QString trimControls(const QString &text);

// Blanks of any kind and control characters, as a stored value is read: a
// "-1" with a no-break space beside it is still the not-used marker, and a
// number framed by blanks is no number at all.
QString trimBlanksAndControls(const QString &text);

// Unicode white space, as QString::trimmed takes it (no other control
// characters), for the cells of a workbook: a cell without blanks at its ends
// (almost every cell) is returned as it is, without a copy.
QString trimSpaces(const QString &text);
QStringView trimSpaces(QStringView text);

} // namespace common
