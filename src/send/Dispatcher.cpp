#include "send/Dispatcher.h"

#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "common/Trim.h"
#include "message/SendRequest.h"
#include "relay/ExchangeError.h"
#include "relay/Settings.h"
#include "send/Queue.h"
#include "send/SendLog.h"
#include "store/Sql.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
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

// The sentence that says what became of a failed message; `who` names it
// (message::recipientText), or is empty for "this message" (the log).
QString failedMessageSentence(FailedMessage kind, const QString &who)
{
    const QString message =
        who.isEmpty() ? QStringLiteral("این پیامک") : QStringLiteral("پیامک ") + who;
    switch (kind) {
    case FailedMessage::NotArrived:
        return message + QStringLiteral(" به سرویس پیامک نرسید؛ با علامت انتخاب در صف ماند.");
    case FailedMessage::ErrorAnswered:
        return message + QStringLiteral(" فرستاده نشد: سرویس پیامک با خطا پاسخ داد؛ با علامت "
                                        "انتخاب در صف ماند.");
    case FailedMessage::MayHaveArrived:
        break;
    }
    return message + QStringLiteral(" ممکن است به سرویس پیامک رسیده باشد، اما پاسخی از سرویس "
                                    "نیامد؛ بی علامت در صف ماند و پیش از ارسال دوباره پرسیده "
                                    "می شود.");
}

// The messages in flight: each exchange on one of the run's own threads,
// its end handed back to the calling thread, which waits for the next one
// and handles its events every few milliseconds meanwhile (its windows keep
// painting). The threads are the run's, not the program's shared pool: they
// wait on the network, up to sixteen at once, while the shared pool has as
// many threads as processors. A relay on the same computer answers in a
// fraction of a millisecond: a hand-over costs a condition variable, not a
// turn of the event loop.
class Flights
{
public:
    explicit Flights(int threads) : m_threads(threads) { m_sinceEvents.start(); }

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

    // The next message to end; waits for one when none has yet. The caller's
    // events are handled at least every kEventsEvery meanwhile, and not once
    // a message: its windows stay alive without costing a fast relay
    // a turn of the event loop for every answer.
    Exchanged next()
    {
        while (true) {
            {
                std::unique_lock lock(m_mutex);
                if (m_caller && m_sinceEvents.hasExpired(kEventsEvery.count())) {
                    lock.unlock();
                    handleEvents();
                    lock.lock();
                }
                m_endedSignal.wait_for(lock, kEventsEvery, [this] { return !m_ended.empty(); });
                if (!m_ended.empty()) {
                    Exchanged r = std::move(m_ended.front());
                    m_ended.pop_front();
                    --m_inFlight;
                    return r;
                }
            }
            if (m_caller)
                handleEvents();
        }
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
            m_ended.push_back(std::move(r));
            m_endedSignal.notify_one();
        }
    }

    void handleEvents()
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        m_sinceEvents.start();
    }

    static constexpr std::chrono::milliseconds kEventsEvery{15};

    const int m_threads;
    QElapsedTimer m_sinceEvents;
    // The caller's event dispatcher (none in a program without an event
    // loop): it lives as long as the caller's thread.
    QAbstractEventDispatcher *const m_caller = QAbstractEventDispatcher::instance();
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

Dispatcher::Dispatcher(const QSqlDatabase &db, const QString &primaryUrl,
                       const QString &fallbackUrl, Exchange exchange)
    : m_db(db), m_primaryUrl(primaryUrl), m_fallbackUrl(fallbackUrl),
      m_exchange(std::move(exchange))
{}

void Dispatcher::setParallel(int messages)
{
    m_parallel = qBound(1, messages, relay::Settings::kMaxParallelSends);
}

Dispatcher::Outcome Dispatcher::run()
{
    const account::Account account = account::readAccount(m_db, m_protection);
    if (const QString problem = accountProblem(account); !problem.isEmpty())
        throw AppError(problem);
    if (onStatement)
        onStatement(kMarkedRowsText);
    const QList<message::QueuedMessage> rows = readMarkedRows(m_db);
    Outcome outcome;
    outcome.total = int(rows.size());
    if (rows.isEmpty())
        return outcome;

    // One removal, one unmarking, one doubt mark and one history statement
    // for the run.
    QSqlQuery removal = store::prepare(m_db, kRemoveRowSql);
    QSqlQuery unmarking = store::prepare(m_db, kUnmarkRowSql);
    QSqlQuery doubting = store::prepare(m_db, kMarkDoubtfulSql);
    SendLogWriter history(m_db);
    const QHash<QString, QString> templates = readTemplateTexts(m_db);
    // Rows that may have reached the relay in an earlier run: sent again
    // only because the office chose so, and recorded as possibly twice.
    const QHash<qint64, QDateTime> doubtfulBefore = doubtfulRows(m_db);

    // A row leaves the queue in one transaction with its history record,
    // committed at once without a disk flush of its own: a killed program
    // keeps them all, and a power cut could only bring back rows that were
    // answered (sent again, never lost), each with or without its record,
    // never one of the two. The flush comes once, when the run ends.
    store::GroupedCommits grouped(m_db);
    Flights flights(m_parallel);

    bool starting = true;
    int next = 0;
    int finished = 0;
    // What became of each message, for the failures in a row: by their
    // numbers, not by the order their answers came in, so that several in
    // flight count as the office reads the report.
    enum class Fate : char
    {
        Open,     // not ended (or not started)
        Failed,   // neither endpoint answered
        Answered, // answered or refused
        NoNumber  // nothing was sent: it neither breaks nor makes a row
    };
    std::vector<Fate> fates(rows.size(), Fate::Open);
    // How many failures in a row the failure of message `index` is part of.
    const auto failuresAround = [&](int index) {
        int count = 0;
        for (int i = index; i >= 0 && fates[i] != Fate::Open && fates[i] != Fate::Answered; --i)
            count += fates[i] == Fate::Failed ? 1 : 0;
        for (int i = index + 1;
             i < int(fates.size()) && fates[i] != Fate::Open && fates[i] != Fate::Answered; ++i)
            count += fates[i] == Fate::Failed ? 1 : 0;
        return count;
    };
    // The first reason stands; a failure that must reach the user (a
    // refusal, the database) stands over the user's own stop too.
    const auto halt = [&](Stop why, const QString &text) {
        starting = false;
        if (outcome.stop == Stop::None ||
            (outcome.stop == Stop::User && (why == Stop::Refusal || why == Stop::Database))) {
            outcome.stop = why;
            outcome.failure = text;
        }
    };
    const auto log = [&](int index, const QString &line) {
        if (onLog)
            onLog(index + 1, line);
    };
    const auto ended = [&] {
        ++finished;
        if (onProgress)
            onProgress(finished, outcome.total);
    };
    // Writes the record and, in the same transaction, the statements of
    // `alsoRun` with their values (the removal, the unmarking, the doubt
    // mark of the row; a null statement is left out). Returns the
    // database's failure, if any.
    const auto keep = [&](SendRecord &record,
                          std::initializer_list<std::pair<QSqlQuery *, QVariantList>> alsoRun)
        -> std::optional<QString> {
        if (!record.time.isValid())
            record.time = QDateTime::currentDateTimeUtc();
        try {
            store::Transaction both(m_db);
            history.write(record);
            for (const auto &[statement, values] : alsoRun)
                if (statement)
                    store::exec(*statement, values);
            both.commit();
            return std::nullopt;
        } catch (const std::exception &e) {
            return messageOf(e);
        }
    };
    // The same, a failure stopping the run with `whenFailing` first.
    const auto keepOrStop = [&](SendRecord &record,
                                std::initializer_list<std::pair<QSqlQuery *, QVariantList>> alsoRun,
                                const QString &whenFailing) {
        const std::optional<QString> failed = keep(record, alsoRun);
        if (failed)
            halt(Stop::Database, whenFailing + QStringLiteral(":\n") + *failed);
        return !failed;
    };

    while (true) {
        while (starting && next < outcome.total && flights.inFlight() < m_parallel) {
            if (stopRequested && stopRequested()) {
                halt(Stop::User, {});
                break;
            }
            const int index = next++;
            const message::QueuedMessage &row = rows.at(index);
            if (onStart)
                onStart(index + 1, outcome.total, row);
            if (common::trimBlanksAndControls(row.number).isEmpty()) {
                // Nothing to send it to: it leaves the queue with its record.
                SendRecord record = recordOf(templates, account, row);
                record.outcome = kSkipped;
                if (keepOrStop(record, {{&removal, {row.rowid}}},
                               QStringLiteral("پیامک بدون شماره تلفن %1 از صف برداشته نشد")
                                   .arg(message::recipientText(row))))
                    ++outcome.noNumber;
                fates[index] = Fate::NoNumber;
                ended();
                continue;
            }
            flights.start([exchange = m_exchange, index, body = message::requestBody(account, row),
                           primary = m_primaryUrl, fallback = m_fallbackUrl] {
                return exchangeOne(exchange, index, body, primary, fallback);
            });
        }
        if (flights.inFlight() == 0)
            break;

        const Exchanged x = flights.next();
        const message::QueuedMessage &row = rows.at(x.index);
        const QString who = message::recipientText(row);
        SendRecord record = recordOf(templates, account, row);
        record.time = QDateTime::currentDateTimeUtc(); // the doubt mark's time too
        if (x.primary) {
            record.error = QStringLiteral("نشانی اصلی: ") + x.primary->error;
            log(x.index, QStringLiteral("نشانی اصلی: ") + x.primary->sentence);
        }

        if (!x.answered) {
            // Neither endpoint answered: the row stays queued, and the run
            // goes on unless the relay is out of reach.
            const EndpointFailure &primary = *x.primary;
            const EndpointFailure &fallback = *x.fallback;
            const FailedMessage kind = failedMessage(primary, fallback);
            log(x.index, QStringLiteral("نشانی پشتیبان: ") + fallback.sentence);
            log(x.index, failedMessageSentence(kind, {}));
            record.outcome = kFailed;
            record.error += QStringLiteral("\nنشانی پشتیبان: ") + fallback.error;
            record.doubtful = kind == FailedMessage::MayHaveArrived;
            ++outcome.failed;
            fates[x.index] = Fate::Failed;
            std::optional<QString> unrecorded;
            if (record.doubtful) {
                // Unmarked and marked as one that may have arrived, with
                // its record, or not at all: then it stays marked.
                unrecorded = keep(record, {{&unmarking, {row.rowid}},
                                           {&doubting, {row.rowid, timeText(record.time)}}});
                if (!unrecorded) {
                    ++outcome.mayHaveArrived;
                    outcome.mayHaveArrivedNumbers << x.index + 1;
                }
            } else {
                unrecorded = keep(record, {});
            }
            if (!record.doubtful || unrecorded)
                outcome.failedNumbers << x.index + 1;
            const QString what = failedMessageSentence(kind, who) +
                                 QStringLiteral("\nنشانی اصلی: ") + primary.error +
                                 QStringLiteral("\nنشانی پشتیبان: ") + fallback.error;
            if ((primary.refused && fallback.refused) || primary.noRelay || fallback.noRelay)
                halt(Stop::Unreachable,
                     QStringLiteral("سرویس پیامک از این رایانه در دسترس نیست، پس ارسال متوقف "
                                    "شد.\n") +
                         what +
                         QStringLiteral("\n\nپیامک های علامت دار بعدی در صف ماندند؛ پس از "
                                        "درست شدن اتصال اینترنت (یا نشانی سرویس در تنظیمات) "
                                        "دوباره بفرستید."));
            else if (failuresAround(x.index) >= kFailuresInARow)
                halt(Stop::FailuresInARow,
                     QStringLiteral("%1 پیامک پشت سر هم فرستاده نشد، پس ارسال متوقف شد. "
                                    "آخرین آنها:\n")
                             .arg(common::persianNumber(kFailuresInARow)) +
                         what +
                         QStringLiteral("\n\nپیامک های علامت دار بعدی در صف ماندند؛ کمی بعد "
                                        "دوباره بفرستید."));
            if (unrecorded) {
                const QString note =
                    (record.doubtful
                         ? QStringLiteral("پیامک %1 ممکن است به سرویس پیامک رسیده باشد، اما این "
                                          "در صف و سابقه ارسال ثبت نشد و علامت انتخاب آن ماند؛ "
                                          "پیش از ارسال دوباره، علامت آن را بردارید:\n%2")
                         : failedMessageSentence(kind, QStringLiteral("%1")) +
                               QStringLiteral("\nاین در سابقه ارسال ثبت نشد:\n%2"))
                        .arg(who, *unrecorded);
                if (outcome.failure.isEmpty())
                    halt(Stop::Database, note);
                else
                    outcome.failure += QStringLiteral("\n\n") + note;
            }
            ended();
            continue;
        }

        fates[x.index] = Fate::Answered;
        log(x.index, x.answer);
        record.endpoint = x.endpoint;
        record.answer = x.answer;
        record.doubtful =
            (x.primary && x.primary->mayHaveDelivered) || doubtfulBefore.contains(row.rowid);
        if (m_accepted && !m_accepted->match(x.answer).hasMatch()) {
            // A refusal (no credit, a wrong account, a blocked number): the
            // row stays queued, unmarked, and no message starts after it.
            // A primary that may have had it leaves it one that may have
            // arrived, as a failure would.
            record.outcome = kRefused;
            const bool mayHaveArrived = x.primary && x.primary->mayHaveDelivered;
            if (keepOrStop(
                    record,
                    {{&unmarking, {row.rowid}},
                     {mayHaveArrived ? &doubting : nullptr, {row.rowid, timeText(record.time)}}},
                    QStringLiteral("سرویس پیامک پیامک %1 را نپذیرفت، اما این در صف و "
                                   "سابقه ارسال ثبت نشد")
                        .arg(who))) {
                ++outcome.refused;
                if (onRefused)
                    onRefused(row.rowid, x.answer);
            }
            halt(Stop::Refusal,
                 QStringLiteral("سرویس پیامک پیامک %1 را نپذیرفت و ارسال متوقف شد. پاسخ "
                                "سرویس:\n%2\n\nاین پیامک بی علامت انتخاب در صف ماند و پیامک های "
                                "بعدی با علامت انتخاب؛ پس از رفع مشکل (برای نمونه حساب یا اعتبار "
                                "پیامک) دوباره بفرستید.")
                     .arg(who, x.answer));
            ended();
            continue;
        }

        record.outcome = m_accepted ? kAccepted : kAnswered;
        if (keepOrStop(
                record, {{&removal, {row.rowid}}},
                QStringLiteral("پیامک %1 فرستاده شد و پاسخ سرویس در گزارش آمد، اما برداشتن آن "
                               "از صف و ثبت آن در سابقه ارسال انجام نشد. این پیامک فرستاده شده "
                               "است: پیش از ارسال دوباره، علامت انتخاب آن را بردارید")
                    .arg(who))) {
            ++(x.endpoint == kPrimary ? outcome.primary : outcome.fallback);
            outcome.doubtful += record.doubtful ? 1 : 0;
        }
        ended();
    }
    std::sort(outcome.failedNumbers.begin(), outcome.failedNumbers.end());
    std::sort(outcome.mayHaveArrivedNumbers.begin(), outcome.mayHaveArrivedNumbers.end());
    return outcome;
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

QStringList summaryLines(const Dispatcher::Outcome &o, bool accepted)
{
    const QString sent = accepted ? QStringLiteral("پذیرفته شد") : QStringLiteral("پاسخ داده شد");
    const QString numbered = QStringLiteral("%1 (شماره %2)");
    const QList<std::pair<int, QString>> lines{
        {o.primary, sent + QStringLiteral(" (نشانی اصلی): %1")},
        {o.fallback, sent + QStringLiteral(" (نشانی پشتیبان): %1")},
        {o.doubtful, QStringLiteral("از آن میان با احتمال ارسال دوباره (ممکن است پیش تر هم به "
                                    "سرویس رسیده باشد): %1")},
        {o.noNumber, QStringLiteral("بدون شماره، بی ارسال از صف برداشته شد: %1")},
        {o.sentToday, QStringLiteral("امروز فرستاده شده بود و کنار گذاشته شد: %1")},
        {o.leftOutDoubtful, QStringLiteral("ممکن است پیش تر به سرویس رسیده باشد و کنار گذاشته "
                                           "شد: %1")},
        {o.refused, QStringLiteral("رد شده (سرویس پیامک نپذیرفت): %1")},
        {int(o.failedNumbers.size()),
         QStringLiteral("ناموفق، فرستاده نشد (با علامت انتخاب در صف ماند): ") +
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

QString reportHead(const Dispatcher::Outcome &o)
{
    if (!o.failure.isEmpty())
        return o.failure;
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
