#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "app/Tmainfrm.h"
#include "store/DataFolder.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varzilsms"));

    app::StartupOptions options;
    // Beside the program where it can write there, else the user's data folder.
    options.databaseFolder = store::dataFolder(QApplication::applicationDirPath());
    // A second start on the same database brings the running window to the
    // front and ends here.
    app::SingleInstance instance(options.databaseFolder);
    if (!instance.claim())
        return 0;
    std::unique_ptr<Tmainfrm> mainfrm = app::startUp(app, options);
    if (!mainfrm)
        return 1;
    QObject::connect(&instance, &app::SingleInstance::activationRequested, mainfrm.get(),
                     &Tmainfrm::bringToFront);
    mainfrm->show();
    // For the start-up benchmark: leave as soon as the window is on screen.
    if (qEnvironmentVariableIsSet("VARZILSMS_QUIT_WHEN_SHOWN"))
        QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
