#pragma once

#include "store/Roster.h"

#include <QString>

namespace compose {

// The audience's roster table and its columns of the code and the number
// that receives its messages.
inline QString tableName(store::RosterKind audience)
{
    return audience == store::RosterKind::Teachers ? QStringLiteral("teachers")
                                                   : QStringLiteral("students");
}

inline QString codeColumn(store::RosterKind audience)
{
    return audience == store::RosterKind::Teachers ? QStringLiteral("teacherCode")
                                                   : QStringLiteral("StudentCode");
}

inline QString numberColumn(store::RosterKind audience)
{
    return audience == store::RosterKind::Teachers ? QStringLiteral("Telephone")
                                                   : QStringLiteral("SmsNumber");
}

// The audience letter of SmsPatern.sort and smstmp.smstype: "s" or "t".
inline QString audienceLetter(store::RosterKind audience)
{
    return audience == store::RosterKind::Teachers ? QStringLiteral("t") : QStringLiteral("s");
}

} // namespace compose
