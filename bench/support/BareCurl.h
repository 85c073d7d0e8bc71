#pragma once

#include <QByteArray>

#include <curl/curl.h>

namespace benchsupport {

// What the program's exchange is measured against: libcurl alone posting
// `body` to `url` with the program's two content headers, a fresh handle and
// connection each time, HTTP/1.0, the answer read and dropped.
class BareCurl
{
public:
    BareCurl();
    ~BareCurl();
    BareCurl(const BareCurl &) = delete;
    BareCurl &operator=(const BareCurl &) = delete;

    // Whether the post was answered.
    bool post(const QByteArray &url, const QByteArray &body) const;

private:
    curl_slist *m_headers = nullptr;
};

} // namespace benchsupport
