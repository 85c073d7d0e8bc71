#include "ui/grid/FillGrid.h"

#include "common/AppError.h"
#include "ui/grid/FilterHeader.h"

namespace grid {

void filldbgridR(DataSet &QUERY, DataGrid *dbtable, const QStringList &rptmp,
                 const QStringList &removelist)
{
    GridModel *model = dbtable->model();

    // The filter of the list shown until now no longer applies.
    dbtable->clearFilter();
    // No columns; bound to QUERY (this also drops the old sort).
    model->setDataSet(&QUERY);
    // Look and behaviour: silver alternate rows, navy indicator, B Nazanin
    // 10 pt, titles with sort marks, movable and resizable columns, find
    // dialog, fitted widths, copy and select-all. Writing back by rowid
    // reaches one row or none without error; filter and sort work in memory;
    // no row is put into editing, so an empty result adds no row; the mouse
    // and filter-list handlers belong to the grid.
    dbtable->applyLook();

    // One column a result column, titled by position, hidden by name; the
    // filter cells and widths follow even when a title is missing.
    struct Rebuilt
    {
        DataGrid *grid;
        ~Rebuilt() { grid->columnsRebuilt(); }
    } rebuilt{dbtable};
    for (int i = 0; i < QUERY.fieldCount(); ++i) {
        const QString name = QUERY.fieldName(i);
        const int column = model->addColumn(name);
        if (i >= rptmp.size())
            throw AppError(QStringLiteral("List index out of bounds (%1)").arg(i));
        model->setTitle(column, QString(rptmp.at(i)).replace(QLatin1Char(' '), QLatin1Char('_')));
        const bool hide =
            std::any_of(removelist.cbegin(), removelist.cend(), [&](const QString &r) {
                return r.compare(name, Qt::CaseInsensitive) == 0;
            });
        model->setColumnHidden(column, hide);
    }
}

} // namespace grid
