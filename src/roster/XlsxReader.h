#pragma once

#include "roster/WorkbookReader.h"

#include <memory>
#include <vector>

namespace roster {

// An Open XML workbook (.xlsx) held in memory: a zip package (libzip) whose
// parts are read with QXmlStreamReader as they are inflated, never whole.
// The package relationships lead to the workbook, its relationships to the
// worksheets (in the workbook's order) and the shared strings. A cell is a
// shared string, an inline string, a number, a boolean, or a formula's
// saved value. Every part is capped by its declared and by its actual
// inflated size; reading a sheet stops after the last row asked for; of the
// shared strings only those that the window's cells use are kept.
class XlsxReader : public WorkbookReader
{
public:
    // Inflated bytes read at most from one worksheet or the shared strings,
    // and from any other part.
    static constexpr qint64 kMaxSheetPart = 128LL * 1024 * 1024;
    static constexpr qint64 kMaxSmallPart = 16LL * 1024 * 1024;

    // `file`: the whole zip package. Throws WorkbookError.
    explicit XlsxReader(const QByteArray &file);
    ~XlsxReader() override;

    QStringList sheetNames() const override;
    SheetCells readSheet(int index, int firstRow, int lastRow, int columns) const override;

    class Package; // the open zip archive

private:
    struct Sheet
    {
        QString name;
        QString part;
    };

    QByteArray m_file;
    std::unique_ptr<Package> m_package;
    std::vector<Sheet> m_sheets;
    QString m_sharedStrings; // part name, empty when there is none
};

} // namespace roster
