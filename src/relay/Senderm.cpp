#include "relay/Senderm.h"

#include "common/AppError.h"
#include "relay/AnswerDecoding.h"

#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace relay {

namespace {

constexpr const char *kUserAgent = "varzilsms/1.0";

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyCloser
{
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct ListCloser
{
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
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

[[noreturn]] void fail(const QString &what, const QString &url)
{
    throw AppError(what + QStringLiteral("\n") + shown(url));
}

} // namespace

QString Senderm(const QString &S, const QString &url, const Settings &settings)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        fail(QStringLiteral("نشانی سرور نادرست است (فقط http و https پذیرفته می شود)"), url);

    initCurlOnce();
    std::unique_ptr<CURL, EasyCloser> curl(curl_easy_init());
    if (!curl)
        fail(QStringLiteral("HTTP client could not be created"), url);
    CURL *h = curl.get();

    const QByteArray body = S.toUtf8();
    const QByteArray target = url.toUtf8();
    Answer answer;
    char errorText[CURL_ERROR_SIZE] = {};

    std::unique_ptr<curl_slist, ListCloser> headers;
    for (const char *line : {"Accept: application/json, text/javascript, */*; q=0.01",
                             "Content-Type: application/x-www-form-urlencoded; charset=UTF-8",
                             "Expect:", "Connection:"}) {
        curl_slist *next = curl_slist_append(headers.get(), line);
        if (!next)
            fail(QStringLiteral("out of memory"), url);
        headers.release();
        headers.reset(next);
    }

    curl_easy_setopt(h, CURLOPT_URL, target.constData());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    // One connection for this call only; no proxy, redirects not followed.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // TLS: certificate and host name are checked; the highest common version.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
    // Both waits bounded: the connection, and the whole exchange.
    const auto connectMs = settings.connectTimeout.count();
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(connectMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(connectMs + settings.answerTimeout.count()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        const QString message = errorText[0] ? QString::fromUtf8(errorText)
                                             : QString::fromUtf8(curl_easy_strerror(code));
        fail(message, url);
    }

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        const QByteArray line = answer.statusLine.isEmpty()
                                    ? QByteArray("HTTP status ") + QByteArray::number(status)
                                    : answer.statusLine;
        fail(QString::fromLatin1(line), url);
    }

    const char *contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    return decodeAnswer(answer.body, contentType ? QByteArray(contentType) : QByteArray());
}

} // namespace relay
