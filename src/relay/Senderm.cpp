#include "relay/Senderm.h"

#include "common/AppError.h"
#include "relay/AnswerDecoding.h"
#include "relay/Curl.h"
#include "relay/ExchangeError.h"

#include <QUrl>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace relay {

namespace {

constexpr const char *kUserAgent = "varzilsms/1.0";

struct EasyCloser
{
    void operator()(CURL *c) const { curl().easy_cleanup(c); }
};
struct ListCloser
{
    void operator()(curl_slist *l) const { curl().slist_free_all(l); }
};

struct Answer
{
    QByteArray body;
    QByteArray statusLine; // of the last answer head (after any 1xx)
};

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    static_cast<Answer *>(user)->body.append(data, qsizetype(size * count));
    return size * count;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/"))
        static_cast<Answer *>(user)->statusLine = line;
    return size * count;
}

// The URL as shown in a message: without any user name or password in it.
QString shown(const QString &url)
{
    return QUrl(url).toDisplayString(QUrl::RemoveUserInfo);
}

[[noreturn]] void fail(const QString &what, const QString &url,
                       ExchangeError::Kind kind = ExchangeError::Kind::Other)
{
    throw ExchangeError(kind, what, shown(url));
}

// The kind of failure a libcurl code stands for.
ExchangeError::Kind kindOf(CURLcode code)
{
    using Kind = ExchangeError::Kind;
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return Kind::NoConnection;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Kind::HostNotFound;
    case CURLE_OPERATION_TIMEDOUT:
        return Kind::TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return Kind::Certificate;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
        return Kind::Broken;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Kind::BadAddress;
    default:
        return Kind::Other;
    }
}

// Whether the whole request (head and body) had been written when the
// exchange ended.
bool wholeRequestSent(CURL *h, qsizetype bodySize)
{
    const Curl &c = curl();
    long head = 0;
    curl_off_t uploaded = 0;
    if (c.easy_getinfo(h, CURLINFO_REQUEST_SIZE, &head) != CURLE_OK ||
        c.easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded) != CURLE_OK)
        return true; // not known: the service may have had it
    return head > 0 && uploaded >= curl_off_t(bodySize);
}

struct MultiCloser
{
    void operator()(CURLM *m) const { curl().multi_cleanup(m); }
};

// How an exchange ended.
struct Performed
{
    CURLcode code = CURLE_OK;
    bool requestSent = false;
    bool timedOut = false; // a time-out of perform() itself: `failure` says which
    QString failure;       // the time-out, or the multi interface's own failure
};

// Runs the exchange of `h` (the request's body is `bodySize` bytes) with its
// two time-outs as the settings name them: the connection within the connect
// time-out (libcurl keeps that one), and the whole answer within the answer
// time-out counted from the moment the whole request has been written, not
// from the start. Until then the exchange may take the two together, so a
// request that cannot be written (a peer that reads nothing) still ends.
Performed perform(CURL *h, qsizetype bodySize, const Settings &settings)
{
    using Clock = std::chrono::steady_clock;
    const Curl &c = curl();
    std::unique_ptr<CURLM, MultiCloser> multi(c.multi_init());
    if (!multi)
        throw AppError(QStringLiteral("HTTP client could not be created"));
    CURLM *m = multi.get();
    if (const CURLMcode added = c.multi_add_handle(m, h); added != CURLM_OK)
        throw AppError(QString::fromUtf8(c.multi_strerror(added)));
    struct Removal
    {
        CURLM *m;
        CURL *h;
        ~Removal() { curl().multi_remove_handle(m, h); }
    } removal{m, h};

    Performed done;
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> sent;
    while (true) {
        int running = 0;
        if (const CURLMcode mc = c.multi_perform(m, &running); mc != CURLM_OK) {
            done.failure = QString::fromUtf8(c.multi_strerror(mc));
            done.requestSent = wholeRequestSent(h, bodySize);
            return done;
        }
        int left = 0;
        bool ended = false;
        while (CURLMsg *message = c.multi_info_read(m, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
                done.code = message->data.result;
                ended = true;
            }
        }
        if (ended || running == 0) {
            done.requestSent = wholeRequestSent(h, bodySize);
            return done;
        }
        const Clock::time_point now = Clock::now();
        if (!sent && wholeRequestSent(h, bodySize))
            sent = now;
        const Clock::time_point deadline =
            sent ? *sent + settings.answerTimeout
                 : start + settings.connectTimeout + settings.answerTimeout;
        if (now >= deadline) {
            done.timedOut = true;
            done.requestSent = sent.has_value();
            done.failure =
                sent ? QStringLiteral("Operation timed out: no whole answer within %1 ms of the "
                                      "request being sent")
                           .arg(settings.answerTimeout.count())
                     : QStringLiteral("Operation timed out: the request was not sent within %1 ms")
                           .arg((settings.connectTimeout + settings.answerTimeout).count());
            return done;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        c.multi_poll(m, nullptr, 0, int(std::min<qint64>(wait.count(), 1000)), nullptr);
    }
}

} // namespace

QString Senderm(const QString &requestBody, const QString &url, const Settings &settings)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        fail(QStringLiteral("not an http or https URL"), url, ExchangeError::Kind::BadAddress);

    const Curl &c = curl();
    std::unique_ptr<CURL, EasyCloser> easy(c.easy_init());
    if (!easy)
        fail(QStringLiteral("HTTP client could not be created"), url);
    CURL *h = easy.get();

    const QByteArray body = requestBody.toUtf8();
    const QByteArray target = url.toUtf8();
    Answer answer;
    char errorText[CURL_ERROR_SIZE] = {};

    std::unique_ptr<curl_slist, ListCloser> headers;
    for (const char *line : {"Accept: application/json, text/javascript, */*; q=0.01",
                             "Content-Type: application/x-www-form-urlencoded; charset=UTF-8",
                             "Expect:", "Connection:"}) {
        curl_slist *next = c.slist_append(headers.get(), line);
        if (!next)
            fail(QStringLiteral("out of memory"), url);
        headers.release();
        headers.reset(next);
    }

    // Every option must take: a refused one (say a TLS option the library
    // was built without) is an error, never a weaker request.
    try {
#define SET(option, value) setOption(h, option, #option, value)
        SET(CURLOPT_URL, target.constData());
#if LIBCURL_VERSION_NUM >= 0x075500
        SET(CURLOPT_PROTOCOLS_STR, "http,https");
#else
        SET(CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
        SET(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
        SET(CURLOPT_POST, 1L);
        SET(CURLOPT_POSTFIELDS, body.constData());
        SET(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        SET(CURLOPT_HTTPHEADER, static_cast<void *>(headers.get()));
        SET(CURLOPT_USERAGENT, kUserAgent);
        // One connection for this call only; no proxy, redirects not followed.
        SET(CURLOPT_FRESH_CONNECT, 1L);
        SET(CURLOPT_FORBID_REUSE, 1L);
        SET(CURLOPT_PROXY, "");
        SET(CURLOPT_FOLLOWLOCATION, 0L);
        // TLS: certificate and host name are checked; the highest common version.
        SET(CURLOPT_SSL_VERIFYPEER, 1L);
        SET(CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
        SET(CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
        // The connection within the connect time-out; the answer's time-out
        // is kept by perform() below, from the moment the request is out.
        SET(CURLOPT_CONNECTTIMEOUT_MS, long(settings.connectTimeout.count()));
        SET(CURLOPT_NOSIGNAL, 1L);
        SET(CURLOPT_WRITEFUNCTION, &onBody);
        SET(CURLOPT_WRITEDATA, static_cast<void *>(&answer));
        SET(CURLOPT_HEADERFUNCTION, &onHeader);
        SET(CURLOPT_HEADERDATA, static_cast<void *>(&answer));
        SET(CURLOPT_ERRORBUFFER, static_cast<void *>(errorText));
#undef SET
    } catch (const AppError &e) {
        fail(e.message(), url);
    }

    Performed done;
    try {
        done = perform(h, body.size(), settings);
    } catch (const AppError &e) { // before anything was sent
        fail(e.message(), url);
    }
    if (!done.failure.isEmpty())
        throw ExchangeError(done.timedOut ? ExchangeError::Kind::TimedOut
                                          : ExchangeError::Kind::Other,
                            done.failure, shown(url), 0, done.requestSent);
    if (done.code != CURLE_OK) {
        const QString message = errorText[0] ? QString::fromUtf8(errorText)
                                             : QString::fromUtf8(c.easy_strerror(done.code));
        throw ExchangeError(kindOf(done.code), message, shown(url), 0, done.requestSent);
    }

    // From here on the service had the whole request.
    long status = 0;
    const CURLcode read = c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (read != CURLE_OK)
        throw ExchangeError(ExchangeError::Kind::Other, QString::fromUtf8(c.easy_strerror(read)),
                            shown(url), 0, true);
    if (status < 200 || status > 299) {
        const QByteArray line = answer.statusLine.isEmpty()
                                    ? QByteArray("HTTP status ") + QByteArray::number(status)
                                    : answer.statusLine;
        throw ExchangeError(ExchangeError::Kind::HttpStatus, QString::fromLatin1(line), shown(url),
                            int(status), true);
    }

    const char *contentType = nullptr;
    const CURLcode type = c.easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    if (type != CURLE_OK)
        throw ExchangeError(ExchangeError::Kind::Other, QString::fromUtf8(c.easy_strerror(type)),
                            shown(url), 0, true);
    return decodeAnswer(answer.body, contentType ? QByteArray(contentType) : QByteArray());
}

} // namespace relay
