#include "app/Program.h"
#include "app/Tmainfrm.h"
#include "relay/Settings.h"
#include "store/DataFolder.h"

#include <QApplication>
#include <QTimer>

// The one difference between the program run from its build folder (or a
// folder copied as it is) and the installed one (the Debian package, the
// Windows installer): the installed executable is this file compiled with
// VARZIL_INSTALLED (packaging/CMakeLists.txt).
#ifdef VARZIL_INSTALLED
constexpr auto kInstallation = store::Installation::Installed;
#else
constexpr auto kInstallation = store::Installation::Portable;
#endif

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varzilsms"));
    QApplication::setDesktopFileName(QStringLiteral("varzilsms")); // its desktop entry's icon

    app::StartupOptions options;
    // Portable: beside the program where it can write there, else the
    // user's data folder. Installed: the user's data folder, and relay.ini
    // from the user's and the computer's configuration folders.
    options.databaseFolder = store::dataFolder(kInstallation, QApplication::applicationDirPath());
    relay::Settings::setInstalled(kInstallation == store::Installation::Installed);
    // For the start-up benchmark and the package's test: leave as soon as
    // the window is on screen.
    const bool quitWhenShown = qEnvironmentVariableIsSet("VARZILSMS_QUIT_WHEN_SHOWN");
    return app::runProgram(app, options, [quitWhenShown](Tmainfrm &) {
        if (quitWhenShown)
            QTimer::singleShot(0, qApp, &QApplication::quit);
    });
}
