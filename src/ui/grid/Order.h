#pragma once

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <numeric>
#include <vector>

// The order of a grid's values, one for every list: NULL first, then numbers
// by value, then texts in the user locale's order with letter case counting.
// Lists held in memory sort by it, and lists read as they are shown rank the
// key values SQL gives them with it, so the two never disagree.
namespace grid {

inline bool isNumberValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// -1, 0, 1 for two numbers; integers compared exactly.
inline int compareNumbers(const QVariant &a, const QVariant &b)
{
    const auto isInteger = [](const QVariant &v) {
        return isNumberValue(v) && v.typeId() != QMetaType::Double &&
               v.typeId() != QMetaType::Float;
    };
    if (isInteger(a) && isInteger(b)) {
        const qlonglong x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The collator of that order.
inline QCollator gridCollator()
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

// The rank of each of `n` values (`valueAt(i)` gives value i) in that
// order: 0 for NULL, equal values share a rank, a higher rank comes later.
template <typename ValueAt>
std::vector<int> rankValues(int n, ValueAt valueAt, const QCollator &collator)
{
    std::vector<int> r(std::size_t(n), 0);
    std::vector<int> numbers;
    QHash<QString, int> textIds;
    QStringList texts;
    std::vector<int> textOfRow(std::size_t(n), -1);
    for (int row = 0; row < n; ++row) {
        const QVariant &v = valueAt(row);
        if (v.isNull())
            continue;
        if (isNumberValue(v)) {
            numbers.push_back(row);
            continue;
        }
        const QString s = v.toString();
        auto t = textIds.constFind(s);
        if (t == textIds.constEnd()) {
            t = textIds.insert(s, int(texts.size()));
            texts << s;
        }
        textOfRow[std::size_t(row)] = *t;
    }
    std::stable_sort(numbers.begin(), numbers.end(), [&valueAt](int a, int b) {
        return compareNumbers(valueAt(a), valueAt(b)) < 0;
    });
    int next = 1;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i && compareNumbers(valueAt(numbers[i - 1]), valueAt(numbers[i])) != 0)
            ++next;
        r[std::size_t(numbers[i])] = next;
    }
    ++next;
    std::vector<int> textOrder(std::size_t(texts.size()));
    std::iota(textOrder.begin(), textOrder.end(), 0);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(std::size_t(texts.size()));
    for (const QString &t : std::as_const(texts))
        keys.push_back(collator.sortKey(t));
    std::sort(textOrder.begin(), textOrder.end(), [&keys, &texts](int a, int b) {
        const int c = keys[std::size_t(a)].compare(keys[std::size_t(b)]);
        return c != 0 ? c < 0 : texts[a] < texts[b];
    });
    std::vector<int> textRank(std::size_t(texts.size()));
    for (std::size_t i = 0; i < textOrder.size(); ++i)
        textRank[std::size_t(textOrder[i])] = next + int(i);
    for (int row = 0; row < n; ++row) {
        if (textOfRow[std::size_t(row)] >= 0)
            r[std::size_t(row)] = textRank[std::size_t(textOfRow[std::size_t(row)])];
    }
    return r;
}

// The positions 0 to n - 1 in the order of the ranked keys (each key's ranks
// and whether it descends), ties in position order.
inline std::vector<int>
orderByRanks(int n, const std::vector<std::pair<const std::vector<int> *, bool>> &keys)
{
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    if (keys.empty())
        return order;
    std::sort(order.begin(), order.end(), [&keys](int a, int b) {
        for (const auto &[r, desc] : keys) {
            const int x = (*r)[std::size_t(a)], y = (*r)[std::size_t(b)];
            if (x != y)
                return desc ? x > y : x < y;
        }
        return a < b;
    });
    return order;
}

} // namespace grid
