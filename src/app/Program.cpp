#include "app/Program.h"

#include "app/Ending.h"
#include "app/SingleInstance.h"
#include "app/Tmainfrm.h"
#include "platform/EndRequests.h"

#include <QApplication>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

namespace app {

namespace {

// What Windows shows beside the program while the end of the session waits
// for a send run to stop.
const std::wstring kSessionWaits =
    L"پیامک ها در حال ارسال اند؛ برنامه پس از پیامک هایی که در راه اند بسته می شود.";

} // namespace

int runProgram(QApplication &app, const StartupOptions &options,
               const std::function<void(Tmainfrm &)> &whenShown)
{
    // A second start on the same database brings the running window to the
    // front and ends here.
    SingleInstance instance(options.databaseFolder);
    if (!instance.claim())
        return 0;
    // Before the windows: a signal during start-up is heard once the loop
    // runs.
    Ending ending;
    std::unique_ptr<Tmainfrm> mainfrm = startUp(app, options);
    if (!mainfrm)
        return 1;
    Tmainfrm *window = mainfrm.get();
    QObject::connect(&instance, &SingleInstance::activationRequested, window,
                     &Tmainfrm::bringToFront);
    QObject::connect(&ending, &Ending::endRequested, window, &Tmainfrm::endProgram);
#if QT_CONFIG(sessionmanager)
    // The session is about to end (Windows: WM_QUERYENDSESSION). A send run
    // going on stops first, and the end waits for it where the system lets
    // it; the program then ends. Idle, the program waits for the end itself.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window,
                     [window](QSessionManager &manager) {
                         if (!window->isWorking())
                             return;
                         if (manager.allowsInteraction())
                             manager.cancel();
                         platform::setSessionEndReason(window->winId(), kSessionWaits);
                         window->endProgram();
                     });
#endif
    // However the loop ends (the window closed, endProgram, or the end of a
    // Windows session, which Qt announces here right before Windows ends the
    // process): the database is closed and the lock given up now.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, window, [window, &instance] {
        window->closeDatabase();
        instance.release();
    });
    window->show();
    window->startDueSending();
    if (whenShown)
        whenShown(*window);
    if (ending.isRequested())
        window->endProgram();
    return app.exec();
}

} // namespace app
