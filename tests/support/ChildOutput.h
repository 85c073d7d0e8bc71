#pragma once

#include <QByteArray>

class QProcess;

namespace testsupport {

// Reads the output of the child program `p` until it writes the whole line
// `line`: false when it ends first or `msec` pass.
bool waitForLine(QProcess &p, const QByteArray &line, int msec);

} // namespace testsupport
