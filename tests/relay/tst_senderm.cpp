// The HTTP exchange against a real server on loopback (relay-dev in-process).
#include "common/AppError.h"
#include "relay/Curl.h"
#include "relay/ExchangeError.h"
#include "relay/Senderm.h"

#include "RelayDevServer.h"

#include <httplib.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

using namespace std::chrono_literals;
using relaydev::Answer;
using relaydev::Failure;

// Drives relay::Senderm against an in-process relaydev::Server on loopback and checks both what
// goes over the wire and what comes back. init starts a fresh server and resets the settings
// before each test, and cleanup destroys the server, so no answer, failure or delay set by one
// test reaches the next. Each test sends through the post helper and then reads the server's
// requests() log to count and compare what arrived. Failures are checked through
// relay::ExchangeError: its kind, whether the request was written, the two-line message and the
// delivery verdicts built from them.
class SendermTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestOnTheWire_data();
    void requestOnTheWire();
    void onlySuccessStatusIsAccepted_data();
    void onlySuccessStatusIsAccepted();
    void failuresCarryTheClientMessage_data();
    void failuresCarryTheClientMessage();
    void serverThatNeverAnswersTimesOut();
    void answerTimeOutCountsFromTheRequest_data();
    void answerTimeOutCountsFromTheRequest();
    void answerCharset_data();
    void answerCharset();
    void twoCallsShareNothing();
    void httpsRejectsAnUntrustedCertificate();
    void refusedOptionIsAnError();

private:
    // Joins the base URL of the server started in init with a path, so targets always point at
    // this test's own server.
    QString url(const char *path) const { return m_relay->baseUrl() + QLatin1String(path); }
    // Every test sends through this one call with the shared m_settings, so a test changes the
    // time-outs by editing m_settings before posting.
    QString post(const QString &body, const QString &to) const
    {
        return relay::Senderm(body, to, m_settings);
    }

    // Owned per test: init creates it and cleanup destroys it, which also drops the requests it
    // recorded and the answers it was given.
    std::unique_ptr<relaydev::Server> m_relay;
    // Reset in init to a 2 s connect and 5 s answer time-out; tests that need tighter bounds
    // overwrite these before calling post.
    relay::Settings m_settings;
};

void SendermTest::init()
{
    m_relay = std::make_unique<relaydev::Server>();
    m_relay->start();
    // Assigning a fresh Settings first discards values an earlier test changed, such as the 500 ms
    // answer time-out of the time-out test.
    m_settings = relay::Settings{};
    m_settings.connectTimeout = 2s;
    m_settings.answerTimeout = 5s;
}

void SendermTest::cleanup()
{
    // Running this in cleanup means the server is also destroyed when a QVERIFY, QCOMPARE or QFAIL
    // returns early from a test.
    m_relay.reset();
}

void SendermTest::requestOnTheWire_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("target");

    // QString() gives an empty body, which must still produce a Content-Length of 0 and no bytes
    // after the blank line.
    QTest::newRow("template download: empty body")
        << QString() << QByteArray("/varzil/smsdown.php") << QByteArray("/varzil/smsdown.php");
    // The path column is empty here, so the bare base URL must still put a single slash in the
    // request line.
    QTest::newRow("bare primary URL: Persian body as its UTF-8 bytes")
        << QStringLiteral("user=u1&stuname=علی رضایی&dars=ریاضی ۲") << QByteArray()
        << QByteArray("/");
    // Percent escapes, a plus and a space must arrive unchanged, which shows the body is neither
    // form-encoded nor decoded on the way.
    QTest::newRow("body sent as built: no encoding added")
        << QStringLiteral("a=%D8%B3+b&c=d e&f=«»") << QByteArray("/varzil/smsender.php")
        << QByteArray("/varzil/smsender.php");
}

void SendermTest::requestOnTheWire()
{
    QFETCH(QString, body);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, target);

    post(body, m_relay->baseUrl() + QString::fromLatin1(path));

    // requests() holds everything the server read since init; exactly one entry means there was no
    // retry and no second connection.
    const QList<relaydev::Request> got = m_relay->requests();
    QCOMPARE(got.size(), 1);
    // Content-Length counts UTF-8 bytes, not QString characters, so for the Persian row it differs
    // from body.size().
    const QByteArray bytes = body.toUtf8();
    // The whole raw request is compared byte for byte: the HTTP/1.0 request line, each header in
    // this order with these values, the blank line and then the body, so any extra or reordered
    // header fails the test.
    const QByteArray expected = "POST " + target +
                                " HTTP/1.0\r\n"
                                "Host: 127.0.0.1:" +
                                QByteArray::number(m_relay->port()) +
                                "\r\n"
                                "User-Agent: varzilsms/1.0\r\n"
                                "Accept: application/json, text/javascript, */*; q=0.01\r\n"
                                "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
                                "Content-Length: " +
                                QByteArray::number(bytes.size()) +
                                "\r\n"
                                "\r\n" +
                                bytes;
    QCOMPARE(got.first().raw, expected);
}

void SendermTest::onlySuccessStatusIsAccepted_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("statusLine"); // empty: success expected

    // 200 and 299 are the bounds of the accepted range and 204 an answer with no body; the 3xx
    // rows check that a redirect is an error, not something to follow.
    QTest::newRow("200") << 200 << QString();
    QTest::newRow("204 no content") << 204 << QString();
    QTest::newRow("299") << 299 << QString();
    QTest::newRow("301") << 301 << QStringLiteral("HTTP/1.1 301 Moved Permanently");
    QTest::newRow("302") << 302 << QStringLiteral("HTTP/1.1 302 Found");
    QTest::newRow("307") << 307 << QStringLiteral("HTTP/1.1 307 Temporary Redirect");
    QTest::newRow("404") << 404 << QStringLiteral("HTTP/1.1 404 Not Found");
    QTest::newRow("500") << 500 << QStringLiteral("HTTP/1.1 500 Internal Server Error");
}

void SendermTest::onlySuccessStatusIsAccepted()
{
    QFETCH(int, status);
    QFETCH(QString, statusLine);

    // Every answer points elsewhere; a redirect must not be followed there.
    m_relay->setAnswer("/page", Answer{status,
                                       "text/plain; charset=UTF-8",
                                       status == 204 ? QByteArray() : QByteArray("جواب"),
                                       {{"Location", url("/target").toUtf8()}}});
    // If a redirect were followed, this answer would be fetched and show up as a second request,
    // for /target.
    m_relay->setAnswer("/target", Answer{200, "text/plain", "followed", {}});

    if (statusLine.isEmpty()) {
        // A 204 answer is expected to come back as an empty string, the others as the Persian body
        // decoded from its UTF-8 charset.
        QCOMPARE(post(QString(), url("/page")), status == 204 ? QString() : QStringLiteral("جواب"));
    } else {
        try {
            post(QString(), url("/page"));
            QFAIL("no error for a status outside 200-299");
        } catch (const relay::ExchangeError &e) {
            QCOMPARE(e.kind(), relay::ExchangeError::Kind::HttpStatus);
            QCOMPARE(e.httpStatus(), status);
            // For example, the 404 row needs a detail that starts with "HTTP/1.1 404 Not Found".
            QVERIFY2(e.detail().startsWith(statusLine), qPrintable(e.message()));
        }
    }
    // Checked for every row: exactly one request, and it was for /page, so no 3xx answer led to a
    // second fetch.
    const QList<relaydev::Request> got = m_relay->requests();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().target, QByteArray("/page"));
}

void SendermTest::failuresCarryTheClientMessage_data()
{
    // Each failure: the kind the office is told about, whether the whole
    // request had been written (so the relay may have acted on it), and a
    // part of the client's own message on the second line.
    // What it says of the message: "may" have reached the service (no
    // answer came), "not" reached it, or "answered" with an error; and
    // whether the service cannot be reached at all.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("requestSent");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("delivery");
    QTest::addColumn<bool>("unreachable");

    using Kind = relay::ExchangeError::Kind;
    // The server closes after reading the whole request, so requestSent is true and the verdict is
    // that the message may have been delivered.
    QTest::newRow("connection closed without an answer")
        << QStringLiteral("/") << int(Failure::CloseConnection) << int(Kind::Broken) << true
        << QStringLiteral("Empty reply") << "may" << false;
    QTest::newRow("status 500 of the primary")
        << QStringLiteral("/") << int(Failure::Status500) << int(Kind::HttpStatus) << true
        << QStringLiteral("500") << "answered" << false;
    // A marker rather than a path: the test body swaps in the port of a stopped server, so the
    // connect fails before anything is written.
    QTest::newRow("connection refused")
        << QStringLiteral("refused") << int(Failure::None) << int(Kind::NoConnection) << false
        << QStringLiteral("onnect") << "not" << true;
    // The .invalid top-level domain never resolves, so the name lookup fails without any traffic
    // and the detail is expected to name the host.
    QTest::newRow("host not found")
        << QStringLiteral("unknown") << int(Failure::None) << int(Kind::HostNotFound) << false
        << QStringLiteral("nothing.invalid") << "not" << true;
    // An ftp URL is to be refused as a bad address before any connection, with a detail that
    // mentions http.
    QTest::newRow("not http") << QStringLiteral("ftp") << int(Failure::None)
                              << int(Kind::BadAddress) << false << QStringLiteral("http") << "not"
                              << true;
}

void SendermTest::failuresCarryTheClientMessage()
{
    QFETCH(QString, path);
    QFETCH(int, failure);
    QFETCH(int, kind);
    QFETCH(bool, requestSent);
    QFETCH(QString, message);
    QFETCH(QString, delivery);
    QFETCH(bool, unreachable);

    // path is either a real path on the running relay or one of the markers that the branches
    // below turn into an unreachable target.
    QString target = m_relay->baseUrl() + path;
    if (path == QLatin1String("refused")) {
        // A throwaway server is started only to learn a port, then stopped so nothing listens
        // there when the post connects.
        relaydev::Server gone;
        gone.start();
        target = gone.baseUrl() + QLatin1Char('/');
        gone.stop();
    } else if (path == QLatin1String("unknown")) {
        target = QStringLiteral("http://nothing.invalid/");
    } else if (path == QLatin1String("ftp")) {
        target = QStringLiteral("ftp://127.0.0.1:%1/").arg(m_relay->port());
    }
    // Marker rows use Failure::None, so the primary endpoint behaves normally; their targets never
    // reach it anyway.
    m_relay->setFailure(relaydev::Endpoint::Primary, Failure(failure));

    try {
        post(QStringLiteral("user=x"), target);
        QFAIL("no error");
    } catch (const relay::ExchangeError &e) {
        QCOMPARE(int(e.kind()), kind);
        QCOMPARE(e.requestSent(), requestSent);
        // First the sentence for the kind, then the client's detail.
        const QStringList lines = e.message().split(u'\n');
        QCOMPARE(lines.size(), 2);
        // The first line must equal what failureSentence builds from the same kind, status and
        // requestSent, so the test follows that function's wording.
        QCOMPARE(lines[0], relay::failureSentence(e.kind(), e.httpStatus(), e.requestSent()));
        QVERIFY2(lines[1].contains(message), qPrintable(e.message()));
        // A "may" row needs only mayHaveDelivered and a "not" row only surelyNotDelivered; an
        // "answered" row, such as status 500, needs both false.
        QCOMPARE(e.mayHaveDelivered(), delivery == "may");
        QCOMPARE(e.surelyNotDelivered(), delivery == "not");
        QCOMPARE(e.unreachable(), unreachable);
        if (kind == int(relay::ExchangeError::Kind::HttpStatus)) {
            QCOMPARE(e.httpStatus(), 500);
            // The sentence for an HTTP status error is expected to carry the status number,
            // written in the Persian digits the sentence uses.
            QVERIFY(lines[0].contains(QStringLiteral("۵۰۰")));
        }
    }
}

void SendermTest::serverThatNeverAnswersTimesOut()
{
    // NoAnswer makes the server read the request and then hold the connection without replying.
    m_relay->setFailure(relaydev::Endpoint::Primary, Failure::NoAnswer);
    // Short time-outs keep this test quick; the elapsed check below allows up to 10 s for the
    // whole call.
    m_settings.connectTimeout = 1s;
    m_settings.answerTimeout = 500ms;
    QElapsedTimer clock;
    clock.start();
    try {
        post(QStringLiteral("user=x"), m_relay->baseUrl());
        QFAIL("no error");
    } catch (const relay::ExchangeError &e) {
        QVERIFY2(e.message().contains(QLatin1String("timed out"), Qt::CaseInsensitive),
                 qPrintable(e.message()));
        QCOMPARE(e.kind(), relay::ExchangeError::Kind::TimedOut);
        // The request was written: the relay may have sent the message.
        QVERIFY(e.requestSent());
        QVERIFY(e.mayHaveDelivered());
        // It says the request went and no answer came.
        QVERIFY(e.message().startsWith(
            QStringLiteral("درخواست فرستاده شد، اما سرویس پیامک در زمان مقرر پاسخ نداد.\n")));
        QVERIFY(!e.surelyNotDelivered());
    }
    // Bounded by the time-outs, far from the server's own hold.
    QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
    // A single logged request shows the time-out did not lead to a retry.
    QCOMPARE(m_relay->requests().size(), 1);
}

void SendermTest::answerTimeOutCountsFromTheRequest_data()
{
    // The relay answers `delay` after it read the request. The answer's
    // time-out counts from the moment the request was written, whatever
    // the connect time-out: it is not the two together.
    QTest::addColumn<int>("connectMs");
    QTest::addColumn<int>("answerMs");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("answered");
    // Row one: a 500 ms delay fits inside the 1500 ms answer time-out. Row two: a 900 ms delay
    // passes the 300 ms answer time-out but stays under the 2300 ms sum, so only a client that
    // added the two would get an answer.
    QTest::newRow("answer within its time-out") << 200 << 1500 << 500 << true;
    QTest::newRow("answer past its time-out, within the two together")
        << 2000 << 300 << 900 << false;
}

void SendermTest::answerTimeOutCountsFromTheRequest()
{
    QFETCH(int, connectMs);
    QFETCH(int, answerMs);
    QFETCH(int, delayMs);
    QFETCH(bool, answered);
    m_settings.connectTimeout = std::chrono::milliseconds(connectMs);
    m_settings.answerTimeout = std::chrono::milliseconds(answerMs);
    m_relay->setDelay(std::chrono::milliseconds(delayMs));
    try {
        const QString answer = post(QStringLiteral("user=x"), m_relay->baseUrl());
        QVERIFY2(answered, qPrintable(answer));
    } catch (const relay::ExchangeError &e) {
        QVERIFY2(!answered, qPrintable(e.message()));
        QCOMPARE(e.kind(), relay::ExchangeError::Kind::TimedOut);
        QVERIFY(e.requestSent());
        // The detail must name the answer time-out measured from the request, e.g. "300 ms of the
        // request" for row two.
        QVERIFY2(e.detail().contains(QStringLiteral("%1 ms of the request").arg(answerMs)),
                 qPrintable(e.detail()));
    }
    QCOMPARE(m_relay->requests().size(), 1);
}

void SendermTest::answerCharset_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    const QString salam = QStringLiteral("سلام مدرسه");
    const QByteArray utf8 = salam.toUtf8();
    // "سلام مدرسه" in windows-1256.
    const QByteArray cp1256("\xd3\xe1\xc7\xe3 \xe3\xcf\xd1\xd3\xe5");
    // Wraps a head fragment and body text into a minimal HTML page; page gives the text expected
    // when that page is decoded as UTF-8.
    auto html = [](const QByteArray &head, const QByteArray &text) {
        return "<!DOCTYPE html><html><head>" + head + "</head><body>" + text + "</body></html>";
    };
    auto page = [&](const QByteArray &head) { return QString::fromUtf8(html(head, utf8)); };

    QTest::newRow("meta UTF-8, no header charset")
        << QByteArray("text/html") << html("<meta charset=\"utf-8\">", utf8)
        << page("<meta charset=\"utf-8\">");
    // The meta tag wins over the header charset even in upper case, so the UTF-8 body is not read
    // as windows-1256.
    QTest::newRow("meta overrides a different header charset")
        << QByteArray("text/html; charset=windows-1256") << html("<META CHARSET=UTF-8>", utf8)
        << page("<META CHARSET=UTF-8>");
    // The body is windows-1256 text declared through http-equiv; correct decoding yields the same
    // page as its UTF-8 spelling.
    QTest::newRow("http-equiv meta: windows-1256")
        << QByteArray("text/html; charset=utf-8")
        << html("<meta http-equiv='Content-Type' content='text/html; charset=windows-1256'>",
                cp1256)
        << QString::fromUtf8(html("<meta http-equiv='Content-Type' content='text/html; "
                                  "charset=windows-1256'>",
                                  utf8));
    // Rows expected through fromLatin1 are ones where no charset applies, so each byte becomes one
    // character.
    QTest::newRow("content without http-equiv is no declaration")
        << QByteArray("text/html") << html("<meta content='text/html; charset=utf-8'>", utf8)
        << QString::fromLatin1(html("<meta content='text/html; charset=utf-8'>", utf8));
    QTest::newRow("meta inside a comment is no declaration")
        << QByteArray("text/html") << html("<!-- <meta charset=\"utf-8\"> -->", utf8)
        << QString::fromLatin1(html("<!-- <meta charset=\"utf-8\"> -->", utf8));
    // The 1100 x's push the meta tag past the first 1024 bytes, so the header's windows-1256
    // decodes the whole page.
    QTest::newRow("meta beyond the first 1024 bytes is not seen")
        << QByteArray("text/html; charset=windows-1256")
        << html("<title>" + QByteArray(1100, 'x') + "</title><meta charset=\"utf-8\">", cp1256)
        << QString::fromUtf8(
               html("<title>" + QByteArray(1100, 'x') + "</title><meta charset=\"utf-8\">", utf8));
    QTest::newRow("meta on a text/plain answer is ignored")
        << QByteArray("text/plain") << html("<meta charset=\"utf-8\">", utf8)
        << QString::fromLatin1(html("<meta charset=\"utf-8\">", utf8));
    QTest::newRow("no declaration: one character a byte")
        << QByteArray("text/html") << utf8 << QString::fromLatin1(utf8);
    // A quoted, mixed-case charset name in the header must still be recognized.
    QTest::newRow("header charset windows-1256")
        << QByteArray("text/plain; charset=\"Windows-1256\"") << cp1256 << salam;
    QTest::newRow("unknown meta charset falls to the header")
        << QByteArray("text/html; charset=utf-8") << html("<meta charset=\"x-nonsense\">", utf8)
        << page("<meta charset=\"x-nonsense\">");
    QTest::newRow("unknown header charset: one character a byte")
        << QByteArray("text/plain; charset=x-nonsense") << utf8 << QString::fromLatin1(utf8);
    // A name that looks like a file path is treated as an unknown charset, one character per byte.
    QTest::newRow("charset name that is a path is unknown")
        << QByteArray("text/plain; charset=../../tmp/x") << utf8 << QString::fromLatin1(utf8);
    // For an XML type the encoding declaration overrides the header's iso-8859-1.
    QTest::newRow("XML declaration wins over the header")
        << QByteArray("application/xml; charset=iso-8859-1")
        << "<?xml version=\"1.0\" encoding=\"windows-1256\"?><a>" + cp1256 + "</a>"
        << QString::fromUtf8("<?xml version=\"1.0\" encoding=\"windows-1256\"?><a>" + utf8 +
                             "</a>");
    QTest::newRow("XML without declaration is UTF-8")
        << QByteArray("application/atom+xml; charset=windows-1256") << "<a>" + utf8 + "</a>"
        << QString::fromUtf8("<a>" + utf8 + "</a>");
    // text/xml keeps the header charset, so its utf-8 declaration is ignored and windows-1256
    // decodes the bytes.
    QTest::newRow("text/xml is not an XML type: header charset")
        << QByteArray("text/xml; charset=windows-1256")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>" + cp1256 + "</a>"
        << QString::fromUtf8("<?xml version=\"1.0\" encoding=\"utf-8\"?><a>" + utf8 + "</a>");
    // These two bytes are the UTF-16LE byte order mark; the string's UTF-16 code units are then
    // appended as raw bytes, two per unit.
    QByteArray utf16("\xff\xfe");
    const QString xml16 = QStringLiteral("<a>") + salam + QStringLiteral("</a>");
    utf16.append(reinterpret_cast<const char *>(xml16.utf16()), xml16.size() * 2);
    QTest::newRow("application/xml in UTF-16LE with BOM")
        << QByteArray("application/xml") << utf16 << xml16;
}

void SendermTest::answerCharset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);

    m_relay->setAnswer("/page", Answer{200, contentType, body, {}});
    // Each row is served on /page with status 200, so only the content type and the bytes differ
    // between rows.
    QCOMPARE(post(QString(), url("/page")), text);
}

void SendermTest::twoCallsShareNothing()
{
    // If cookies were kept between calls, the second request would carry a Cookie header with
    // session=abc.
    m_relay->setAnswer("/c",
                       Answer{200, "text/plain", "ok", {{"Set-Cookie", "session=abc; Path=/"}}});
    post(QString(), url("/c"));
    post(QString(), url("/c"));
    const QList<relaydev::Request> got = m_relay->requests();
    QCOMPARE(got.size(), 2);
    QVERIFY(!got[0].hasHeader("Cookie"));
    QVERIFY(!got[1].hasHeader("Cookie"));
    QVERIFY(got[0].remotePort != got[1].remotePort); // a new connection each time
}

void SendermTest::httpsRejectsAnUntrustedCertificate()
{
    // The certificate is made with the openssl command, so the test is skipped, not failed, where
    // it is not installed.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("the openssl command is needed to make a test certificate");
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QProcess make;
    make.start(openssl,
               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                key, QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("1"),
                QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                QStringLiteral("subjectAltName=IP:127.0.0.1")});
    QVERIFY(make.waitForFinished(30'000));
    QCOMPARE(make.exitCode(), 0);

    httplib::SSLServer server(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
    QVERIFY(server.is_valid());
    // Atomic because the handler runs on the server thread while the test thread reads the count.
    std::atomic<int> handled{0};
    server.Post(".*", [&](const httplib::Request &, httplib::Response &res) {
        ++handled;
        res.set_content("secret", "text/plain");
    });
    // Binds to any free port on loopback; a non-positive result means binding failed.
    const int port = server.bind_to_any_port("127.0.0.1");
    QVERIFY(port > 0);
    std::thread serving([&] { server.listen_after_bind(); });
    // Waits until the server is accepting before posting, so the connect cannot race the listen.
    while (!server.is_running())
        std::this_thread::sleep_for(1ms);

    // Stays empty if no exception is thrown, which makes the check after the join fail.
    QString message;
    try {
        post(QStringLiteral("user=x&pass=y"), QStringLiteral("https://127.0.0.1:%1/").arg(port));
    } catch (const relay::ExchangeError &e) {
        message = e.message();
        QCOMPARE(e.kind(), relay::ExchangeError::Kind::Certificate);
        QVERIFY(!e.mayHaveDelivered());
        QCOMPARE(message.section(u'\n', 0, 0),
                 relay::failureSentence(relay::ExchangeError::Kind::Certificate));
    }
    server.stop();
    serving.join();
    QVERIFY2(message.contains(QLatin1String("certificate"), Qt::CaseInsensitive),
             qPrintable(message));
    // Zero handled requests means the handshake failed before any request, with its user and pass
    // body, reached the handler.
    QCOMPARE(handled.load(), 0);
}

// An option the HTTP library refuses stops the exchange before anything is
// sent: one it does not know, and a URL longer than it takes (8 MB).
void SendermTest::refusedOptionIsAnError()
{
    const relay::Curl &curl = relay::curl();
    CURL *handle = curl.easy_init();
    QVERIFY(handle);
    try {
        // CURLOPTTYPE_LONG plus 9999 is an option number libcurl does not define; setOption is
        // expected to throw an AppError naming the label passed in.
        relay::setOption(handle, CURLoption(CURLOPTTYPE_LONG + 9999), "CURLOPT_UNHEARD_OF", 1L);
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains("CURLOPT_UNHEARD_OF"), qPrintable(e.message()));
    }
    curl.easy_cleanup(handle);

    // 9 MB of 'a' is more than the 8 MB the library takes for a URL, so setting CURLOPT_URL fails.
    const QString tooLong = url("/") + QString(9 * 1024 * 1024, u'a');
    try {
        post(QStringLiteral("user=x"), tooLong);
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY(e.message().contains("CURLOPT_URL"));
    }
    // Neither refusal may send anything, so the server log stays empty.
    QCOMPARE(m_relay->requests().size(), 0);
}

QTEST_GUILESS_MAIN(SendermTest)
#include "tst_senderm.moc"
