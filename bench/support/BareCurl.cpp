/*
 * Posts a body with libcurl and nothing else, as a baseline to measure against. The constructor
 * builds the two header lines once, and the destructor frees them. Each post makes its own easy
 * handle, sends over HTTP/1.0 with those headers, throws the answer away through a write callback
 * and frees the handle again.
 */
#include "BareCurl.h"

namespace benchsupport {

namespace {

// A write callback that claims every byte as taken, so libcurl goes on without storing or printing
// the answer; returning a smaller count would make libcurl end the transfer with an error.
size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

} // namespace

BareCurl::BareCurl()
{
    m_headers =
        curl_slist_append(m_headers, "Accept: application/json, text/javascript, */*; q=0.01");
    m_headers = curl_slist_append(m_headers,
                                  "Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
}

BareCurl::~BareCurl()
{
    curl_slist_free_all(m_headers);
}

bool BareCurl::post(const QByteArray &url, const QByteArray &body) const
{
    CURL *h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
    // With the size given, libcurl sends exactly `body.size()` bytes instead of measuring the body
    // up to its first zero byte.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Only a transfer error such as a refused connection counts as not answered; an HTTP error
    // status still ends in CURLE_OK, since CURLOPT_FAILONERROR is not set.
    const bool answered = curl_easy_perform(h) == CURLE_OK;
    curl_easy_cleanup(h);
    return answered;
}

} // namespace benchsupport
