// A program that sends a queue the way the send dialog does, for the test
// that kills it in the middle of a run (tst_sendkill):
//   send_child <database folder> <relay base URL> [n [parallel]]
// With n (0: never) it kills itself when the n-th answer has come, before
// the row is recorded and removed; `parallel` messages are in flight
// together (1 by default).
#include "relay/Senderm.h"
#include "send/Dispatcher.h"
#include "store/Database.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: send_child FOLDER URL [N [PARALLEL]]\n");
        return 2;
    }
    const int killAtAnswer = argc >= 4 ? std::atoi(argv[3]) : 0;
    const int parallel = argc == 5 ? std::atoi(argv[4]) : 1;
    try {
        store::Database db(QStringLiteral("child"));
        db.open(QString::fromLocal8Bit(argv[1]));
        relay::Settings settings;
        settings.primaryUrl = settings.fallbackUrl = QString::fromLocal8Bit(argv[2]);
        sending::Dispatcher dispatcher(
            db.connection(), settings.primarySendUrl(), settings.fallbackSendUrl(),
            [&settings](const QString &body, const QString &url) {
                return relay::Senderm(body, url, settings);
            });
        dispatcher.setParallel(parallel);
        int answers = 0;
        dispatcher.onLog = [&](int, const QString &) {
            if (++answers == killAtAnswer)
                std::raise(SIGKILL);
        };
        dispatcher.run();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "send_child: %s\n", e.what());
        return 1;
    }
    return 0;
}
