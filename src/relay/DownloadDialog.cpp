/*
 * Runs the template download behind a busy indicator: the HTTP exchange off-thread, then parsing
 * into the database and the caller's callback back on the window's thread.
 */
#include "relay/DownloadDialog.h"

#include "common/OffThread.h"
#include "relay/Relay.h"
#include "ui/Busy.h"
#include "ui/Guard.h"

#include <QWidget>

#include <memory>

namespace relay {

void downloadTemplatesShowingProgress(QWidget *parent, const QSqlDatabase &db,
                                      const Settings &settings,
                                      std::function<void(bool replaced)> done)
{
    auto busy = std::make_shared<ui::Busy>(parent, ui::Busy::kDownloadingTemplates);
    common::runOffThread(
        parent, [settings] { return Senderm(QString(), settings.templateDownloadUrl(), settings); },
        [parent, db, busy, done = std::move(done)](common::Ended<QString> ended) mutable {
            busy.reset();
            // Both the exchange's result and the parse are taken inside ui::guarded, whose return
            // value is passed to done as replaced.
            const bool replaced = ui::guarded(parent, [&] { ParserHTMLSMS(ended.get(), db); });
            if (done)
                done(replaced);
        });
}

} // namespace relay
