#include "ui/grid/Filter.h"

namespace grid {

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

SearchFilter::SearchFilter(const QString &text)
{
    QString t = text.trimmed();
    t.remove(separator());
    m_folded = fold(t);
}

bool SearchFilter::accepts(QStringView foldedRow) const
{
    return m_folded.isEmpty() || foldedRow.contains(m_folded, Qt::CaseSensitive);
}

} // namespace grid
