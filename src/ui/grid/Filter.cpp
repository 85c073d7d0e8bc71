#include "ui/grid/Filter.h"

namespace grid {

namespace {

// A column's text: NULL as the empty text.
QString textOf(const QString &column)
{
    return QStringLiteral("coalesce(CAST(%1 AS TEXT), '')").arg(column);
}

// `text` as a LIKE pattern of itself (escaped with backslash).
QString likeEscaped(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

const QString kLike = QStringLiteral(" LIKE ? ESCAPE '\\'");

Condition joined(const QList<Condition> &conditions, const QString &op)
{
    Condition all;
    for (const Condition &c : conditions) {
        if (c.isEmpty())
            continue;
        if (!all.isEmpty())
            all.sql += op;
        all.sql += QLatin1Char('(') + c.sql + QLatin1Char(')');
        all.values += c.values;
    }
    return all;
}

} // namespace

Condition allOf(const QList<Condition> &conditions)
{
    return joined(conditions, QStringLiteral(" AND "));
}

Condition anyOf(const QList<Condition> &conditions)
{
    return joined(conditions, QStringLiteral(" OR "));
}

Condition containsCondition(const QString &column, const QString &text)
{
    return {column + kLike, {QLatin1Char('%') + likeEscaped(text) + QLatin1Char('%')}};
}

Condition matchCondition(const QStringList &columns, const QString &text, bool matchCase,
                         bool wholeCell)
{
    QList<Condition> any;
    for (const QString &column : columns) {
        if (wholeCell && matchCase)
            any.append({textOf(column) + QStringLiteral(" = ?"), {text}});
        else if (wholeCell)
            any.append({textOf(column) + kLike, {likeEscaped(text)}});
        else if (matchCase)
            any.append({QStringLiteral("instr(%1, ?) > 0").arg(textOf(column)), {text}});
        else
            any.append(containsCondition(column, text));
    }
    return anyOf(any);
}

CellFilter CellFilter::parse(const QString &cellText)
{
    CellFilter f;
    if (cellText.startsWith(QLatin1String("<>"))) {
        f.m_op = Op::NotEquals;
        f.m_operand = cellText.mid(2);
    } else if (cellText.startsWith(QLatin1Char('='))) {
        f.m_op = Op::Equals;
        f.m_operand = cellText.mid(1);
    } else {
        const QString t = cellText.trimmed();
        if (!t.isEmpty()) {
            f.m_op = Op::Contains;
            f.m_operand = t;
        }
    }
    return f;
}

bool CellFilter::accepts(QStringView text) const
{
    switch (m_op) {
    case Op::None:
        return true;
    case Op::Contains:
        return text.contains(m_operand, Qt::CaseInsensitive);
    case Op::Equals:
        return text == m_operand;
    case Op::NotEquals:
        return text != m_operand;
    }
    return true;
}

Condition CellFilter::condition(const QString &column) const
{
    switch (m_op) {
    case Op::None:
        return {};
    case Op::Contains:
        return containsCondition(column, m_operand);
    case Op::Equals:
        return {textOf(column) + QStringLiteral(" = ?"), {m_operand}};
    case Op::NotEquals:
        return {textOf(column) + QStringLiteral(" <> ?"), {m_operand}};
    }
    return {};
}

SearchFilter::SearchFilter(const QString &text)
{
    m_text = text.trimmed();
    m_text.remove(separator());
    m_folded = fold(m_text);
}

bool SearchFilter::accepts(QStringView foldedRow) const
{
    return m_folded.isEmpty() || foldedRow.contains(m_folded, Qt::CaseSensitive);
}

Condition SearchFilter::condition(const QStringList &columns) const
{
    if (!isActive())
        return {};
    QList<Condition> any;
    for (const QString &column : columns)
        any.append(containsCondition(column, m_text));
    // No column searched: no row passes, as no row text holds the search.
    return any.isEmpty() ? Condition{QStringLiteral("0"), {}} : anyOf(any);
}

} // namespace grid
