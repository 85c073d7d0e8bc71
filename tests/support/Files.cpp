/*
 * Reads a whole file into memory and hashes it with SHA-256; a file that cannot be opened gives an
 * empty array.
 */
#include "support/Files.h"

#include <QCryptographicHash>
#include <QFile>

namespace testsupport {

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace testsupport
