#include "ui/grid/Filter.h"

#include "common/PersianText.h"

namespace grid {

namespace {

// A column's text: NULL as the empty text.
QString textOf(const QString &column)
{
    return QStringLiteral("coalesce(CAST(%1 AS TEXT), '')").arg(column);
}

// An expression's text as searches compare it (common::persianFold).
QString folded(const QString &expression)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(common::kPersianFoldSql), expression);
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
    return {folded(column) + kLike,
            {QLatin1Char('%') + likeEscaped(common::persianFold(text)) + QLatin1Char('%')}};
}

Condition matchCondition(const QStringList &columns, const QString &text, bool matchCase,
                         bool wholeCell)
{
    QList<Condition> any;
    const QString key = common::persianFold(text);
    for (const QString &column : columns) {
        const QString cell = folded(textOf(column));
        if (wholeCell && matchCase)
            any.append({cell + QStringLiteral(" = ?"), {key}});
        else if (wholeCell)
            any.append({cell + kLike, {likeEscaped(key)}});
        else if (matchCase)
            any.append({QStringLiteral("instr(%1, ?) > 0").arg(cell), {key}});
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
    f.m_key = common::persianFold(f.m_operand);
    // Only marks that fold to nothing (a non-joiner): no filter.
    if (f.m_op == Op::Contains && f.m_key.isEmpty())
        f.m_op = Op::None;
    return f;
}

bool CellFilter::accepts(QStringView text) const
{
    if (m_op == Op::None)
        return true;
    const QString key = common::persianFold(text);
    switch (m_op) {
    case Op::None:
        return true;
    case Op::Contains:
        return key.contains(m_key, Qt::CaseInsensitive);
    case Op::Equals:
        return key == m_key;
    case Op::NotEquals:
        return key != m_key;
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
        return {folded(textOf(column)) + QStringLiteral(" = ?"), {m_key}};
    case Op::NotEquals:
        return {folded(textOf(column)) + QStringLiteral(" <> ?"), {m_key}};
    }
    return {};
}

SearchFilter::SearchFilter(const QString &text)
{
    m_text = text.trimmed();
    m_text.remove(separator());
    m_folded = fold(m_text);
}

QString SearchFilter::fold(const QString &text)
{
    return common::persianFold(text).toCaseFolded();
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
