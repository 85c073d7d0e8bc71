#include "send/Dispatcher.h"

#include "app/Account.h"
#include "common/AppError.h"
#include "send/Queue.h"
#include "store/Sql.h"

#include <QSqlError>
#include <QSqlQuery>

#include <QLocale>

#include <exception>

namespace sending {

namespace {

QString messageOf(const std::exception &e)
{
    if (const auto *app = dynamic_cast<const AppError *>(&e))
        return app->message();
    return QString::fromLocal8Bit(e.what());
}

QString number(int n)
{
    return QLocale(QLocale::Persian, QLocale::Iran).toString(n);
}

// What stayed of the run: `sent` messages went out and left the queue,
// `waiting` marked ones, this one among them, are still queued.
QString kept(int sent, int waiting)
{
    return QStringLiteral("ارسال متوقف شد. %1 پیامک پیش از این فرستاده و از صف برداشته شد؛ "
                          "%2 پیامک، از جمله همین پیامک، با علامت انتخاب در صف ماند.")
        .arg(number(sent), number(waiting));
}

} // namespace

Dispatcher::Dispatcher(const QSqlDatabase &db, const QString &primaryUrl,
                       const QString &fallbackUrl, Exchange exchange)
    : m_db(db), m_primaryUrl(primaryUrl), m_fallbackUrl(fallbackUrl),
      m_exchange(std::move(exchange))
{}

QString Dispatcher::post(const QString &body)
{
    try {
        return m_exchange(body, m_primaryUrl);
    } catch (const std::exception &) {
        // Any failure of the primary endpoint: the fallback, once. Its own
        // failure goes to the caller.
    }
    return m_exchange(body, m_fallbackUrl);
}

Dispatcher::Outcome Dispatcher::run()
{
    const app::Account account = app::readAccount(m_db, m_protection);
    if (onStatement)
        onStatement(kMarkedRowsText);
    const QList<QueuedMessage> rows = readMarkedRows(m_db);
    // One removal statement for the run; each removal commits on its own, so
    // a row that was answered leaves the queue before the next one is sent.
    QSqlQuery removal(m_db);
    if (!rows.isEmpty() && !removal.prepare(kRemoveRowSql))
        throw AppError(store::errorText(removal.lastError()));

    // Each removal is committed before the next row is sent, without a disk
    // flush of its own: a killed program keeps them all, and a power cut
    // could only bring back rows that were answered (sent again, never
    // lost). The flush comes once, when the loop ends.
    store::GroupedCommits grouped(m_db);
    Outcome outcome;
    outcome.total = int(rows.size());
    for (const QueuedMessage &row : rows) {
        if (stopRequested && stopRequested()) {
            outcome.stopped = true;
            break;
        }
        if (onProgress)
            onProgress(outcome.handled, outcome.total, row);
        // What stays if this row fails: it and every row after it.
        const int waiting = outcome.total - outcome.handled;
        const int sentBefore = outcome.answered;

        const bool hasNumber = !trimBlanks(row.SmsRecivier).isEmpty();
        if (hasNumber) {
            QString answer;
            try {
                answer = post(requestBody(account, row));
            } catch (const std::exception &e) {
                throw AppError(
                    QStringLiteral("پیامک %1 به سرویس پیامک نرسید؛ نه نشانی اصلی پاسخ داد و نه "
                                   "نشانی پشتیبان:\n%2\n\n%3")
                        .arg(recipientText(row), messageOf(e), kept(sentBefore, waiting)));
            }
            ++outcome.answered;
            if (onAnswer)
                onAnswer(answer);
        }
        try {
            removal.bindValue(0, row.rowid);
            store::exec(removal);
        } catch (const std::exception &e) {
            if (hasNumber)
                throw AppError(
                    QStringLiteral("پیامک %1 فرستاده شد و پاسخ سرویس در گزارش آمد، اما برداشتن آن "
                                   "از صف انجام نشد:\n%2\n\n%3\nاین پیامک فرستاده شده است: پیش از "
                                   "ارسال دوباره، علامت انتخاب آن را بردارید.")
                        .arg(recipientText(row), messageOf(e), kept(sentBefore, waiting)));
            throw AppError(QStringLiteral("پیامک بدون شماره تلفن %1 از صف برداشته نشد:\n%2\n\n%3")
                               .arg(recipientText(row), messageOf(e), kept(sentBefore, waiting)));
        }
        ++outcome.handled;
    }
    return outcome;
}

} // namespace sending
