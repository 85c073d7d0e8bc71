#pragma once

#include "ui/grid/DataSet.h"
#include "ui/grid/Filter.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

namespace grid {

// How the cells of a field look beyond their stored value: called with the
// cell's row of the data set, its value and a role other than the edit and
// check-state roles: Qt::DisplayRole for the text shown in place of the
// value (filtering and sorting still use the value), Qt::BackgroundRole,
// Qt::ToolTipRole and the like. An invalid result leaves the role to the
// model.
using CellDecorator = std::function<QVariant(int row, const QVariant &value, int role)>;

// How a text typed or pasted into a cell of a field becomes the value
// written (for example a phone number's digits made 0 to 9).
using InputRule = std::function<QVariant(const QString &typed)>;

// A text written into a cell by a paste or a delete, by view row and column.
struct CellText
{
    int viewRow;
    int column;
    QString text;
};

// One column of a grid: a field of the data set (by name), its title and
// whether it is shown.
struct GridColumn
{
    QString fieldName;
    int field = -1; // index in the data set; -1 when the result lacks it
    QString title;
    bool hidden = false;
    CellDecorator decorator; // the field's, when one is set
};

struct SortKey
{
    int column;
    Qt::SortOrder order;
    bool operator==(const SortKey &) const = default;
};

// The grid's model over a DataSet: the grid's columns, and the rows that
// pass the filter (the filter row's cells and the search panel) in the
// order of the sort keys. Everything works on the data set's in-memory copy,
// except for a data set read as it is shown (DataSet::setPaged): there the
// filter, the search and the sort become a condition and an order that the
// database applies to every row (DataSet::select), the view rows are the data
// set's rows, and the drop-down lists and the find dialog ask the database.
// Bit fields show as check boxes; setting the check state stores the value
// at once (DataSet::store); a failure leaves the value as it was and is
// reported by storeFailed().
//
// Editing: the cells of the data set's editable fields take new values
// (setData with the edit role). They are changes of their row, shown at once
// and written together, by rowid, when submitRow() runs (the grid runs it
// when the row is left or Enter is pressed); revertRow() drops them. One row
// is in editing at a time: a change to another row submits it first. A
// failure is reported by storeFailed() and the row stays in editing, its
// changes shown. A stored edit leaves every row where it is: the filter and
// sort take the new value at the next filtering, sorting or refresh, so the
// row does not jump away or vanish under the user's hands. Cells of other
// fields are read-only and say why in their tooltip.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit GridModel(QObject *parent = nullptr);

    // Binds the model to `dataSet` (not owned), with no columns, filter or
    // sort. Null unbinds.
    void setDataSet(DataSet *dataSet);
    DataSet *dataSet() const { return m_ds; }

    // Columns.
    // Adds a column for the field of that name (matched without regard to
    // case); its title is the field's name until setTitle(). Returns it.
    int addColumn(const QString &fieldName);
    void setTitle(int column, const QString &title);
    void setColumnHidden(int column, bool hidden);
    const GridColumn &column(int column) const { return m_columns.at(column); }
    // The column showing that field (case ignored); -1.
    int columnOfField(const QString &fieldName) const;
    bool isBitColumn(int column) const;
    // Decorates the cells of the field of that name (letter case ignored)
    // in every column that shows it, now and whenever the columns are made
    // again (filldbgridR, another data set); a null decorator removes it.
    //   model->setCellDecorator("number", [](int, const QVariant &v, int role) {
    //       return role == Qt::ToolTipRole ? QVariant("...") : QVariant();
    //   });
    void setCellDecorator(const QString &fieldName, CellDecorator decorator);
    // Decorates every cell of a row, after its field's own decorator (which
    // wins where both answer): a row that stands out as a whole.
    void setRowDecorator(CellDecorator decorator);
    // Asks the views to draw every row again (a decorator's answers changed).
    void redecorate();
    // The rule for texts written into the field of that name (letter case
    // ignored); a null rule writes the text as it is.
    void setInputRule(const QString &fieldName, InputRule rule);

    // Editing.
    static const QString kComputedColumn;
    static const QString kReadOnlyColumn;
    static const QString kEditNotStored;
    static const QString kEditDropped;
    static const QString kRowsNotRead;
    static const QString kNotSelected;
    bool isEditableColumn(int column) const;
    // The data set row in editing; -1 when none.
    int editingRow() const { return m_editRow; }
    bool isEditing() const { return m_editRow >= 0; }
    // Whether the cell holds a change not yet written.
    bool isPending(const QModelIndex &index) const;
    // Writes the changes of the row in editing. On failure: with `keep`,
    // the row stays in editing (kEditNotStored); otherwise its changes are
    // dropped (kEditDropped, for a list about to be read again or closed).
    // Either way storeFailed() carries the database's message. Returns
    // whether nothing is left unstored.
    bool submitRow(bool keep = true);
    // Drops the changes of the row in editing.
    void revertRow();
    // Writes texts into cells (a paste, a delete), row by row, each row
    // stored once its cells are written; cells not editable are left as
    // they are. Stops at the first row that cannot be stored, which stays in
    // editing. Returns whether every row was stored.
    bool writeCells(const QList<CellText> &cells);

    // Rows. View rows are the rows shown; source rows index the data set.
    int sourceRow(int viewRow) const { return m_paged ? viewRow : m_view[std::size_t(viewRow)]; }
    // The view row showing the source row; -1 when it is filtered out.
    int viewRow(int sourceRow) const;
    // The text a cell shows (check boxes: "0"/"1"/empty).
    QString cellText(int viewRow, int column) const;

    // Filter.
    void setColumnFilter(int column, const QString &cellText);
    void setSearchText(const QString &text);
    // Clears every filter cell and the search text.
    void clearFilter();
    bool hasFilter() const;
    // The rowids of the rows that pass the filter, in the shown order.
    QList<qint64> filteredRowIds() const;
    // The filter as a condition on the data set's table: "1=1" with no
    // values when nothing is filtered; otherwise a condition on rowid that
    // holds exactly for the rows that pass ("rowid IN (...)", the ids bound
    // as one value). Throws AppError when rows are filtered but the data set
    // has no rowid column.
    Condition filterCondition() const;
    // The distinct texts of the column among the rows that pass the other
    // columns' filters and the search text: compared with letter case, in
    // the user locale's order, NULL as one empty text. A data set read as
    // shown gives at most kMaxListValues of them (`partial` says whether
    // there were more).
    QStringList filterListValues(int column, bool *partial = nullptr) const;
    static constexpr int kMaxListValues = 5000;
    // A data set read as shown: the rowids (ascending) of the rows shown
    // with a cell of `columns` that may hold `text` (see matchCondition): the
    // rows the find dialog has to look at.
    std::vector<qint64> rowsThatMayMatch(const QList<int> &columns, const QString &text,
                                         bool matchCase, bool wholeCell) const;

    // Sort (in memory, by several columns; stable).
    void setSortKeys(const QList<SortKey> &keys);
    QList<SortKey> sortKeys() const { return m_sort; }
    // Clicking a title: without `add` the column becomes the only key
    // (ascending, or reversed when it was already the only key); with `add`
    // it is appended or, when already a key, reversed.
    void toggleSort(int column, bool add);

    // QAbstractItemModel
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Toggles the check box at `index` and stores it. Throws AppError.
    void toggle(const QModelIndex &index);

signals:
    void storeFailed(const QString &message);
    void sortChanged();
    // A row went into editing or left it.
    void editingChanged();
    // Rows read as shown could not be read (kRowsNotRead with the database's
    // message); they show empty. Sent while the view asks for cells: show it
    // later (a queued connection).
    void readFailed(const QString &message);
    // The database could not apply the filter, search or sort of rows read
    // as shown: the model dropped them (kNotSelected).
    void filterDropped();

private:
    bool isValidIndex(const QModelIndex &index) const;
    void dataSetAboutToReset();
    void dataSetReset();
    void valueStored(int row, int field);
    void rowStored(int row, const QList<int> &fields);
    void emitRowChanged(int sourceRow);
    bool setPending(int row, int field, const QVariant &value);
    const QVariant &shownValue(int row, int field) const;
    void resolveFields();
    void invalidateCaches();
    void rebuildOrder();
    void rebuildView();
    void refilter();
    void resort();
    bool passes(int row, int skipColumn) const;
    // A data set read as shown: the filter (but the column `skipColumn`)
    // and the search as one condition, and the selection made of it.
    Condition sqlFilter(int skipColumn) const;
    void select();
    const std::vector<int> &rank(int field) const;
    const std::vector<QString> &haystack() const;
    void storeCheck(const QModelIndex &index, bool checked);

    CellDecorator decoratorOf(const QString &fieldName) const;
    InputRule inputRuleOf(int field) const;

    QPointer<DataSet> m_ds;
    bool m_paged = false; // the data set's rows are read as shown
    QList<GridColumn> m_columns;
    QList<QPair<QString, CellDecorator>> m_decorators; // by field name
    CellDecorator m_rowDecorator;
    QList<QPair<QString, InputRule>> m_inputRules; // by field name
    int m_editRow = -1;                            // data set row in editing
    QList<std::pair<int, QVariant>> m_pending;     // its changed fields
    std::vector<CellFilter> m_filters;
    QStringList m_filterTexts;
    QString m_searchText;
    SearchFilter m_search;
    QList<SortKey> m_sort;
    std::vector<int> m_order;  // every source row, sorted
    std::vector<int> m_view;   // the rows that pass, sorted
    std::vector<int> m_viewOf; // source row -> view row or -1
    QCollator m_collator;

    mutable QHash<int, std::vector<int>> m_rank;
    mutable std::vector<QString> m_haystack;
    mutable bool m_haystackValid = false;
};

} // namespace grid
