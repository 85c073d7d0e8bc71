#pragma once

#include "store/Database.h"

#include <QList>
#include <QString>

// The functions the program's statements call, registered on its connection
// (store::Database): the rules stay here in C++, SQL only calls them.
namespace message {

// canonical_mobile(number): canonicalMobile() of the value, "09" and nine
// digits, or NULL when it is no mobile number (and for NULL).
inline constexpr char kCanonicalMobileSql[] = "canonical_mobile";
// persian_fold(text) (common::kPersianFoldSql): the text as searches and
// checks of the same text compare it, common::persianFold.

// Every function above, for store::Database.
QList<store::TextFunction> sqlFunctions();

// The SQL of what a stored number is compared by: its canonical form when
// it is a mobile number, else `otherwise` (an expression of the same
// column, such as the column itself).
//   numberKeySql("l.number", "l.number")
//     == "coalesce(canonical_mobile(l.number), l.number)"
QString numberKeySql(const QString &column, const QString &otherwise);

// The same in C++: the canonical form, else the number as it is.
QString numberKey(const QString &number);

} // namespace message
