/*
 * Builds the messages of failed relay exchanges and classifies them. Each error pairs a Persian
 * sentence from failureSentence with the client's detail and the shown URL, isolated left to right
 * on a second line. It keeps the kind, status and requestSent flag that the delivery questions
 * read.
 */
#include "relay/ExchangeError.h"

#include "common/PersianNumber.h"

namespace relay {

namespace {

// The technical line, kept left to right inside the Persian message.
QString isolated(const QString &text)
{
    // U+2066 and U+2069 are the Unicode left-to-right isolate and pop-directional-isolate marks,
    // so English detail keeps its order inside right-to-left text.
    return QChar(0x2066) + text + QChar(0x2069);
}

QString messageOf(const QString &sentence, const QString &detail, const QString &url)
{
    QString technical = detail;
    if (!url.isEmpty())
        technical += QStringLiteral(" — ") + url;
    return sentence + QLatin1Char('\n') + isolated(technical);
}

} // namespace

ExchangeError::ExchangeError(Kind kind, const QString &detail, const QString &url, int httpStatus,
                             bool requestSent)
    : ExchangeError(failureSentence(kind, httpStatus, requestSent), kind, detail, url, httpStatus,
                    requestSent)
{}

ExchangeError::ExchangeError(const QString &sentence, Kind kind, const QString &detail,
                             const QString &url, int httpStatus, bool requestSent)
    : AppError(messageOf(sentence, detail, url)), m_kind(kind), m_status(httpStatus),
      m_requestSent(requestSent), m_detail(detail), m_sentence(sentence)
{}

bool ExchangeError::mayHaveDelivered() const
{
    return m_requestSent &&
           (m_kind == Kind::TimedOut || m_kind == Kind::Broken || m_kind == Kind::Other);
}

bool ExchangeError::surelyNotDelivered() const
{
    // unreachable() wins over requestSent: a Certificate failure counts as not delivered even when
    // requestSent is true.
    return !m_requestSent || unreachable();
}

bool ExchangeError::unreachable() const
{
    return m_kind == Kind::NoConnection || m_kind == Kind::HostNotFound ||
           m_kind == Kind::Certificate || m_kind == Kind::BadAddress;
}

QString failureSentence(ExchangeError::Kind kind, int httpStatus, bool requestSent)
{
    switch (kind) {
    case ExchangeError::Kind::BadAddress:
        return QStringLiteral("نشانی سرویس پیامک در تنظیمات نادرست است (فقط http و https "
                              "پذیرفته می شود).");
    case ExchangeError::Kind::NoConnection:
        return QStringLiteral("به سرویس پیامک وصل نشد: این رایانه به اینترنت وصل نیست یا "
                              "سرویس در دسترس نیست.");
    case ExchangeError::Kind::HostNotFound:
        return QStringLiteral("نشانی سرویس پیامک پیدا نشد: نام آن در تنظیمات نادرست است یا "
                              "این رایانه به اینترنت وصل نیست.");
    case ExchangeError::Kind::TimedOut:
        // TimedOut, Broken and Other choose between two sentences by requestSent; the other kinds
        // ignore it.
        return requestSent ? QStringLiteral("درخواست فرستاده شد، اما سرویس پیامک در زمان مقرر "
                                            "پاسخ نداد.")
                           : QStringLiteral("سرویس پیامک در زمان مقرر پاسخ نداد.");
    case ExchangeError::Kind::HttpStatus:
        // Example: status 404 is written in Persian digits by common::persianNumber.
        return QStringLiteral("سرویس پیامک با کد خطای %1 پاسخ داد.")
            .arg(common::persianNumber(httpStatus));
    case ExchangeError::Kind::Certificate:
        return QStringLiteral("گواهی امنیتی سرویس پیامک معتبر شناخته نشد؛ برای امنیت، چیزی "
                              "فرستاده نشد.");
    case ExchangeError::Kind::Broken:
        return requestSent ? QStringLiteral("ارتباط با سرویس پیامک پیش از رسیدن پاسخ قطع شد.")
                           : QStringLiteral("ارتباط با سرویس پیامک پیش از فرستادن درخواست قطع "
                                            "شد.");
    case ExchangeError::Kind::Other:
        // Other leaves the switch for the general sentence below, which also serves any value
        // outside the listed kinds.
        break;
    }
    return requestSent ? QStringLiteral("درخواست فرستاده شد، اما پاسخ سرویس پیامک خوانده نشد.")
                       : QStringLiteral("ارتباط با سرویس پیامک انجام نشد.");
}

} // namespace relay
