#pragma once

#include "account/PasswordProtection.h"
#include "message/SendRequest.h"
#include "send/SendLog.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace sending {

// The send loop: every marked queue row goes to the relay as one request,
// the primary send endpoint first and, after any failure there, once to the
// fallback send endpoint; each answer is handed on for the log, and the row
// that was answered is removed by its rowid in one transaction with its
// record in the send history (SendLog.h).
//
//   sending::Dispatcher d(db, settings.primarySendUrl(), settings.fallbackSendUrl(),
//                      [&](const QString &body, const QString &url) {
//                          return relay::Senderm(body, url, settings);
//                      });
//   d.onAnswer = [&](const QString &answer) { log.append(answer); };
//   const sending::Dispatcher::Outcome o = d.run();
//
// The database work runs on the calling thread (the connection's); only the
// exchange may hand its work to another thread (common::offThread), which is
// how the send dialog keeps its window alive.
class Dispatcher
{
public:
    // Posts `body` to `url` and returns the answer text; throws (AppError)
    // on any failure.
    using Exchange = std::function<QString(const QString &body, const QString &url)>;

    struct Outcome
    {
        int total = 0;        // marked rows read
        int handled = 0;      // removed: answered, or without a recipient number
        int answered = 0;     // answers handed to onAnswer
        bool stopped = false; // stopRequested() ended the loop early
    };

    Dispatcher(const QSqlDatabase &db, const QString &primaryUrl, const QString &fallbackUrl,
               Exchange exchange);

    // Where the account password's key is kept.
    void setProtection(const account::PasswordProtection &protection) { m_protection = protection; }

    // Called with the marked-rows statement's text just before it runs (the
    // dialog puts it on the clipboard).
    std::function<void(const QString &statement)> onStatement;
    // Called before each row: `done` rows of `total` are behind, `row` is next.
    std::function<void(int done, int total, const message::QueuedMessage &row)> onProgress;
    // Called with each relay answer, in order.
    std::function<void(const QString &answer)> onAnswer;
    // Asked before each row: true ends the loop there (the message in
    // flight is finished first); the rows not reached stay queued and marked.
    std::function<bool()> stopRequested;

    // Reads the account once (readAccount), reads the marked rows, then
    // sends them in the table's order:
    //  - a row whose recipient number is blank is removed, no request is
    //    made and nothing is logged (its record says "skipped");
    //  - otherwise the body goes to the primary URL; on any failure the same
    //    body goes once to the fallback URL; the answer goes to onAnswer and
    //    the row is removed (its record says "answered", by which endpoint,
    //    with the answer, and with the primary's failure when the fallback
    //    answered).
    // A row leaves the queue together with its record or not at all.
    // When the fallback fails too, AppError: the rows handled before are
    // gone, this row and every row after it stay queued and marked, and this
    // row's failure is recorded ("failed", both endpoints' failures); the
    // text names the recipient, the fallback's failure and what was kept. A
    // database failure ends the loop the same way.
    Outcome run();

private:
    // Posts to the primary URL, then to the fallback one; notes in `record`
    // the endpoint that answered and the primary's failure.
    QString post(const QString &body, SendRecord &record);

    QSqlDatabase m_db;
    QString m_primaryUrl;
    QString m_fallbackUrl;
    Exchange m_exchange;
    account::PasswordProtection m_protection;
};

} // namespace sending
