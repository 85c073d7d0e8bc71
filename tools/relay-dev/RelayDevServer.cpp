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
#include <stdexcept>
#include <thread>

namespace relaydev {

namespace {

// The socket and the raw bytes of the connection being served on this thread.
thread_local int tlSocket = -1;
thread_local QByteArray *tlRaw = nullptr;

bool waitFor(int sock, short events, int timeoutMs)
{
    pollfd p{sock, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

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

    bool is_readable() const override
    {
        return m_pos < m_buffer.size() || waitFor(m_sock, POLLIN, kTimeoutMs);
    }
    bool is_writable() const override { return waitFor(m_sock, POLLOUT, kTimeoutMs); }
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
    static constexpr int kTimeoutMs = 5000;
    int m_sock;
    QByteArray *m_raw;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
};

// cpp-httplib's server, serving one request a connection through the
// recording stream.
class HttpServer final : public httplib::Server
{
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

QString Request::field(const QString &name) const
{
    for (const auto &[n, v] : fields)
        if (n == name)
            return v;
    return {};
}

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
    return record;
}

struct Server::Impl
{
    HttpServer http;
    std::thread thread;
    quint16 port = 0;

    mutable std::mutex mutex; // guards everything below
    std::condition_variable wake;
    bool stopping = false;
    QString templatePage = QString::fromUtf8(Server::samplePage());
    QByteArray templateBytes, templateType; // used when templateType is set
    QString sendAnswer;
    QByteArray charset = "UTF-8";
    Failure failures[3] = {Failure::None, Failure::None, Failure::None};
    std::chrono::milliseconds delay{0};
    int refuseAfter = -1; // sends accepted before the refusals begin; -1 never
    int sends = 0;        // sends answered normally since setRefuseAfter
    QString refusal;
    QList<QPair<QByteArray, Answer>> answers;
    std::function<void(const Request &)> observer;
    QList<Request> requests;
    std::mutex observerMutex;

    // The templates of the page last read for a send (guarded by pageMutex).
    std::mutex pageMutex;
    QString parsedPage;
    bool parsed = false;
    QList<relay::TemplateRow> templates;
    QString pageError;

    // Waits `span` or until the server stops; false when it stops.
    bool pause(std::chrono::milliseconds span)
    {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, span, [this] { return stopping; });
    }

    void handle(const httplib::Request &req, httplib::Response &res);
    // What the provider makes of a send request: the final text, or the
    // error it answers with.
    void provide(Request &r, const QString &page);
};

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
    r.time = QDateTime::currentDateTimeUtc();
    r.endpoint = endpointName(req.path);
    r.method = QByteArray::fromStdString(req.method);
    r.target = QByteArray::fromStdString(req.target);
    r.version = QByteArray::fromStdString(req.version);
    r.body = QByteArray::fromStdString(req.body);
    r.raw = tlRaw ? *tlRaw : QByteArray();
    r.localPort = port;
    r.remotePort = req.remote_port;
    const qsizetype headEnd = r.raw.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = r.raw.left(headEnd < 0 ? r.raw.size() : headEnd).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (r.headers.isEmpty()) // no raw copy: take httplib's view
        for (const auto &[n, v] : req.headers)
            if (n != "REMOTE_ADDR" && n != "REMOTE_PORT" && n != "LOCAL_ADDR" && n != "LOCAL_PORT")
                r.headers.append({QByteArray::fromStdString(n), QByteArray::fromStdString(v)});
    r.fields = formFields(r.body);

    std::optional<Answer> fixed;
    Failure failure = Failure::None;
    std::chrono::milliseconds wait;
    QString answerText;
    QByteArray cs, pageBytes, pageType;
    QString page;
    int number;
    std::function<void(const Request &)> observe;
    {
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
        wait = delay;
        answerText = sendAnswer;
        cs = charset;
        page = templatePage;
        pageBytes = templateBytes;
        pageType = templateType;
        observe = observer;
    }
    const bool isSend =
        r.endpoint == QLatin1String("primary") || r.endpoint == QLatin1String("fallback");
    // Only a send that is answered normally reaches the provider, unless it
    // is to be refused.
    bool refused = false;
    if (isSend && !fixed && failure == Failure::None) {
        std::lock_guard lock(mutex);
        refused = refuseAfter >= 0 && sends >= refuseAfter;
        ++sends;
        if (refused) {
            r.error = refusal;
            answerText = refusal;
        }
    }
    if (isSend && !fixed && failure == Failure::None && !refused)
        provide(r, pageType.isEmpty() ? page : relay::decodeAnswer(pageBytes, pageType));
    {
        std::lock_guard lock(mutex);
        requests.append(r);
        number = int(requests.size());
    }
    if (observe) {
        std::lock_guard lock(observerMutex);
        observe(r);
    }
    if (wait.count() > 0 && !pause(wait)) {
        ::shutdown(tlSocket, SHUT_RDWR);
        return;
    }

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
        if (!pageType.isEmpty()) {
            res.set_content(pageBytes.toStdString(), pageType.toStdString());
        } else {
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
        if (answerText.isNull())
            answerText = !r.error.isNull() ? r.error
                                           : QStringLiteral("پیامک شماره %1 برای %2 پذیرفته شد")
                                                 .arg(number)
                                                 .arg(r.field(QStringLiteral("toNum")));
        res.set_content(encode(answerText, cs).toStdString(),
                        "text/plain; charset=" + cs.toStdString());
        return;
    }
    res.status = 404;
    res.set_content("relay-dev: no such endpoint", "text/plain; charset=UTF-8");
}

Server::Server() : d(std::make_unique<Impl>())
{
    // Enough threads for the program's most messages in flight (16) and a
    // template download beside them, each answered after its own delay.
    d->http.new_task_queue = [] { return new httplib::ThreadPool(24); };
    auto handler = [this](const httplib::Request &req, httplib::Response &res) {
        d->handle(req, res);
    };
    d->http.Post(".*", handler);
    d->http.Get(".*", handler);
}

Server::~Server()
{
    stop();
}

namespace {

// The HTTP library listens with a queue of 5 connections: the program's
// messages in flight together (up to 16) would overflow it, and a dropped
// connection is only tried again after a second. The listening socket of
// `port` is found among the open files and given a longer queue (listen
// again on a listening socket only changes its queue).
void widenBacklog(quint16 port)
{
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in address{};
        socklen_t size = sizeof(address);
        int listening = 0;
        socklen_t flagSize = sizeof(listening);
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != port ||
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) != 0 || !listening)
            continue;
        ::listen(fd, 128);
        return;
    }
}

} // namespace

void Server::start(quint16 port)
{
    if (d->thread.joinable())
        throw std::runtime_error("relay-dev: already started");
    {
        std::lock_guard lock(d->mutex);
        d->stopping = false;
    }
    int bound = port;
    if (port == 0)
        bound = d->http.bind_to_any_port("127.0.0.1");
    else if (!d->http.bind_to_port("127.0.0.1", port))
        bound = -1;
    if (bound <= 0)
        throw std::runtime_error("relay-dev: cannot listen on 127.0.0.1:" + std::to_string(port));
    d->port = quint16(bound);
    widenBacklog(d->port);
    d->thread = std::thread([this] { d->http.listen_after_bind(); });
    // stop() only works once the accept loop runs: wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!d->http.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!d->http.is_running()) {
        d->http.stop();
        d->thread.detach();
        throw std::runtime_error("relay-dev: the server did not start");
    }
}

void Server::stop()
{
    if (!d->thread.joinable())
        return;
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->http.stop();
    d->thread.join();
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
    d->templatePage = page;
    d->templateBytes.clear();
    d->templateType.clear();
}

void Server::setTemplatePageBytes(const QByteArray &bytes, const QByteArray &contentType)
{
    std::lock_guard lock(d->mutex);
    d->templateBytes = bytes;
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
    d->refuseAfter = accepted;
    d->refusal = refusal;
    d->sends = 0;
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

void Server::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

QByteArray Server::samplePage()
{
    QFile file(QStringLiteral(RELAYDEV_SAMPLE_PAGE));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("relay-dev: sample page missing: " RELAYDEV_SAMPLE_PAGE);
    return file.readAll();
}

} // namespace relaydev
