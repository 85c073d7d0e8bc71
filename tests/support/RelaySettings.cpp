/*
 * Points every relay endpoint at one base URL, with both timeouts. The result comes either as a
 * Settings value, for code that takes one, or as environment variables, for code that loads its
 * own.
 */
#include "support/RelaySettings.h"

#include <QByteArray>

namespace testsupport {

relay::Settings relaySettings(const QString &baseUrl, std::chrono::milliseconds connectTimeout,
                              std::chrono::milliseconds answerTimeout)
{
    relay::Settings settings;
    settings.templateUrl = settings.primaryUrl = settings.fallbackUrl = baseUrl;
    settings.connectTimeout = connectTimeout;
    settings.answerTimeout = answerTimeout;
    return settings;
}

void setRelayEnvironment(const QString &baseUrl, std::chrono::milliseconds connectTimeout,
                         std::chrono::milliseconds answerTimeout)
{
    const QByteArray url = baseUrl.toUtf8();
    qputenv("VARZILSMS_TEMPLATE_URL", url);
    qputenv("VARZILSMS_PRIMARY_URL", url);
    qputenv("VARZILSMS_FALLBACK_URL", url);
    // Timeouts are written as whole milliseconds in decimal text, so 1000ms becomes "1000".
    qputenv("VARZILSMS_CONNECT_TIMEOUT_MS", QByteArray::number(qint64(connectTimeout.count())));
    qputenv("VARZILSMS_ANSWER_TIMEOUT_MS", QByteArray::number(qint64(answerTimeout.count())));
}

} // namespace testsupport
