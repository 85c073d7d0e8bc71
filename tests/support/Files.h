#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// The SHA-256 of a file's bytes; empty when it cannot be read.
QByteArray fileHash(const QString &path);

} // namespace testsupport
