#pragma once

#include <QDate>
#include <QString>

#include <memory>

class QApplication;
class Tmainfrm;

namespace app {

class FocusLayouts;

struct StartupOptions
{
    QString databaseFolder; // where varzilsms.db is (store::dataFolder)
    QDate today = QDate::currentDate();
};

// The start-up sequence up to, not including, showing the main window:
// keyboard layouts, hints, the regional-settings step, then the six windows
// once each. Returns nothing when the regional-settings answer file cannot
// be written: the message has been shown and the program must end.
std::unique_ptr<Tmainfrm> startUp(QApplication &app, const StartupOptions &options);

// The layout switcher installed by startUp (tests swap its activator).
FocusLayouts *focusLayouts(QApplication &app);

} // namespace app
