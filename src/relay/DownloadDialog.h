#pragma once

#include <QSqlDatabase>

class QWidget;

namespace relay {

struct Settings;

// The template download as a dialog runs it: the exchange with the relay on a
// thread of its own behind a busy indicator over `parent` (the window keeps
// painting, nothing can be started twice), then ParserHTMLSMS on the
// connection's own thread. Throws AppError as downloadTemplates does;
// SmsPatern is then unchanged.
void downloadTemplatesShowingProgress(QWidget *parent, const QSqlDatabase &db,
                                      const Settings &settings);

} // namespace relay
