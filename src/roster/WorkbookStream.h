#pragma once

#include <QByteArray>
#include <QString>

namespace roster {

// Takes the workbook stream ("Workbook", or "Book" for BIFF5) out of the
// compound file `file` and checks the BIFF records that a reader trusts:
// record framing, the lengths of the strings in sheet names, number formats,
// text cells and the shared-string table, sheet dimensions and sheet offsets.
// Returns the stream up to its last EOF record (zero padding and anything
// after it left out), with each formula cell replaced by the value saved
// with it (FreeXL reads no formula results). Returns an empty array with the
// reason in `why` when the file is not a compound file, has no workbook
// stream or is damaged (`why` is "password" for an encrypted workbook).
QByteArray checkedWorkbookStream(const QByteArray &file, QString *why);

} // namespace roster
