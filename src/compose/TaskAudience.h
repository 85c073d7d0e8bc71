#pragma once

#include "compose/Audience.h"
#include "ui/AppContext.h"

namespace compose {

// The audience of the main window's task, as the picker and the compose
// dialog serve it: the teachers for their messages, the students otherwise.
inline store::RosterKind audienceOf(ui::Task task)
{
    return task == ui::Task::TeacherMessages ? store::RosterKind::Teachers
                                             : store::RosterKind::Students;
}

} // namespace compose
