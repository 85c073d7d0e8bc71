/*
 * Runs the template download synchronously on the calling thread.
 */
#include "relay/Relay.h"

namespace relay {

void downloadTemplates(const QSqlDatabase &db, const Settings &settings)
{
    ParserHTMLSMS(Senderm(QString(), settings.templateDownloadUrl(), settings), db);
}

} // namespace relay
