// Any bytes saved as a workbook and imported give rows or a clear error,
// never a crash. FreeXL reads from a path, so each input goes through a file.
#include "common/AppError.h"
#include "roster/Roster.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("input.xls"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    for (roster::Kind kind : {roster::Kind::Students, roster::Kind::Teachers}) {
        try {
            roster::readWorkbook(path, kind);
        } catch (const AppError &) {
        }
    }
    return 0;
}
