#pragma once

#include <QSqlDatabase>

#include <functional>

class QWidget;

namespace relay {

struct Settings;

// The template download as a dialog runs it: the exchange with the relay on a
// thread of its own behind a busy indicator over `parent` (the window keeps
// painting, nothing else can be started meanwhile), then ParserHTMLSMS on
// the connection's own thread. Returns at once; `done` runs on the window's
// thread when the list has been replaced (true) or not (false: SmsPatern is
// unchanged and the failure, as downloadTemplates words it, has been shown
// over `parent`). Nothing runs when `parent` is gone by then.
void downloadTemplatesShowingProgress(QWidget *parent, const QSqlDatabase &db,
                                      const Settings &settings,
                                      std::function<void(bool replaced)> done);

} // namespace relay
