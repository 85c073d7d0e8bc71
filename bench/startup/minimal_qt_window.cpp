// The yardstick: the least a Qt widget program does to put a window on screen.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(700, 313);
    window.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
