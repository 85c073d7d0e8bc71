#include "send/Dispatcher.h"

#include "common/AppError.h"
#include "common/OffThread.h"
#include "common/PersianNumber.h"
#include "common/Trim.h"
#include "message/MobileNumber.h"
#include "message/OptOut.h"
#include "message/SendRequest.h"
#include "relay/ExchangeError.h"
#include "relay/Settings.h"
#include "send/Queue.h"
#include "send/SendLog.h"
#include "store/Sql.h"

#include <QSqlQuery>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sending {

namespace {

QString messageOf(const std::exception &e)
{
    if (const auto *app = dynamic_cast<const AppError *>(&e))
        return app->message();
    return QString::fromLocal8Bit(e.what());
}

// Why one endpoint failed for a message.
struct EndpointFailure
{
    QString error;    // the message shown (sentence, then the client's detail)
    QString sentence; // the same for the log, without the detail
    // The whole request was written and no answer came back (ExchangeError).
    bool mayHaveDelivered = false;
    // The request surely did not reach the endpoint.
    bool notDelivered = true;
    // Nothing answered at the address: the connection was refused.
    bool refused = false;
    // The address was not found, its certificate not trusted, or it is no
    // usable address: another message would fare no better.
    bool noRelay = false;
};

EndpointFailure failureOf(const std::exception &e)
{
    EndpointFailure f;
    f.error = messageOf(e);
    f.sentence = f.error;
    // Anything but the exchange's own failure came before a request was
    // made (the HTTP library could not be loaded or set up).
    if (const auto *x = dynamic_cast<const relay::ExchangeError *>(&e)) {
        using Kind = relay::ExchangeError::Kind;
        f.sentence = x->sentence();
        f.mayHaveDelivered = x->mayHaveDelivered();
        f.notDelivered = x->surelyNotDelivered();
        f.refused = x->kind() == Kind::NoConnection;
        f.noRelay = x->unreachable() && !f.refused;
    }
    return f;
}

EndpointFailure unknownFailure()
{
    EndpointFailure f;
    f.error = f.sentence = QStringLiteral("خطای ناشناخته");
    return f;
}

// What became of one message's exchanges, made on a thread of the run.
struct Exchanged
{
    int index = -1;        // in the run's rows
    bool answered = false; // one endpoint answered: `answer` holds it
    QString answer;
    QString endpoint; // kPrimary or kFallback
    std::optional<EndpointFailure> primary;
    std::optional<EndpointFailure> fallback;
};

// The primary, then (on any failure there) the fallback once.
Exchanged exchangeOne(const Dispatcher::Exchange &exchange, int index, const QString &body,
                      const QString &primaryUrl, const QString &fallbackUrl)
{
    Exchanged r;
    r.index = index;
    try {
        r.answer = exchange(body, primaryUrl);
        r.answered = true;
        r.endpoint = kPrimary;
        return r;
    } catch (const std::exception &e) {
        r.primary = failureOf(e);
    } catch (...) {
        r.primary = unknownFailure();
    }
    try {
        r.answer = exchange(body, fallbackUrl);
        r.answered = true;
        r.endpoint = kFallback;
    } catch (const std::exception &e) {
        r.fallback = failureOf(e);
    } catch (...) {
        r.fallback = unknownFailure();
    }
    return r;
}

// What a message whose two endpoints failed may have done.
enum class FailedMessage
{
    NotArrived,     // surely did not reach the relay: stays marked
    ErrorAnswered,  // the relay had it and answered with an error: stays marked
    MayHaveArrived, // the relay may have it, no answer came: unmarked, asked about
};

FailedMessage failedMessage(const EndpointFailure &primary, const EndpointFailure &fallback)
{
    if (primary.mayHaveDelivered || fallback.mayHaveDelivered)
        return FailedMessage::MayHaveArrived;
    if (primary.notDelivered && fallback.notDelivered)
        return FailedMessage::NotArrived;
    return FailedMessage::ErrorAnswered;
}

// How a row left queued is kept, in the sentences that say so.
QString keptWith(Dispatcher::Keeps keeps)
{
    return keeps == Dispatcher::Keeps::DueTime ? QStringLiteral("با زمان ارسال خود")
                                               : QStringLiteral("با علامت انتخاب");
}

// What becomes of the rows after a run that stopped, and what the office
// does; `fix` says what to set right first (empty: nothing but waiting).
QString laterRowsSentence(Dispatcher::Keeps keeps, const QString &fix)
{
    if (keeps == Dispatcher::Keeps::DueTime)
        return QStringLiteral("پیامک های بعدی با زمان ارسال خود در صف ماندند و چند دقیقه بعد "
                              "دوباره فرستاده می شوند") +
               (fix.isEmpty() ? QStringLiteral(".")
                              : QStringLiteral("؛ اگر باز فرستاده نشدند، ") + fix + u'.');
    return QStringLiteral("پیامک های علامت دار بعدی در صف ماندند؛ ") +
           (fix.isEmpty() ? QStringLiteral("کمی بعد") : QStringLiteral("پس از ") + fix) +
           QStringLiteral(" دوباره بفرستید.");
}

// The sentence that says what became of a failed message; `who` names it
// (message::recipientText), or is empty for "this message" (the log).
QString failedMessageSentence(FailedMessage kind, const QString &who, Dispatcher::Keeps keeps)
{
    const QString message =
        who.isEmpty() ? QStringLiteral("این پیامک") : QStringLiteral("پیامک ") + who;
    switch (kind) {
    case FailedMessage::NotArrived:
        return message + QStringLiteral(" به سرویس پیامک نرسید؛ ") + keptWith(keeps) +
               QStringLiteral(" در صف ماند.");
    case FailedMessage::ErrorAnswered:
        return message + QStringLiteral(" فرستاده نشد: سرویس پیامک با خطا پاسخ داد؛ ") +
               keptWith(keeps) + QStringLiteral(" در صف ماند.");
    case FailedMessage::MayHaveArrived:
        break;
    }
    return message + QStringLiteral(" ممکن است به سرویس پیامک رسیده باشد، اما پاسخی از سرویس "
                                    "نیامد؛ بی علامت در صف ماند و پیش از ارسال دوباره پرسیده "
                                    "می شود.");
}

// The messages in flight: each exchange on one of the run's own threads,
// its end handed back to the calling thread. The threads are the run's, not
// the program's shared pool: they wait on the network, up to sixteen at
// once, while the shared pool has as many threads as processors. A relay on
// the same computer answers in a fraction of a millisecond: a hand-over
// costs a condition variable (next), or one posted event for all the
// exchanges that ended meanwhile (whenEnded), not one a message.
class Flights
{
public:
    explicit Flights(int threads) : m_threads(threads) {}

    ~Flights()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_work.notify_all();
        // Nothing of the run outlives it: every exchange has ended.
        for (std::thread &t : m_running)
            t.join();
    }

    // Called on an exchange's thread each time one ends while none that
    // ended before is waiting to be taken (so once for several that end
    // together): the caller posts itself a wake-up.
    void whenEnded(std::function<void()> wake)
    {
        std::lock_guard lock(m_mutex);
        m_wake = std::move(wake);
    }

    void start(std::function<Exchanged()> work)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(work));
        }
        if (int(m_running.size()) < m_threads && int(m_running.size()) <= m_inFlight)
            m_running.emplace_back([this] { serve(); });
        ++m_inFlight;
        m_work.notify_one();
    }

    int inFlight() const { return m_inFlight; }

    // The next message to end; waits for one when none has yet. Handles no
    // events meanwhile.
    Exchanged next()
    {
        std::unique_lock lock(m_mutex);
        m_endedSignal.wait(lock, [this] { return !m_ended.empty(); });
        Exchanged r = std::move(m_ended.front());
        m_ended.pop_front();
        --m_inFlight;
        return r;
    }

    // The messages that have ended since the last call, without waiting.
    std::deque<Exchanged> takeEnded()
    {
        std::deque<Exchanged> ended;
        {
            std::lock_guard lock(m_mutex);
            ended.swap(m_ended);
        }
        m_inFlight -= int(ended.size());
        return ended;
    }

private:
    void serve()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_work.wait(lock, [this] { return m_closing || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            std::function<Exchanged()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            Exchanged r = job();
            lock.lock();
            const bool first = m_ended.empty();
            m_ended.push_back(std::move(r));
            m_endedSignal.notify_one();
            if (first && m_wake)
                m_wake();
        }
    }

    const int m_threads;
    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_endedSignal;
    std::deque<std::function<Exchanged()>> m_jobs;
    std::deque<Exchanged> m_ended;
    std::vector<std::thread> m_running;
    bool m_closing = false;
    int m_inFlight = 0; // the caller's own count
};

const QString kUnmarkRowSql = QStringLiteral(" update smstmp set sel=0 where rowid= ? ");
const QString kUnscheduleRowSql = QStringLiteral("delete from queuedue where queuerowid = ?");

} // namespace

QString accountProblem(const account::Account &account)
{
    if (account.passwordUnreadable)
        return QStringLiteral(
            "رمز حساب پیامک که ذخیره شده است روی این رایانه باز نمی شود (برای نمونه پایگاه داده "
            "از رایانه یا کاربر دیگری آمده است)؛ هیچ پیامکی فرستاده نشد.\nدر «تنظیمات پیام کوتاه» "
            "رمز را دوباره وارد و ذخیره کنید.");
    if (common::trimBlanksAndControls(account.userName).isEmpty())
        return QStringLiteral("نام کاربری حساب پیامک مدرسه وارد نشده است؛ هیچ پیامکی فرستاده "
                              "نشد.\nدر «تنظیمات پیام کوتاه» حساب مدرسه را وارد و ذخیره کنید.");
    return {};
}

// One run of the loop: what it has read, its statements, the messages in
// flight and what has become of each. Both drivers use it: run() waits for
// each exchange in turn, start() is handed the ended ones by the events of
// the calling thread.
class Dispatcher::Run
{
public:
    explicit Run(Dispatcher &d) : m_d(d), m_db(d.m_db)
    {
        m_account = account::readAccount(m_db, d.m_protection);
        if (const QString problem = accountProblem(m_account); !problem.isEmpty())
            throw AppError(problem);
        if (d.m_givenRows) {
            m_rows = *d.m_givenRows;
        } else {
            if (d.onStatement)
                d.onStatement(kMarkedRowsText);
            m_rows = readMarkedRows(m_db);
        }
        m_outcome.total = int(m_rows.size());
        if (m_rows.isEmpty())
            return;

        // One removal, one unmarking, one doubt mark and one history
        // statement for the run.
        m_removal = store::prepare(m_db, kRemoveRowSql);
        m_unmarking = store::prepare(m_db, kUnmarkRowSql);
        m_doubting = store::prepare(m_db, kMarkDoubtfulSql);
        m_unscheduling = store::prepare(m_db, kUnscheduleRowSql);
        // The stop list as the run begins, for the run's own numbers: a
        // number listed later in the run is the next run's.
        QStringList numbers;
        numbers.reserve(m_rows.size());
        for (const message::QueuedMessage &row : std::as_const(m_rows))
            numbers << row.number;
        m_optedOut = message::readOptOutAmong(m_db, numbers);
        m_history.emplace(m_db);
        m_templates = readTemplateTexts(m_db);
        // Rows that may have reached the relay in an earlier run: sent again
        // only because the office chose so, and recorded as possibly twice.
        m_doubtfulBefore = doubtfulRows(m_db);
        m_fates.assign(m_rows.size(), Fate::Open);

        // A row leaves the queue in one transaction with its history record,
        // committed at once without a disk flush of its own: a killed
        // program keeps them all, and a power cut could only bring back rows
        // that were answered (sent again, never lost), each with or without
        // its record, never one of the two. The flush comes once, when the
        // run ends.
        m_grouped.emplace(m_db);
        m_flights.emplace(d.m_parallel);
    }

    bool isEmpty() const { return m_rows.isEmpty(); }
    bool hasFlights() const { return m_flights.has_value(); }
    Flights &flights() { return *m_flights; }
    bool anyInFlight() const { return m_flights && m_flights->inFlight() > 0; }

    // Starts messages while fewer than `parallel` are in flight and the run
    // may start more.
    void startMore()
    {
        while (m_starting && m_next < m_outcome.total && m_flights->inFlight() < m_d.m_parallel) {
            if (m_d.stopRequested && m_d.stopRequested()) {
                halt(Stop::User, {});
                break;
            }
            const int index = m_next++;
            const message::QueuedMessage &row = m_rows.at(index);
            if (m_d.onStart)
                m_d.onStart(index + 1, m_outcome.total, row);
            if (const std::optional<LeftOut> out = leftOutBeforeRequest(row)) {
                SendRecord record = recordOf(m_templates, m_account, row);
                record.outcome = out->outcome;
                if (!out->logLine.isEmpty())
                    log(index, out->logLine);
                if (keepOrStop(record,
                               {{out->removed ? &m_removal : &m_unmarking, {row.rowid}},
                                {out->removed ? nullptr : &m_unscheduling, {row.rowid}}},
                               out->whenFailing.arg(message::recipientText(row)))) {
                    ++(m_outcome.*(out->count));
                    if (out->numbers)
                        (m_outcome.*(out->numbers)) << index + 1;
                    if (!out->reason.isEmpty() && m_d.onHeldBack)
                        m_d.onHeldBack(row.rowid, out->reason);
                }
                m_fates[index] = Fate::LeftOut;
                ended();
                continue;
            }
            m_flights->start([exchange = m_d.m_exchange, index,
                              body = message::requestBody(m_account, row),
                              primary = m_d.m_primaryUrl, fallback = m_d.m_fallbackUrl] {
                return exchangeOne(exchange, index, body, primary, fallback);
            });
        }
    }

    // No message starts after this; those in flight are still handled.
    void stopStarting() { m_starting = false; }

    // What became of one message: its record, and the row kept or removed
    // with it.
    void handle(const Exchanged &x)
    {
        const message::QueuedMessage &row = m_rows.at(x.index);
        const QString who = message::recipientText(row);
        SendRecord record = recordOf(m_templates, m_account, row);
        record.time = QDateTime::currentDateTimeUtc(); // the doubt mark's time too
        if (x.primary) {
            record.error = QStringLiteral("نشانی اصلی: ") + x.primary->error;
            log(x.index, QStringLiteral("نشانی اصلی: ") + x.primary->sentence);
        }

        if (!x.answered) {
            handleFailed(x, row, who, record);
            ended();
            return;
        }

        m_fates[x.index] = Fate::Answered;
        record.endpoint = x.endpoint;
        record.answer = x.answer;
        record.doubtful =
            (x.primary && x.primary->mayHaveDelivered) || m_doubtfulBefore.contains(row.rowid);
        const QRegularExpressionMatch accepting =
            m_d.m_accepted ? m_d.m_accepted->match(x.answer) : QRegularExpressionMatch();
        // The relay's number for the message, when the accepting answer
        // names it (a group `id`): kept with the record and given in the log.
        if (accepting.hasMatch())
            record.messageId = accepting.captured(QStringLiteral("id"));
        log(x.index, record.messageId.isEmpty()
                         ? x.answer
                         : QStringLiteral("%1 (شناسه پیامک: %2)").arg(x.answer, record.messageId));
        if (m_d.m_accepted && !accepting.hasMatch()) {
            // A refusal (no credit, a wrong account, a blocked number): the
            // row stays queued, unmarked, and no message starts after it.
            // A primary that may have had it leaves it one that may have
            // arrived, as a failure would.
            record.outcome = kRefused;
            const bool mayHaveArrived = x.primary && x.primary->mayHaveDelivered;
            if (keepOrStop(record,
                           {{&m_unmarking, {row.rowid}},
                            {mayHaveArrived ? &m_doubting : nullptr,
                             {row.rowid, timeText(record.time)}}},
                           QStringLiteral("سرویس پیامک پیامک %1 را نپذیرفت، اما این در صف و "
                                          "سابقه ارسال ثبت نشد")
                               .arg(who))) {
                ++m_outcome.refused;
                if (m_d.onRefused)
                    m_d.onRefused(row.rowid, x.answer);
            }
            halt(Stop::Refusal,
                 (m_d.m_keeps == Keeps::DueTime
                      ? QStringLiteral("سرویس پیامک پیامک %1 را نپذیرفت و ارسال متوقف شد. پاسخ "
                                       "سرویس:\n%2\n\nاین پیامک بی علامت انتخاب و بی زمان ارسال "
                                       "در صف ماند و پیامک های بعدی با زمان ارسال خود؛ پس از رفع "
                                       "مشکل (برای نمونه حساب یا اعتبار پیامک) این پیامک را "
                                       "دوباره بفرستید.")
                      : QStringLiteral("سرویس پیامک پیامک %1 را نپذیرفت و ارسال متوقف شد. پاسخ "
                                       "سرویس:\n%2\n\nاین پیامک بی علامت انتخاب در صف ماند و "
                                       "پیامک های بعدی با علامت انتخاب؛ پس از رفع مشکل (برای "
                                       "نمونه حساب یا اعتبار پیامک) دوباره بفرستید."))
                     .arg(who, x.answer));
            ended();
            return;
        }

        record.outcome = m_d.m_accepted ? kAccepted : kAnswered;
        if (keepOrStop(
                record, {{&m_removal, {row.rowid}}},
                QStringLiteral("پیامک %1 فرستاده شد و پاسخ سرویس در گزارش آمد، اما برداشتن آن "
                               "از صف و ثبت آن در سابقه ارسال انجام نشد. این پیامک فرستاده شده "
                               "است: پیش از ارسال دوباره، علامت انتخاب آن را بردارید")
                    .arg(who))) {
            ++(x.endpoint == kPrimary ? m_outcome.primary : m_outcome.fallback);
            m_outcome.doubtful += record.doubtful ? 1 : 0;
        }
        ended();
    }

    // Ends the run: the statements go and the commits reach the disk.
    Outcome finish()
    {
        m_flights.reset();
        m_grouped.reset();
        std::sort(m_outcome.notMobileNumbers.begin(), m_outcome.notMobileNumbers.end());
        std::sort(m_outcome.failedNumbers.begin(), m_outcome.failedNumbers.end());
        std::sort(m_outcome.mayHaveArrivedNumbers.begin(), m_outcome.mayHaveArrivedNumbers.end());
        return m_outcome;
    }

private:
    // What becomes of a row no request is made for: its record's outcome,
    // whether it leaves the queue with it (or stays, unmarked and without a
    // time to send), the count of the outcome it adds to, what is said when
    // that cannot be written (%1: the recipient), and its line in the log;
    // for a row that stays because of its number, the list of the rows'
    // numbers it adds to and what the office reads on its row (onHeldBack).
    struct LeftOut
    {
        QString outcome;
        bool removed = true;
        int Outcome::*count = nullptr;
        QString whenFailing;
        QString logLine;
        QList<int> Outcome::*numbers = nullptr;
        QString reason;
    };

    // The checks made on a row before any request is made for it, in order;
    // the first that applies decides. Nothing to send it to: it leaves the
    // queue with its record. Its number is on the stop list: it stays
    // queued for the office to see, and goes at no later run by itself. Its
    // number is no mobile number (a landline, a number cut short, two
    // numbers in one): the relay could only pass it to a provider that
    // cannot deliver it; it stays queued for the office to correct, and
    // goes at no later run by itself either.
    std::optional<LeftOut> leftOutBeforeRequest(const message::QueuedMessage &row) const
    {
        if (common::trimBlanksAndControls(row.number).isEmpty())
            return LeftOut{kSkipped, true, &Outcome::noNumber,
                           QStringLiteral("پیامک بدون شماره تلفن %1 از صف برداشته نشد"),
                           {}};
        if (message::isOptedOut(m_optedOut, row.number))
            return LeftOut{kOptedOut, false, &Outcome::optedOut,
                           QStringLiteral("پیامک %1 که شماره اش در «فهرست لغو ارسال» است فرستاده "
                                          "نشد، اما این در صف و سابقه ارسال ثبت نشد"),
                           QStringLiteral("شماره در «فهرست لغو ارسال» است؛ فرستاده نشد و بی "
                                          "علامت در صف ماند.")};
        if (!message::isMobileNumber(row.number))
            return LeftOut{
                kNotMobile,
                false,
                &Outcome::notMobile,
                QStringLiteral("پیامک %1 فرستاده نشد (شماره همراه نیست)، اما برداشتن علامت آن و "
                               "ثبت آن در سابقه ارسال انجام نشد"),
                QStringLiteral("%1: «%2»؛ فرستاده نشد و %3 در صف ماند.")
                    .arg(kNotMobileReason, row.number,
                         m_d.m_keeps == Keeps::DueTime ? QStringLiteral("بی زمان ارسال")
                                                       : QStringLiteral("بی علامت")),
                &Outcome::notMobileNumbers,
                kNotMobileReason};
        return std::nullopt;
    }

    // What became of each message, for the failures in a row: by their
    // numbers, not by the order their answers came in, so that several in
    // flight count as the office reads the report.
    enum class Fate : char
    {
        Open,     // not ended (or not started)
        Failed,   // neither endpoint answered
        Answered, // answered or refused
        LeftOut   // nothing was sent: it neither breaks nor makes a row
    };

    // Neither endpoint answered: the row stays queued, and the run goes on
    // unless the relay is out of reach.
    void handleFailed(const Exchanged &x, const message::QueuedMessage &row, const QString &who,
                      SendRecord &record)
    {
        const EndpointFailure &primary = *x.primary;
        const EndpointFailure &fallback = *x.fallback;
        const FailedMessage kind = failedMessage(primary, fallback);
        log(x.index, QStringLiteral("نشانی پشتیبان: ") + fallback.sentence);
        log(x.index, failedMessageSentence(kind, {}, m_d.m_keeps));
        record.outcome = kFailed;
        record.error += QStringLiteral("\nنشانی پشتیبان: ") + fallback.error;
        record.doubtful = kind == FailedMessage::MayHaveArrived;
        ++m_outcome.failed;
        m_fates[x.index] = Fate::Failed;
        std::optional<QString> unrecorded;
        if (record.doubtful) {
            // Unmarked and marked as one that may have arrived, with its
            // record, or not at all: then it stays marked.
            unrecorded = keep(record, {{&m_unmarking, {row.rowid}},
                                       {&m_doubting, {row.rowid, timeText(record.time)}}});
            if (!unrecorded) {
                ++m_outcome.mayHaveArrived;
                m_outcome.mayHaveArrivedNumbers << x.index + 1;
            }
        } else {
            unrecorded = keep(record, {});
        }
        if (!record.doubtful || unrecorded)
            m_outcome.failedNumbers << x.index + 1;
        const QString what = failedMessageSentence(kind, who, m_d.m_keeps) +
                             QStringLiteral("\nنشانی اصلی: ") + primary.error +
                             QStringLiteral("\nنشانی پشتیبان: ") + fallback.error;
        if ((primary.refused && fallback.refused) || primary.noRelay || fallback.noRelay)
            halt(Stop::Unreachable,
                 QStringLiteral("سرویس پیامک از این رایانه در دسترس نیست، پس ارسال متوقف شد.\n") +
                     what + QStringLiteral("\n\n") +
                     laterRowsSentence(m_d.m_keeps,
                                       QStringLiteral("درست شدن اتصال اینترنت (یا نشانی سرویس "
                                                      "در تنظیمات)")));
        else if (failuresAround(x.index) >= kFailuresInARow)
            halt(Stop::FailuresInARow,
                 QStringLiteral("%1 پیامک پشت سر هم فرستاده نشد، پس ارسال متوقف شد. آخرین "
                                "آنها:\n")
                         .arg(common::persianNumber(kFailuresInARow)) +
                     what + QStringLiteral("\n\n") + laterRowsSentence(m_d.m_keeps, {}));
        if (unrecorded) {
            const QString note =
                (record.doubtful
                     ? QStringLiteral("پیامک %1 ممکن است به سرویس پیامک رسیده باشد، اما این در صف "
                                      "و سابقه ارسال ثبت نشد و علامت انتخاب آن ماند؛ پیش از "
                                      "ارسال دوباره، علامت آن را بردارید:\n%2")
                     : failedMessageSentence(kind, QStringLiteral("%1"), m_d.m_keeps) +
                           QStringLiteral("\nاین در سابقه ارسال ثبت نشد:\n%2"))
                    .arg(who, *unrecorded);
            if (m_outcome.failure.isEmpty())
                halt(Stop::Database, note);
            else
                m_outcome.failure += QStringLiteral("\n\n") + note;
        }
    }

    // How many failures in a row the failure of message `index` is part of.
    int failuresAround(int index) const
    {
        int count = 0;
        for (int i = index; i >= 0 && m_fates[i] != Fate::Open && m_fates[i] != Fate::Answered;
             --i)
            count += m_fates[i] == Fate::Failed ? 1 : 0;
        for (int i = index + 1; i < int(m_fates.size()) && m_fates[i] != Fate::Open &&
                                m_fates[i] != Fate::Answered;
             ++i)
            count += m_fates[i] == Fate::Failed ? 1 : 0;
        return count;
    }

    // The first reason stands; a failure that must reach the user (a
    // refusal, the database) stands over the user's own stop too.
    void halt(Stop why, const QString &text)
    {
        m_starting = false;
        if (m_outcome.stop == Stop::None ||
            (m_outcome.stop == Stop::User && (why == Stop::Refusal || why == Stop::Database))) {
            m_outcome.stop = why;
            m_outcome.failure = text;
        }
    }

    void log(int index, const QString &line)
    {
        if (m_d.onLog)
            m_d.onLog(index + 1, line);
    }

    void ended()
    {
        ++m_finished;
        if (m_d.onProgress)
            m_d.onProgress(m_finished, m_outcome.total);
    }

    // Writes the record and, in the same transaction, the statements of
    // `alsoRun` with their values (the removal, the unmarking, the doubt
    // mark of the row; a null statement is left out). Returns the
    // database's failure, if any.
    std::optional<QString> keep(SendRecord &record,
                                std::initializer_list<std::pair<QSqlQuery *, QVariantList>> alsoRun)
    {
        if (!record.time.isValid())
            record.time = QDateTime::currentDateTimeUtc();
        try {
            store::Transaction both(m_db);
            m_history->write(record);
            for (const auto &[statement, values] : alsoRun)
                if (statement)
                    store::exec(*statement, values);
            both.commit();
            return std::nullopt;
        } catch (const std::exception &e) {
            return messageOf(e);
        }
    }

    // The same, a failure stopping the run with `whenFailing` first.
    bool keepOrStop(SendRecord &record,
                    std::initializer_list<std::pair<QSqlQuery *, QVariantList>> alsoRun,
                    const QString &whenFailing)
    {
        const std::optional<QString> failed = keep(record, alsoRun);
        if (failed)
            halt(Stop::Database, whenFailing + QStringLiteral(":\n") + *failed);
        return !failed;
    }

    Dispatcher &m_d;
    QSqlDatabase m_db;
    account::Account m_account;
    QList<message::QueuedMessage> m_rows;
    Outcome m_outcome;
    QSqlQuery m_removal;
    QSqlQuery m_unmarking;
    QSqlQuery m_doubting;
    QSqlQuery m_unscheduling;
    QSet<QString> m_optedOut; // the run's numbers on the stop list
    std::optional<SendLogWriter> m_history;
    QHash<QString, QString> m_templates;
    QHash<qint64, QDateTime> m_doubtfulBefore;
    std::vector<Fate> m_fates;
    std::optional<store::GroupedCommits> m_grouped;
    std::optional<Flights> m_flights;
    bool m_starting = true;
    int m_next = 0;
    int m_finished = 0;
};

Dispatcher::Dispatcher(const QSqlDatabase &db, const QString &primaryUrl,
                       const QString &fallbackUrl, Exchange exchange)
    : m_db(db), m_primaryUrl(primaryUrl), m_fallbackUrl(fallbackUrl),
      m_exchange(std::move(exchange))
{}

Dispatcher::~Dispatcher()
{
    *m_alive = false;
    if (!m_run)
        return;
    // The window goes (the program ends) in the middle of a run: the
    // messages in flight are recorded as they end, so none is sent twice
    // for want of its record; none starts.
    if (m_run->hasFlights())
        m_run->flights().whenEnded(nullptr);
    m_receiver.reset();
    m_run->stopStarting();
    while (m_run->anyInFlight())
        m_run->handle(m_run->flights().next());
    m_run->finish();
    common::detail::workHandled();
}

void Dispatcher::setParallel(int messages)
{
    m_parallel = qBound(1, messages, relay::Settings::kMaxParallelSends);
}

Dispatcher::Outcome Dispatcher::run()
{
    Run r(*this);
    if (r.isEmpty())
        return r.finish();
    while (true) {
        r.startMore();
        if (!r.anyInFlight())
            break;
        r.handle(r.flights().next());
    }
    return r.finish();
}

void Dispatcher::start(QObject *context, std::function<void(const Outcome &)> done)
{
    if (m_run)
        throw AppError(QStringLiteral("ارسال دیگری در جریان است."));
    auto run = std::make_unique<Run>(*this);
    m_doneContext = context;
    m_done = std::move(done);
    if (run->hasFlights()) {
        m_receiver = std::make_unique<QObject>();
        run->flights().whenEnded([receiver = m_receiver.get(), this, alive = m_alive] {
            QMetaObject::invokeMethod(
                receiver,
                [this, alive] {
                    if (*alive)
                        drain();
                },
                Qt::QueuedConnection);
        });
    }
    m_run = std::move(run);
    common::detail::workStarted();
    drain();
}

bool Dispatcher::isRunning() const
{
    return m_run != nullptr;
}

void Dispatcher::drain()
{
    if (!m_run)
        return;
    if (m_run->hasFlights())
        for (const Exchanged &x : m_run->flights().takeEnded())
            m_run->handle(x);
    m_run->startMore();
    if (m_run->anyInFlight())
        return;
    // Ended. The receiver may be running this very call: it goes later. The
    // outcome goes to `done` from the event loop, this run put away first.
    const Outcome outcome = m_run->finish();
    m_run.reset();
    if (m_receiver)
        m_receiver.release()->deleteLater();
    std::function<void(const Outcome &)> done = std::move(m_done);
    m_done = nullptr;
    QObject *context = m_doneContext.data();
    if (!context) {
        common::detail::workHandled();
        return;
    }
    QMetaObject::invokeMethod(
        context,
        [done = std::move(done), outcome] {
            if (done)
                done(outcome);
            common::detail::workHandled();
        },
        Qt::QueuedConnection);
}

const QString kStopped =
    QStringLiteral("ارسال به درخواست شما متوقف شد. %1 پیامک فرستاده و از صف برداشته شد؛ "
                   "%2 پیامک با علامت انتخاب در صف ماند.");

QString numberList(QList<int> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    QStringList parts;
    for (qsizetype i = 0; i < numbers.size();) {
        qsizetype j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        if (j - i >= 2) {
            parts << common::persianNumber(numbers[i]) + QStringLiteral(" تا ") +
                         common::persianNumber(numbers[j]);
        } else {
            for (qsizetype k = i; k <= j; ++k)
                parts << common::persianNumber(numbers[k]);
        }
        i = j + 1;
    }
    return parts.join(QStringLiteral("، "));
}

QStringList summaryLines(const Dispatcher::Outcome &o, bool accepted, bool due)
{
    const QString sent = accepted ? QStringLiteral("پذیرفته شد") : QStringLiteral("پاسخ داده شد");
    const QString numbered = QStringLiteral("%1 (شماره %2)");
    const QList<std::pair<int, QString>> lines{
        {o.primary, sent + QStringLiteral(" (نشانی اصلی): %1")},
        {o.fallback, sent + QStringLiteral(" (نشانی پشتیبان): %1")},
        {o.doubtful, QStringLiteral("از آن میان با احتمال ارسال دوباره (ممکن است پیش تر هم به "
                                    "سرویس رسیده باشد): %1")},
        {o.noNumber, QStringLiteral("بدون شماره، بی ارسال از صف برداشته شد: %1")},
        {o.optedOut, QStringLiteral("شماره در «فهرست لغو ارسال»، فرستاده نشد (بی علامت در صف "
                                    "ماند): %1")},
        {o.sentToday, QStringLiteral("امروز فرستاده شده بود و کنار گذاشته شد: %1")},
        {o.leftOutDoubtful, QStringLiteral("ممکن است پیش تر به سرویس رسیده باشد و کنار گذاشته "
                                           "شد: %1")},
        {o.refused, QStringLiteral("رد شده (سرویس پیامک نپذیرفت): %1")},
        {o.notMobile,
         kNotMobileReason +
             (due ? QStringLiteral("، فرستاده نشد (بی زمان ارسال در صف ماند): ")
                  : QStringLiteral("، فرستاده نشد (بی علامت در صف ماند): ")) +
             numbered.arg(QStringLiteral("%1"), numberList(o.notMobileNumbers))},
        {int(o.failedNumbers.size()),
         (due ? QStringLiteral("ناموفق، فرستاده نشد (با زمان ارسال خود در صف ماند و چند دقیقه "
                               "بعد دوباره فرستاده می شود): ")
              : QStringLiteral("ناموفق، فرستاده نشد (با علامت انتخاب در صف ماند): ")) +
             numbered.arg(QStringLiteral("%1"), numberList(o.failedNumbers))},
        {int(o.mayHaveArrivedNumbers.size()),
         QStringLiteral("ناموفق، ممکن است به سرویس رسیده باشد و پاسخی نیامد (بی علامت در صف "
                        "ماند؛ پیش از ارسال دوباره پرسیده می شود): ") +
             numbered.arg(QStringLiteral("%1"), numberList(o.mayHaveArrivedNumbers))},
        {o.stillQueued(), QStringLiteral("هنوز در صف: %1")},
    };
    QStringList shown;
    for (const auto &[count, text] : lines)
        if (count > 0)
            shown << text.arg(common::persianNumber(count));
    return shown;
}

QString reportHead(const Dispatcher::Outcome &o, Dispatcher::Keeps keeps)
{
    if (!o.failure.isEmpty())
        return o.failure;
    if (o.stop == Dispatcher::Stop::User && keeps == Dispatcher::Keeps::DueTime)
        return QStringLiteral("ارسال خودکار متوقف شد، چون برنامه بسته یا باز شد. %1 پیامک فرستاده "
                              "و از صف برداشته شد؛ %2 پیامک با زمان ارسال خود در صف ماند.")
            .arg(common::persianNumber(o.answered()), common::persianNumber(o.notReached()));
    if (o.stop == Dispatcher::Stop::User)
        return kStopped.arg(common::persianNumber(o.answered()),
                            common::persianNumber(o.notReached()));
    if (o.failed > 0)
        return QStringLiteral("ارسال پایان یافت، اما %1 پیامک فرستاده نشد و در صف ماند (شماره "
                              "%2)؛ چرایی هر یک در کادر پاسخ ها زیر همان شماره آمده است.")
            .arg(common::persianNumber(o.failed),
                 numberList(o.failedNumbers + o.mayHaveArrivedNumbers));
    return QStringLiteral("ارسال پایان یافت.");
}

} // namespace sending
