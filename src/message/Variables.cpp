/*
 * Implements the lookups over the variable table and the queue-column table. They cover the
 * not-used marker test, the queue's seven own columns with their members, and searches by member
 * and by token. Each search is a linear scan of a fixed table.
 */
#include "message/Variables.h"

#include "common/Trim.h"

namespace message {

bool isNotUsed(const QString &value)
{
    // Trims first and then compares exactly, so " -1\n" counts but "-1 x" does not.
    return common::trimBlanksAndControls(value) == kNotUsed;
}

const std::array<QueueColumn, 7> &queueColumns()
{
    // A function-local static constexpr, so the returned reference stays valid for the whole run.
    static constexpr std::array<QueueColumn, 7> columns = {{
        {QLatin1StringView("sel"), &QueuedMessage::mark},
        {QLatin1StringView("studentcode"), &QueuedMessage::recipientCode},
        {QLatin1StringView("fathername"), &QueuedMessage::fatherName},
        {QLatin1StringView("SmsRecivier"), &QueuedMessage::number},
        {QLatin1StringView("tarikh"), &QueuedMessage::queuedOn},
        {QLatin1StringView("paterncode"), &QueuedMessage::templateCode},
        {QLatin1StringView("paternmatn"), &QueuedMessage::templateText},
    }};
    return columns;
}

QLatin1StringView queueColumn(QString QueuedMessage::*member)
{
    for (const QueueColumn &c : queueColumns())
        if (c.member == member)
            return c.column;
    // A member outside the seven, such as a variable's member, gives an empty view.
    return {};
}

QString variableColumns(Flag first, QLatin1StringView separator)
{
    QString columns;
    // Runs from first up to FlagCount - 1; a first of FlagCount gives an empty string.
    for (int f = first; f < FlagCount; ++f) {
        // The separator goes only between columns, never before the first.
        if (f != first)
            columns += separator;
        columns += kVariables[f].column;
    }
    return columns;
}

std::optional<Variable> variableOfToken(QStringView name)
{
    // An exact, case-sensitive match, tried in flag order; the result is a copy of the table
    // entry.
    for (const Variable &v : kVariables)
        if (name == v.token)
            return v;
    return std::nullopt;
}

} // namespace message
