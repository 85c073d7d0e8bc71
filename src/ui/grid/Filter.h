#pragma once

#include <QString>
#include <QStringView>
#include <QVariantList>

namespace grid {

// A condition over a table's rows, ready to follow "where" in a statement:
// SQL text with its values bound by position. It never holds user text.
struct Condition
{
    QString sql;
    QVariantList values;
};

// What one filter cell of the grid's filter row means. The cell holds text:
//   (empty)     no filter
//   =value      the cell's text equals value exactly (letter case counts);
//               "=" alone lets through empty cells (NULL reads as empty)
//   <>value     the cell's text differs from value; "<>" alone: non-empty
//   other text  the cell's text contains it, without regard to letter case
//               (blanks at both ends ignored)
// Choosing a value from the drop-down list writes "=" and the value.
class CellFilter
{
public:
    enum class Op
    {
        None,
        Contains,
        Equals,
        NotEquals
    };

    CellFilter() = default;
    static CellFilter parse(const QString &cellText);

    bool isActive() const { return m_op != Op::None; }

    // Whether a cell showing `text` passes.
    bool accepts(QStringView text) const;

    // The cell text that selects exactly `value` (what the drop-down writes).
    static QString equalsText(const QString &value) { return QStringLiteral("=") + value; }

private:
    Op m_op = Op::None;
    QString m_operand;
};

// The search panel's text: a row passes when one of its searched cells
// contains it, without regard to letter case; blanks at both ends ignored.
class SearchFilter
{
public:
    SearchFilter() = default;
    explicit SearchFilter(const QString &text);

    bool isActive() const { return !m_folded.isEmpty(); }
    // `foldedRow`: the row's searched cells, case-folded, joined by
    // separator().
    bool accepts(QStringView foldedRow) const;

    static QChar separator() { return QChar(0x1f); }
    static QString fold(const QString &text) { return text.toCaseFolded(); }

private:
    QString m_folded;
};

} // namespace grid
