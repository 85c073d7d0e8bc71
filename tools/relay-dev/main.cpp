// relay-dev: the local relay for the demo and for trying the program by hand.
// Listens on 127.0.0.1 only; see RelayDevServer.h for what it answers.
#include "RelayDevServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// Turns a --fail-* value into a Failure. An option that was not given yields an empty value, which
// means None. Any other unknown word throws std::invalid_argument, which main reports before
// exiting with status 1.
relaydev::Failure failureFrom(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String("none"))
        return relaydev::Failure::None;
    if (text == QLatin1String("500"))
        return relaydev::Failure::Status500;
    if (text == QLatin1String("close"))
        return relaydev::Failure::CloseConnection;
    if (text == QLatin1String("silent"))
        return relaydev::Failure::NoAnswer;
    throw std::invalid_argument("unknown failure mode: " + text.toStdString() +
                                " (none, 500, close or silent)");
}

// Builds one Server for each port in --ports and applies the same settings to each, then starts
// them. It reports the base URLs and blocks until SIGINT or SIGTERM arrives, then stops every
// server. Qt's event loop is never run, since the servers serve on threads of their own.
int run(QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A local relay service on 127.0.0.1: serves the template page at /varzil/smsdown.php,\n"
        "accepts send requests at / and /varzil/smsender.php and records each request as one\n"
        "JSON line. Runs until interrupted (Ctrl+C or SIGTERM)."));
    parser.addHelpOption();
    const QCommandLineOption ports(
        QStringLiteral("ports"),
        QStringLiteral("Ports of the template, primary and fallback hosts, comma separated; "
                       "0 picks a free port; one port serves all three (default 8470,8471,8472)."),
        QStringLiteral("T,P,F"), QStringLiteral("8470,8471,8472"));
    const QCommandLineOption page(QStringLiteral("page"),
                                  QStringLiteral("Template page to serve, a UTF-8 HTML file "
                                                 "(default: the sample page)."),
                                  QStringLiteral("file"));
    const QCommandLineOption charset(QStringLiteral("charset"),
                                     QStringLiteral("Character set of the answers, e.g. "
                                                    "windows-1256 (default UTF-8)."),
                                     QStringLiteral("name"), QStringLiteral("UTF-8"));
    const QCommandLineOption failPrimary(QStringLiteral("fail-primary"),
                                         QStringLiteral("Make the primary send endpoint fail: "
                                                        "500, close or silent."),
                                         QStringLiteral("mode"));
    const QCommandLineOption failFallback(QStringLiteral("fail-fallback"),
                                          QStringLiteral("Make the fallback send endpoint fail."),
                                          QStringLiteral("mode"));
    const QCommandLineOption failTemplates(QStringLiteral("fail-templates"),
                                           QStringLiteral("Make the template download fail."),
                                           QStringLiteral("mode"));
    const QCommandLineOption delay(
        QStringLiteral("delay"), QStringLiteral("Wait this many milliseconds before each answer."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption answer(QStringLiteral("answer"),
                                    QStringLiteral("Fixed text of every send answer."),
                                    QStringLiteral("text"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Append the request records to this file "
                                                "(default: standard output)."),
                                 QStringLiteral("file"));
    const QCommandLineOption urlsFile(
        QStringLiteral("urls-file"),
        QStringLiteral("Once listening, write the base URLs to this file as shell assignments "
                       "(VARZILSMS_TEMPLATE_URL=... and so on)."),
        QStringLiteral("file"));
    const QCommandLineOption refuseAfter(
        QStringLiteral("refuse-after"),
        QStringLiteral("Accept the first N sends, then answer each later one with a refusal "
                       "(status 200)."),
        QStringLiteral("N"));
    const QCommandLineOption refusal(
        QStringLiteral("refusal"),
        QStringLiteral("The refusal's text (default: no credit left)."), QStringLiteral("TEXT"));
    const QCommandLineOption numbered(
        QStringLiteral("numbered-answers"),
        QStringLiteral("Append a number to the answer of every accepted send, FIRST and then "
                       "increasing by one (shared by the endpoints), as SMS providers give a "
                       "message's number."),
        QStringLiteral("FIRST"));
    const QCommandLineOption faults(
        QStringLiteral("faults"),
        QStringLiteral("Fail at random, from this seed: status 500, a close after reading the "
                       "request, a stall, a slow accept, and times the port refuses connections; "
                       "each request is logged with its decision."),
        QStringLiteral("seed"));
    const QCommandLineOption faultShares(
        QStringLiteral("fault-shares"),
        QStringLiteral("With --faults: the thousandths of connections given a 500, a close, a "
                       "stall, a slow accept, and after which the port refuses for a while "
                       "(default 50,50,30,50,15)."),
        QStringLiteral("500,close,stall,slow,refuse"));
    parser.addOptions({ports, page, charset, failPrimary, failFallback, failTemplates, delay,
                       answer, refuseAfter, refusal, numbered, faults, faultShares, log, urlsFile});
    parser.process(app);

    QList<quint16> portList;
    // Each comma-separated entry must be a whole number from 0 to 65535. An empty entry, as in
    // "8470,,8472", fails toUInt and throws.
    for (const QString &p : parser.value(ports).split(QLatin1Char(','))) {
        bool ok = false;
        const uint n = p.trimmed().toUInt(&ok);
        if (!ok || n > 65535)
            throw std::invalid_argument("bad port: " + p.toStdString());
        portList << quint16(n);
    }
    // One port serves all three endpoints, and three ports serve them in the order template,
    // primary, fallback. A list of two, such as "8470,8471", is refused.
    if (portList.size() != 1 && portList.size() != 3)
        throw std::invalid_argument("--ports takes one port or three");

    QFile logFile;
    if (parser.isSet(log)) {
        logFile.setFileName(parser.value(log));
        if (!logFile.open(QIODevice::Append | QIODevice::Text))
            throw std::runtime_error("cannot open the log file " + parser.value(log).toStdString());
    } else if (!logFile.open(stdout, QIODevice::WriteOnly | QIODevice::Text)) {
        throw std::runtime_error("cannot write to standard output");
    }
    std::mutex logMutex;
    // Runs as the request observer on every server's serving thread, so the mutex keeps lines from
    // different ports from interleaving. The flush after each line makes a record readable as soon
    // as the request is seen. It captures logFile and logMutex by reference. This holds only
    // because the servers are stopped and destroyed, being declared later, before these go away.
    auto record = [&](const relaydev::Request &r) {
        std::lock_guard lock(logMutex);
        logFile.write(QJsonDocument(r.toJson()).toJson(QJsonDocument::Compact) + '\n');
        logFile.flush();
    };

    std::optional<relaydev::FaultPlan> plan;
    if (parser.isSet(faults)) {
        bool ok = false;
        plan.emplace();
        // The seed must be a whole number, for example "--faults 7"; a value like "7x" fails
        // toULongLong and throws.
        plan->seed = parser.value(faults).toULongLong(&ok);
        if (!ok)
            throw std::invalid_argument("--faults takes a seed, a whole number");
        if (parser.isSet(faultShares)) {
            const QStringList shares = parser.value(faultShares).split(QLatin1Char(','));
            QList<int> values;
            for (const QString &share : shares) {
                const int n = share.trimmed().toInt(&ok);
                if (!ok || n < 0 || n > 1000)
                    throw std::invalid_argument("--fault-shares takes five numbers, 0 to 1000");
                values << n;
            }
            // The first four shares split one draw per connection, so together they may use at
            // most all 1000 thousandths. For example, the default 50+50+30+50 = 180 leaves 820
            // answered normally. The refuse share is checked only against the 0 to 1000 range.
            if (values.size() != 5 || values[0] + values[1] + values[2] + values[3] > 1000)
                throw std::invalid_argument(
                    "--fault-shares takes five numbers; the first four add up to 1000 at most");
            plan->status500 = values[0];
            plan->close = values[1];
            plan->stall = values[2];
            plan->slowAccept = values[3];
            plan->refuse = values[4];
        }
    }

    QString pageText;
    if (parser.isSet(page)) {
        QFile file(parser.value(page));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + parser.value(page).toStdString());
        // The page file is read as UTF-8 once and then given to every server. Without --page each
        // server keeps its own default page.
        pageText = QString::fromUtf8(file.readAll());
    }

    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask is set before any server starts, so the serving threads inherit it. Without it, a
    // SIGINT delivered to one of those threads would take its default action and end the process
    // before sigwait could take it and stop the servers.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // One counter shared by all servers, so a number is never handed out twice across ports. It
    // stays null when the option is absent, and passing null to setNumberedAnswers gives no
    // numbers.
    std::shared_ptr<std::atomic<qint64>> nextMessageId;
    if (parser.isSet(numbered)) {
        bool ok = false;
        const qint64 first = parser.value(numbered).toLongLong(&ok);
        // The first number must be 1 or more; 0 and negative values are refused.
        if (!ok || first < 1)
            throw std::invalid_argument("--numbered-answers takes a first number of 1 or more");
        nextMessageId = std::make_shared<std::atomic<qint64>>(first);
    }

    std::vector<std::unique_ptr<relaydev::Server>> servers;
    for (const quint16 port : portList) {
        auto server = std::make_unique<relaydev::Server>();
        if (parser.isSet(page))
            server->setTemplatePage(pageText);
        server->setCharset(parser.value(charset).toLatin1());
        server->setFailure(relaydev::Endpoint::Primary, failureFrom(parser.value(failPrimary)));
        server->setFailure(relaydev::Endpoint::Fallback, failureFrom(parser.value(failFallback)));
        server->setFailure(relaydev::Endpoint::Templates, failureFrom(parser.value(failTemplates)));
        // The delay is not validated here. A value toLongLong cannot read becomes 0, meaning no
        // delay.
        server->setDelay(std::chrono::milliseconds(parser.value(delay).toLongLong()));
        if (parser.isSet(answer))
            server->setSendAnswer(parser.value(answer));
        if (parser.isSet(refuseAfter)) {
            bool ok = false;
            // The count is read again for each server, with the same result each time. A negative
            // or unreadable N throws before that server starts.
            const int n = parser.value(refuseAfter).toInt(&ok);
            if (!ok || n < 0)
                throw std::invalid_argument("--refuse-after takes a count of 0 or more");
            server->setRefuseAfter(n, parser.isSet(refusal) ? parser.value(refusal)
                                                            : relaydev::Server::kRefusal);
        }
        server->setNumberedAnswers(nextMessageId);
        server->setRequestObserver(record);
        if (plan) {
            // Each port its own sequence, from the one seed.
            relaydev::FaultPlan own = *plan;
            // Each server gets its own seed offset by its position. For example, seed 7 with three
            // ports gives 7, 8 and 9, so the ports do not fail in lockstep, yet a run stays
            // repeatable.
            own.seed = plan->seed + servers.size();
            server->setRandomFaults(own);
            // Refusals bring no request, so they bypass the request observer. They are written to
            // the same log under the same mutex.
            server->setRefusalObserver([&](const relaydev::Refusal &r) {
                std::lock_guard lock(logMutex);
                logFile.write(QJsonDocument(r.toJson()).toJson(QJsonDocument::Compact) + '\n');
                logFile.flush();
            });
        }
        // Throws std::runtime_error if the port cannot be bound. Servers already in the vector are
        // then destroyed while the exception unwinds, and their destructors stop them.
        server->start(port);
        servers.push_back(std::move(server));
    }
    const QString templateUrl = servers.front()->baseUrl();
    // With one port all three URLs are the same server. With three ports, index 1 is the primary,
    // and front and back are the template and fallback hosts.
    const QString primaryUrl = servers[servers.size() > 1 ? 1 : 0]->baseUrl();
    const QString fallbackUrl = servers.back()->baseUrl();
    const QString urls = QStringLiteral("VARZILSMS_TEMPLATE_URL=%1\nVARZILSMS_PRIMARY_URL=%2\n"
                                        "VARZILSMS_FALLBACK_URL=%3\n")
                             .arg(templateUrl, primaryUrl, fallbackUrl);
    if (parser.isSet(urlsFile)) {
        // QSaveFile writes to a temporary file and replaces the target only on commit. A script
        // waiting for this file therefore never reads it half written.
        QSaveFile out(parser.value(urlsFile));
        if (!out.open(QIODevice::WriteOnly) || out.write(urls.toUtf8()) < 0 || !out.commit())
            throw std::runtime_error("cannot write " + parser.value(urlsFile).toStdString());
    }
    std::cerr << "relay-dev listening:\n" << urls.toStdString() << std::flush;

    int received = 0;
    // Blocks the main thread until SIGINT or SIGTERM is pending. Because both signals are blocked
    // everywhere, this is the only place they are taken.
    sigwait(&stopSignals, &received);
    for (auto &server : servers)
        server->stop();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The QCoreApplication is needed for QCommandLineParser::process. That call handles --help
    // itself and exits on its own when options are invalid.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("relay-dev"));
    try {
        return run(app);
    } catch (const std::exception &e) {
        std::cerr << "relay-dev: " << e.what() << '\n';
        return 1;
    }
}
