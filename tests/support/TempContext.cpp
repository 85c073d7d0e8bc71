#include "support/TempContext.h"

namespace testsupport {

TempContext::TempContext(QDate today, const QString &connectionName)
    : AppContext(today, connectionName)
{
    database().open(folder.path());
}

} // namespace testsupport
