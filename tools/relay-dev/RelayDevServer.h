#pragma once

// relaydev::Server: a local stand-in for the relay service, for tests and the
// demo. It listens on 127.0.0.1 only and answers, on every port it runs on:
//
//   POST (or GET) /varzil/smsdown.php   the template page
//   POST /                              a send request (primary send endpoint)
//   POST /varzil/smsender.php           a send request (fallback send endpoint)
//   anything else                       404, unless setAnswer() gave an answer
//
// A send request is handled as a pattern-SMS provider would: its
// pattern_code is looked up in the template page this server serves (the
// page's first table, read by the program's own page parser), the template's
// %name% tokens are filled from the request's template variables
// (message::renderMessage, which the compose dialog's preview shows too), and
// the final text is recorded with the request (Request::text). The
// answer is 200 with a short Persian confirmation, or, for an unknown
// pattern code or a variable the template uses and the request lacks, 200
// with a Persian error text (Request::error), which the program's send log
// shows.
//
// Every request is recorded before it is answered (requests(), and the
// observer), so a test that has made a blocking call can look at once.
//
// Typical use in a test:
//   relaydev::Server relay;
//   relay.start();                                   // a free port
//   relay::Settings s;
//   s.templateUrl = s.primaryUrl = s.fallbackUrl = relay.baseUrl();
//   relay.setFailure(relaydev::Endpoint::Primary, relaydev::Failure::Status500);
//   ... run the code under test ...
//   QCOMPARE(relay.requests().size(), 2);
//
// All setters may be called while the server runs; they apply to the
// requests that arrive afterwards.
//
// The random fault mode (setRandomFaults) fails requests at random from a
// seed: status 500, a close after reading the request, a stall past the
// client's time-out, a slow accept, and times the port refuses connections.
// Each request records its decision; the refusals are kept apart
// (refusals()), since a refused connection brings no request.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace relaydev {

inline constexpr char kTemplatePath[] = "/varzil/smsdown.php";
inline constexpr char kPrimaryPath[] = "/";
inline constexpr char kFallbackPath[] = "/varzil/smsender.php";
// The form field of a send request that holds the account password.
inline constexpr char kSecretField[] = "pass";

enum class Endpoint
{
    Templates,
    Primary,
    Fallback
};

// How an endpoint fails instead of answering.
enum class Failure
{
    None,            // answer normally
    Status500,       // "500 Internal Server Error" with a short text
    CloseConnection, // close the connection without sending a byte
    NoAnswer,        // keep the connection open and never answer (until the
                     // client gives up or the server stops)
};

// What the random fault mode (setRandomFaults) does with one connection.
enum class Decision
{
    Answer,     // answer normally
    Status500,  // read the request, answer "500 Internal Server Error"
    Close,      // read the request, close the connection without a byte
    Stall,      // read the request, never answer (until the client leaves)
    SlowAccept, // wait a while before reading the request, then answer normally
};
// The name a decision is logged with: "answer", "500", "close", "stall", "slow".
QString decisionName(Decision decision);

// The random fault mode: each connection's decision is drawn from a
// generator seeded with `seed`, in the order the connections come, so the
// same seed and the same order of connections give the same faults. The
// shares are in thousandths of the connections; the rest are answered
// normally.
struct FaultPlan
{
    quint64 seed = 1;
    int status500 = 50;
    int close = 50;
    int stall = 30;
    int slowAccept = 50;
    std::chrono::milliseconds slowMin{20}, slowMax{120}; // a slow accept's wait
    // After this share of connections the port refuses every connection
    // for a while (it stops listening): a client sees "connection refused".
    int refuse = 15;
    std::chrono::milliseconds refuseMin{30}, refuseMax{150};
};

// A time the port refused connections in the random fault mode.
struct Refusal
{
    QDateTime time; // UTC, when it began
    int port = 0;
    std::chrono::milliseconds span{0};

    QJsonObject toJson() const; // {"time", "decision": "refuse", "port", "ms"}
};

// A fixed answer for one path (setAnswer).
struct Answer
{
    int status = 200;
    QByteArray contentType = "text/plain";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // e.g. {"Location", "..."}, {"Set-Cookie", "..."}
};

// One request as it arrived.
struct Request
{
    QDateTime time;                               // UTC
    QString endpoint;                             // "templates", "primary", "fallback" or "other"
    QByteArray method, target, version;           // e.g. "POST", "/", "HTTP/1.0"
    QList<QPair<QByteArray, QByteArray>> headers; // in order and spelling as received
    QByteArray body;
    QByteArray raw;                        // the exact bytes of the request
    QList<QPair<QString, QString>> fields; // the body read as form fields (UTF-8)
    int localPort = -1;
    int remotePort = -1;
    // A send request that was answered normally: the text the recipient
    // reads (the template filled from the request's fields); otherwise null.
    QString text;
    // A send request the provider would refuse (unknown pattern code, a
    // variable missing): the error text answered; otherwise null.
    QString error;
    // How it was failed (Failure::None: answered), whichever setting chose.
    Failure failure = Failure::None;
    // In the random fault mode: what was done with it (decisionName), and
    // how long a slow accept waited; otherwise null and 0.
    QString decision;
    int waitedMs = 0;
    // With numbered answers (setNumberedAnswers): the number given to an
    // accepted send, appended to its answer; otherwise 0.
    qint64 messageId = 0;
    // The relay had the whole request and may have acted on it: it was
    // answered normally (the provider took it), or the connection was
    // closed or left without an answer after it was read. A request
    // answered with an error status or a refusal was not acted on.
    bool mayHaveDelivered() const;

    // The first value of header `name` (any letter case), or a null array.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // The first value of form field `name`, or a null string.
    QString field(const QString &name) const;
    // The record written to a log: one JSON object a request, with "text"
    // or "error" for a send request. The value of the password field
    // (kSecretField) is shown as "***" in "fields" and in "body"; `raw`,
    // `body` and `fields` here keep it for tests.
    QJsonObject toJson() const;
};

class Server
{
public:
    Server();
    ~Server(); // stops
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Listens on 127.0.0.1:`port` (0: any free port) and serves on a thread
    // of its own. Throws std::runtime_error when the port cannot be bound.
    void start(quint16 port = 0);
    // Stops serving; waiting requests (NoAnswer, delays) end at once.
    void stop();
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // The template page, as text, sent in charset() with
    // "Content-Type: text/html; charset=<charset>". A meta charset
    // declaration in the page is rewritten to name the same charset.
    // The default is samplePage().
    void setTemplatePage(const QString &page);
    // The template page as exact bytes with an exact Content-Type.
    void setTemplatePageBytes(const QByteArray &bytes, const QByteArray &contentType);
    // The text of every send answer (sent in charset(), as text/plain),
    // accepted or refused. By default an accepted send is answered with a
    // short Persian text naming the request's number and its toNum field, a
    // refused one with the Persian error text; a null string brings that
    // default back. The final text or the error is recorded either way.
    void setSendAnswer(const QString &text);
    // The character set of the answers made from text (default "UTF-8"; any
    // name ICU knows, e.g. "windows-1256"). Throws std::invalid_argument for
    // an unknown name.
    void setCharset(const QByteArray &charset);
    QByteArray charset() const;
    void setFailure(Endpoint endpoint, Failure failure);
    // Chooses the failure of each request (called on the serving thread
    // before it is answered), in place of setFailure's; an empty function
    // brings setFailure's back.
    void setFailureChooser(std::function<Failure(const Request &)> choose);
    // The random fault mode (FaultPlan), or none (std::nullopt, the default).
    // It applies to the connections that come afterwards, ahead of
    // setFailure's and the chooser's failures.
    void setRandomFaults(std::optional<FaultPlan> plan);
    // The times the port refused connections so far, and an observer called
    // (on the serving thread) when one begins.
    QList<Refusal> refusals() const;
    void setRefusalObserver(std::function<void(const Refusal &)> observer);
    // Answers the first `accepted` sends (of either send endpoint) as usual
    // and every later one with `refusal` (status 200, as providers report
    // exhausted credit or a wrong account); the refusal is the request's
    // error and nothing is delivered. A negative count refuses nothing. The
    // count starts again at each call.
    void setRefuseAfter(int accepted, const QString &refusal = kRefusal);
    static const QString kRefusal;
    // Appends a number to the answer of every accepted send, after a blank,
    // as SMS providers give the message's number: `next` holds the next one
    // and is shared by the servers of one relay (the primary and fallback
    // never give one number twice). Null: no number (the default).
    void setNumberedAnswers(std::shared_ptr<std::atomic<qint64>> next);
    // Every answer (and every failure) waits this long first.
    void setDelay(std::chrono::milliseconds delay);
    // Answers requests to `path` (any method) with `answer`, before any
    // built-in endpoint or failure.
    void setAnswer(const QByteArray &path, const Answer &answer);
    // Called on the serving thread for every request, before it is answered.
    void setRequestObserver(std::function<void(const Request &)> observer);

    QList<Request> requests() const;
    void clearRequests();
    // Waits until no connection is being served (a request a client wrote
    // before it left is then read and recorded); false after `timeout`.
    bool waitUntilIdle(std::chrono::milliseconds timeout) const;

    // The sample template page shipped with the relay (UTF-8).
    static QByteArray samplePage();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace relaydev
