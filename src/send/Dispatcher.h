#pragma once

#include "account/Account.h"
#include "account/PasswordProtection.h"
#include "message/Variables.h"
#include "send/SendLog.h"

#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace sending {

// Why an account cannot send: a Persian text that says where to fix it
// (the settings dialog), or empty when it can. An account without a user
// name, or whose saved password cannot be opened on this computer, would
// only send requests the relay must refuse.
QString accountProblem(const account::Account &account);

// The send loop: every marked queue row (or the rows it is given) goes to
// the relay as one request, the primary send endpoint first and, after any
// failure there, once to the fallback send endpoint. Up to `parallel`
// messages are in flight together; each answer is handed on for the log, and
// a row that was answered leaves the queue by its rowid in one transaction
// with its record in the send history (SendLog.h).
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
// connection's). run() waits for the exchanges and handles no events: a
// program without a window, a test. A window uses start(): the run goes on
// from the calling thread's event loop, the window stays alive, and its
// outcome comes to a slot. Neither handles events itself nor waits in an
// event loop of its own.
class Dispatcher
{
public:
    // Posts `body` to `url` and returns the answer text; throws on any
    // failure (relay::ExchangeError says whether the whole request had been
    // written). Called on the run's own threads, up to `parallel` at once.
    using Exchange = std::function<QString(const QString &body, const QString &url)>;

    // Why a run started no further message before its end.
    enum class Stop
    {
        None,           // it went to its end
        User,           // the user stopped it
        FailuresInARow, // kFailuresInARow messages in a row failed
        Unreachable,    // a failure said the relay cannot be reached at all
        Refusal,        // the relay refused a message
        Database        // a record or a removal could not be written
    };
    // This many failed messages in a row (by their numbers) stop a run: the
    // relay or the connection is down, and every further message would only
    // wait.
    static constexpr int kFailuresInARow = 3;

    struct Outcome
    {
        int total = 0;       // marked rows read
        int primary = 0;     // answered by the primary endpoint: removed
        int fallback = 0;    // answered by the fallback endpoint: removed
        int noNumber = 0;    // without a recipient number: removed, nothing sent
        int refused = 0;     // answered with a refusal: queued, unmarked
        // Not requested: the number is no mobile number (message::
        // isMobileNumber: a landline, a number cut short). Queued, unmarked;
        // their numbers among the marked rows (from 1), in order.
        int notMobile = 0;
        QList<int> notMobileNumbers;
        // Neither endpoint answered: queued. Those that may have reached the
        // relay (mayHaveArrived) are unmarked, the others stay marked.
        int failed = 0;
        int mayHaveArrived = 0;
        // Answered, but they may have reached the relay twice: a primary that
        // may have delivered before the fallback answered, or an earlier
        // send that may have arrived.
        int doubtful = 0;
        // On the stop list when the run came to them: not requested, queued,
        // unmarked (and without a time to send).
        int optedOut = 0;
        int sentToday = 0;       // left out before the run (the caller's count)
        int leftOutDoubtful = 0; // left out before the run as may have arrived (the caller's)
        // The failed messages' numbers among the marked rows (from 1), in
        // order: those that surely did not arrive or were answered with an
        // error, and those that may have arrived.
        QList<int> failedNumbers;
        QList<int> mayHaveArrivedNumbers;
        Stop stop = Stop::None;
        // Why the run ended before its end (failures, a refusal, the
        // database), with the message it concerns; empty when it did not, or
        // when the user stopped it.
        QString failure;

        int answered() const { return primary + fallback; }
        int removed() const { return answered() + noNumber; }
        // Marked rows that no message went for: still queued and marked.
        int notReached() const
        {
            return total - removed() - refused - failed - optedOut - notMobile;
        }
        // This run's rows that are still in the queue.
        int stillQueued() const
        {
            return refused + failed + optedOut + notMobile + notReached() + sentToday +
                   leftOutDoubtful;
        }
    };

    Dispatcher(const QSqlDatabase &db, const QString &primaryUrl, const QString &fallbackUrl,
               Exchange exchange);

    // Waits for the messages in flight of a run that has not ended (start),
    // recording each as it ends, and starts none.
    ~Dispatcher();
    Dispatcher(const Dispatcher &) = delete;
    Dispatcher &operator=(const Dispatcher &) = delete;

    // Where the account password's key is kept.
    void setProtection(const account::PasswordProtection &protection) { m_protection = protection; }
    // How many messages are in flight together, 1 to 16 (1: one after the
    // other, each ended before the next starts).
    void setParallel(int messages);
    // What an answer that accepts the message holds (anywhere in it). Unset:
    // every answer removes its row, recorded as answered, never delivered.
    void setAcceptedAnswer(std::optional<QRegularExpression> rule) { m_accepted = std::move(rule); }
    // The rows to send, as read (readRows) just before the run: exactly
    // these, in this order, marked or not. Unset: the marked rows, read
    // with the marked-rows statement.
    void setRows(QList<message::QueuedMessage> rows) { m_givenRows = std::move(rows); }
    // What the rows the run leaves queued (failed, not reached) keep, for
    // what the office is told: their mark (a send by hand), or their time
    // to send (a run of due rows, which are not marked).
    enum class Keeps
    {
        Mark,
        DueTime
    };
    void setRowsKeep(Keeps keeps) { m_keeps = keeps; }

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
    // A row was held back without a request (a number that is no mobile
    // number): it stays queued, unmarked; `reason` is what the office reads
    // (kNotMobileReason).
    std::function<void(qint64 rowid, const QString &reason)> onHeldBack;
    // Asked before a message starts: true starts no more messages (those in
    // flight end and are recorded); the rows not reached stay queued and
    // marked.
    std::function<bool()> stopRequested;

    // Reads the account once (readAccount) and the rows to send, then sends
    // them, the next one starting as soon as fewer than `parallel` are in
    // flight:
    //  - a row whose recipient number is blank is removed, no request is
    //    made and nothing is logged (its record says "skipped");
    //  - a row whose number is on the stop list (read once for the run's
    //    rows as it begins; message::readOptOutAmong) is not requested: it stays queued,
    //    unmarked and without a time to send, with a line in the log and its
    //    record ("optedout");
    //  - a row whose number is no mobile number (message::isMobileNumber:
    //    a landline, a number cut short) is not requested either: it stays
    //    queued, unmarked and without a time to send (it would only be held
    //    back again), with a line in the log and its record ("notmobile");
    //  - otherwise the body (message::requestBody: a mobile number in its
    //    one form, 09 and nine digits) goes to the primary URL; on any
    //    failure the same body goes once to the fallback URL. An answer that holds the
    //    accepted answer (or any answer when none is set) removes the row
    //    with its record ("accepted", or "answered"; the endpoint; the
    //    primary's failure; doubtful when the primary may have delivered
    //    too, or the row was marked as one that may have arrived before);
    //  - an answer without it is a refusal: the row stays queued, unmarked,
    //    its record says "refused" with the answer (and the row is one that
    //    may have arrived, below, when the primary may have had it), and no
    //    message starts after it (the relay would refuse them too: no
    //    credit, a wrong account);
    //  - when the fallback fails too, the row stays queued and its record
    //    says "failed" with both failures. When either endpoint may have had
    //    the whole request without an answer coming back (a time-out or a
    //    closed connection after the request, an answer that could not be
    //    read), the message may have reached the relay: its record is
    //    doubtful and the row is unmarked and marked as such (queuedoubt,
    //    doubtfulRows), all in one transaction. Otherwise it stays marked.
    //    The run goes on with the next message, unless this failure says
    //    the relay cannot be reached at all (both endpoints refused the
    //    connection; an address not found, a certificate not trusted, an
    //    unusable address) or it makes kFailuresInARow failed messages in
    //    a row (by their numbers among the marked rows; a row not requested
    //    neither breaks nor makes a row): then no message starts after it.
    // A row leaves the queue together with its record or not at all. A
    // database failure ends the run as a refusal does. Throws AppError
    // before anything is sent: the account cannot send (accountProblem), or
    // the rows or the statements cannot be read or prepared.
    Outcome run();

    // The same run, driven by the calling thread's events: reads and checks
    // as run() does (throwing the same before anything is sent), starts the
    // first messages and returns. Each exchange that ends is handled on this
    // thread when its events are next handled; when the run has ended,
    // `done` gets its outcome, called from the event loop through `context`
    // (not when `context` is gone by then), so it may destroy the
    // dispatcher. One run at a time.
    void start(QObject *context, std::function<void(const Outcome &)> done);
    // Whether a run started with start() is going on.
    bool isRunning() const;

private:
    class Run;
    friend class Run;
    void drain();

    QSqlDatabase m_db;
    QString m_primaryUrl;
    QString m_fallbackUrl;
    Exchange m_exchange;
    account::PasswordProtection m_protection;
    int m_parallel = 1;
    std::optional<QRegularExpression> m_accepted;
    std::optional<QList<message::QueuedMessage>> m_givenRows;
    Keeps m_keeps = Keeps::Mark;
    std::unique_ptr<Run> m_run;              // the run going on (start)
    std::unique_ptr<QObject> m_receiver;     // where its ended exchanges are handed
    QPointer<QObject> m_doneContext;
    std::function<void(const Outcome &)> m_done;
    // Cleared when the dispatcher goes: a hand-over posted before is dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The lines of a run's report (the box «گزارش ارسال» and the end of the
// log): one a count, Persian digits, the zero counts left out, the failed
// messages with their numbers; `accepted` when an accepting answer was set
// (the relay's answers were read); `due` for a run of due rows, whose
// failed rows keep their time to send rather than a mark.
QStringList summaryLines(const Dispatcher::Outcome &outcome, bool accepted, bool due = false);

// The head of the report of a run the user stopped (%1: the messages
// answered; %2: the marked messages not reached).
extern const QString kStopped;

// How a run ended, for the head of its report: why it stopped, or that it
// went to its end (and how many failed then); `keeps` what the rows left
// queued keep.
QString reportHead(const Dispatcher::Outcome &outcome,
                   Dispatcher::Keeps keeps = Dispatcher::Keeps::Mark);

// Numbers of messages as the report lists them: Persian digits, runs of
// three or more written as a range ("۳، ۵ تا ۹، ۱۲").
QString numberList(QList<int> numbers);

} // namespace sending
