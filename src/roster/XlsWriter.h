#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace roster {

// Writes a legacy Excel workbook (BIFF8 in a compound file) with one
// worksheet: a bold title row, then one row a record. A cell whose value is a
// number becomes a number cell shown with the number format (from 10^15 on,
// more digits than a spreadsheet keeps, it is written as text instead); text
// becomes a shared-string cell, cut to 32767 characters; a null or empty
// value leaves the cell empty. Columns are as wide as their content; the
// page footer is the given text; the sheet reads right to left.
class XlsWriter
{
public:
    // The most rows a BIFF8 sheet holds (title row included) and the longest
    // text a cell holds.
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxColumns = 256;
    static constexpr int kMaxCellText = 32767;

    XlsWriter(const QString &sheetName, const QStringList &titles);

    void setNumberFormat(const QString &format) { m_numberFormat = format; }
    void setFooter(const QString &footer) { m_footer = footer; }

    // Appends a data row (values by column; missing ones are empty). Throws
    // AppError when the sheet is full.
    void addRow(const QVariantList &values);
    int rowCount() const { return m_rows; }

    // The whole file.
    QByteArray toBytes() const;
    // Writes the file, replacing any file of that name. Throws AppError with
    // the system's reason when the file cannot be written.
    void save(const QString &path) const;

private:
    void addCells(const QVariantList &values, bool title);
    quint32 sharedString(const QString &text);
    void noteWidth(int column, int characters);
    QByteArray sheet() const;

    QString m_sheetName;
    int m_columns;
    QString m_numberFormat = QStringLiteral("General");
    QString m_footer;
    int m_rows = 0;
    QByteArray m_cells; // ROW and cell records, in order
    QStringList m_strings;
    QHash<QString, quint32> m_stringIndex;
    quint32 m_stringUses = 0;
    QList<int> m_widths; // characters, per column
};

} // namespace roster
