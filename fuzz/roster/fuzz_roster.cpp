// Any bytes read as a roster workbook (.xls or .xlsx, told apart by their
// first bytes) give cells or a WorkbookError, never a crash, a hang or a
// leak; in memory, as the import reads them.
#include "roster/Roster.h"
#include "roster/WorkbookError.h"
#include "roster/WorkbookReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const auto reader = roster::WorkbookReader::open(bytes);
        const QStringList sheets = reader->sheetNames();
        // The import's window, then the whole of every sheet.
        reader->readSheet(0, roster::kFirstRow - 1, roster::kLastRow - 1, 9);
        for (int i = 0; i < sheets.size() && i < 4; ++i)
            reader->readSheet(i, 0, 65535, 256);
    } catch (const roster::WorkbookError &) {
    }
    return 0;
}
