#pragma once

#include <QString>

namespace compose {

// Who the messages of the current task go to: the students or the teachers.
// The dialogs decode it from the main window's task (ui::Task); everything
// below them takes this.
enum class Audience
{
    Students,
    Teachers
};

// The audience's roster table and its columns of the code and the number
// that receives its messages.
inline QString tableName(Audience audience)
{
    return audience == Audience::Teachers ? QStringLiteral("teachers") : QStringLiteral("students");
}

inline QString codeColumn(Audience audience)
{
    return audience == Audience::Teachers ? QStringLiteral("teacherCode")
                                          : QStringLiteral("StudentCode");
}

inline QString numberColumn(Audience audience)
{
    return audience == Audience::Teachers ? QStringLiteral("Telephone")
                                          : QStringLiteral("SmsNumber");
}

// The audience letter of SmsPatern.sort and smstmp.smstype: "s" or "t".
inline QString audienceLetter(Audience audience)
{
    return audience == Audience::Teachers ? QStringLiteral("t") : QStringLiteral("s");
}

} // namespace compose
