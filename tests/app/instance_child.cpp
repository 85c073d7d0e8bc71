// The start of the program as far as one-program-at-a-time goes, for the
// test that starts it twice (tst_singleinstance):
//   instance_child <database folder>
// Prints "ready" once it holds the folder, "shown" each time a second start
// asks for its window, and ends with 3 when it is the second start itself.
#include "app/SingleInstance.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: instance_child FOLDER\n");
        return 2;
    }
    app::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (!instance.claim())
        return 3;
    QWidget window;
    window.show();
    QObject::connect(&instance, &app::SingleInstance::activationRequested, [&] {
        std::printf("shown\n");
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
