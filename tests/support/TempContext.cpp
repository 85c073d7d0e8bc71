/*
 * Opens the context's database in the temporary folder, which the private base makes before
 * AppContext; setTask takes the roster from Tmainfrm.
 */
#include "support/TempContext.h"

#include "app/Tmainfrm.h"

namespace testsupport {

TempContext::TempContext(QDate today, const QString &connectionName)
    : AppContext(today, connectionName)
{
    database().open(folder.path());
}

void TempContext::setTask(ui::Task task)
{
    AppContext::setTask(task, Tmainfrm::rosterOf(task));
}

} // namespace testsupport
