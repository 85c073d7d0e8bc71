#include "message/Variables.h"

#include "common/Trim.h"

namespace message {

bool isNotUsed(const QString &value)
{
    return common::trimBlanksAndControls(value) == kNotUsed;
}

QString variableColumns(Flag first, QLatin1StringView separator)
{
    QString columns;
    for (int f = first; f < FlagCount; ++f) {
        if (f != first)
            columns += separator;
        columns += kVariables[f].column;
    }
    return columns;
}

std::optional<Variable> variableOfToken(QStringView name)
{
    for (const Variable &v : kVariables)
        if (name == v.token)
            return v;
    return std::nullopt;
}

} // namespace message
