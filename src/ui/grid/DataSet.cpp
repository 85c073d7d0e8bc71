/*
 * Holds one query result for a grid, in one of two modes chosen by setPaged() before open(). In
 * the whole mode read() runs the statement, keeps every row as one flat vector of cells plus a
 * rowid per row, and store()/storeRow() write edits back by rowid. In the paged mode readPaged()
 * keeps only the rowids (filtered and sorted by select() through a wrapping query), and value()
 * fills fixed-size pages on demand through loadPage() and readPage(), keeping a few in a
 * least-recently-used list. refresh() brackets both modes with aboutToReset() and reset(), and on
 * a failure leaves everything cleared before rethrowing.
 */
#include "ui/grid/DataSet.h"

#include "common/AppError.h"
#include "store/Sql.h"
#include "ui/grid/Order.h"

#include <QCoreApplication>
#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace grid {

namespace {

// Quotes a table or column name for building SQL; without a driver it wraps the name in double
// quotes and doubles any inner quote, so a"b becomes "a""b".
QString identifier(const QSqlDatabase &db, const QString &name)
{
    return db.driver() ? db.driver()->escapeIdentifier(name, QSqlDriver::FieldName)
                       : QLatin1Char('"') + QString(name).replace('"', "\"\"") + '"';
}

} // namespace

DataSet::DataSet(QObject *parent) : QObject(parent) {}

DataSet::DataSet(const QSqlDatabase &connection, QObject *parent)
    : QObject(parent), m_db(connection)
{}

void DataSet::setConnection(const QSqlDatabase &connection)
{
    m_db = connection;
}

void DataSet::setSql(const QString &sql, const QVariantList &values)
{
    m_sql = sql;
    m_values = values;
}

void DataSet::setUpdateTable(const QString &table)
{
    m_updateTable = table;
}

void DataSet::setEditableFields(const QStringList &names)
{
    m_editableNames = names;
}

// Linear search, letter case ignored; with two fields of the same name the first wins.
int DataSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void DataSet::setPaged(bool paged)
{
    m_readAsShown = paged;
}

void DataSet::setRowsSql(const QString &sql, const QVariantList &values)
{
    m_rowsSql = sql;
    m_rowsValues = values;
}

// Unlike refresh(), open() drops the paged condition and sort before reading, so the next read
// sees the whole statement in its own order.
void DataSet::open()
{
    // A new statement: a condition or order on the old one's columns goes.
    m_where = {};
    m_sort.clear();
    refresh();
}

void DataSet::refresh()
{
    // Views are told before any member changes, so they stop reading cells that read() or
    // readPaged() is about to replace.
    emit aboutToReset();
    try {
        if (m_readAsShown)
            readPaged();
        else
            read();
    } catch (...) {
        // On failure everything is cleared (also the paged condition and sort) and reset() still
        // follows aboutToReset(), so views see an empty, closed set before the exception reaches
        // the caller.
        clear();
        emit reset();
        throw;
    }
    m_open = true;
    emit reset();
}

void DataSet::clear()
{
    m_open = false;
    m_paged = false;
    m_fields.clear();
    m_plain.clear();
    m_bit.clear();
    m_tableColumn.clear();
    m_editable.clear();
    m_cells.clear();
    m_rowIds.clear();
    m_rowIdColumn = -1;
    m_rowCount = 0;
    m_rowsTable.clear();
    m_pages.clear();
    m_where = {};
    m_sort.clear();
}

void DataSet::close()
{
    // Keeps the fields and column flags; only the rows, rowids and pages go, and shrink_to_fit
    // frees their memory, not just their size.
    emit aboutToReset();
    m_open = false;
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_rowIds.clear();
    m_rowIds.shrink_to_fit();
    m_pages.clear();
    m_rowCount = 0;
    emit reset();
}

void DataSet::read()
{
    // The statement is prepared and bound by position with m_values; store::prepare and
    // store::exec are expected to throw on failure, so the fields below are only rebuilt for a
    // statement that ran.
    QSqlQuery query = store::prepare(m_db, m_sql, true);
    store::exec(query, m_values);

    const QSqlRecord record = query.record();
    m_fields.clear();
    m_plain.clear();
    m_rowIdColumn = -1;
    std::vector<int> columnOfField;
    QStringList originTables;
    for (int c = 0; c < record.count(); ++c) {
        // Only the first column named rowid is the row key; it is skipped as a field, so field
        // indexes are result columns minus that one (result columns 0 rowid, 1 sel, 2 name give
        // fields 0 sel, 1 name).
        if (m_rowIdColumn < 0 &&
            record.fieldName(c).compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0) {
            m_rowIdColumn = c;
            continue;
        }
        m_fields << record.fieldName(c);
        // The table a result column is read from; empty for an expression.
        originTables << record.field(c).tableName();
        m_plain.push_back(!originTables.last().isEmpty());
        columnOfField.push_back(c);
    }
    // Runs after the loop so m_rowIdColumn is known; editability needs it.
    readColumnInfo(originTables);

    // Texts repeat a lot in a roster (first names, classes, majors): equal
    // short texts of one field share one copy.
    const std::size_t width = m_fields.size();
    // One pool per field: the key and the stored value are the same text, and each cell gets a
    // copy of the stored one, sharing its buffer instead of its own allocation.
    std::vector<QHash<QString, QString>> pools(width);
    std::vector<QVariant> cells;
    std::vector<qint64> rowIds;
    int rows = 0;
    while (query.next()) {
        // Cells are stored row-major: cell (row, field) sits at row * width + field, so with 5
        // fields row 3 field 2 is at 17.
        for (std::size_t f = 0; f < width; ++f) {
            QVariant v = query.value(columnOfField[f]);
            if (v.typeId() == QMetaType::QString) {
                const QString s = v.toString();
                // Only texts of at most 48 characters are pooled; longer ones are kept as read.
                if (s.size() <= 48) {
                    auto it = pools[f].constFind(s);
                    if (it == pools[f].constEnd())
                        it = pools[f].insert(s, s);
                    v = QVariant(*it);
                }
            }
            cells.push_back(std::move(v));
        }
        if (m_rowIdColumn >= 0)
            rowIds.push_back(query.value(m_rowIdColumn).toLongLong());
        ++rows;
    }
    // An error met while stepping through the rows ends the loop early, so it is checked here,
    // before the half-read rows replace the held ones.
    if (query.lastError().isValid())
        throw AppError(store::errorText(query.lastError()));
    cells.shrink_to_fit();
    rowIds.shrink_to_fit();
    m_cells = std::move(cells);
    m_rowIds = std::move(rowIds);
    m_rowCount = rows;
    // The update table is captured at read time, so a later setUpdateTable() does not affect
    // writes until the next read.
    m_rowsTable = m_updateTable;
    m_paged = false;
    m_pages.clear();
}

void DataSet::readColumnInfo(const QStringList &originTables)
{
    // All flags start false, so with no update table every field is read-only and no field is a
    // bit field.
    m_bit.assign(m_fields.size(), false);
    m_tableColumn.assign(m_fields.size(), false);
    m_editable.assign(m_fields.size(), false);
    if (m_updateTable.isEmpty())
        return;
    QSqlQuery info(m_db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(identifier(m_db, m_updateTable))))
        throw AppError(store::errorText(info.lastError()));
    while (info.next()) {
        const int f = fieldIndex(info.value(1).toString());
        if (f < 0)
            continue;
        const QString type = info.value(2).toString().trimmed();
        // Any declared type starting with bit, in any case, marks a bit field.
        if (type.startsWith(QLatin1String("bit"), Qt::CaseInsensitive))
            m_bit[std::size_t(f)] = true;
        // A field counts as a table column only if the driver reports the update table as its
        // origin; a same-named expression reports no table and stays false.
        m_tableColumn[std::size_t(f)] =
            originTables.at(f).compare(m_updateTable, Qt::CaseInsensitive) == 0;
    }
    for (int f = 0; f < m_fields.size(); ++f) {
        const bool named =
            std::any_of(m_editableNames.cbegin(), m_editableNames.cend(), [&](const QString &n) {
                return n.compare(m_fields.at(f), Qt::CaseInsensitive) == 0;
            });
        // Editable needs all four: named in setEditableFields(), read from the update table, not a
        // bit column, and a rowid selected.
        m_editable[std::size_t(f)] =
            named && m_tableColumn[std::size_t(f)] && !m_bit[std::size_t(f)] && m_rowIdColumn >= 0;
    }
}

void DataSet::store(int row, int field, const QVariant &value)
{
    // Checks only that a rowid and an update table exist, not the field's editable flag, so bit
    // fields can be ticked through here.
    if (!isWritable())
        throw AppError(QCoreApplication::translate(
            "grid", "This list is read-only: its rows cannot be written back."));
    const QString sql =
        QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?")
            .arg(identifier(m_db, m_rowsTable), identifier(m_db, m_fields.at(field)));
    store::exec(m_db, sql, {value, rowId(row)});
    // The copy changes only after store::exec returned; if it throws the cell keeps its old value.
    m_cells[std::size_t(row) * m_fields.size() + std::size_t(field)] = value;
    emit valueStored(row, field);
}

void DataSet::storeRow(int row, const QList<std::pair<int, QVariant>> &values)
{
    if (values.isEmpty())
        return;
    QStringList sets, columns;
    QVariantList bound;
    QList<int> fields;
    for (const auto &[field, value] : values) {
        // Every field is checked before any SQL runs, so one bad field leaves the table and the
        // copy untouched.
        if (!isWritable() || !isEditableField(field))
            throw AppError(
                QCoreApplication::translate("grid", "The column %1 of this list cannot be edited.")
                    .arg(m_fields.at(field)));
        const QString column = identifier(m_db, m_fields.at(field));
        sets << column + QStringLiteral(" = ?");
        columns << column;
        bound << value;
        fields << field;
    }
    // The rowid is bound last, matching the placeholder in WHERE after all SET placeholders.
    bound << rowId(row);
    QSqlQuery q =
        store::exec(m_db,
                    QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ? RETURNING %3")
                        .arg(identifier(m_db, m_rowsTable), sets.join(QLatin1String(", ")),
                             columns.join(QLatin1String(", "))),
                    bound);
    // What the table holds now; a row gone from the table keeps the values
    // as they were given.
    const bool stored = q.next();
    // RETURNING lists the columns in the order of values, so result column i belongs to fields[i].
    for (int i = 0; i < fields.size(); ++i) {
        m_cells[std::size_t(row) * m_fields.size() + std::size_t(fields[i])] =
            stored ? q.value(i) : values.at(i).second;
    }
    // Ends the statement so a RETURNING UPDATE is not left open on the connection.
    q.finish();
    emit rowStored(row, fields);
}

std::size_t DataSet::memoryUsage() const
{
    std::size_t bytes =
        m_cells.capacity() * sizeof(QVariant) + m_rowIds.capacity() * sizeof(qint64);
    // Shared texts are counted once.
    QSet<const void *> seen;
    // Texts are counted by buffer address, so pooled copies sharing one buffer add their size
    // once.
    const auto count = [&](const std::vector<QVariant> &cells) {
        for (const QVariant &v : cells) {
            if (v.typeId() != QMetaType::QString)
                continue;
            const QString &s = *static_cast<const QString *>(v.constData());
            if (s.isEmpty() || seen.contains(s.constData()))
                continue;
            seen.insert(s.constData());
            // Each distinct text adds a fixed amount plus two bytes per QChar of capacity.
            bytes += 16 + std::size_t(s.capacity()) * sizeof(QChar);
        }
    };
    count(m_cells);
    for (const Page &page : m_pages) {
        bytes += page.cells.capacity() * sizeof(QVariant);
        count(page.cells);
    }
    return bytes;
}

// Read as shown -------------------------------------------------------------

namespace {

// At most this many pages are held; with 256 rows each that caps the cached rows at 2048.
constexpr std::size_t kPagesHeld = 8;

// Texts that repeat (names, outcomes) share one copy.
QVariant pooled(QVariant v, QHash<QString, QString> &pool)
{
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        // Same rule as in read(): texts of up to 48 characters are shared through the pool.
        if (s.size() <= 48) {
            auto it = pool.constFind(s);
            if (it == pool.constEnd())
                it = pool.insert(s, s);
            return QVariant(*it);
        }
    }
    return v;
}

} // namespace

QString DataSet::wrapped(const QString &columns, const Condition &where) const
{
    QString inner = m_sql.trimmed();
    // Trailing semicolons are stripped since the statement becomes a subquery: "SELECT a FROM t;
    // ;" ends up as "SELECT a FROM t".
    while (inner.endsWith(QLatin1Char(';')))
        inner = inner.chopped(1).trimmed();
    QString sql = QStringLiteral("SELECT %1 FROM (\n%2\n) AS q").arg(columns, inner);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.sql;
    return sql;
}

QVariantList DataSet::wrappedValues(const Condition &where) const
{
    // The statement's values come first because its placeholders stand before the WHERE ones in
    // the wrapped text.
    return m_values + where.values;
}

QString DataSet::fieldSql(int field) const
{
    return QStringLiteral("q.") + identifier(m_db, m_fields.at(field));
}

void DataSet::readPaged()
{
    // The columns, without reading a row.
    {
        // LIMIT 0 gives the result's record (names and origin tables) without reading any row.
        QSqlQuery q = store::exec(
            m_db, wrapped(QStringLiteral("*"), {}) + QStringLiteral(" LIMIT 0"), m_values);
        const QSqlRecord record = q.record();
        m_fields.clear();
        m_plain.clear();
        m_rowIdColumn = -1;
        for (int c = 0; c < record.count(); ++c) {
            if (m_rowIdColumn < 0 &&
                record.fieldName(c).compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0) {
                m_rowIdColumn = c;
                m_rowIdName = record.fieldName(c);
                continue;
            }
            m_fields << record.fieldName(c);
            // The table a result column is read from; empty for an expression.
            m_plain.push_back(!record.field(c).tableName().isEmpty());
        }
    }
    // Paged pages are matched to rows by rowid, so a statement without one cannot be read this
    // way.
    if (m_rowIdColumn < 0)
        throw AppError(QCoreApplication::translate(
            "grid", "A list read as it is shown must select the rowid of its rows."));
    m_bit.assign(m_fields.size(), false);
    m_tableColumn.assign(m_fields.size(), false);
    m_editable.assign(m_fields.size(), false);
    m_cells.clear();
    m_cells.shrink_to_fit();
    // Clearing the rows' table makes isWritable() false, which keeps a paged set read-only.
    m_rowsTable.clear();
    m_pages.clear();
    // A new read of the rowids clears the failure flag, so pages are tried again.
    m_failed = false;
    m_paged = true;
    m_rowIds.clear();
    m_rowCount = 0;

    const QString rowId = QStringLiteral("q.") + identifier(m_db, m_rowIdName);
    QString columns = rowId;
    // Besides the rowid, only the sort columns are read, one key vector each, so the sort is done
    // here in memory with the grid's order of values.
    for (const auto &[field, descending] : std::as_const(m_sort))
        columns += QStringLiteral(", ") + fieldSql(field);
    QSqlQuery q = store::prepare(m_db, wrapped(columns, m_where), true);
    store::exec(q, wrappedValues(m_where));
    std::vector<qint64> ids;
    std::vector<std::vector<QVariant>> keys(std::size_t(m_sort.size()));
    std::vector<QHash<QString, QString>> pools(keys.size());
    while (q.next()) {
        ids.push_back(q.value(0).toLongLong());
        for (std::size_t k = 0; k < keys.size(); ++k)
            keys[k].push_back(pooled(q.value(int(k) + 1), pools[k]));
    }
    if (q.lastError().isValid())
        throw AppError(store::errorText(q.lastError()));
    q.finish();

    if (!keys.empty()) {
        const QCollator collator = gridCollator();
        const int n = int(ids.size());
        std::vector<std::vector<int>> ranks;
        ranks.reserve(keys.size());
        for (const std::vector<QVariant> &values : keys)
            ranks.push_back(rankValues(
                n, [&values](int i) -> const QVariant & { return values[std::size_t(i)]; },
                collator));
        std::vector<std::pair<const std::vector<int> *, bool>> by;
        for (std::size_t k = 0; k < keys.size(); ++k)
            by.emplace_back(&ranks[k], m_sort[qsizetype(k)].second);
        const std::vector<int> order = orderByRanks(n, by);
        std::vector<qint64> sorted;
        sorted.reserve(ids.size());
        for (int i : order)
            sorted.push_back(ids[std::size_t(i)]);
        ids = std::move(sorted);
    }
    ids.shrink_to_fit();
    m_rowIds = std::move(ids);
    m_rowCount = int(m_rowIds.size());
}

void DataSet::select(const Condition &where, const QList<std::pair<int, bool>> &sort)
{
    // A whole set ignores select(); an unchanged condition and sort skip the reread.
    if (!m_paged || (where == m_where && sort == m_sort))
        return;
    m_where = where;
    m_sort = sort;
    refresh();
}

QStringList DataSet::distinctTexts(int field, const Condition &where, int limit) const
{
    // DISTINCT over the statement itself would have the database work out
    // every column of every row; over the one column, only that one.
    QSqlQuery q = store::prepare(
        m_db,
        QStringLiteral("SELECT DISTINCT text FROM (%1) LIMIT ?")
            .arg(wrapped(
                QStringLiteral("coalesce(CAST(%1 AS TEXT), '') AS text").arg(fieldSql(field)),
                where)),
        true);
    // The limit is bound last, matching the LIMIT placeholder at the end of the text.
    store::exec(q, wrappedValues(where) << limit);
    QStringList texts;
    while (q.next())
        texts << q.value(0).toString();
    if (q.lastError().isValid())
        throw AppError(store::errorText(q.lastError()));
    return texts;
}

std::vector<qint64> DataSet::matchingRowIds(const Condition &where, const Condition &match) const
{
    const Condition both = allOf({where, match});
    QSqlQuery q = store::prepare(
        m_db, wrapped(QStringLiteral("q.") + identifier(m_db, m_rowIdName), both), true);
    store::exec(q, wrappedValues(both));
    std::vector<qint64> ids;
    while (q.next())
        ids.push_back(q.value(0).toLongLong());
    if (q.lastError().isValid())
        throw AppError(store::errorText(q.lastError()));
    // Sorted ascending, as the header promises, since the database returns them in the statement's
    // order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

const QVariant &DataSet::pagedValue(int row, int field) const
{
    // Held pages are searched first; a hit marks the page as most recently used.
    for (Page &page : m_pages) {
        if (row >= page.first && row < page.first + page.count) {
            page.used = ++m_uses;
            return page.cells[std::size_t(row - page.first) * m_fields.size() + std::size_t(field)];
        }
    }
    // Out-of-range requests return the shared empty value and load nothing.
    if (row < 0 || row >= m_rowCount || field < 0 || field >= m_fields.size())
        return m_null;
    // Pages start at multiples of kPageRows: with 700 rows, row 600 loads the page of rows 512 to
    // 699, count 188.
    const int first = row - row % kPageRows;
    Page &page = loadPage(first, std::min(kPageRows, m_rowCount - first));
    return page.cells[std::size_t(row - page.first) * m_fields.size() + std::size_t(field)];
}

void DataSet::readAhead(int first, int count) const
{
    if (!m_paged)
        return;
    // The range is clamped: first 600 and count 300 with 700 rows read rows 600 to 699.
    first = std::max(first, 0);
    count = std::min(count, m_rowCount - first);
    if (count <= 0)
        return;
    // A walk over the rows must not go on with rows it could not read.
    Page page = readPage(first, count);
    keepPage(std::move(page));
}

DataSet::Page &DataSet::loadPage(int first, int count) const
{
    // After a failure the rows show empty, without asking the database again
    // at every paint; the next reading of the rowids tries again.
    Page page;
    // After one failure no further query is run; every page asked for is kept as empty cells.
    if (!m_failed) {
        try {
            page = readPage(first, count);
        } catch (const AppError &e) {
            m_failed = true;
            // A const reader (a paint) reports it; the grid shows it later.
            emit const_cast<DataSet *>(this)->readFailed(e.message());
        }
    }
    // A failed or skipped read still keeps a page of the right size with null cells, so later
    // calls for those rows are served from it.
    if (page.cells.empty()) {
        page.first = first;
        page.count = count;
        page.cells.resize(std::size_t(count) * m_fields.size());
    }
    return keepPage(std::move(page));
}

DataSet::Page &DataSet::keepPage(Page page) const
{
    // When full, the page with the smallest use stamp, the least recently used, is dropped before
    // the new one is added.
    if (m_pages.size() >= kPagesHeld) {
        const auto oldest =
            std::min_element(m_pages.begin(), m_pages.end(),
                             [](const Page &a, const Page &b) { return a.used < b.used; });
        m_pages.erase(oldest);
    }
    // m_uses only grows, so a larger stamp means a more recent use.
    page.used = ++m_uses;
    m_pages.push_back(std::move(page));
    return m_pages.back();
}

DataSet::Page DataSet::readPage(int first, int count) const
{
    const std::size_t width = m_fields.size();
    Page page;
    page.first = first;
    page.count = count;
    page.cells.resize(std::size_t(count) * width);
    // Where each rowid of the page stands in it.
    QMultiHash<qint64, int> at;
    at.reserve(count);
    for (int i = 0; i < count; ++i)
        at.insert(m_rowIds[std::size_t(first + i)], i);
    const auto pageIds = m_rowIds.cbegin() + first;
    // The page's rowids are bound as one JSON array, so the query text does not change with the
    // page size.
    const QString json = store::jsonIds(pageIds, pageIds + count);
    QString sql = m_rowsSql;
    QVariantList values{json};
    if (sql.isEmpty()) {
        // Without a rows statement the main statement is wrapped with a rowid IN condition; the
        // JSON array is bound first, before the statement's own values.
        sql = QStringLiteral("WITH pagerows(id) AS (SELECT value FROM json_each(?)) ") +
              wrapped(QStringLiteral("*"), {QStringLiteral("q.%1 IN (SELECT id FROM pagerows)")
                                                .arg(identifier(m_db, m_rowIdName)),
                                            {}});
        values += m_values;
    } else {
        values += m_rowsValues;
    }
    QSqlQuery q = store::prepare(m_db, sql, true);
    store::exec(q, values);
    const QSqlRecord record = q.record();
    int idColumn = -1;
    std::vector<std::pair<int, int>> columnField; // result column, field
    for (int c = 0; c < record.count(); ++c) {
        const QString name = record.fieldName(c);
        // Result columns are matched to fields by name, so a rows statement may order its columns
        // differently; columns no field names are ignored.
        if (idColumn < 0 && name.compare(m_rowIdName, Qt::CaseInsensitive) == 0)
            idColumn = c;
        else if (const int f = fieldIndex(name); f >= 0)
            columnField.emplace_back(c, f);
    }
    if (idColumn < 0)
        throw AppError(QCoreApplication::translate(
            "grid", "The statement of a page does not select the rowid of its rows."));
    std::vector<QHash<QString, QString>> pools(width);
    // Rows the query does not return keep null cells; a row is placed by its rowid, so the order
    // of result rows does not matter.
    while (q.next()) {
        const auto [from, to] = at.equal_range(q.value(idColumn).toLongLong());
        for (auto it = from; it != to; ++it) {
            QVariant *cells = page.cells.data() + std::size_t(*it) * width;
            for (const auto &[c, f] : columnField)
                cells[f] = pooled(q.value(c), pools[std::size_t(f)]);
        }
    }
    if (q.lastError().isValid())
        throw AppError(store::errorText(q.lastError()));
    return page;
}

} // namespace grid
