#pragma once

#include "ui/FileDialog.h"
#include "ui/grid/DataSet.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

class QDateEdit;
class QLabel;
namespace ui {
class AppContext;
}
namespace grid {
class DataGrid;
}

// The send history: every message the send loop handled (table sendlog)
// between two Solar Hijri days, newest first, in the program's grid with its
// filter row and search panel, and an export of what the grid shows to an
// .xls workbook.
class THistoryfrm : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;
    static const QString kFilter;

    explicit THistoryfrm(ui::AppContext &context, QWidget *parent = nullptr);

    // Tests put their own chooser here.
    void setFileChooser(ui::FileChooser chooser) { m_chooser = std::move(chooser); }

    // The days the date pickers hold (both included).
    QDate fromDate() const;
    QDate toDate() const;
    void setRange(QDate from, QDate to);

    // The grid's shown columns in the order the user sees them, and the
    // texts of its shown rows (after its filter and sort) in those columns.
    QStringList shownTitles() const;
    QList<QStringList> shownRows() const;

public slots:
    // Lists the history of the pickers' days in the grid.
    void showHistory();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void exportShown(); // Exportbtn
    void narrowLongTexts();
    void showCount();
    QList<int> shownColumns() const;
    QString rangeText() const;

    ui::AppContext &m_context;
    grid::DataSet m_SQLQURY;
    grid::DataGrid *m_dbtable;
    QDateEdit *m_from;
    QDateEdit *m_to;
    QLabel *m_count; // how many rows the grid shows
    ui::FileChooser m_chooser; // the save dialog
};
