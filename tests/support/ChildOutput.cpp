/*
 * Waits on a child process's output for one whole line, gathering everything read so far and
 * splitting it on newlines, until a deadline passes or the child has ended with nothing left to
 * read.
 */
#include "support/ChildOutput.h"

#include <QDeadlineTimer>
#include <QProcess>

namespace testsupport {

bool waitForLine(QProcess &p, const QByteArray &line, int msec)
{
    QByteArray out;
    QDeadlineTimer deadline(msec);
    while (!deadline.hasExpired()) {
        // canReadLine catches data already buffered; otherwise each wait lasts at most 100 ms so
        // the deadline and the child's end are checked often.
        if (p.canReadLine() || p.waitForReadyRead(100)) {
            out += p.readAll();
            if (out.split('\n').contains(line))
                return true;
        }
        if (p.state() == QProcess::NotRunning && !p.bytesAvailable())
            return false;
    }
    return false;
}

} // namespace testsupport
