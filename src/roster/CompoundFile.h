#pragma once

#include <QByteArray>
#include <QString>

namespace roster {

// A compound file (the container of legacy Office documents, version 3 with
// 512-byte sectors) holding one stream under the root storage. Streams
// shorter than 4096 bytes are padded with zeros to that size, so the file
// needs no mini stream; readers of workbooks stop at the EOF record.
QByteArray compoundFile(const QString &streamName, const QByteArray &stream);

} // namespace roster
