// A program that sends a queue the way the send dialog does, for the tests
// that kill it in the middle of a run (tst_sendkill, tst_faultrun): the
// marked rows, through the program's one send run (sending::SendRun), driven
// by the event loop as in the window, every question answered «send» (the
// office pressing «ارسال اکنون» or «ارسال همه»).
//   send_child <database folder> <relay base URL> [n [parallel]]
//              [--fallback URL] [--connect-ms MS] [--answer-ms MS]
// With n (0: never) it kills itself when the n-th answer has come, before
// the row is recorded and removed; `parallel` messages are in flight
// together (1 by default). The primary is the relay's base URL; the fallback
// is the same relay unless --fallback names another base URL. When the run
// ends it prints its outcome as one JSON line.
#include "message/SqlFunctions.h"
#include "send/SendRun.h"
#include "store/Database.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

QString stopName(sending::Dispatcher::Stop stop)
{
    using Stop = sending::Dispatcher::Stop;
    switch (stop) {
    case Stop::None:
        return QStringLiteral("none");
    case Stop::User:
        return QStringLiteral("user");
    case Stop::FailuresInARow:
        return QStringLiteral("failures in a row");
    case Stop::Unreachable:
        return QStringLiteral("unreachable");
    case Stop::Refusal:
        return QStringLiteral("refusal");
    case Stop::Database:
        break;
    }
    return QStringLiteral("database");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList positional;
    relay::Settings settings;
    QString fallback;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a.startsWith(QLatin1String("--")) && i + 1 < args.size()) {
            const QString value = args[++i];
            if (a == QLatin1String("--fallback"))
                fallback = value;
            else if (a == QLatin1String("--connect-ms"))
                settings.connectTimeout = std::chrono::milliseconds(value.toLongLong());
            else if (a == QLatin1String("--answer-ms"))
                settings.answerTimeout = std::chrono::milliseconds(value.toLongLong());
            else
                positional << QString(); // unknown: a usage error below
        } else {
            positional << a;
        }
    }
    if (positional.size() < 2 || positional.size() > 4 || positional.contains(QString())) {
        std::fprintf(stderr, "usage: send_child FOLDER URL [N [PARALLEL]] [--fallback URL] "
                             "[--connect-ms MS] [--answer-ms MS]\n");
        return 2;
    }
    const int killAtAnswer = positional.size() >= 3 ? positional[2].toInt() : 0;
    const int parallel = positional.size() == 4 ? positional[3].toInt() : 1;
    try {
        store::Database db(QStringLiteral("child"), message::sqlFunctions());
        db.open(positional[0]);
        settings.primaryUrl = positional[1];
        settings.fallbackUrl = fallback.isEmpty() ? positional[1] : fallback;
        settings.parallelSends = parallel;
        sending::SendRun run(db.connection(), settings);
        run.setPolicy({[](const sending::Asked &) { return sending::Answer::Send; }});
        int answers = 0;
        QObject::connect(&run, &sending::SendRun::logged, [&](int, const QString &) {
            if (++answers == killAtAnswer)
                std::raise(SIGKILL);
        });
        QObject::connect(&run, &sending::SendRun::finished, &app, &QCoreApplication::quit);
        if (run.sendMarked() == sending::Began::Sending)
            app.exec();
        const sending::Dispatcher::Outcome &o = run.report().outcome;
        const QJsonObject outcome{
            {QStringLiteral("total"), o.total},
            {QStringLiteral("primary"), o.primary},
            {QStringLiteral("fallback"), o.fallback},
            {QStringLiteral("doubtful"), o.doubtful},
            {QStringLiteral("failed"), o.failed},
            {QStringLiteral("mayHaveArrived"), o.mayHaveArrived},
            {QStringLiteral("notReached"), o.notReached()},
            {QStringLiteral("stop"), stopName(o.stop)},
        };
        std::printf("%s\n", QJsonDocument(outcome).toJson(QJsonDocument::Compact).constData());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "send_child: %s\n", e.what());
        return 1;
    }
    return 0;
}
