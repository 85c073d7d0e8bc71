#include "relay/DownloadDialog.h"

#include "common/OffThread.h"
#include "relay/Relay.h"
#include "ui/Busy.h"

namespace relay {

void downloadTemplatesShowingProgress(QWidget *parent, const QSqlDatabase &db,
                                      const Settings &settings)
{
    QString page;
    {
        ui::Busy busy(parent, ui::Busy::kDownloadingTemplates);
        page = common::offThread(
            [&] { return Senderm(QString(), settings.templateDownloadUrl(), settings); });
    }
    ParserHTMLSMS(page, db);
}

} // namespace relay
