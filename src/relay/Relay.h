#pragma once

// The relay service client: what the dialogs call.
#include "relay/Senderm.h"
#include "relay/Settings.h"
#include "relay/TemplateParser.h"

#include <QSqlDatabase>

namespace relay {

// The template download: Senderm with an empty body to
// settings.templateDownloadUrl(), then ParserHTMLSMS on the answer, which
// replaces the rows of SmsPatern. Throws AppError (HTTP or parse or database
// failure); SmsPatern is then unchanged.
void downloadTemplates(const QSqlDatabase &db, const Settings &settings);

} // namespace relay
