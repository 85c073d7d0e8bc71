#pragma once

#include "store/Roster.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace compose {

// The codes of students or teachers in a text the office pasted: codes one
// a line, a column or a block copied from a spreadsheet (with its title row),
// a list typed into a letter, the cells of a workbook column.
//
// How the text is read:
// - Digits of any script count: Persian ۰ to ۹ and Arabic-Indic ٠ to ٩ are
//   the digits 0 to 9.
// - The text falls into cells at line ends, tabs, commas (, and ،) and
//   semicolons. Blanks, words and any other text around a code are skipped.
// - Every run of digits of a plausible length is a code:
//     students: 5 to 12 digits, wherever it stands (student codes and
//       national codes are that long; a year such as 1403, a class such as
//       101, a grade or a day of a date are shorter and are never taken);
//     teachers: the same, and also 1 to 4 digits when the run is the whole
//       cell (a school's own short teacher codes, a column of them), never
//       a short number inside running text.
//   A run of more than 12 digits is no code, nor is one part of it.
// - A run written as a mobile number with its leading 0 or country code
//   (09 and nine digits, 989 and nine digits, 00989 and nine digits) is a
//   phone number, no code: the phone column of a copied roster block.
// - Teachers: a cell that is one word of Latin letters and digits with at
//   least one of each (T102) is a code as written; teacher codes may hold
//   letters.
// - A code of digits is a number, as the roster import stores it: "00123"
//   and "123" are the same code, 123.
// - A code listed again counts once; the codes keep the order of their
//   first appearance.
struct PastedCodes
{
    QVariantList codes; // qint64 for a code of digits, QString for one with letters
    int repeated = 0;   // codes skipped because they were listed already
};

PastedCodes readPastedCodes(const QString &text, store::RosterKind audience);

// The code as the office reads it: a number in plain digits, a text as it is.
QString codeText(const QVariant &code);

// The 0-based index of a workbook column named by its letters ("A" 0, "Z"
// 25, "AA" 26; Latin letters in either case, blanks at both ends ignored);
// none for anything else or a column beyond "XFD".
std::optional<int> workbookColumn(const QString &letters);

// The cells of one column of the first worksheet of a workbook (.xls or
// .xlsx, read with the program's workbook reader), rows 1 to 40,000, one a
// line: text to hand to readPastedCodes(). Throws the reader's
// roster::WorkbookError, which names the file (and the cell that could not
// be read). Reads no database: it may run off the window's thread.
QString readWorkbookColumn(const QString &path, int column);

} // namespace compose
