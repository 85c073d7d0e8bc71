// The program as main() runs it (app::runProgram), on a database folder of
// the test's, for the test that asks it to end with a signal (tst_ending):
//   ending_child <database folder> idle|asking|sending|due
// Except for due, it opens the send dialog as the main window's button does,
// then:
//   idle     prints "ready" with the dialog up;
//   asking   presses «حذف» and prints "ready" with its question up;
//   sending  presses «ارسال پیامک» (the relay as the environment says); the
//            test watches the relay for the run.
// due: nothing is pressed; the program sends the messages whose time has
// come by itself, and the test watches the relay.
// It ends with the exit code runProgram returns.
#include "app/Program.h"
#include "app/Tmainfrm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: ending_child FOLDER idle|asking|sending|due\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[2]);
    app::StartupOptions options;
    options.databaseFolder = QString::fromLocal8Bit(argv[1]);
    QTimer watch;
    bool pressed = false;
    bool ready = false;
    const auto sayReady = [&ready] {
        if (ready)
            return;
        ready = true;
        std::printf("ready\n");
        std::fflush(stdout);
    };
    return app::runProgram(app, options, [&](Tmainfrm &main) {
        if (mode == QLatin1String("due"))
            return;
        QTimer::singleShot(0, &main, &Tmainfrm::openSendQueue);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (qobject_cast<QMessageBox *>(modal)) {
                if (mode == QLatin1String("asking"))
                    sayReady();
                return;
            }
            if (modal->objectName() != QLatin1String("SmsSenderfrm"))
                return;
            if (mode == QLatin1String("idle")) {
                sayReady();
            } else if (!pressed) {
                pressed = true;
                const char *button = mode == QLatin1String("asking") ? "Delbtn" : "Addbtn";
                // Posted: the button's question waits in a loop of its own,
                // and this timer fires again only once its slot has returned.
                if (auto *b = modal->findChild<QAbstractButton *>(QLatin1String(button)))
                    QTimer::singleShot(0, b, &QAbstractButton::click);
            }
        });
        watch.start(20);
    });
}
