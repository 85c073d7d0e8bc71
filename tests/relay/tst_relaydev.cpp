// The relay-dev program as ./run uses it: free ports written to a file, one
// JSON line a request, failure and charset options, a clean stop on SIGTERM.
#include "common/AppError.h"
#include "relay/Senderm.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

class RelayDevTest : public QObject
{
    Q_OBJECT

private slots:
    void programServesRecordsAndStops();
    void programLogsFaultDecisions();
};

void RelayDevTest::programServesRecordsAndStops()
{
    // windows-1256 has no Farsi yeh: the answer uses the Arabic one.
    const QString answer = QStringLiteral("پیام رسید").replace(QChar(0x06CC), QChar(0x064A));
    // The folder and both files in it are removed when the test ends.
    QTemporaryDir dir;
    const QString urlsFile = dir.filePath(QStringLiteral("urls"));
    const QString logFile = dir.filePath(QStringLiteral("requests.log"));
    QProcess relay;
    // Port 0 for each of the three endpoints lets the system choose free ports, which the program
    // then writes to the urls file; the primary endpoint closes its connections, and answers are
    // encoded in windows-1256.
    relay.start(QStringLiteral(VARZIL_BIN_DIR "/relay-dev"),
                {QStringLiteral("--ports"), QStringLiteral("0,0,0"), QStringLiteral("--urls-file"),
                 urlsFile, QStringLiteral("--log"), logFile, QStringLiteral("--fail-primary"),
                 QStringLiteral("close"), QStringLiteral("--charset"),
                 QStringLiteral("windows-1256"), QStringLiteral("--answer"), answer});
    QVERIFY(relay.waitForStarted());
    // If a check fails before the stop below, the guard still kills the program, so no process
    // outlives the test.
    auto stop = qScopeGuard([&] {
        relay.kill();
        relay.waitForFinished();
    });
    // The file is written only once the ports are bound, so the test waits up to ten seconds for
    // it to have content before reading it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(urlsFile).size() > 0, 10'000);

    QFile f(urlsFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QHash<QString, QString> urls;
    // Each line is KEY=value, split at its first equals sign, so a value that itself holds one
    // stays whole.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.contains('='))
            urls.insert(QString::fromUtf8(line.left(line.indexOf('='))),
                        QString::fromUtf8(line.mid(line.indexOf('=') + 1)));
    QCOMPARE(urls.size(), 3);
    const QString primary = urls.value(QStringLiteral("VARZILSMS_PRIMARY_URL"));
    const QString fallback = urls.value(QStringLiteral("VARZILSMS_FALLBACK_URL"));
    QVERIFY(primary.startsWith(QLatin1String("http://127.0.0.1:")));
    QVERIFY(primary != fallback && primary != urls.value(QStringLiteral("VARZILSMS_TEMPLATE_URL")));

    relay::Settings settings;
    settings.connectTimeout = 2s;
    settings.answerTimeout = 5s;
    // The pass field and the percent-encoded stuname let the log checks below see both the masking
    // and the decoded field.
    const QString body =
        QStringLiteral("user=u&pass=s3cret&toNum=09120000000&stuname=%D8%B9%D9%84%DB%8C");
    // The primary endpoint closes the connection, and the client reports this as an AppError.
    QVERIFY_THROWS_EXCEPTION(AppError, relay::Senderm(body, primary, settings));
    // The fallback answers on the send path; getting back the same QString shows the client
    // decoded the windows-1256 bytes.
    QCOMPARE(relay::Senderm(body, fallback + QStringLiteral("/varzil/smsender.php"), settings),
             answer);

    // terminate sends SIGTERM on Unix; a normal exit with code 0 is the clean stop the file's
    // header asks for.
    relay.terminate();
    QVERIFY(relay.waitForFinished(10'000));
    QCOMPARE(relay.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relay.exitCode(), 0);

    QFile log(logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    // One JSON line per request: the closed primary attempt is logged as well, before the fallback
    // one.
    QCOMPARE(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(first.value(QStringLiteral("endpoint")).toString(), QStringLiteral("primary"));
    QCOMPARE(second.value(QStringLiteral("endpoint")).toString(), QStringLiteral("fallback"));
    // The client sent an HTTP/1.0 request line, and the program records the version as it came.
    QCOMPARE(second.value(QStringLiteral("version")).toString(), QStringLiteral("HTTP/1.0"));
    // Everything arrives, but the password is not written in clear.
    QVERIFY(!lines[0].contains("s3cret") && !lines[1].contains("s3cret"));
    QCOMPARE(second.value(QStringLiteral("body")).toString(),
             QString(body).replace(QLatin1String("s3cret"), QLatin1String("***")));
    // The fields object holds the decoded value, while the body above stays percent-encoded.
    QCOMPARE(second.value(QStringLiteral("fields")).toObject().value(QStringLiteral("stuname")),
             QStringLiteral("علی"));
    // No pattern code: the provider's refusal is recorded (the answer was fixed).
    QVERIFY(second.value(QStringLiteral("error")).toString().contains(QStringLiteral("کد الگو")));
    // A request that has an error carries no text field.
    QVERIFY(!second.contains(QStringLiteral("text")));
}

// --faults: every request's line names its decision; a time the port
// refused connections has a line of its own.
void RelayDevTest::programLogsFaultDecisions()
{
    // Only one port this time; its URL is taken from the primary line of the urls file.
    QTemporaryDir dir;
    const QString urlsFile = dir.filePath(QStringLiteral("urls"));
    const QString logFile = dir.filePath(QStringLiteral("requests.log"));
    QProcess relay;
    // Every connection answered as usual, and followed by a refusal.
    relay.start(QStringLiteral(VARZIL_BIN_DIR "/relay-dev"),
                {QStringLiteral("--ports"), QStringLiteral("0"), QStringLiteral("--urls-file"),
                 urlsFile, QStringLiteral("--log"), logFile, QStringLiteral("--faults"),
                 QStringLiteral("11"), QStringLiteral("--fault-shares"),
                 QStringLiteral("0,0,0,0,1000")});
    QVERIFY(relay.waitForStarted());
    auto stop = qScopeGuard([&] {
        relay.kill();
        relay.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(urlsFile).size() > 0, 10'000);
    QFile f(urlsFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray urls = f.readAll();
    // 22 is the length of "VARZILSMS_PRIMARY_URL=", so at points at the first character of the
    // URL, which runs to the next newline.
    const qsizetype at = urls.indexOf("VARZILSMS_PRIMARY_URL=") + 22;
    const QString primary = QString::fromUtf8(urls.mid(at, urls.indexOf('\n', at) - at));

    relay::Settings settings;
    settings.connectTimeout = 2s;
    settings.answerTimeout = 2s;
    // The first connection is answered; its result is not needed, only the refusal it starts.
    relay::Senderm(QStringLiteral("user=u"), primary, settings);
    try {
        // Sent at once after the first, this attempt falls inside the refusal and must fail to
        // connect.
        relay::Senderm(QStringLiteral("user=u"), primary, settings);
        QFAIL("not refused");
    } catch (const AppError &e) {
        // The message checked is the client's text for a connection that was not made.
        QVERIFY2(e.message().contains(QStringLiteral("وصل نشد")), qPrintable(e.message()));
    }
    relay.terminate();
    QVERIFY(relay.waitForFinished(10'000));

    QFile log(logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    // The refusal may be written before the request that led to it: it
    // begins once the connection is accepted, the request is written once read.
    QCOMPARE(lines.size(), 2);
    QJsonObject request = QJsonDocument::fromJson(lines[0]).object();
    QJsonObject refusal = QJsonDocument::fromJson(lines[1]).object();
    // The two lines are put in a fixed order before checking, whichever of them the program wrote
    // first.
    if (request.value(QStringLiteral("decision")).toString() == QLatin1String("refuse"))
        std::swap(request, refusal);
    QCOMPARE(request.value(QStringLiteral("decision")).toString(), QStringLiteral("answer"));
    QCOMPARE(request.value(QStringLiteral("endpoint")).toString(), QStringLiteral("primary"));
    QCOMPARE(refusal.value(QStringLiteral("decision")).toString(), QStringLiteral("refuse"));
    // The refusal lasted at least 30 ms and names the port it closed, which must be the port at
    // the end of the primary URL.
    QVERIFY(refusal.value(QStringLiteral("ms")).toInt() >= 30);
    QVERIFY(primary.endsWith(QString::number(refusal.value(QStringLiteral("port")).toInt())));
}

QTEST_GUILESS_MAIN(RelayDevTest)
#include "tst_relaydev.moc"
