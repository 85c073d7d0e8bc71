/*
 * Watches the descriptor from platform::watchEndSignals on the event loop and turns each wake-up
 * into endRequested.
 */
#include "app/Ending.h"

#include "platform/EndRequests.h"

#include <QSocketNotifier>

namespace app {

Ending::Ending(QObject *parent) : QObject(parent), m_fd(platform::watchEndSignals())
{
    // Negative: nothing is watched, so no notifier is made.
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Ending::signalled);
}

void Ending::signalled()
{
    platform::drainEndSignals(m_fd);
    m_requested = true;
    emit endRequested();
}

} // namespace app
