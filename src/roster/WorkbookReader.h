#pragma once

#include "roster/SheetCells.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace roster {

// Reads the cells of a workbook held in memory: a legacy Excel workbook
// (.xls, BIFF5 and BIFF8 in a compound file) or an Open XML workbook
// (.xlsx), told apart by their first bytes, never by the file name. Every
// cell comes as text: a text as it is, a number in plain decimal notation
// (numberText), TRUE and FALSE as "1" and "0", a formula as the value saved
// with it. Every failure throws WorkbookError; a cell of the window asked
// for that cannot be read (an error value such as #N/A, a formula without a
// saved value, a broken record) is a BadCell error naming the cell.
class WorkbookReader
{
public:
    virtual ~WorkbookReader() = default;

    // The reader for `bytes`, by their first bytes. The reader keeps them
    // (shared, not copied): bytes made with QByteArray::fromRawData must
    // outlive it.
    static std::unique_ptr<WorkbookReader> open(const QByteArray &bytes);
    // Reads the file at `path` (never changing it) and opens it; the
    // errors carry the path.
    static std::unique_ptr<WorkbookReader> openFile(const QString &path);

    // The worksheets, in the workbook's order (chart sheets left out).
    virtual QStringList sheetNames() const = 0;
    // The cells of worksheet `index` (from 0) in rows firstRow..lastRow
    // and columns 0..columns-1 (0-based). Rows after lastRow are not read.
    virtual SheetCells readSheet(int index, int firstRow, int lastRow, int columns) const = 0;

    // Plain decimal notation of a number: "." before the fraction, no
    // grouping, no exponent, nothing after the point for whole numbers.
    static QString numberText(double value);
};

} // namespace roster
