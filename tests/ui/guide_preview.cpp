// Shows the guide as F1 opens it, beside the window it was pressed in, for a
// look under a virtual display (the README's pictures of the guide window):
//   xvfb-run -a -s "-screen 0 1600x900x24" build/bin/guide_preview [start|send] [seconds]
// "start": F1 in the main window; "send": F1 in the send dialog, over a
// small queue.
#include "app/Startup.h"
#include "app/Tmainfrm.h"
#include "send/TSmsSenderfrm.h"
#include "store/Sql.h"
#include "ui/HelpWindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varzilsms"));
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("start");
    const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 8;

    QTemporaryDir dir;
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    std::unique_ptr<Tmainfrm> main = app::startUp(app, {dir.path()});
    if (!main)
        return 1;
    const QSqlDatabase db = main->Connection();
    const QStringList names{"علی رضایی", "زهرا احمدی", "حسین کریمی", "سارا موسوی", "مهدی رحیمی"};
    for (int i = 0; i < names.size(); ++i)
        store::exec(db,
                    QStringLiteral("insert into smstmp(sel,studentcode,stuname,fathername,"
                                   "SmsRecivier,tarikh,paterncode,school,day,date,time,jalase,"
                                   "dars,marasem,mahal,ellat,mony) values(?,?,?,'احمد',?,"
                                   "'1404/02/16','ghayeb101','-1','-1','-1','-1','-1','-1',"
                                   "'-1','-1','-1','-1')"),
                    {i % 2, 1403100 + i, names[i], QStringLiteral("0912340%1").arg(1000 + i)});
    main->move(20, 20);
    main->show();

    auto *key = app.findChild<ui::HelpKey *>(QString(), Qt::FindDirectChildrenOnly);
    const auto pressF1 = [key](QWidget *window) {
        key->open(window);
        if (ui::HelpWindow *guide = key->window()) {
            const int left = window->geometry().right() + 20;
            guide->setGeometry(left, 20, qMin(760, 1580 - left), 860);
            key->open(window); // the section again, at this width
        }
    };
    if (mode == QLatin1String("send")) {
        QTimer::singleShot(300, main.get(), [&] { main->openSendQueue(); });
        QTimer::singleShot(900, main.get(), [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            dialog->move(20, 20);
            pressF1(dialog);
        });
    } else {
        QTimer::singleShot(300, main.get(), [&] { pressF1(main.get()); });
    }
    QTimer::singleShot(seconds * 1000, &app, [] { std::_Exit(0); });
    return app.exec();
}
