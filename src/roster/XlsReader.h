#pragma once

#include "roster/WorkbookReader.h"

#include <vector>

namespace roster {

// A legacy Excel workbook (.xls): the workbook stream ("Workbook", or "Book"
// for Excel 95) of a compound file, read in memory. The shared strings and
// the list of sheets are read when it is made; readSheet walks one sheet's
// records and takes the cells of the window: shared-string and inline text
// (LABELSST, LABEL, RSTRING), numbers (NUMBER, RK, MULRK), booleans
// (BOOLERR) and formulas with the value saved with them (FORMULA, with the
// STRING record after it for a text). Charts embedded in a sheet are
// skipped. Every read is checked against the record it is in.
class XlsReader : public WorkbookReader
{
public:
    // `file`: the whole compound file. Throws WorkbookError.
    explicit XlsReader(const QByteArray &file);

    QStringList sheetNames() const override;
    SheetCells readSheet(int index, int firstRow, int lastRow, int columns) const override;

private:
    struct Sheet
    {
        QString name;
        quint32 offset;
    };

    void readGlobals();
    QString codepageText(const char *bytes, qsizetype size) const;

    QByteArray m_file;   // the compound file, kept: m_stream may be part of it
    QByteArray m_stream; // the workbook stream
    bool m_biff8 = true;
    int m_codepage = 1252;
    std::vector<QString> m_strings; // the shared-string table
    std::vector<Sheet> m_sheets;
};

} // namespace roster
