#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantList>

namespace grid {

// A condition over a table's rows, ready to follow "where" in a statement:
// SQL text with its values bound by position. It never holds user text.
struct Condition
{
    QString sql;
    QVariantList values;

    bool isEmpty() const { return sql.isEmpty(); }
    bool operator==(const Condition &) const = default;
};

// The conditions joined by AND (empty ones left out); empty when all are.
Condition allOf(const QList<Condition> &conditions);
// The conditions joined by OR; empty when there are none.
Condition anyOf(const QList<Condition> &conditions);

// Every filter and search compares texts as common::persianFold folds them:
// «قلیپور» finds «قلی‌پور», «علي» finds «علی», «۱۲» finds "12".
//
// SQL forms of a grid's filters for lists whose rows are filtered by the
// database (a DataSet read as it is shown). `column` is a result column as
// SQL names it (quoted). A cell's text is the column's value as text, NULL
// read as the empty text, as the grid shows it, folded by the connection's
// function persian_fold (common::kPersianFoldSql). SQL's LIKE ignores letter
// case for A to Z only: in other alphabets (Persian has no letter case) a
// search finds the text as written.
// A condition that holds when the cell contains `text`, letter case ignored.
Condition containsCondition(const QString &column, const QString &text);
// Whether a cell of one of `columns` holds `text` (the find dialog's match:
// the whole cell or a part of it, with or without letter case).
Condition matchCondition(const QStringList &columns, const QString &text, bool matchCase,
                         bool wholeCell);

// What one filter cell of the grid's filter row means. The cell holds text
// (compared as common::persianFold folds it, on both sides):
//   (empty)     no filter
//   =value      the cell's text equals value (letter case counts);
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

    // The filter as a condition on `column` (see containsCondition); empty
    // when the filter is not active.
    Condition condition(const QString &column) const;

    // The cell text that selects exactly `value` (what the drop-down writes).
    static QString equalsText(const QString &value) { return QStringLiteral("=") + value; }

private:
    Op m_op = Op::None;
    QString m_operand;
    QString m_key; // the operand folded
};

// The search panel's text: a row passes when one of its searched cells
// contains it, without regard to letter case; blanks at both ends ignored.
class SearchFilter
{
public:
    SearchFilter() = default;
    explicit SearchFilter(const QString &text);

    bool isActive() const { return !m_folded.isEmpty(); }
    // `foldedRow`: the row's searched cells, each as fold() gives it,
    // joined by separator().
    bool accepts(QStringView foldedRow) const;

    // The search as a condition: one of `columns` contains the text (see
    // containsCondition); empty when the search is not active.
    Condition condition(const QStringList &columns) const;

    static QChar separator() { return QChar(0x1f); }
    // A text as the search compares it: folded (common::persianFold) and
    // without letter case.
    static QString fold(const QString &text);

private:
    QString m_text; // trimmed, without the separator
    QString m_folded;
};

} // namespace grid
