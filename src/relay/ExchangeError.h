#pragma once

#include "common/AppError.h"

#include <QString>

namespace relay {

// Why an exchange with the relay failed, as the office is told: one Persian
// sentence for the kind of failure (failureSentence), then the HTTP client's
// technical detail on a line of its own.
class ExchangeError : public AppError
{
public:
    enum class Kind
    {
        BadAddress,   // the address in the settings is no http or https URL
        NoConnection, // nothing answered at the address (refused, unreachable)
        HostNotFound, // the host name is not known
        TimedOut,     // no connection, or no whole answer, within the time-outs
        HttpStatus,   // the service answered with a status outside 200-299
        Certificate,  // https: the certificate or the host name is not trusted
        Broken,       // the connection broke or closed before the whole answer
        Other         // anything else the client reports
    };

    // `detail`: the client's own text; `url` without any user name or
    // password. `requestSent`: the whole request had been written before the
    // failure, so the service may have acted on it.
    ExchangeError(Kind kind, const QString &detail, const QString &url, int httpStatus = 0,
                  bool requestSent = false);

    Kind kind() const { return m_kind; }
    int httpStatus() const { return m_status; }
    bool requestSent() const { return m_requestSent; }
    const QString &detail() const { return m_detail; }
    const QString &sentence() const { return m_sentence; }

    // The message may have gone out although no answer came: the whole
    // request was written, then the answer timed out, the connection closed
    // before it, or it could not be read. A refused connection, an unknown
    // host, an error status or an untrusted certificate never count.
    bool mayHaveDelivered() const;
    // The request surely did not reach the service: the connection was
    // refused, the host not found, the address or the certificate not
    // usable, or the exchange ended before the whole request was written.
    // (An error status is neither this nor mayHaveDelivered: the service
    // had the request and answered that it failed.)
    bool surelyNotDelivered() const;
    // The service cannot be reached from here at all: the connection was
    // refused, the host not found, the certificate not trusted or the
    // address unusable. Another message would fare no better.
    bool unreachable() const;

private:
    ExchangeError(const QString &sentence, Kind kind, const QString &detail, const QString &url,
                  int httpStatus, bool requestSent);

    Kind m_kind;
    int m_status;
    bool m_requestSent;
    QString m_detail;
    QString m_sentence;
};

// The one Persian sentence for a kind of failure (`httpStatus` for
// HttpStatus). A time-out, a broken connection or another failure says
// whether it came after the whole request had been written (`requestSent`):
// then the service may have had it.
QString failureSentence(ExchangeError::Kind kind, int httpStatus = 0, bool requestSent = false);

} // namespace relay
