#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace roster {

// The cells of a window of one sheet as text: rows firstRow..lastRow and
// columns 0..columns-1 (0-based). Only cells inside the window are kept;
// cells outside it are never looked at, so an unreadable one there is no
// error.
class SheetCells
{
public:
    SheetCells(int firstRow, int lastRow, int columns)
        : m_firstRow(firstRow), m_lastRow(lastRow), m_columns(columns)
    {}

    int firstRow() const { return m_firstRow; }
    int lastRow() const { return m_lastRow; }
    int columns() const { return m_columns; }

    bool contains(int row, int column) const
    {
        return row >= m_firstRow && row <= m_lastRow && column >= 0 && column < m_columns;
    }

    // One past the last row that holds a cell (at least firstRow).
    int rowEnd() const { return m_firstRow + int(m_rows.size()); }

    void set(int row, int column, QString text)
    {
        if (!contains(row, column))
            return;
        const size_t r = size_t(row - m_firstRow);
        if (r >= m_rows.size())
            m_rows.resize(r + 1);
        QStringList &cells = m_rows[r];
        // A row gets its columns at once (a wide window's only as far as 64
        // at first), then each cell is one assignment.
        if (column >= cells.size())
            cells.resize(std::max(column + 1, std::min(m_columns, 64)));
        cells[column] = std::move(text);
    }

    // set() for a text the workbook holds in the cell itself rather than
    // once for the whole workbook: a text equal to the cell above it (a
    // class or a grade repeated down its column) shares that cell's memory.
    void setOwnText(int row, int column, QString text)
    {
        const QString &above = this->text(row - 1, column);
        if (!text.isEmpty() && row > m_firstRow && above == text)
            text = above;
        set(row, column, std::move(text));
    }

    // The text of a cell; empty for an empty cell or one outside the window.
    const QString &text(int row, int column) const
    {
        static const QString empty;
        if (row < m_firstRow || row >= rowEnd() || column < 0)
            return empty;
        const QStringList &cells = m_rows[size_t(row - m_firstRow)];
        return column < cells.size() ? cells.at(column) : empty;
    }

    // The cells of a row from column 0 on, taken out: the row is empty
    // afterwards. The list may be shorter than columns() (a wide window's
    // row ends after its last cell).
    QStringList takeRow(int row)
    {
        if (row < m_firstRow || row >= rowEnd())
            return {};
        return std::exchange(m_rows[size_t(row - m_firstRow)], QStringList());
    }

private:
    int m_firstRow;
    int m_lastRow;
    int m_columns;
    std::vector<QStringList> m_rows;
};

} // namespace roster
