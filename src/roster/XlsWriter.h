#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <memory>
#include <vector>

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

    // A data row cell by cell, without a list of values: startRow (the row
    // has `columns` columns, the missing ones empty), then each filled cell
    // once, in the order of the columns. The cells are what addRow makes of
    // a number (an integer or a double) or a text. Throws AppError as
    // addRow does.
    void startRow(int columns);
    void addNumber(int column, double value);
    void addInteger(int column, qint64 value);
    void addText(int column, QStringView text);

    // The whole file.
    QByteArray toBytes() const;
    // Writes the file, replacing any file of that name. Throws AppError with
    // the system's reason when the file cannot be written.
    void save(const QString &path) const;

private:
    // A shared string: where its characters are in m_characters.
    struct SharedString
    {
        size_t offset;
        quint32 length;
        size_t hash;
    };

    void writeRowRecord(int columns);
    void addTextCell(int column, QStringView text, quint16 format, int width);
    char *cellBytes(size_t size);
    quint32 sharedString(QStringView text);
    QStringView sharedText(const SharedString &s) const;
    void noteWidth(int column, int characters);
    QByteArray sheet() const;

    QString m_sheetName;
    int m_columns;
    QString m_numberFormat = QStringLiteral("General");
    QString m_footer;
    int m_rows = 0;
    int m_row = -1; // the row being written
    // The ROW and cell records, in order.
    std::unique_ptr<char[]> m_cells;
    size_t m_cellsSize = 0;
    size_t m_cellsCapacity = 0;
    // The shared strings in the order of their first use, their characters
    // one after another, and an open-addressing table of their indices + 1
    // by hash.
    std::vector<SharedString> m_strings;
    std::vector<char16_t> m_characters;
    std::vector<quint32> m_stringSlots;
    quint32 m_stringUses = 0;
    QList<int> m_widths; // characters, per column
};

} // namespace roster
