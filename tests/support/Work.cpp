/*
 * Handles events until common::workInFlight() reaches zero or msec runs out.
 */
#include "support/Work.h"

#include "common/OffThread.h"

#include <QtTest>

namespace testsupport {

bool waitForWork(int msec)
{
    return QTest::qWaitFor([] { return common::workInFlight() == 0; }, msec);
}

} // namespace testsupport
