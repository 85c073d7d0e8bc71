#pragma once

#include <QString>
#include <QStringView>

namespace common {

// Persian text as it is compared and searched: the one rule for every
// search, filter and check of "the same text" in the program, so that a
// name typed on one keyboard finds the name typed on another. The stored
// and sent texts stay exactly as they were typed; only the keys compared
// are folded:
//   - format characters are left out: the zero-width non-joiner of
//     «قلی‌پور», the zero-width joiner, the direction marks a copy from a
//     right-to-left text brings, the soft hyphen, the byte order mark; and
//     the kashida «ـ» that only stretches a word;
//   - the Arabic yeh «ي» and alef maksura «ى» are the Persian yeh «ی», the
//     Arabic kaf «ك» the Persian kaf «ک»;
//   - the digits of every script (Persian ۰ to ۹, Arabic-Indic ٠ to ٩) are
//     the digits 0 to 9.
// Letter case stays as it is: a search that ignores it folds it as well.
//
//   persianFold(u"قلي‌پور ۱۲") == u"قلیپور 12"
QString persianFold(QStringView text);
// The same for a QString: a text that needs no change (most do not) comes
// back as itself, without a copy.
QString persianFold(const QString &text);

// Whether persianFold leaves the text of these UTF-8 bytes as it is (false
// for bytes that are no UTF-8). The database's function checks a value with
// it before it converts the value at all.
bool persianFoldKeepsUtf8(const char *utf8, qsizetype bytes);

// Whether two texts are the same text once folded.
bool samePersianText(QStringView a, QStringView b);

// The name of the SQL function that folds a value as persianFold does
// (registered on the program's connection with the other functions its
// statements call: message::sqlFunctions). NULL stays NULL; any other value
// is read as text.
//   persian_fold(name) LIKE ?     -- the pattern folded in C++
inline constexpr char kPersianFoldSql[] = "persian_fold";

} // namespace common
