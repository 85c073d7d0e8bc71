#pragma once

#include <QString>

#include <memory>

namespace roster {

// Reads cells of a legacy Excel workbook (.xls, BIFF5 to BIFF8) with FreeXL.
// The file is only read, never changed: its workbook stream is checked
// (WorkbookStream.h) and FreeXL reads a temporary copy of it. Every failure
// to open or read the workbook throws AppError with a text for the user.
class XlsReader
{
public:
    explicit XlsReader(const QString &path);
    ~XlsReader();
    XlsReader(const XlsReader &) = delete;
    XlsReader &operator=(const XlsReader &) = delete;

    int sheetCount() const;
    // Makes `index` (from 0) the sheet that the cell reads below look at.
    void selectSheet(int index);
    // Rows and columns of the selected sheet (one past the last used).
    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns; }

    // The cell at `row`, `column` (from 0) of the selected sheet as text: a
    // text cell as its text, a number as plain decimal digits ("." before the
    // fraction, no grouping, no exponent, nothing after the point for whole
    // numbers), a date or time as FreeXL spells it ("YYYY-MM-DD", "HH:MM:SS").
    // Empty for empty cells and cells outside the sheet.
    QString cellText(int row, int column) const;

    // Plain decimal notation of a number, as cellText gives it.
    static QString numberText(double value);

private:
    void open(const QByteArray &bytes);
    void release();

    const void *m_handle = nullptr;
    QString m_path;
    QString m_copy; // the checked copy FreeXL reads
    int m_rows = 0;
    int m_columns = 0;
};

} // namespace roster
