#pragma once

#include "ui/grid/DataGrid.h"
#include "ui/grid/DataSet.h"

#include <QString>
#include <QStringList>

namespace grid {

// Puts the query result `QUERY` into the grid `dbtable`: the one way a list
// of the program reaches the screen.
//
// QUERY     a DataSet the caller has opened (DataSet::open) on the program's
//           connection; the caller keeps it, and the grid shows it until the
//           next call for that grid. To let the grid store ticks of a bit
//           column (`sel`) at once, select `rowid` as a column and name the
//           table with DataSet::setUpdateTable; rowid is not a grid column
//           and takes no title.
// dbtable   the grid.
// rptmp     column titles by position: entry i titles result column i
//           (rowid not counted); every blank becomes "_". Extra titles are
//           ignored. Too few: AppError "List index out of bounds (i)" at the
//           first column without a title, the columns made so far stay.
// removelist  names of result columns to hide, letter case ignored; a name
//           the result lacks hides nothing.
//
// Column widths fit the grid's width. The old filter (filter row and search panel) and sort are
// cleared first.
//
//   grid::DataSet &q = SQLQURY;                     // the dialog's query
//   q.setSql("SELECT rowid, sel, stuname FROM smstmp order by stuName");
//   q.setUpdateTable("smstmp");
//   q.open();
//   grid::filldbgridR(q, dbtable, {"انتخاب", "نام"}, {});
void filldbgridR(DataSet &QUERY, DataGrid *dbtable, const QStringList &rptmp,
                 const QStringList &removelist);

} // namespace grid
