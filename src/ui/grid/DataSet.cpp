#include "ui/grid/DataSet.h"

#include "common/AppError.h"
#include "store/Sql.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace grid {

namespace {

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

int DataSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void DataSet::open()
{
    emit aboutToReset();
    try {
        read();
    } catch (...) {
        m_open = false;
        m_fields.clear();
        m_bit.clear();
        m_tableColumn.clear();
        m_editable.clear();
        m_cells.clear();
        m_rowIds.clear();
        m_rowIdColumn = -1;
        m_rowCount = 0;
        m_rowsTable.clear();
        emit reset();
        throw;
    }
    m_open = true;
    emit reset();
}

void DataSet::refresh()
{
    open();
}

void DataSet::close()
{
    emit aboutToReset();
    m_open = false;
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_rowIds.clear();
    m_rowIds.shrink_to_fit();
    m_rowCount = 0;
    emit reset();
}

void DataSet::read()
{
    QSqlQuery query = store::prepare(m_db, m_sql, true);
    store::exec(query, m_values);

    const QSqlRecord record = query.record();
    m_fields.clear();
    m_rowIdColumn = -1;
    std::vector<int> columnOfField;
    QStringList originTables;
    for (int c = 0; c < record.count(); ++c) {
        if (m_rowIdColumn < 0 &&
            record.fieldName(c).compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0) {
            m_rowIdColumn = c;
            continue;
        }
        m_fields << record.fieldName(c);
        // The table a result column is read from; empty for an expression.
        originTables << record.field(c).tableName();
        columnOfField.push_back(c);
    }
    readColumnInfo(originTables);

    // Texts repeat a lot in a roster (first names, classes, majors): equal
    // short texts of one field share one copy.
    const std::size_t width = m_fields.size();
    std::vector<QHash<QString, QString>> pools(width);
    std::vector<QVariant> cells;
    std::vector<qint64> rowIds;
    int rows = 0;
    while (query.next()) {
        for (std::size_t f = 0; f < width; ++f) {
            QVariant v = query.value(columnOfField[f]);
            if (v.typeId() == QMetaType::QString) {
                const QString s = v.toString();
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
    if (query.lastError().isValid())
        throw AppError(store::errorText(query.lastError()));
    cells.shrink_to_fit();
    rowIds.shrink_to_fit();
    m_cells = std::move(cells);
    m_rowIds = std::move(rowIds);
    m_rowCount = rows;
    m_rowsTable = m_updateTable;
}

void DataSet::readColumnInfo(const QStringList &originTables)
{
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
        if (type.startsWith(QLatin1String("bit"), Qt::CaseInsensitive))
            m_bit[std::size_t(f)] = true;
        m_tableColumn[std::size_t(f)] =
            originTables.at(f).compare(m_updateTable, Qt::CaseInsensitive) == 0;
    }
    for (int f = 0; f < m_fields.size(); ++f) {
        const bool named =
            std::any_of(m_editableNames.cbegin(), m_editableNames.cend(), [&](const QString &n) {
                return n.compare(m_fields.at(f), Qt::CaseInsensitive) == 0;
            });
        m_editable[std::size_t(f)] =
            named && m_tableColumn[std::size_t(f)] && !m_bit[std::size_t(f)] && m_rowIdColumn >= 0;
    }
}

void DataSet::store(int row, int field, const QVariant &value)
{
    if (!isWritable())
        throw AppError(QCoreApplication::translate(
            "grid", "This list is read-only: its rows cannot be written back."));
    const QString sql =
        QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?")
            .arg(identifier(m_db, m_rowsTable), identifier(m_db, m_fields.at(field)));
    store::exec(m_db, sql, {value, rowId(row)});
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
    for (int i = 0; i < fields.size(); ++i) {
        m_cells[std::size_t(row) * m_fields.size() + std::size_t(fields[i])] =
            stored ? q.value(i) : values.at(i).second;
    }
    q.finish();
    emit rowStored(row, fields);
}

std::size_t DataSet::memoryUsage() const
{
    std::size_t bytes =
        m_cells.capacity() * sizeof(QVariant) + m_rowIds.capacity() * sizeof(qint64);
    // Shared texts are counted once.
    QSet<const void *> seen;
    for (const QVariant &v : m_cells) {
        if (v.typeId() != QMetaType::QString)
            continue;
        const QString &s = *static_cast<const QString *>(v.constData());
        if (s.isEmpty() || seen.contains(s.constData()))
            continue;
        seen.insert(s.constData());
        bytes += 16 + std::size_t(s.capacity()) * sizeof(QChar);
    }
    return bytes;
}

} // namespace grid
