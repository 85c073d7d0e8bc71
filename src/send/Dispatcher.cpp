#include "send/Dispatcher.h"

#include "account/Account.h"
#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "common/Trim.h"
#include "send/Queue.h"
#include "send/SendLog.h"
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

// What stayed of the run: `sent` messages went out and left the queue,
// `waiting` marked ones, this one among them, are still queued.
QString kept(int sent, int waiting)
{
    return QStringLiteral("ارسال متوقف شد. %1 پیامک پیش از این فرستاده و از صف برداشته شد؛ "
                          "%2 پیامک، از جمله همین پیامک، با علامت انتخاب در صف ماند.")
        .arg(common::persianNumber(sent), common::persianNumber(waiting));
}

} // namespace

Dispatcher::Dispatcher(const QSqlDatabase &db, const QString &primaryUrl,
                       const QString &fallbackUrl, Exchange exchange)
    : m_db(db), m_primaryUrl(primaryUrl), m_fallbackUrl(fallbackUrl),
      m_exchange(std::move(exchange))
{}

QString Dispatcher::post(const QString &body, SendRecord &record)
{
    try {
        QString answer = m_exchange(body, m_primaryUrl);
        record.endpoint = kPrimary;
        return answer;
    } catch (const std::exception &e) {
        // Any failure of the primary endpoint: the fallback, once. Its own
        // failure goes to the caller; the primary's stays in the record.
        record.error = QStringLiteral("نشانی اصلی: ") + messageOf(e);
    }
    QString answer = m_exchange(body, m_fallbackUrl);
    record.endpoint = kFallback;
    return answer;
}

Dispatcher::Outcome Dispatcher::run()
{
    const account::Account account = account::readAccount(m_db, m_protection);
    if (onStatement)
        onStatement(kMarkedRowsText);
    const QList<message::QueuedMessage> rows = readMarkedRows(m_db);
    Outcome outcome;
    outcome.total = int(rows.size());
    if (rows.isEmpty())
        return outcome;

    // One removal statement and one history statement for the run.
    QSqlQuery removal = store::prepare(m_db, kRemoveRowSql);
    SendLogWriter history(m_db);
    const QHash<QString, QString> templates = readTemplateTexts(m_db);

    // A handled row leaves the queue in one transaction with its history
    // record, committed before the next row is sent, without a disk flush
    // of its own: a killed program keeps them all, and a power cut could
    // only bring back rows that were answered (sent again, never lost),
    // each with or without its record, never one of the two. The flush
    // comes once, when the loop ends.
    store::GroupedCommits grouped(m_db);
    for (const message::QueuedMessage &row : rows) {
        if (stopRequested && stopRequested()) {
            outcome.stopped = true;
            break;
        }
        if (onProgress)
            onProgress(outcome.handled, outcome.total, row);
        // What stays if this row fails: it and every row after it.
        const int waiting = outcome.total - outcome.handled;
        const int sentBefore = outcome.answered;

        SendRecord record = recordOf(templates, account, row);
        const bool hasNumber = !common::trimBlanksAndControls(row.SmsRecivier).isEmpty();
        if (hasNumber) {
            QString answer;
            try {
                answer = post(message::requestBody(account, row), record);
            } catch (const std::exception &e) {
                QString message =
                    QStringLiteral("پیامک %1 به سرویس پیامک نرسید؛ نه نشانی اصلی پاسخ داد و نه "
                                   "نشانی پشتیبان:\n%2\n\n%3")
                        .arg(message::recipientText(row), messageOf(e), kept(sentBefore, waiting));
                // The failure goes into the history too; the row stays queued.
                record.time = QDateTime::currentDateTimeUtc();
                record.outcome = kFailed;
                record.endpoint.clear();
                record.error += QStringLiteral("\nنشانی پشتیبان: ") + messageOf(e);
                try {
                    history.write(record);
                } catch (const std::exception &writing) {
                    message += QStringLiteral("\n\nاین خطا در سابقه ارسال ثبت نشد:\n") +
                               messageOf(writing);
                }
                throw AppError(message);
            }
            ++outcome.answered;
            if (onAnswer)
                onAnswer(answer);
            record.outcome = kAnswered;
            record.answer = answer;
        } else {
            record.outcome = kSkipped;
        }
        record.time = QDateTime::currentDateTimeUtc();
        try {
            store::Transaction both(m_db);
            history.write(record);
            removal.bindValue(0, row.rowid);
            store::exec(removal);
            both.commit();
        } catch (const std::exception &e) {
            if (hasNumber)
                throw AppError(
                    QStringLiteral("پیامک %1 فرستاده شد و پاسخ سرویس در گزارش آمد، اما برداشتن آن "
                                   "از صف و ثبت آن در سابقه ارسال انجام نشد:\n%2\n\n%3\nاین پیامک "
                                   "فرستاده شده است: پیش از ارسال دوباره، علامت انتخاب آن را "
                                   "بردارید.")
                        .arg(message::recipientText(row), messageOf(e), kept(sentBefore, waiting)));
            throw AppError(
                QStringLiteral("پیامک بدون شماره تلفن %1 از صف برداشته نشد:\n%2\n\n%3")
                    .arg(message::recipientText(row), messageOf(e), kept(sentBefore, waiting)));
        }
        ++outcome.handled;
    }
    return outcome;
}

} // namespace sending
