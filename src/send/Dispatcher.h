#pragma once

#include "account/Account.h"
#include "account/PasswordProtection.h"
#include "message/Variables.h"
#include "send/SendLog.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sending {

// Why an account cannot send: a Persian text that says where to fix it
// (the settings dialog), or empty when it can. An account without a user
// name, or whose saved password cannot be opened on this computer, would
// only send requests the relay must refuse.
QString accountProblem(const account::Account &account);

// The send loop: every marked queue row goes to the relay as one request,
// the primary send endpoint first and, after any failure there, once to the
// fallback send endpoint. Up to `parallel` messages are in flight together;
// each answer is handed on for the log, and a row that was answered leaves
// the queue by its rowid in one transaction with its record in the send
// history (SendLog.h).
//
//   sending::Dispatcher d(db, settings.primarySendUrl(), settings.fallbackSendUrl(),
//                         [&](const QString &body, const QString &url) {
//                             return relay::Senderm(body, url, settings);
//                         });
//   d.setParallel(settings.parallelSends);
//   d.setAcceptedAnswer(settings.acceptedAnswer);
//   d.onLog = [&](int number, const QString &line) { log.append(line); };
//   const sending::Dispatcher::Outcome o = d.run();
//
// Only the exchanges run on other threads (a pool of `parallel` threads kept
// for the run: they wait on the network, not on a processor); the database
// work, the callbacks included, runs on the calling thread (the
// connection's), which handles its events while it waits, so a window stays
// alive.
class Dispatcher
{
public:
    // Posts `body` to `url` and returns the answer text; throws on any
    // failure (relay::ExchangeError says whether the whole request had been
    // written). Called on the run's own threads, up to `parallel` at once.
    using Exchange = std::function<QString(const QString &body, const QString &url)>;

    struct Outcome
    {
        int total = 0;       // marked rows read
        int primary = 0;     // answered by the primary endpoint: removed
        int fallback = 0;    // answered by the fallback endpoint: removed
        int noNumber = 0;    // without a recipient number: removed, nothing sent
        int refused = 0;     // answered with a refusal: queued, unmarked
        int failed = 0;      // neither endpoint answered: queued and marked
        int doubtful = 0;    // answered by the fallback after a primary that may have delivered
        int sentToday = 0;   // left out before the run (the caller's count)
        bool stopped = false; // the user stopped the run
        // Why the run ended before its end (a failure or a refusal), with
        // the message it concerns; empty when it did not.
        QString failure;

        int answered() const { return primary + fallback; }
        int removed() const { return answered() + noNumber; }
        // Marked rows that no message went for: still queued and marked.
        int notReached() const { return total - removed() - refused - failed; }
        // This run's rows that are still in the queue.
        int stillQueued() const { return refused + failed + notReached() + sentToday; }
    };

    Dispatcher(const QSqlDatabase &db, const QString &primaryUrl, const QString &fallbackUrl,
               Exchange exchange);

    // Where the account password's key is kept.
    void setProtection(const account::PasswordProtection &protection) { m_protection = protection; }
    // How many messages are in flight together, 1 to 16 (1: one after the
    // other, each ended before the next starts).
    void setParallel(int messages);
    // What an answer that accepts the message holds (anywhere in it). Unset:
    // every answer removes its row, recorded as answered, never delivered.
    void setAcceptedAnswer(std::optional<QRegularExpression> rule) { m_accepted = std::move(rule); }

    // Called with the marked-rows statement's text just before it runs (the
    // dialog puts it on the clipboard).
    std::function<void(const QString &statement)> onStatement;
    // A message starts: `number` is its place among the marked rows (from 1)
    // of `total`.
    std::function<void(int number, int total, const message::QueuedMessage &row)> onStart;
    // A message has ended (sent, refused, failed or left out): `finished` of
    // `total` have.
    std::function<void(int finished, int total)> onProgress;
    // A line for the log, with the number of the message it is about: the
    // relay's answer, or why an endpoint failed. Lines of messages in flight
    // together come in the order their answers come.
    std::function<void(int number, const QString &line)> onLog;
    // The relay refused a message: its row stays queued, unmarked.
    std::function<void(qint64 rowid, const QString &answer)> onRefused;
    // Asked before a message starts: true starts no more messages (those in
    // flight end and are recorded); the rows not reached stay queued and
    // marked.
    std::function<bool()> stopRequested;

    // Reads the account once (readAccount) and the marked rows, then sends
    // them, the next one starting as soon as fewer than `parallel` are in
    // flight:
    //  - a row whose recipient number is blank is removed, no request is
    //    made and nothing is logged (its record says "skipped");
    //  - otherwise the body goes to the primary URL; on any failure the same
    //    body goes once to the fallback URL. An answer that holds the
    //    accepted answer (or any answer when none is set) removes the row
    //    with its record ("accepted", or "answered"; the endpoint; the
    //    primary's failure and whether the primary may have delivered too);
    //  - an answer without it is a refusal: the row stays queued, unmarked,
    //    its record says "refused" with the answer, and no message starts
    //    after it (the relay would refuse them too: no credit, a wrong
    //    account);
    //  - when the fallback fails too, the row stays queued and marked, its
    //    record says "failed" with both failures, and no message starts
    //    after it.
    // A row leaves the queue together with its record or not at all. A
    // database failure ends the run the same way. Throws AppError before
    // anything is sent: the account cannot send (accountProblem), or the
    // marked rows or the statements cannot be read or prepared.
    Outcome run();

private:
    QSqlDatabase m_db;
    QString m_primaryUrl;
    QString m_fallbackUrl;
    Exchange m_exchange;
    account::PasswordProtection m_protection;
    int m_parallel = 1;
    std::optional<QRegularExpression> m_accepted;
};

// The lines of a run's report (the box «گزارش ارسال» and the end of the
// log): one a count, Persian digits, the zero counts left out; `accepted`
// when an accepting answer was set (the relay's answers were read).
QStringList summaryLines(const Dispatcher::Outcome &outcome, bool accepted);

} // namespace sending
