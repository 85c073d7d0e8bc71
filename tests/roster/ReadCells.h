#pragma once

// Every cell of a sheet as our reader gives it, by "row,column" (0-based).

#include "roster/WorkbookReader.h"

#include <QMap>
#include <QString>

inline QMap<QString, QString> readCells(const QString &path, int sheet = 0)
{
    const auto reader = roster::WorkbookReader::openFile(path);
    const roster::SheetCells cells = reader->readSheet(sheet, 0, 1048575, 16384);
    QMap<QString, QString> out;
    for (int r = cells.firstRow(); r < cells.rowEnd(); ++r)
        for (int c = 0; c < 256; ++c) {
            const QString t = cells.text(r, c);
            if (!t.isEmpty())
                out.insert(QStringLiteral("%1,%2").arg(r).arg(c), t);
        }
    return out;
}
