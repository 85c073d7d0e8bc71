#include "ui/grid/GridModel.h"

#include "common/AppError.h"
#include "store/Sql.h"
#include "ui/grid/Order.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace grid {

namespace {

bool checked(const QVariant &v)
{
    if (v.isNull())
        return false;
    if (isNumberValue(v))
        return v.toDouble() != 0;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok && d != 0;
}

} // namespace

const QString GridModel::kComputedColumn =
    QStringLiteral("این ستون از ستون های دیگر ساخته می شود و ویرایش نمی شود.");
const QString GridModel::kReadOnlyColumn = QStringLiteral("این ستون در این فهرست ویرایش نمی شود.");
const QString GridModel::kEditNotStored =
    QStringLiteral("تغییر این ردیف ذخیره نشد و ردیف در حال ویرایش ماند؛ آن را درست کنید و "
                   "Enter را بزنید، یا با Esc تغییر را کنار بگذارید.\n%1");
const QString GridModel::kEditDropped =
    QStringLiteral("تغییر ردیف در حال ویرایش ذخیره نشد و کنار گذاشته شد؛ جدول همان را دارد که "
                   "پیش از آن داشت.\n%1");

const QString GridModel::kRowsNotRead =
    QStringLiteral("ردیف های این فهرست از پایگاه داده خوانده نشد و خالی نشان داده می شوند؛ "
                   "فهرست را دوباره نمایش دهید.\n%1");

const QString GridModel::kNotSelected =
    QStringLiteral("پایگاه داده ردیف های این فهرست را با این پالایه، جستجو یا ترتیب نداد و "
                   "فهرست خالی ماند؛ فهرست را دوباره نمایش دهید.\n%1");

bool GridModel::isValidIndex(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && index.row() < rowCount() &&
           index.column() < columnCount();
}

GridModel::GridModel(QObject *parent) : QAbstractTableModel(parent), m_collator(gridCollator()) {}

void GridModel::setDataSet(DataSet *dataSet)
{
    if (m_ds && m_ds != dataSet)
        submitRow(false);
    m_editRow = -1;
    m_pending.clear();
    // No filter or sort from here on: rows read as shown are selected anew.
    if (dataSet)
        dataSet->select({}, {});
    beginResetModel();
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = dataSet;
    if (m_ds) {
        connect(m_ds, &DataSet::aboutToReset, this, &GridModel::dataSetAboutToReset);
        connect(m_ds, &DataSet::reset, this, &GridModel::dataSetReset);
        connect(m_ds, &DataSet::valueStored, this, &GridModel::valueStored);
        connect(m_ds, &DataSet::rowStored, this, &GridModel::rowStored);
        connect(m_ds, &DataSet::readFailed, this,
                [this](const QString &message) { emit readFailed(kRowsNotRead.arg(message)); });
        connect(m_ds, &QObject::destroyed, this, [this] { setDataSet(nullptr); });
    }
    m_columns.clear();
    m_filters.clear();
    m_filterTexts.clear();
    m_searchText.clear();
    m_search = {};
    m_sort.clear();
    m_paged = m_ds && m_ds->isPaged();
    invalidateCaches();
    rebuildOrder();
    rebuildView();
    endResetModel();
}

void GridModel::dataSetAboutToReset()
{
    // The rows are read again: a change not yet written goes in first, so
    // the new rows hold it, or is dropped.
    submitRow(false);
    beginResetModel();
}

void GridModel::dataSetReset()
{
    m_paged = m_ds && m_ds->isPaged();
    resolveFields();
    invalidateCaches();
    rebuildOrder();
    rebuildView();
    endResetModel();
}

void GridModel::valueStored(int row, int field)
{
    m_rank.remove(field);
    m_haystackValid = false;
    // A filter or sort over the changed field takes the new value into
    // account at once, so the rows shown are always the rows that pass.
    bool filtered = false, sorted = false;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].field != field)
            continue;
        filtered = filtered || m_filters[std::size_t(c)].isActive();
        sorted = sorted || std::any_of(m_sort.cbegin(), m_sort.cend(),
                                       [c](const SortKey &k) { return k.column == c; });
    }
    if (sorted)
        resort();
    if (filtered) {
        refilter();
        return;
    }
    const int v = viewRow(row);
    if (v < 0)
        return;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].field == field)
            emit dataChanged(index(v, c), index(v, c));
    }
}

void GridModel::rowStored(int row, const QList<int> &fields)
{
    for (int f : fields)
        m_rank.remove(f);
    m_haystackValid = false;
    // No sorting or filtering again here (see the class comment).
    emitRowChanged(row);
}

void GridModel::emitRowChanged(int sourceRow)
{
    const int v = viewRow(sourceRow);
    if (v >= 0 && columnCount() > 0)
        emit dataChanged(index(v, 0), index(v, columnCount() - 1));
}

void GridModel::resolveFields()
{
    for (GridColumn &c : m_columns)
        c.field = m_ds ? m_ds->fieldIndex(c.fieldName) : -1;
}

void GridModel::invalidateCaches()
{
    m_rank.clear();
    m_haystack.clear();
    m_haystackValid = false;
}

int GridModel::addColumn(const QString &fieldName)
{
    const int c = int(m_columns.size());
    beginInsertColumns({}, c, c);
    GridColumn column;
    column.fieldName = fieldName;
    column.field = m_ds ? m_ds->fieldIndex(fieldName) : -1;
    column.title = fieldName;
    column.decorator = decoratorOf(fieldName);
    m_columns.append(column);
    m_filters.emplace_back();
    m_filterTexts.append(QString());
    m_haystackValid = false;
    endInsertColumns();
    return c;
}

void GridModel::setTitle(int column, const QString &title)
{
    m_columns[column].title = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void GridModel::setColumnHidden(int column, bool hidden)
{
    if (m_columns[column].hidden == hidden)
        return;
    m_columns[column].hidden = hidden;
    m_haystackValid = false;
    if (!m_searchText.isEmpty())
        refilter();
}

int GridModel::columnOfField(const QString &fieldName) const
{
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

void GridModel::setRowDecorator(CellDecorator decorator)
{
    m_rowDecorator = std::move(decorator);
    redecorate();
}

void GridModel::redecorate()
{
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

CellDecorator GridModel::decoratorOf(const QString &fieldName) const
{
    for (const auto &[name, decorator] : m_decorators)
        if (name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return decorator;
    return {};
}

void GridModel::setCellDecorator(const QString &fieldName, CellDecorator decorator)
{
    m_decorators.removeIf(
        [&](const auto &d) { return d.first.compare(fieldName, Qt::CaseInsensitive) == 0; });
    if (decorator)
        m_decorators.append({fieldName, decorator});
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].fieldName.compare(fieldName, Qt::CaseInsensitive) != 0)
            continue;
        m_columns[c].decorator = decorator;
        if (rowCount() > 0)
            emit dataChanged(index(0, c), index(rowCount() - 1, c));
    }
}

void GridModel::setInputRule(const QString &fieldName, InputRule rule)
{
    m_inputRules.removeIf(
        [&](const auto &r) { return r.first.compare(fieldName, Qt::CaseInsensitive) == 0; });
    if (rule)
        m_inputRules.append({fieldName, std::move(rule)});
}

InputRule GridModel::inputRuleOf(int field) const
{
    if (!m_ds || field < 0)
        return {};
    for (const auto &[name, rule] : m_inputRules)
        if (name.compare(m_ds->fieldName(field), Qt::CaseInsensitive) == 0)
            return rule;
    return {};
}

bool GridModel::isEditableColumn(int column) const
{
    const int f = m_columns.at(column).field;
    return m_ds && f >= 0 && m_ds->isEditableField(f);
}

const QVariant &GridModel::shownValue(int row, int field) const
{
    if (row == m_editRow) {
        for (const auto &[f, v] : m_pending)
            if (f == field)
                return v;
    }
    return m_ds->value(row, field);
}

bool GridModel::isPending(const QModelIndex &index) const
{
    if (!isValidIndex(index) || sourceRow(index.row()) != m_editRow)
        return false;
    const int f = m_columns.at(index.column()).field;
    return std::any_of(m_pending.cbegin(), m_pending.cend(),
                       [f](const auto &p) { return p.first == f; });
}

bool GridModel::setPending(int row, int field, const QVariant &value)
{
    if (m_editRow >= 0 && m_editRow != row && !submitRow())
        return false;
    auto it = std::find_if(m_pending.begin(), m_pending.end(),
                           [field](const auto &p) { return p.first == field; });
    // A value written back as the table has it is no change.
    const bool same = store::textOf(m_ds->value(row, field)) == store::textOf(value) &&
                      m_ds->value(row, field).isNull() == value.isNull();
    if (same) {
        if (it != m_pending.end())
            m_pending.erase(it);
    } else if (it != m_pending.end()) {
        it->second = value;
    } else {
        m_pending.append({field, value});
    }
    const bool was = m_editRow >= 0;
    m_editRow = m_pending.isEmpty() ? -1 : row;
    emitRowChanged(row);
    if (was != (m_editRow >= 0))
        emit editingChanged();
    return true;
}

bool GridModel::submitRow(bool keep)
{
    if (m_editRow < 0)
        return true;
    const int row = m_editRow;
    try {
        if (!m_ds)
            throw AppError(QCoreApplication::translate("grid", "The list is no longer open."));
        m_ds->storeRow(row, m_pending);
    } catch (const AppError &e) {
        if (!keep)
            revertRow();
        emit storeFailed((keep ? kEditNotStored : kEditDropped).arg(e.message()));
        return false;
    }
    m_pending.clear();
    m_editRow = -1;
    emitRowChanged(row);
    emit editingChanged();
    return true;
}

void GridModel::revertRow()
{
    if (m_editRow < 0)
        return;
    const int row = m_editRow;
    m_pending.clear();
    m_editRow = -1;
    if (m_ds && row < m_ds->rowCount())
        emitRowChanged(row);
    emit editingChanged();
}

bool GridModel::writeCells(const QList<CellText> &cells)
{
    int row = -1;
    for (const CellText &c : cells) {
        if (c.viewRow < 0 || c.viewRow >= rowCount() || c.column < 0 || c.column >= columnCount() ||
            !isEditableColumn(c.column))
            continue;
        const int source = sourceRow(c.viewRow);
        if (row >= 0 && source != row && !submitRow())
            return false;
        row = source;
        if (!setData(index(c.viewRow, c.column), c.text, Qt::EditRole))
            return false;
    }
    return submitRow();
}

bool GridModel::isBitColumn(int column) const
{
    const int f = m_columns.at(column).field;
    return m_ds && f >= 0 && m_ds->isBitField(f);
}

int GridModel::viewRow(int sourceRow) const
{
    if (m_paged)
        return sourceRow >= 0 && sourceRow < m_ds->rowCount() ? sourceRow : -1;
    if (sourceRow < 0 || std::size_t(sourceRow) >= m_viewOf.size())
        return -1;
    return m_viewOf[std::size_t(sourceRow)];
}

QString GridModel::cellText(int viewRow, int column) const
{
    const int f = m_columns.at(column).field;
    if (!m_ds || f < 0)
        return {};
    return store::textOf(shownValue(sourceRow(viewRow), f));
}

// Filter ---------------------------------------------------------------

void GridModel::setColumnFilter(int column, const QString &cellText)
{
    if (m_filterTexts[column] == cellText)
        return;
    m_filterTexts[column] = cellText;
    m_filters[std::size_t(column)] = CellFilter::parse(cellText);
    refilter();
}

void GridModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    m_search = SearchFilter(text);
    refilter();
}

void GridModel::clearFilter()
{
    for (qsizetype c = 0; c < m_filterTexts.size(); ++c) {
        m_filterTexts[c].clear();
        m_filters[std::size_t(c)] = {};
    }
    m_searchText.clear();
    m_search = {};
    refilter();
}

bool GridModel::hasFilter() const
{
    if (m_search.isActive())
        return true;
    return std::any_of(m_filters.cbegin(), m_filters.cend(),
                       [](const CellFilter &f) { return f.isActive(); });
}

const std::vector<QString> &GridModel::haystack() const
{
    if (m_haystackValid)
        return m_haystack;
    m_haystack.clear();
    if (m_ds) {
        std::vector<int> fields;
        for (int c = 0; c < m_columns.size(); ++c) {
            const GridColumn &col = m_columns[c];
            if (!col.hidden && col.field >= 0 && !m_ds->isBitField(col.field))
                fields.push_back(col.field);
        }
        m_haystack.resize(std::size_t(m_ds->rowCount()));
        for (int r = 0; r < m_ds->rowCount(); ++r) {
            QString row;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (i)
                    row += SearchFilter::separator();
                row += store::textOf(m_ds->value(r, fields[i]));
            }
            m_haystack[std::size_t(r)] = SearchFilter::fold(row);
        }
    }
    m_haystackValid = true;
    return m_haystack;
}

bool GridModel::passes(int row, int skipColumn) const
{
    for (int c = 0; c < m_columns.size(); ++c) {
        const CellFilter &f = m_filters[std::size_t(c)];
        if (c == skipColumn || !f.isActive())
            continue;
        const int field = m_columns[c].field;
        const QString text = field >= 0 ? store::textOf(m_ds->value(row, field)) : QString();
        if (!f.accepts(text))
            return false;
    }
    if (m_search.isActive() && !m_search.accepts(haystack()[std::size_t(row)]))
        return false;
    return true;
}

void GridModel::rebuildOrder()
{
    // Rows read as shown come filtered and sorted: view rows are theirs.
    const int n = m_ds && m_ds->isOpen() && !m_paged ? m_ds->rowCount() : 0;
    m_order.resize(std::size_t(n));
    std::iota(m_order.begin(), m_order.end(), 0);
    if (m_sort.isEmpty() || n == 0)
        return;
    std::vector<std::pair<const std::vector<int> *, bool>> keys;
    for (const SortKey &k : m_sort) {
        const int f = m_columns.at(k.column).field;
        if (f >= 0)
            keys.emplace_back(&rank(f), k.order == Qt::DescendingOrder);
    }
    m_order = orderByRanks(n, keys);
}

void GridModel::rebuildView()
{
    const bool filtered = m_ds && hasFilter();
    m_view.clear();
    m_view.reserve(m_order.size());
    for (int r : m_order) {
        if (!filtered || passes(r, -1))
            m_view.push_back(r);
    }
    m_viewOf.assign(m_order.size(), -1);
    for (std::size_t v = 0; v < m_view.size(); ++v)
        m_viewOf[std::size_t(m_view[v])] = int(v);
}

void GridModel::refilter()
{
    if (m_paged) {
        select();
        return;
    }
    beginResetModel();
    rebuildView();
    endResetModel();
}

Condition GridModel::sqlFilter(int skipColumn) const
{
    QList<Condition> all;
    for (int c = 0; c < m_columns.size(); ++c) {
        const CellFilter &f = m_filters[std::size_t(c)];
        if (c == skipColumn || !f.isActive())
            continue;
        const int field = m_columns[c].field;
        if (field >= 0)
            all << f.condition(m_ds->fieldSql(field));
        else if (!f.accepts(QString()))
            all << Condition{QStringLiteral("0"), {}}; // a column the result lacks is empty
    }
    // Plain columns first: a row found in one of them is decided before the
    // database works out the computed ones.
    QStringList searched, computed;
    for (const GridColumn &col : m_columns) {
        if (!col.hidden && col.field >= 0 && !m_ds->isBitField(col.field))
            (m_ds->isPlainColumn(col.field) ? searched : computed) << m_ds->fieldSql(col.field);
    }
    searched << computed;
    all << m_search.condition(searched);
    return allOf(all);
}

void GridModel::select()
{
    QList<std::pair<int, bool>> sort;
    for (const SortKey &k : std::as_const(m_sort)) {
        const int f = m_columns.at(k.column).field;
        if (f >= 0)
            sort.append({f, k.order == Qt::DescendingOrder});
    }
    // The data set resets when the rows change, and so does the model.
    try {
        m_ds->select(sqlFilter(-1), sort);
    } catch (const AppError &e) {
        // The data set is closed and holds no condition: neither does the
        // model, so that reading the list again shows what it says.
        for (qsizetype c = 0; c < m_filterTexts.size(); ++c) {
            m_filterTexts[c].clear();
            m_filters[std::size_t(c)] = {};
        }
        m_searchText.clear();
        m_search = {};
        m_sort.clear();
        emit filterDropped();
        emit sortChanged();
        throw AppError(kNotSelected.arg(e.message()));
    }
}

void GridModel::resort()
{
    if (m_paged) {
        select();
        emit sortChanged();
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> sources;
    sources.reserve(std::size_t(before.size()));
    for (const QModelIndex &i : before)
        sources.push_back(sourceRow(i.row()));
    rebuildOrder();
    rebuildView();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int v = viewRow(sources[std::size_t(i)]);
        after << (v < 0 ? QModelIndex() : index(v, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit sortChanged();
}

// The rank of every row's value in the field's order: NULL first, then
// numbers by value, then texts in the user locale's order.
const std::vector<int> &GridModel::rank(int field) const
{
    auto it = m_rank.constFind(field);
    if (it != m_rank.constEnd())
        return *it;
    std::vector<int> r = rankValues(
        m_ds->rowCount(),
        [this, field](int row) -> const QVariant & { return m_ds->value(row, field); }, m_collator);
    return *m_rank.insert(field, std::move(r));
}

QList<qint64> GridModel::filteredRowIds() const
{
    QList<qint64> ids;
    if (!m_ds || !m_ds->hasRowId())
        return ids;
    ids.reserve(rowCount());
    for (int v = 0; v < rowCount(); ++v)
        ids << m_ds->rowId(sourceRow(v));
    return ids;
}

Condition GridModel::filterCondition() const
{
    if (!hasFilter())
        return {QStringLiteral("1=1"), {}};
    if (!m_ds || !m_ds->hasRowId())
        throw AppError(QCoreApplication::translate(
            "grid", "The list's filter cannot be turned into a condition: its rows carry no "
                    "rowid."));
    return {QStringLiteral("rowid IN (SELECT value FROM json_each(?))"),
            {store::jsonIds(filteredRowIds())}};
}

QStringList GridModel::filterListValues(int column, bool *partial) const
{
    if (partial)
        *partial = false;
    const int f = m_columns.at(column).field;
    if (!m_ds || f < 0 || m_ds->rowCount() == 0)
        return {};
    QStringList values;
    if (m_paged) {
        values = m_ds->distinctTexts(f, sqlFilter(column), kMaxListValues + 1);
        if (values.size() > kMaxListValues) {
            values.removeLast();
            if (partial)
                *partial = true;
        }
    } else {
        QSet<QString> seen;
        const bool others = hasFilter();
        for (int row = 0; row < m_ds->rowCount(); ++row) {
            if (others && !passes(row, column))
                continue;
            const QString s = store::textOf(m_ds->value(row, f));
            if (!seen.contains(s)) {
                seen.insert(s);
                values << s;
            }
        }
    }
    std::vector<QCollatorSortKey> keys;
    keys.reserve(std::size_t(values.size()));
    for (const QString &s : values)
        keys.push_back(m_collator.sortKey(s));
    std::vector<int> order(std::size_t(values.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = keys[std::size_t(a)].compare(keys[std::size_t(b)]);
        return c != 0 ? c < 0 : values[a] < values[b];
    });
    QStringList sorted;
    sorted.reserve(values.size());
    for (int i : order)
        sorted << values[i];
    return sorted;
}

std::vector<qint64> GridModel::rowsThatMayMatch(const QList<int> &columns, const QString &text,
                                                bool matchCase, bool wholeCell) const
{
    if (!m_paged)
        return {};
    QStringList sql;
    for (int c : columns) {
        if (const int f = m_columns.at(c).field; f >= 0)
            sql << m_ds->fieldSql(f);
    }
    if (sql.isEmpty())
        return {};
    return m_ds->matchingRowIds(m_ds->selectedWhere(),
                                matchCondition(sql, text, matchCase, wholeCell));
}

// Sort -----------------------------------------------------------------

void GridModel::setSortKeys(const QList<SortKey> &keys)
{
    m_sort = keys;
    resort();
}

void GridModel::toggleSort(int column, bool add)
{
    QList<SortKey> keys = m_sort;
    auto it = std::find_if(keys.begin(), keys.end(),
                           [column](const SortKey &k) { return k.column == column; });
    if (!add) {
        const Qt::SortOrder order =
            keys.size() == 1 && it != keys.end() && it->order == Qt::AscendingOrder
                ? Qt::DescendingOrder
                : Qt::AscendingOrder;
        keys = {{column, order}};
    } else if (it != keys.end()) {
        it->order = it->order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        keys.append({column, Qt::AscendingOrder});
    }
    setSortKeys(keys);
}

void GridModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= m_columns.size())
        setSortKeys({});
    else
        setSortKeys({{column, order}});
}

// QAbstractItemModel ---------------------------------------------------

int GridModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_paged ? m_ds->rowCount() : int(m_view.size());
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!isValidIndex(index))
        return {};
    const int f = m_columns.at(index.column()).field;
    if (!m_ds || f < 0)
        return {};
    const QVariant &v = shownValue(sourceRow(index.row()), f);
    const bool bit = m_ds->isBitField(f);
    if (role != Qt::EditRole && role != Qt::CheckStateRole && !(bit && role == Qt::DisplayRole)) {
        const int row = sourceRow(index.row());
        for (const CellDecorator *decorator :
             {&m_columns.at(index.column()).decorator, &m_rowDecorator}) {
            if (!*decorator)
                continue;
            QVariant decorated = (*decorator)(row, v, role);
            if (decorated.isValid())
                return decorated;
        }
    }
    switch (role) {
    case Qt::DisplayRole:
        return bit ? QVariant() : QVariant(store::textOf(v));
    case Qt::EditRole:
        return v;
    case Qt::CheckStateRole:
        return bit ? QVariant(checked(v) ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::ToolTipRole: {
        if (bit)
            return {};
        QString tip = store::textOf(v);
        // Where cells can be edited, one that cannot says why.
        if (m_ds->hasEditableFields() && !m_ds->isEditableField(f)) {
            const QString why = m_ds->isTableColumn(f) ? kReadOnlyColumn : kComputedColumn;
            tip = tip.isEmpty() ? why : tip + QLatin1Char('\n') + why;
        }
        return tip;
    }
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < m_columns.size() &&
        (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return m_columns[section].title;
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!isValidIndex(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (isBitColumn(index.column()) && m_ds->isWritable())
        f |= Qt::ItemIsUserCheckable;
    if (isEditableColumn(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role == Qt::EditRole) {
        if (!isValidIndex(index) || !isEditableColumn(index.column()))
            return false;
        const int field = m_columns.at(index.column()).field;
        QVariant typed = value;
        if (value.typeId() == QMetaType::QString) {
            if (const InputRule rule = inputRuleOf(field))
                typed = rule(value.toString());
        }
        return setPending(sourceRow(index.row()), field, typed);
    }
    if (role != Qt::CheckStateRole || !isValidIndex(index) ||
        !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    try {
        storeCheck(index, value.toInt() == Qt::Checked);
        return true;
    } catch (const AppError &e) {
        emit storeFailed(e.message());
        return false;
    }
}

void GridModel::toggle(const QModelIndex &index)
{
    if (!(flags(index) & Qt::ItemIsUserCheckable))
        return;
    storeCheck(index, index.data(Qt::CheckStateRole).toInt() != Qt::Checked);
}

void GridModel::storeCheck(const QModelIndex &index, bool isChecked)
{
    const int f = m_columns.at(index.column()).field;
    m_ds->store(sourceRow(index.row()), f, isChecked ? 1 : 0);
}

} // namespace grid
