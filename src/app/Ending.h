#pragma once

#include <QObject>

class QSocketNotifier;

namespace app {

// Hears the system ask the program to end, other than by closing its
// window: SIGTERM (a logout, a shutdown), SIGINT (Ctrl+C) or SIGHUP
// (platform::watchEndSignals). One for the program's run, made before the
// windows. endRequested() comes on the window's thread, from its event loop;
// the end of a Windows session comes through Qt's session signals instead
// (app::runProgram).
class Ending : public QObject
{
    Q_OBJECT

public:
    explicit Ending(QObject *parent = nullptr);

    // Whether an end was asked for (also before anyone listened).
    bool isRequested() const { return m_requested; }

signals:
    void endRequested();

private:
    void signalled();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    bool m_requested = false;
};

} // namespace app
