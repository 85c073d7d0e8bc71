#include "RelayDevServer.h"

#include "common/AppError.h"
#include "message/Render.h"
#include "message/SendRequest.h"
#include "relay/AnswerDecoding.h"
#include "relay/TemplateParser.h"

#include <httplib.h>

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <unicode/ucnv.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

namespace relaydev {

namespace {

// The socket and the raw bytes of the connection being served on this
// thread, and what the random fault mode decided for it.
thread_local int tlSocket = -1;
thread_local QByteArray *tlRaw = nullptr;
// The pool task in serve() sets these two around http.serve and resets them afterwards, so a
// thread's next connection never inherits them. An empty tlDecision means the random fault mode
// was off.
thread_local std::optional<Decision> tlDecision;
thread_local int tlWaitedMs = 0;

// Polls one socket and retries when a signal interrupts. It returns true when the socket is ready,
// has hung up or has failed, so the following read or write reports the end instead of waiting out
// the timeout. It returns false on timeout or when poll fails.
bool waitFor(int sock, short events, int timeoutMs)
{
    pollfd p{sock, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

// Fills in the IPv4 address and port of the peer (peer true) or of this end. If the call fails or
// the family is not IPv4, ip and port are left as they were.
void address(int sock, bool peer, std::string &ip, int &port)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int r = peer ? ::getpeername(sock, reinterpret_cast<sockaddr *>(&addr), &len)
                       : ::getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len);
    if (r != 0 || addr.ss_family != AF_INET)
        return;
    const auto *in = reinterpret_cast<const sockaddr_in *>(&addr);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
}

// A buffered socket stream that keeps a copy of every byte received.
class RecordingStream final : public httplib::Stream
{
public:
    RecordingStream(int sock, QByteArray *raw) : m_sock(sock), m_raw(raw) {}

    // Bytes still buffered count as readable without touching the socket.
    bool is_readable() const override
    {
        return m_pos < m_buffer.size() || waitFor(m_sock, POLLIN, kTimeoutMs);
    }
    bool is_writable() const override { return waitFor(m_sock, POLLOUT, kTimeoutMs); }
    // Serves from the last received chunk first. Only when that chunk is used up does it wait up
    // to 5 s and receive up to 4096 bytes, which also go onto the raw copy. It returns -1 on
    // timeout and passes on recv's 0 or negative result on close or error. Example: a 5000-byte
    // request arriving whole gives a 4096-byte chunk, then a 904-byte one.
    ssize_t read(char *ptr, size_t size) override
    {
        if (m_pos >= m_buffer.size()) {
            if (!waitFor(m_sock, POLLIN, kTimeoutMs))
                return -1;
            char chunk[4096];
            const ssize_t n = ::recv(m_sock, chunk, sizeof chunk, 0);
            if (n <= 0)
                return n;
            m_buffer = QByteArray(chunk, qsizetype(n));
            m_pos = 0;
            m_raw->append(chunk, qsizetype(n));
        }
        const qsizetype n = qMin(qsizetype(size), m_buffer.size() - m_pos);
        memcpy(ptr, m_buffer.constData() + m_pos, size_t(n));
        m_pos += n;
        return ssize_t(n);
    }
    // MSG_NOSIGNAL makes a send to a closed peer return -1 instead of raising SIGPIPE.
    ssize_t write(const char *ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        return ::send(m_sock, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        address(m_sock, true, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        address(m_sock, false, ip, port);
    }
    socket_t socket() const override { return m_sock; }

private:
    // Every wait for the socket gives up after 5 s.
    static constexpr int kTimeoutMs = 5000;
    int m_sock;
    QByteArray *m_raw;
    QByteArray m_buffer;
    // Index of the next unread byte in m_buffer. It equals the buffer's size once the chunk is
    // used up.
    qsizetype m_pos = 0;
};

// cpp-httplib's request handling, serving one request a connection through
// the recording stream. The connections are accepted by Server itself
// (its accept loop below), which hands each to serve().
class HttpServer final : public httplib::Server
{
public:
    // Public entry to the override, so the pool tasks can hand it a socket.
    bool serve(socket_t sock) { return process_and_close_socket(sock); }

private:
    // The raw copy lives in this stack frame, so the thread_local pointers to it are set only for
    // the duration of process_request and cleared before returning. The socket is shut down and
    // closed here whatever the request did.
    bool process_and_close_socket(socket_t sock) override
    {
        QByteArray raw;
        RecordingStream stream(sock, &raw);
        tlSocket = sock;
        tlRaw = &raw;
        bool closed = false;
        const bool ok = process_request(stream, true, closed, nullptr);
        tlSocket = -1;
        tlRaw = nullptr;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }
};

// UTF-8 uses Qt's own encoder, and any other name goes through an ICU converter. A name ICU does
// not know throws. The buffer holds 4 bytes per UTF-16 unit plus 16, and a conversion that reports
// failure gives empty bytes rather than a partial result. setCharset calls this with an empty
// string only to check the name.
QByteArray encode(const QString &text, const QByteArray &charset)
{
    if (charset.compare("UTF-8", Qt::CaseInsensitive) == 0)
        return text.toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    UConverter *conv = ucnv_open(charset.constData(), &status);
    if (U_FAILURE(status))
        throw std::invalid_argument("unknown charset: " + charset.toStdString());
    QByteArray out(text.size() * 4 + 16, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(conv, out.data(), int32_t(out.size()),
                                      reinterpret_cast<const UChar *>(text.utf16()),
                                      int32_t(text.size()), &status);
    ucnv_close(conv);
    out.truncate(U_SUCCESS(status) ? n : 0);
    return out;
}

// Splits a form-encoded body on '&' and skips empty pairs. It turns '+' into a space before
// percent-decoding name and value as UTF-8, and keeps order and duplicates. A pair without '='
// gives its name with a null value. Example: "a=x+y&b&&c=%41" gives (a, "x y"), (b, null) and (c,
// "A").
QList<QPair<QString, QString>> formFields(const QByteArray &body)
{
    QList<QPair<QString, QString>> fields;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        auto decode = [](QByteArray part) {
            part.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
        };
        fields.append(
            {decode(eq < 0 ? pair : pair.left(eq)), eq < 0 ? QString() : decode(pair.mid(eq + 1))});
    }
    return fields;
}

// Compares httplib's path, not the full target, against the three known paths. Anything else is
// "other", which handle answers with 404.
QString endpointName(const std::string &path)
{
    if (path == kTemplatePath)
        return QStringLiteral("templates");
    if (path == kPrimaryPath)
        return QStringLiteral("primary");
    if (path == kFallbackPath)
        return QStringLiteral("fallback");
    return QStringLiteral("other");
}

} // namespace

// Case-insensitive lookup that returns the first matching value. A missing header and an empty one
// both give empty bytes; hasHeader tells them apart.
QByteArray Request::header(QByteArrayView name) const
{
    for (const auto &[n, v] : headers)
        if (QByteArrayView(n).compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

bool Request::hasHeader(QByteArrayView name) const
{
    for (const auto &h : headers)
        if (QByteArrayView(h.first).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Exact, case-sensitive name, and the first occurrence wins. A missing field gives a null QString,
// which callers test with isNull.
QString Request::field(const QString &name) const
{
    for (const auto &[n, v] : fields)
        if (n == name)
            return v;
    return {};
}

// Headers stay a list of name/value pairs, so order and repeats survive. Fields become an object
// that keeps only the first value of a repeated name. The secret field is masked both among the
// fields and in the body, and the raw bytes are not part of the record. A message id is written as
// a string, so a 64-bit value keeps every digit.
QJsonObject Request::toJson() const
{
    QJsonArray headerList;
    for (const auto &[n, v] : headers)
        headerList.append(QJsonArray{QString::fromLatin1(n), QString::fromUtf8(v)});
    // The account password never reaches a log in clear.
    const QString masked = QStringLiteral("***");
    QJsonObject fieldMap;
    for (const auto &[n, v] : fields)
        if (!fieldMap.contains(n))
            fieldMap.insert(n, n == QLatin1String(kSecretField) ? masked : v);
    QList<QByteArray> pairs = body.split('&');
    for (QByteArray &pair : pairs)
        if (pair.startsWith(QByteArray(kSecretField) + '='))
            pair = QByteArray(kSecretField) + '=' + masked.toLatin1();
    QJsonObject record{
        {QStringLiteral("time"), time.toString(Qt::ISODateWithMs)},
        {QStringLiteral("endpoint"), endpoint},
        {QStringLiteral("method"), QString::fromLatin1(method)},
        {QStringLiteral("target"), QString::fromUtf8(target)},
        {QStringLiteral("version"), QString::fromLatin1(version)},
        {QStringLiteral("local_port"), localPort},
        {QStringLiteral("remote_port"), remotePort},
        {QStringLiteral("headers"), headerList},
        {QStringLiteral("body"), QString::fromUtf8(pairs.join('&'))},
        {QStringLiteral("fields"), fieldMap},
    };
    if (!text.isNull())
        record.insert(QStringLiteral("text"), text);
    if (!error.isNull())
        record.insert(QStringLiteral("error"), error);
    if (!decision.isNull())
        record.insert(QStringLiteral("decision"), decision);
    if (waitedMs > 0)
        record.insert(QStringLiteral("waited_ms"), waitedMs);
    if (messageId != 0)
        record.insert(QStringLiteral("message_id"), QString::number(messageId));
    return record;
}

// True for primary or fallback requests that were neither answered with a 500 nor given an error,
// a refusal included. A closed or unanswered connection still counts. r.failure is None for fixed
// answers, so they count too.
bool Request::mayHaveDelivered() const
{
    return failure != Failure::Status500 && error.isNull() &&
           (endpoint == QLatin1String("primary") || endpoint == QLatin1String("fallback"));
}

// SlowAccept breaks out to share the final return, so any value not handled above also gives
// "slow".
QString decisionName(Decision decision)
{
    switch (decision) {
    case Decision::Answer:
        return QStringLiteral("answer");
    case Decision::Status500:
        return QStringLiteral("500");
    case Decision::Close:
        return QStringLiteral("close");
    case Decision::Stall:
        return QStringLiteral("stall");
    case Decision::SlowAccept:
        break;
    }
    return QStringLiteral("slow");
}

// The length of the refusal goes out in whole milliseconds under "ms".
QJsonObject Refusal::toJson() const
{
    return {{QStringLiteral("time"), time.toString(Qt::ISODateWithMs)},
            {QStringLiteral("decision"), QStringLiteral("refuse")},
            {QStringLiteral("port"), port},
            {QStringLiteral("ms"), qint64(span.count())}};
}

// State behind Server. The fields from mutex down are read and written by the caller's thread, the
// accept thread and the serving threads, so each use takes the lock.
struct Server::Impl
{
    HttpServer http;
    // The port actually bound, read back after listening on port 0. refuseFor listens on it again.
    quint16 port = 0;
    // The listening socket (-1 while the port refuses), the accept loop and
    // the threads that serve the connections, up to 24 at once: the
    // program's most messages in flight (16) and a template download
    // beside them, each answered after its own delay.
    int listener = -1;
    std::thread acceptor;
    std::unique_ptr<httplib::ThreadPool> pool;
    static constexpr int kServingThreads = 24;

    mutable std::mutex mutex; // guards everything below
    std::condition_variable wake;
    bool stopping = false;
    QString templatePage = QString::fromUtf8(Server::samplePage());
    QByteArray templateBytes, templateType; // used when templateType is set
    QString sendAnswer;
    QByteArray charset = "UTF-8";
    // One configured failure per endpoint, indexed by int(Endpoint).
    Failure failures[3] = {Failure::None, Failure::None, Failure::None};
    // When set, its result replaces the per-endpoint failure for every request.
    std::function<Failure(const Request &)> chooser;
    std::optional<FaultPlan> faults;
    // Seeded from the plan in setRandomFaults, so one seed gives the same draws for the same order
    // of connections.
    std::mt19937_64 random;
    QList<Refusal> refusalList;
    int serving = 0; // connections handed to the serving threads, not yet closed
    // Signalled when serving drops to zero. It is mutable so that the const waitUntilIdle can wait
    // on it.
    mutable std::condition_variable idle;
    std::function<void(const Refusal &)> refusalObserver;
    std::chrono::milliseconds delay{0};
    std::shared_ptr<std::atomic<qint64>> nextMessageId; // setNumberedAnswers
    int refuseAfter = -1; // sends accepted before the refusals begin; -1 never
    int sends = 0;        // sends answered normally since setRefuseAfter
    // The text that refused sends are answered with, also recorded as their error.
    QString refusal;
    // Fixed answers by exact path. handle scans them all, so the last one added for a path wins.
    QList<QPair<QByteArray, Answer>> answers;
    std::function<void(const Request &)> observer;
    // Every handled request in the order it was recorded. Its size gives the number in the default
    // answer.
    QList<Request> requests;
    // Makes calls to the observer run one at a time, without holding mutex while it runs.
    std::mutex observerMutex;

    // The templates of the page last read for a send (guarded by pageMutex).
    std::mutex pageMutex;
    // Cache of the last parse: the page is parsed again only when its text changes, and a parse
    // error is cached the same way.
    QString parsedPage;
    bool parsed = false;
    QList<relay::TemplateRow> templates;
    QString pageError;

    // Waits `span` or until the server stops; false when it stops.
    bool pause(std::chrono::milliseconds span)
    {
        std::unique_lock lock(mutex);
        // wait_for with a predicate returns the predicate's value, so the negation is true only
        // when the whole span passed without a stop. The predicate is checked first, so a pause
        // after stop() returns false at once.
        return !wake.wait_for(lock, span, [this] { return stopping; });
    }

    void handle(const httplib::Request &req, httplib::Response &res);

    // Listens on 127.0.0.1:`port` (0: a free one); the socket, or -1.
    static int listenOn(quint16 port);
    // Accepts connections until the server stops, and hands each to the
    // serving threads with the random fault mode's decision.
    void acceptLoop();
    // The random fault mode's draws for the next connection: its decision
    // (with a slow accept's wait), and whether the port refuses for a while
    // after it (how long); nothing when the mode is off.
    struct Draw
    {
        Decision decision = Decision::Answer;
        std::chrono::milliseconds wait{0};
        std::chrono::milliseconds refuseFor{0};
    };
    std::optional<Draw> draw();
    // Hands one accepted connection to a serving thread, with the random
    // fault mode's decision for it.
    void serve(int sock, std::optional<Draw> drawn);
    // Stops listening for `span` (every connection is refused meanwhile),
    // then listens again on the same port.
    void refuseFor(std::chrono::milliseconds span);
    // What the provider makes of a send request: the final text, or the
    // error it answers with.
    void provide(Request &r, const QString &page);
};

// Copies the rows and the error out under pageMutex, so rendering runs without that lock. A page
// that fails to parse gives the same error for every send until the page changes. The pattern code
// has to match a row exactly, and a request without pattern_code matches none. Each failure sets
// r.error and leaves r.text null.
void Server::Impl::provide(Request &r, const QString &page)
{
    QList<relay::TemplateRow> rows;
    QString readError;
    {
        std::lock_guard lock(pageMutex);
        if (!parsed || parsedPage != page) {
            templates.clear();
            pageError.clear();
            try {
                templates = relay::parseTemplatePage(page).rows;
            } catch (const AppError &e) {
                pageError = e.message();
            }
            parsedPage = page;
            parsed = true;
        }
        rows = templates;
        readError = pageError;
    }
    if (!readError.isNull()) {
        r.error = QStringLiteral("خطا: فهرست قالب ها خوانده نشد: ") + readError;
        return;
    }
    const QString code = r.field(QStringLiteral("pattern_code"));
    // A missing pattern_code is null, and the check keeps it from matching a row.
    const auto found = std::find_if(rows.cbegin(), rows.cend(), [&](const relay::TemplateRow &t) {
        return !code.isNull() && t.code == code;
    });
    if (found == rows.cend()) {
        r.error = QStringLiteral("خطا: کد الگوی «%1» در فهرست قالب ها نیست").arg(code);
        return;
    }
    // Only the template variables fill tokens: the account (the password
    // above all), the number and the pattern code never reach a text.
    QStringList unfilled;
    const QString text = message::renderMessage(found->text, r.fields, &unfilled);
    // Only unfilled tokens that variableOfToken recognises stop the send; any other unfilled token
    // does not.
    QStringList missing;
    for (const QString &name : unfilled)
        if (message::variableOfToken(name))
            missing << name;
    if (!missing.isEmpty()) {
        r.error = QStringLiteral("خطا: قالب «%1» مقدار %2 را می خواهد که در درخواست نیامده است")
                      .arg(code, missing.join(QStringLiteral("، ")));
        return;
    }
    r.text = text;
}

void Server::Impl::handle(const httplib::Request &req, httplib::Response &res)
{
    Request r;
    // Runs on a serving thread. The record is built from httplib's parsed request together with
    // the raw bytes kept by RecordingStream.
    r.time = QDateTime::currentDateTimeUtc();
    r.endpoint = endpointName(req.path);
    r.method = QByteArray::fromStdString(req.method);
    r.target = QByteArray::fromStdString(req.target);
    r.version = QByteArray::fromStdString(req.version);
    r.body = QByteArray::fromStdString(req.body);
    r.raw = tlRaw ? *tlRaw : QByteArray();
    r.localPort = port;
    r.remotePort = req.remote_port;
    // Headers are taken from the raw bytes up to the blank line, skipping the request line, so
    // names keep the case, order and repeats they were sent with. A line without a colon, or with
    // the colon first, is dropped.
    const qsizetype headEnd = r.raw.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = r.raw.left(headEnd < 0 ? r.raw.size() : headEnd).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // httplib adds the four address entries to its map itself, so they are left out.
    if (r.headers.isEmpty()) // no raw copy: take httplib's view
        for (const auto &[n, v] : req.headers)
            if (n != "REMOTE_ADDR" && n != "REMOTE_PORT" && n != "LOCAL_ADDR" && n != "LOCAL_PORT")
                r.headers.append({QByteArray::fromStdString(n), QByteArray::fromStdString(v)});
    r.fields = formFields(r.body);

    std::optional<Answer> fixed;
    Failure failure = Failure::None;
    std::function<Failure(const Request &)> choose;
    std::chrono::milliseconds wait;
    QString answerText;
    QByteArray cs, pageBytes, pageType;
    QString page;
    int number;
    std::function<void(const Request &)> observe;
    {
        // A single lock gives a consistent snapshot. The rest of the request is handled from the
        // copies, so setters called on other threads do not change it halfway, and no lock is held
        // during the delay.
        std::lock_guard lock(mutex);
        for (const auto &[path, answer] : answers)
            if (path.toStdString() == req.path)
                fixed = answer;
        if (r.endpoint == QLatin1String("templates"))
            failure = failures[int(Endpoint::Templates)];
        else if (r.endpoint == QLatin1String("primary"))
            failure = failures[int(Endpoint::Primary)];
        else if (r.endpoint == QLatin1String("fallback"))
            failure = failures[int(Endpoint::Fallback)];
        choose = chooser;
        wait = delay;
        answerText = sendAnswer;
        cs = charset;
        page = templatePage;
        pageBytes = templateBytes;
        pageType = templateType;
        observe = observer;
    }
    // Precedence from lowest to highest: the endpoint's failure, then the chooser, then the random
    // decision. A fixed answer overrides all of them when answering.
    if (choose)
        failure = choose(r);
    if (tlDecision) {
        r.decision = decisionName(*tlDecision);
        r.waitedMs = tlWaitedMs;
        switch (*tlDecision) {
        case Decision::Status500:
            failure = Failure::Status500;
            break;
        case Decision::Close:
            failure = Failure::CloseConnection;
            break;
        case Decision::Stall:
            failure = Failure::NoAnswer;
            break;
        // By the time handle runs, a slow accept has already waited, so it is answered normally.
        case Decision::Answer:
        case Decision::SlowAccept:
            failure = Failure::None;
            break;
        }
    }
    // A fixed answer is recorded as no failure, whatever was chosen.
    r.failure = fixed ? Failure::None : failure;
    const bool isSend =
        r.endpoint == QLatin1String("primary") || r.endpoint == QLatin1String("fallback");
    // Only a send that is answered normally reaches the provider, unless it
    // is to be refused.
    bool refused = false;
    // Every send answered normally is counted, refused ones included. With refuseAfter 2, the
    // first two sends pass and the third and later are refused; with 0, every send is refused.
    if (isSend && !fixed && failure == Failure::None) {
        std::lock_guard lock(mutex);
        refused = refuseAfter >= 0 && sends >= refuseAfter;
        ++sends;
        if (refused) {
            // The refusal text is both the recorded error and the answer, and it replaces any
            // configured send answer.
            r.error = refusal;
            answerText = refusal;
        }
    }
    if (isSend && !fixed && failure == Failure::None && !refused) {
        // A page set as bytes is decoded by relay::decodeAnswer with its content type; otherwise
        // the text page is used.
        provide(r, pageType.isEmpty() ? page : relay::decodeAnswer(pageBytes, pageType));
        std::shared_ptr<std::atomic<qint64>> next;
        {
            std::lock_guard lock(mutex);
            next = nextMessageId;
        }
        // Ids go only to sends that rendered without error. The atomic increment gives concurrent
        // sends distinct ids.
        if (next && r.error.isNull())
            r.messageId = (*next)++;
    }
    {
        // Recorded before the delay and before answering, so requests() and the observer see a
        // request even when its connection is then closed or stalled. number is the request's
        // 1-based place in the list.
        std::lock_guard lock(mutex);
        requests.append(r);
        number = int(requests.size());
    }
    // The observer runs outside mutex, so it can call the Server's locking methods without
    // deadlocking.
    if (observe) {
        std::lock_guard lock(observerMutex);
        observe(r);
    }
    // If stop() cuts the delay short, the connection is dropped without an answer.
    if (wait.count() > 0 && !pause(wait)) {
        ::shutdown(tlSocket, SHUT_RDWR);
        return;
    }

    // A fixed answer is sent as configured, whatever the endpoint, failure or charset.
    if (fixed) {
        res.status = fixed->status;
        for (const auto &[n, v] : fixed->headers)
            res.set_header(n.toStdString(), v.toStdString());
        res.set_content(fixed->body.toStdString(), fixed->contentType.toStdString());
        return;
    }
    switch (failure) {
    case Failure::None:
        break;
    case Failure::Status500:
        res.status = 500;
        res.set_content("relay-dev: failure on request", "text/plain; charset=UTF-8");
        return;
    case Failure::CloseConnection:
        ::shutdown(tlSocket, SHUT_RDWR);
        return;
    case Failure::NoAnswer: {
        // Hold the connection until the client leaves or the server stops.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        // Checks every 50 ms. A peeked recv returning 0 means the client has closed its end. The
        // ten-minute bound ends the hold if neither that nor a stop happens.
        while (std::chrono::steady_clock::now() < until && pause(std::chrono::milliseconds(50))) {
            char byte;
            if (::recv(tlSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                break;
        }
        ::shutdown(tlSocket, SHUT_RDWR);
        return;
    }
    }

    if (r.endpoint == QLatin1String("templates")) {
        // A page set as bytes is served exactly as given with its own content type.
        if (!pageType.isEmpty()) {
            res.set_content(pageBytes.toStdString(), pageType.toStdString());
        } else {
            // Rewrites the charset named in every meta tag to the configured one, so the page
            // declares the encoding it is sent in. Example: <meta charset="UTF-8"> with ISO-8859-6
            // configured becomes <meta charset="ISO-8859-6">.
            static const QRegularExpression meta(
                QStringLiteral("(<meta[^>]*charset\\s*=\\s*[\"']?)([A-Za-z0-9._:-]+)"),
                QRegularExpression::CaseInsensitiveOption);
            page.replace(meta, QStringLiteral("\\1") + QString::fromLatin1(cs));
            res.set_content(encode(page, cs).toStdString(),
                            "text/html; charset=" + cs.toStdString());
        }
        return;
    }
    if (isSend) {
        // With no configured answer, the body is the error, or a default acceptance text built
        // from the request's 1-based number and the toNum field. An id, when one was given, is
        // appended after a space: id 501 appends " 501".
        if (answerText.isNull())
            answerText = !r.error.isNull() ? r.error
                                           : QStringLiteral("پیامک شماره %1 برای %2 پذیرفته شد")
                                                 .arg(number)
                                                 .arg(r.field(QStringLiteral("toNum")));
        if (r.messageId != 0)
            answerText += u' ' + QString::number(r.messageId);
        res.set_content(encode(answerText, cs).toStdString(),
                        "text/plain; charset=" + cs.toStdString());
        return;
    }
    // Paths other than the three known ones are answered with 404.
    res.status = 404;
    res.set_content("relay-dev: no such endpoint", "text/plain; charset=UTF-8");
}

Server::Server() : d(std::make_unique<Impl>())
{
    // Every GET and POST path reaches the same handler, and handle sorts requests by path.
    auto handler = [this](const httplib::Request &req, httplib::Response &res) {
        d->handle(req, res);
    };
    d->http.Post(".*", handler);
    d->http.Get(".*", handler);
}

Server::~Server()
{
    // Stops the threads while Impl and its mutexes still exist.
    stop();
}

// The socket is non-blocking, so refuseFor's draining accept4 returns -1 as soon as the queue is
// empty instead of blocking. Accepted sockets get only SOCK_CLOEXEC and are blocking. SO_REUSEADDR
// lets the same port be bound again straight after a refusal closes it.
int Server::Impl::listenOn(quint16 port)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0)
        return -1;
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A queue long enough for the program's most messages in flight (16)
    // arriving together: a dropped connection is only tried again after a
    // second.
    if (::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(sock, 128) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

// Rolls 0 to 999 and walks the shares in the order status500, close, stall, slowAccept,
// subtracting each one, so the shares are per thousand. Example: shares 50, 30, 20 and 100 with a
// roll of 85: 85 leaves 35, 35 leaves 5, and 5 < 20 picks Stall. A roll past all the shares
// answers normally. A second, independent roll against refuse decides whether a refusal follows
// this connection.
std::optional<Server::Impl::Draw> Server::Impl::draw()
{
    std::lock_guard lock(mutex);
    if (!faults)
        return std::nullopt;
    const FaultPlan &plan = *faults;
    // Uniform over [low, high]. A high below low collapses the range to low.
    const auto between = [this](std::chrono::milliseconds low, std::chrono::milliseconds high) {
        return std::chrono::milliseconds(
            std::uniform_int_distribution<qint64>(low.count(), qMax(low, high).count())(random));
    };
    Draw d;
    int roll = int(std::uniform_int_distribution<int>(0, 999)(random));
    for (const auto &[share, decision] :
         {std::pair{plan.status500, Decision::Status500}, std::pair{plan.close, Decision::Close},
          std::pair{plan.stall, Decision::Stall},
          std::pair{plan.slowAccept, Decision::SlowAccept}}) {
        if (roll < share) {
            d.decision = decision;
            break;
        }
        roll -= share;
    }
    if (d.decision == Decision::SlowAccept)
        d.wait = between(plan.slowMin, plan.slowMax);
    if (int(std::uniform_int_distribution<int>(0, 999)(random)) < plan.refuse)
        d.refuseFor = between(plan.refuseMin, plan.refuseMax);
    return d;
}

// Counts the connection as serving before queueing it, so waitUntilIdle cannot see zero between
// the accept and the task starting. The task checks stopping first, then waits out a slow accept,
// and closes the socket unanswered if the server stops meanwhile. Otherwise it sets this thread's
// decision for handle and serves.
void Server::Impl::serve(int sock, std::optional<Draw> drawn)
{
    {
        std::lock_guard lock(mutex);
        ++serving;
    }
    pool->enqueue([this, sock, drawn] {
        bool open = true;
        {
            std::lock_guard lock(mutex);
            open = !stopping;
        }
        if (open && drawn && drawn->wait.count() > 0)
            open = pause(drawn->wait);
        if (open) {
            tlDecision = drawn ? std::optional(drawn->decision) : std::nullopt;
            tlWaitedMs = drawn ? int(drawn->wait.count()) : 0;
            http.serve(sock);
            tlDecision.reset();
            tlWaitedMs = 0;
        } else {
            ::close(sock);
        }
        // Reached on every path, so each increment is matched.
        std::lock_guard lock(mutex);
        if (--serving == 0)
            idle.notify_all();
    });
}

void Server::Impl::refuseFor(std::chrono::milliseconds span)
{
    // The connections the kernel let in already are served first; then
    // nothing listens on the port, so a connection is refused at once.
    while (true) {
        // The listener is non-blocking, so this stops at the first empty queue.
        const int sock = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (sock < 0)
            break;
        // Each with its own decision; the refusal already under way.
        std::optional<Draw> drawn = draw();
        if (drawn)
            drawn->refuseFor = std::chrono::milliseconds(0);
        serve(sock, drawn);
    }
    ::close(listener);
    listener = -1;
    const Refusal refusal{QDateTime::currentDateTimeUtc(), port, span};
    std::function<void(const Refusal &)> observe;
    {
        std::lock_guard lock(mutex);
        refusalList.append(refusal);
        observe = refusalObserver;
    }
    // The observer is called on the accept thread, outside mutex, before the pause starts.
    if (observe)
        observe(refusal);
    // If stop() comes during the pause or the retries, listener stays -1, and acceptLoop returns
    // on seeing it.
    bool running = pause(span);
    // Listen again on the same port (tried until it takes, or the server stops).
    while (running && (listener = listenOn(port)) < 0)
        running = pause(std::chrono::milliseconds(5));
}

// Runs on the accept thread and polls 50 ms at a time, so a stop is noticed within about that.
// refuseFor runs inline, so nothing else is accepted while the port is closed.
void Server::Impl::acceptLoop()
{
    while (true) {
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
        }
        if (listener < 0)
            return;
        if (!waitFor(listener, POLLIN, 50))
            continue;
        const int sock = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (sock < 0)
            continue;
        // Draws happen here, in accept order, so the seeded sequence follows the order of
        // connections.
        const std::optional<Draw> drawn = draw();
        serve(sock, drawn);
        if (drawn && drawn->refuseFor.count() > 0)
            refuseFor(drawn->refuseFor);
    }
}

void Server::start(quint16 port)
{
    // After stop() the accept thread has been joined and is no longer joinable, so the server can
    // be started again.
    if (d->acceptor.joinable())
        throw std::runtime_error("relay-dev: already started");
    {
        std::lock_guard lock(d->mutex);
        d->stopping = false;
    }
    // Port 0 lets the kernel pick a free port. The real one is read back for port() and baseUrl().
    d->listener = Impl::listenOn(port);
    if (d->listener < 0)
        throw std::runtime_error("relay-dev: cannot listen on 127.0.0.1:" + std::to_string(port));
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(d->listener, reinterpret_cast<sockaddr *>(&address), &size);
    d->port = ntohs(address.sin_port);
    d->pool = std::make_unique<httplib::ThreadPool>(Impl::kServingThreads);
    d->acceptor = std::thread([this] { d->acceptLoop(); });
}

void Server::stop()
{
    // A second call, or a call without start, does nothing.
    if (!d->acceptor.joinable())
        return;
    {
        std::lock_guard lock(d->mutex);
        // Setting stopping and notifying wakes every pause. A task still queued then sees stopping
        // and closes its socket unanswered.
        d->stopping = true;
    }
    d->wake.notify_all();
    d->acceptor.join();
    if (d->listener >= 0)
        ::close(d->listener);
    d->listener = -1;
    // Shuts the pool down only after the accept thread has ended, so no new task is queued
    // meanwhile.
    d->pool->shutdown();
    d->pool.reset();
}

quint16 Server::port() const
{
    return d->port;
}

QString Server::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

void Server::setTemplatePage(const QString &page)
{
    std::lock_guard lock(d->mutex);
    // Clears the byte form, so the text page is served again.
    d->templatePage = page;
    d->templateBytes.clear();
    d->templateType.clear();
}

void Server::setTemplatePageBytes(const QByteArray &bytes, const QByteArray &contentType)
{
    std::lock_guard lock(d->mutex);
    d->templateBytes = bytes;
    // An empty content type becomes text/html. While bytes are set, the text page is kept but not
    // served.
    d->templateType = contentType.isEmpty() ? QByteArray("text/html") : contentType;
}

void Server::setSendAnswer(const QString &text)
{
    std::lock_guard lock(d->mutex);
    d->sendAnswer = text;
}

void Server::setCharset(const QByteArray &charset)
{
    encode(QString(), charset); // throws for an unknown name
    // Checked before the lock, so an unknown name throws and the previous charset stays.
    std::lock_guard lock(d->mutex);
    d->charset = charset;
}

QByteArray Server::charset() const
{
    std::lock_guard lock(d->mutex);
    return d->charset;
}

void Server::setFailure(Endpoint endpoint, Failure failure)
{
    std::lock_guard lock(d->mutex);
    d->failures[int(endpoint)] = failure;
}

const QString Server::kRefusal =
    QStringLiteral("خطا: اعتبار حساب پیامک کافی نیست؛ پیامک فرستاده نشد");

void Server::setRefuseAfter(int accepted, const QString &refusal)
{
    std::lock_guard lock(d->mutex);
    // 0 refuses every send and -1 never does. sends restarts from zero, so the count begins
    // afresh.
    d->refuseAfter = accepted;
    d->refusal = refusal;
    d->sends = 0;
}

void Server::setNumberedAnswers(std::shared_ptr<std::atomic<qint64>> next)
{
    std::lock_guard lock(d->mutex);
    // A null pointer turns numbering off.
    d->nextMessageId = std::move(next);
}

void Server::setFailureChooser(std::function<Failure(const Request &)> choose)
{
    std::lock_guard lock(d->mutex);
    d->chooser = std::move(choose);
}

void Server::setRandomFaults(std::optional<FaultPlan> plan)
{
    std::lock_guard lock(d->mutex);
    d->faults = plan;
    // Reseeding with each plan makes a run repeatable. nullopt turns the mode off without touching
    // the generator.
    if (plan)
        d->random.seed(plan->seed);
}

QList<Refusal> Server::refusals() const
{
    std::lock_guard lock(d->mutex);
    return d->refusalList;
}

void Server::setRefusalObserver(std::function<void(const Refusal &)> observer)
{
    std::lock_guard lock(d->mutex);
    d->refusalObserver = std::move(observer);
}

void Server::setDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(d->mutex);
    d->delay = delay;
}

void Server::setAnswer(const QByteArray &path, const Answer &answer)
{
    std::lock_guard lock(d->mutex);
    d->answers.append({path, answer});
}

void Server::setRequestObserver(std::function<void(const Request &)> observer)
{
    std::lock_guard lock(d->mutex);
    d->observer = std::move(observer);
}

QList<Request> Server::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

bool Server::waitUntilIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(d->mutex);
    // True once no connection is being served, and false if the timeout passes first.
    return d->idle.wait_for(lock, timeout, [this] { return d->serving == 0; });
}

void Server::clearRequests()
{
    std::lock_guard lock(d->mutex);
    // The number in default answers comes from the list's size, so it starts again at 1 after
    // clearing.
    d->requests.clear();
}

QByteArray Server::samplePage()
{
    // The path is fixed at build time. Impl's templatePage initialiser calls this, so a missing
    // file makes constructing a Server throw.
    QFile file(QStringLiteral(RELAYDEV_SAMPLE_PAGE));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("relay-dev: sample page missing: " RELAYDEV_SAMPLE_PAGE);
    return file.readAll();
}

} // namespace relaydev
