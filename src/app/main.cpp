#include "app/Ending.h"
#include "app/Program.h"
#include "app/SingleInstance.h"
#include "app/Tmainfrm.h"
#include "platform/Console.h"
#include "relay/Settings.h"
#include "send/DueCommand.h"
#include "store/DataFolder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstring>

// The one difference between the program run from its build folder (or a
// folder copied as it is) and the installed one (the Debian package, the
// Windows installer): the installed executable is this file compiled with
// VARZIL_INSTALLED (packaging/CMakeLists.txt).
#ifdef VARZIL_INSTALLED
constexpr auto kInstallation = store::Installation::Installed;
#else
constexpr auto kInstallation = store::Installation::Portable;
#endif

namespace {

// Portable: beside the program where it can write there, else the user's
// data folder. Installed: the user's data folder, and relay.ini from the
// user's and the computer's configuration folders.
QString databaseFolder()
{
    relay::Settings::setInstalled(kInstallation == store::Installation::Installed);
    return store::dataFolder(kInstallation, QCoreApplication::applicationDirPath());
}

// `varzilsms --send-due`: the messages whose time has come, without a
// window (sending::DueCommand); exits 0, 1 or 2 (DueCommand::Exit). Started
// by the system's timer every five minutes when the office chose
// «ارسال خودکار وقتی برنامه بسته است».
int sendDue(int argc, char *argv[])
{
    platform::useParentConsole();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varzilsms"));
    QTextStream out(stdout);
    const QString folder = databaseFolder();
    // The open program sends due messages itself; two runs never send the
    // same queue.
    app::SingleInstance instance(folder, app::SingleInstance::Role::SendDue);
    if (!instance.claim()) {
        out << (instance.heldBySendDue() ? sending::DueCommand::kAnotherRun
                                         : sending::DueCommand::kProgramOpen)
            << Qt::endl;
        return sending::DueCommand::AllSent;
    }
    sending::DueCommand command(folder, out);
    // The office is starting the program: it takes over. The system asks it
    // to end (a shutdown, SIGTERM): the same stop, the messages in flight
    // recorded.
    QObject::connect(&instance, &app::SingleInstance::stopRequested, &command,
                     &sending::DueCommand::requestStop);
    app::Ending ending;
    QObject::connect(&ending, &app::Ending::endRequested, &command,
                     &sending::DueCommand::requestStop);
    QObject::connect(&command, &sending::DueCommand::finished, &app,
                     [](int code) { QCoreApplication::exit(code); });
    QTimer::singleShot(0, &command, &sending::DueCommand::start);
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--send-due") == 0)
            return sendDue(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varzilsms"));
    QApplication::setDesktopFileName(QStringLiteral("varzilsms")); // its desktop entry's icon

    app::StartupOptions options;
    options.databaseFolder = databaseFolder();
    const bool quitWhenShown = qEnvironmentVariableIsSet("VARZILSMS_QUIT_WHEN_SHOWN");
    // For the start-up benchmark and the package's test: leave as soon as
    // the window is on screen.
    return app::runProgram(app, options, [quitWhenShown](Tmainfrm &) {
        if (quitWhenShown)
            QTimer::singleShot(0, qApp, &QApplication::quit);
    });
}
