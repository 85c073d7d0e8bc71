#pragma once

#include "common/OffThread.h"
#include "ui/Busy.h"

#include <type_traits>
#include <utility>

class QWidget;

namespace roster {

// Reads a workbook off the window's thread, behind the busy indicator over
// `parent`: a workbook can be hundreds of MB, and the windows keep painting
// while it is read. `read` runs on another thread (a call of readWorkbook or
// of another function that reads a workbook) and touches neither widgets nor
// the database connection; what it returns comes back here, what it throws
// is thrown here. The caller applies the result on its own thread and keeps
// its handler from being entered again meanwhile: the indicator stops the
// user's clicks, not a call made by code.
//
//   const QList<StagedRow> rows =
//       roster::readShowingProgress(this, [&] { return roster::readWorkbook(path, kind); });
//   roster::applyRows(db, kind, rows);
template <typename Read>
auto readShowingProgress(QWidget *parent, Read &&read) -> std::invoke_result_t<Read &>
{
    ui::Busy busy(parent, ui::Busy::kReadingWorkbook);
    return common::offThread(std::forward<Read>(read));
}

} // namespace roster
