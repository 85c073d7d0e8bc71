#pragma once

#include "common/OffThread.h"
#include "ui/Busy.h"

#include <memory>
#include <type_traits>
#include <utility>

class QWidget;

namespace roster {

// Reads a workbook off the window's thread, behind the busy indicator over
// `parent`: a workbook can be hundreds of MB, and the windows keep painting
// while it is read. `read` runs on another thread (a call of readWorkbook or
// of another function that reads a workbook) and holds copies of what it
// needs, touching neither widgets nor the database connection. Returns at
// once; `done` gets the common::Ended of what `read` returned or threw on
// `parent`'s thread once the indicator has gone, and applies it there (the
// database stays on its thread). The caller disables what started the
// reading until then: the indicator stops the user's clicks, not a call made
// by code.
//
//   importbtn->setEnabled(false);
//   roster::readShowingProgress(
//       this, [path, kind] { return roster::readWorkbook(path, kind); },
//       [this](common::Ended<QList<StagedRow>> rows) {
//           importbtn->setEnabled(true);
//           ui::guarded(this, [&] { roster::applyRows(db, kind, rows.get()); });
//       });
template <typename Read, typename Done>
void readShowingProgress(QWidget *parent, Read read, Done done)
{
    using Result = std::invoke_result_t<Read &>;
    auto busy = std::make_shared<ui::Busy>(parent, ui::Busy::kReadingWorkbook);
    common::runOffThread(parent, std::move(read),
                         [busy, done = std::move(done)](common::Ended<Result> ended) mutable {
                             busy.reset();
                             done(std::move(ended));
                         });
}

} // namespace roster
