#pragma once

#include "ui/grid/Filter.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <algorithm>
#include <utility>
#include <vector>

namespace grid {

// A query result held wholly in memory: the statement (SQL text and values
// bound by position) runs on a connection, every row is read at once, and
// grids sort, filter and search this copy without asking the database again.
//
// Row identity: the tables have no key, so a result that is to be written
// back selects the table's rowid as a column named `rowid` (any letter case)
// and names its table with setUpdateTable(). The rowid column is held as the
// key of each row and is not a field: fieldCount(), fieldName() and the grid's
// columns skip it, so titles by position are not shifted by it.
//
// Bit columns: a field whose column is declared `bit` in the update table
// (for example `sel`) is a boolean shown as a check box; store() writes it.
//
// Editable fields: the fields named with setEditableFields() that are plain
// columns of the update table (read from it under their own name, as the
// driver reports it), never a computed column such as a label joined from
// several columns, even when it carries a column's name. storeRow() writes
// them.
//
// Read as shown (setPaged): for lists too long to hold, such as a year of
// the send history. open() reads only the rowids, in the statement's order;
// the values of a row are read with the rows around it when value() first
// asks for them, and only a few such pages are kept, so memory does not grow
// with the list. The statement must select rowid. Filtering and sorting go
// to the database: select() keeps the rows that pass a condition on the
// result's columns, in the order of some of them. Such a data set is
// read-only: no update table, no bit or editable fields.
class DataSet : public QObject
{
    Q_OBJECT

public:
    explicit DataSet(QObject *parent = nullptr);
    explicit DataSet(const QSqlDatabase &connection, QObject *parent = nullptr);

    void setConnection(const QSqlDatabase &connection);
    QSqlDatabase connection() const { return m_db; }

    // The statement to run; values are bound by position ("?").
    void setSql(const QString &sql, const QVariantList &values = {});
    QString sql() const { return m_sql; }

    // The table a changed value is written to, by rowid. Empty: read-only.
    void setUpdateTable(const QString &table);
    // The fields the user may edit (letter case ignored); none until set.
    // Takes effect at the next open().
    void setEditableFields(const QStringList &names);

    // Rows read as they are shown (see above). Takes effect at the next
    // open().
    void setPaged(bool paged);
    // Whether the rows held were read as shown.
    bool isPaged() const { return m_paged; }
    // The statement that reads the rows of a page: the rows whose rowids are
    // in a JSON array bound as its first value, `values` after it, with the
    // columns of the main statement (matched by name, in any order of rows).
    // Without one, the main statement is read with a condition on rowid,
    // which the database applies before the rest when it can.
    void setRowsSql(const QString &sql, const QVariantList &values = {});
    // The rows of a page.
    static constexpr int kPageRows = 256;

    // Runs the statement and reads every row (paged: every rowid, with no
    // condition and the statement's order). Throws AppError with the
    // database's message; the data set is then closed and empty.
    void open();
    // Runs the statement again and reads the rows afresh; a grid showing the
    // data set keeps its columns, filter and sort (paged: the condition and
    // the order of select() stay).
    void refresh();
    // Drops the rows.
    void close();
    bool isOpen() const { return m_open; }

    int rowCount() const { return m_rowCount; }
    int fieldCount() const { return int(m_fields.size()); }
    QString fieldName(int field) const { return m_fields.at(field); }
    // The field of that name, compared without regard to letter case; -1.
    int fieldIndex(const QString &name) const;
    bool isBitField(int field) const { return m_bit.at(field); }
    // Whether the field is a column of the update table read as it is.
    bool isTableColumn(int field) const { return m_tableColumn.at(field); }
    // Whether the field is a column of some table read as it is, not an
    // expression (a filter on it costs the database no work).
    bool isPlainColumn(int field) const { return m_plain.at(field); }
    // Whether the user may edit the field (see above).
    bool isEditableField(int field) const { return m_editable.at(field); }
    // Whether any field is editable.
    bool hasEditableFields() const
    {
        return std::find(m_editable.cbegin(), m_editable.cend(), true) != m_editable.cend();
    }
    // Whether changes can be written back (rowid selected, update table set).
    bool isWritable() const { return m_rowIdColumn >= 0 && !m_rowsTable.isEmpty(); }
    bool hasRowId() const { return m_rowIdColumn >= 0; }
    qint64 rowId(int row) const { return m_rowIds[std::size_t(row)]; }

    // Paged: a row not held is read with its page; a failure to read it
    // gives NULL values and readFailed().
    const QVariant &value(int row, int field) const
    {
        if (m_paged)
            return pagedValue(row, field);
        return m_cells[std::size_t(row) * m_fields.size() + std::size_t(field)];
    }

    // Paged only ------------------------------------------------------------
    // The field as the conditions of select() name it (a quoted column).
    QString fieldSql(int field) const;
    // Keeps the rows that pass `where` (a condition on fieldSql() columns,
    // values bound), ordered by the fields `sort` names (field, descending)
    // in the grid's order of values (Order.h), ties in the statement's
    // order. Does nothing when both are what the rows were read with.
    // Throws AppError; the data set is then closed, without condition or
    // order.
    void select(const Condition &where, const QList<std::pair<int, bool>> &sort);
    Condition selectedWhere() const { return m_where; }
    // The distinct texts of the field (NULL as the empty text) among the rows
    // that pass `where`, at most `limit` of them, in no particular order.
    QStringList distinctTexts(int field, const Condition &where, int limit) const;
    // The rowids of the rows that pass both conditions, ascending.
    std::vector<qint64> matchingRowIds(const Condition &where, const Condition &match) const;
    // Reads the rows first to first + count - 1 into one page at once, for a
    // walk over many rows (an export). Throws AppError when they cannot be
    // read.
    void readAhead(int first, int count) const;

    // Writes `value` into `field` of the table row that `row` was read from
    // (by rowid, value bound) and, when that succeeded, into the copy.
    // Throws AppError (the database's message, or why the row cannot be
    // written) and leaves the copy unchanged.
    void store(int row, int field, const QVariant &value);

    // Writes the changed values of one row to its table row in one bound
    // UPDATE by rowid, and puts into the copy what the table holds then (a
    // code typed as "00123" in an integer column reads back as 123); a
    // rowid no longer in the table changes nothing and is no error. Only
    // editable fields. Throws AppError (the database's message) and leaves
    // the copy unchanged.
    void storeRow(int row, const QList<std::pair<int, QVariant>> &values);

    // Approximate bytes held by the copy (cells, texts, keys; paged: the
    // rowids and the pages held).
    std::size_t memoryUsage() const;

signals:
    void aboutToReset();
    void reset();
    void valueStored(int row, int field);
    // storeRow() wrote these fields of the row.
    void rowStored(int row, const QList<int> &fields);
    // Paged: rows could not be read (the database's message); they show
    // empty until the next open, refresh or select.
    void readFailed(const QString &message);

private:
    void read();
    void readColumnInfo(const QStringList &originTables);
    void clear();
    // Paged.
    struct Page
    {
        int first = 0;
        int count = 0;
        quint64 used = 0;
        std::vector<QVariant> cells;
    };
    void readPaged();
    QString wrapped(const QString &columns, const Condition &where) const;
    QVariantList wrappedValues(const Condition &where) const;
    const QVariant &pagedValue(int row, int field) const;
    Page &loadPage(int first, int count) const;
    Page readPage(int first, int count) const; // throws AppError
    Page &keepPage(Page page) const;

    QSqlDatabase m_db;
    QString m_sql;
    QVariantList m_values;
    QString m_updateTable;
    QString m_rowsTable; // the update table of the rows held
    QStringList m_editableNames;
    bool m_open = false;

    QStringList m_fields;
    std::vector<bool> m_plain;
    std::vector<bool> m_bit;
    std::vector<bool> m_tableColumn;
    std::vector<bool> m_editable;
    int m_rowIdColumn = -1;
    int m_rowCount = 0;
    std::vector<QVariant> m_cells;
    std::vector<qint64> m_rowIds;

    bool m_readAsShown = false; // setPaged
    bool m_paged = false;       // the rows held were read as shown
    QString m_rowsSql;
    QVariantList m_rowsValues;
    QString m_rowIdName;
    Condition m_where;
    QList<std::pair<int, bool>> m_sort;
    mutable std::vector<Page> m_pages;
    mutable quint64 m_uses = 0;
    mutable bool m_failed = false;
    QVariant m_null;
};

} // namespace grid
