/*
 * Builds the list of C++ text functions registered on the connection, and the SQL and C++ forms of
 * a number's comparison key. Both forms rest on canonicalMobile, so the stored and the computed
 * keys agree.
 */
#include "message/SqlFunctions.h"

#include "common/PersianText.h"
#include "message/MobileNumber.h"

namespace message {

QList<store::TextFunction> sqlFunctions()
{
    // persianFold is wrapped in a lambda so that it returns an optional, like canonicalMobile.
    return {{kCanonicalMobileSql, &canonicalMobile},
            {common::kPersianFoldSql,
             [](QStringView value) -> std::optional<QString> { return common::persianFold(value); },
             &common::persianFoldKeepsUtf8}};
}

QString numberKeySql(const QString &column, const QString &otherwise)
{
    // %1 is the function, %2 the column, %3 the fallback; coalesce takes the fallback when
    // canonical_mobile gives NULL.
    return QStringLiteral("coalesce(%1(%2), %3)")
        .arg(QLatin1String(kCanonicalMobileSql), column, otherwise);
}

QString numberKey(const QString &number)
{
    // A number that is not a mobile number comes back unchanged, as the SQL coalesce gives its
    // fallback.
    return canonicalMobile(number).value_or(number);
}

} // namespace message
