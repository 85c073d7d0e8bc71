#pragma once

#include "ui/grid/DataSet.h"
#include "ui/grid/Filter.h"
#include "ui/grid/GridModel.h"

#include <QHash>
#include <QStringList>
#include <QTableView>
#include <QWidget>

class QComboBox;
class QTimer;
class QListWidget;
class QMouseEvent;

namespace grid {

class FilterHeader;
class IndicatorHeader;
class GridView;
class FindDialog;

// A cell's text as every grid draws it. A text without right-to-left letters
// (a number written in groups, "+98 912 345 6789" or "(0912) 345 6789", a
// code, a Latin name) is isolated left to right: in the right-to-left grid
// its groups would otherwise be drawn in reverse order ("6789 345 912
// 98+"). Other texts come back as they are. Only the drawing changes: the
// model, the editor, a copy and the filters keep the stored text.
QString cellDisplayText(const QString &text);

// The program's data grid: a search panel above the rows, the rows of a
// DataSet (filled by filldbgridR) with check boxes for bit columns, and a
// filter row under the column titles. Everything is filtered and sorted in
// memory. A click on a check box toggles it and releasing the mouse stores
// the row at once. Ctrl+F opens the find dialog; Ctrl+click on titles sorts
// by several columns.
//
// Cells of the data set's editable fields are edited in place (typing, a
// double click or F2); the row's changes are written when the row is left
// or Enter is pressed, dropped by Escape; a failure shows the error box and
// keeps the row current and in editing (GridModel). Cut, copy, paste,
// delete and select-all act on the selected cells; a block pasted from a
// spreadsheet fills the cells from the current one down and across.
//
// Dialogs read back what the user filtered with filterCondition() (for
// "mark all filtered") or filteredRowIds(), and the current row with
// currentValue().
//
// A data set read as it is shown (DataSet::setPaged) is filtered and sorted
// by the database over all its rows (GridModel); what the user types in the
// filter row and the search panel is applied once typing pauses
// (kTypingPause), or at once when the list is read (applyTyped()), and the
// cursor waits while the database works.
class DataGrid : public QWidget
{
    Q_OBJECT

public:
    // The standard entries added after a column's values in every filter
    // drop-down list: all rows, blank cells, non-blank cells.
    static const QString kAllEntry;
    static const QString kBlankEntry;
    static const QString kNonBlankEntry;
    // The note under the values of a drop-down list that shows only some.
    static const QString kPartialList;
    // How long typing pauses before a filter of rows read as shown runs.
    static constexpr int kTypingPause = 300;

    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    GridModel *model() const { return m_model; }
    QTableView *view() const;
    FilterHeader *filterHeader() const { return m_header; }
    QComboBox *searchBox() const { return m_searchBox; }
    DataSet *dataSet() const { return m_model->dataSet(); }

    // Filter ------------------------------------------------------------
    // Sets a filter cell's text (see CellFilter) and applies it.
    void setColumnFilter(int column, const QString &cellText);
    // Sets the search panel's text and applies it.
    void setSearchText(const QString &text);
    // Clears every filter cell and the search text: all rows show.
    void clearFilter();
    bool hasFilter() const { return m_model->hasFilter(); }
    // The grid's current filter (filter row and search panel) as a condition
    // on the rows of the data set's table: "1=1" when nothing is filtered,
    // otherwise a rowid condition with bound values that holds for exactly
    // the rows shown. Use it as
    //   Condition c = grid->filterCondition();
    //   store::exec(db, "update smstmp set sel=1 where " + c.sql, c.values);
    // Throws AppError when rows are filtered and the data set has no rowid.
    Condition filterCondition() const { return m_model->filterCondition(); }
    // The rowids of the rows shown, in the shown order.
    QList<qint64> filteredRowIds() const { return m_model->filteredRowIds(); }
    // The drop-down list of a column's filter cell: the column's values, then
    // the standard entries.
    QStringList filterList(int column);
    // Applies what was typed in the filter row and the search panel and is
    // still waiting for a pause in typing.
    void applyTyped();
    // Applies an entry of filterList() to the column's filter cell.
    void chooseFilterEntry(int column, const QString &entry);
    // The search texts remembered by the search panel, most recent first.
    QStringList recentSearches() const;
    void rememberSearch(const QString &text);

    // Sort ---------------------------------------------------------------
    void clearSort() { m_model->setSortKeys({}); }

    // Rows ---------------------------------------------------------------
    // The data set row under the cursor; -1 when the grid shows no row.
    int currentRow() const;
    // A field of the current row by name (case ignored); invalid when none.
    QVariant currentValue(const QString &fieldName) const;
    // Runs the data set's statement again, keeping filter, sort and the
    // current row (by rowid when there is one).
    void refresh();
    // Writes the changes of the row in editing, if any, before the dialog
    // reads the table (sending, confirming). Returns false when they could
    // not be stored (the error box has said so; the row stays in editing).
    bool submit();

    // The keyboard's editing actions on the selected cells.
    void copyCells();
    void cutCells();
    void pasteCells();
    void deleteCells();

    // Find: moves to the next (or previous) cell, after the current one,
    // whose text contains `text` (or equals it with `wholeCell`), both
    // compared as common::persianFold folds them; `column` -1 searches
    // every shown column. Returns whether one was found.
    bool find(const QString &text, bool matchCase, bool wholeCell, bool backward, int column = -1);
    void showFindDialog();

    // Columns fitted to the width, none narrower than 30 pixels.
    static constexpr int kMinColumnWidth = 30;
    void fitColumns();
    // After filldbgridR: filter cells for the new columns, widths fitted.
    void columnsRebuilt();
    // The look every filled grid gets.
    void applyLook();

    // The view's mouse presses and releases: a release on the check box
    // that the press was on toggles it and stores the row.
    void rememberPressedCell(QMouseEvent *event);
    void toggleReleasedCheckBox(QMouseEvent *event);

protected:
    void hideEvent(QHideEvent *event) override;

signals:
    // The current row moved, or the rows shown changed (opening, filtering,
    // sorting): a dialog re-reads what depends on the current row.
    void dataChange();

private:
    friend class GridView;
    // The row in editing could not be stored on leaving it: back to it.
    void currentRowLeft(const QModelIndex &current, const QModelIndex &previous);
    QList<QModelIndex> selectedCells() const;
    void openFilterList(int column);
    void typed(int column, const QString &text); // column -1: the search panel
    bool readAsShown() const;
    void syncHiddenColumns();
    void rememberCurrent();
    void restoreCurrent();
    void initialWidths();
    void userResized(int logical, int oldSize, int newSize);

    GridModel *m_model;
    GridView *m_view;
    FilterHeader *m_header;
    IndicatorHeader *m_indicator;
    QComboBox *m_searchBox;
    FindDialog *m_findDialog = nullptr;
    QHash<int, double> m_weights;
    bool m_fitting = false;
    qint64 m_savedRowId = -1;
    int m_savedRow = -1;
    int m_savedColumn = -1;
    QModelIndex m_pressed;
    bool m_returning = false;    // moving back to a row that could not be stored
    QTimer *m_typing;            // the pause in typing
    QHash<int, QString> m_typed; // texts waiting for it, by column (-1 search)
    bool m_listPartial = false;  // the last filterList() showed only some values
};

// The table view inside DataGrid.
class GridView : public QTableView
{
    Q_OBJECT

public:
    explicit GridView(DataGrid *grid);
    // Puts the text of an open cell editor into the model.
    void commitOpenEditor();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    DataGrid *m_grid;
};

} // namespace grid
