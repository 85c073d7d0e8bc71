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

// For the log: the sentence of a failed exchange, without the client's
// detail (which the history keeps).
QString sentenceOf(const std::exception &e)
{
    if (const auto *exchange = dynamic_cast<const relay::ExchangeError *>(&e))
        return exchange->sentence();
    return messageOf(e);
}

// What became of one message's exchanges, made on a thread of the run.
struct Exchanged
{
    int index = -1;        // in the run's rows
    bool answered = false; // one endpoint answered: `answer` holds it
    QString answer;
    QString endpoint;        // kPrimary or kFallback
    QString primaryError;    // why the primary failed (message, detail)
    QString primarySentence; // the same for the log
    bool primaryDoubtful = false;
    QString fallbackError;
    QString fallbackSentence;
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
        r.primaryError = messageOf(e);
        r.primarySentence = sentenceOf(e);
        if (const auto *x = dynamic_cast<const relay::ExchangeError *>(&e))
            r.primaryDoubtful = x->mayHaveDelivered();
    } catch (...) {
        r.primaryError = r.primarySentence = QStringLiteral("خطای ناشناخته");
    }
    try {
        r.answer = exchange(body, fallbackUrl);
        r.answered = true;
        r.endpoint = kFallback;
    } catch (const std::exception &e) {
        r.fallbackError = messageOf(e);
        r.fallbackSentence = sentenceOf(e);
    } catch (...) {
        r.fallbackError = r.fallbackSentence = QStringLiteral("خطای ناشناخته");
    }
    return r;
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

    // One removal, one unmarking and one history statement for the run.
    QSqlQuery removal = store::prepare(m_db, kRemoveRowSql);
    QSqlQuery unmarking = store::prepare(m_db, kUnmarkRowSql);
    SendLogWriter history(m_db);
    const QHash<QString, QString> templates = readTemplateTexts(m_db);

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
    const auto stop = [&](const QString &why) {
        starting = false;
        if (outcome.failure.isEmpty())
            outcome.failure = why;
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
    // Writes the record and, in the same transaction, `alsoRun` (the removal
    // or the unmarking of the row). Returns the database's failure, if any.
    const auto keep = [&](SendRecord &record, qint64 rowid,
                          QSqlQuery *alsoRun) -> std::optional<QString> {
        record.time = QDateTime::currentDateTimeUtc();
        try {
            store::Transaction both(m_db);
            history.write(record);
            if (alsoRun)
                store::exec(*alsoRun, {rowid});
            both.commit();
            return std::nullopt;
        } catch (const std::exception &e) {
            return messageOf(e);
        }
    };
    // The same, a failure stopping the run with `whenFailing` first.
    const auto keepOrStop = [&](SendRecord &record, qint64 rowid, QSqlQuery *alsoRun,
                                const QString &whenFailing) {
        const std::optional<QString> failed = keep(record, rowid, alsoRun);
        if (failed)
            stop(whenFailing + QStringLiteral(":\n") + *failed);
        return !failed;
    };

    while (true) {
        while (starting && next < outcome.total && flights.inFlight() < m_parallel) {
            if (stopRequested && stopRequested()) {
                outcome.stopped = true;
                starting = false;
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
                if (keepOrStop(record, row.rowid, &removal,
                               QStringLiteral("پیامک بدون شماره تلفن %1 از صف برداشته نشد")
                                   .arg(message::recipientText(row))))
                    ++outcome.noNumber;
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
        if (!x.primaryError.isNull()) {
            record.error = QStringLiteral("نشانی اصلی: ") + x.primaryError;
            log(x.index, QStringLiteral("نشانی اصلی: ") + x.primarySentence);
        }

        if (!x.answered) {
            // Neither endpoint: the row stays queued and marked, and no
            // message starts after it.
            log(x.index, QStringLiteral("نشانی پشتیبان: ") + x.fallbackSentence);
            record.outcome = kFailed;
            record.error += QStringLiteral("\nنشانی پشتیبان: ") + x.fallbackError;
            ++outcome.failed;
            stop(QStringLiteral("پیامک %1 به سرویس پیامک نرسید؛ نه نشانی اصلی پاسخ داد و نه "
                                "نشانی پشتیبان:\n%2")
                     .arg(who, x.fallbackError));
            if (const std::optional<QString> failed = keep(record, row.rowid, nullptr))
                outcome.failure +=
                    QStringLiteral("\n\nاین خطا در سابقه ارسال ثبت نشد:\n") + *failed;
            ended();
            continue;
        }

        log(x.index, x.answer);
        record.endpoint = x.endpoint;
        record.answer = x.answer;
        record.doubtful = x.endpoint == kFallback && x.primaryDoubtful;
        if (m_accepted && !m_accepted->match(x.answer).hasMatch()) {
            // A refusal (no credit, a wrong account, a blocked number): the
            // row stays queued, unmarked, and no message starts after it.
            record.outcome = kRefused;
            if (keepOrStop(record, row.rowid, &unmarking,
                           QStringLiteral("سرویس پیامک پیامک %1 را نپذیرفت، اما این در صف و "
                                          "سابقه ارسال ثبت نشد")
                               .arg(who))) {
                ++outcome.refused;
                if (onRefused)
                    onRefused(row.rowid, x.answer);
            }
            stop(QStringLiteral("سرویس پیامک پیامک %1 را نپذیرفت و ارسال متوقف شد. پاسخ "
                                "سرویس:\n%2\n\nاین پیامک بی علامت انتخاب در صف ماند و پیامک های "
                                "بعدی با علامت انتخاب؛ پس از رفع مشکل (برای نمونه حساب یا اعتبار "
                                "پیامک) دوباره بفرستید.")
                     .arg(who, x.answer));
            ended();
            continue;
        }

        record.outcome = m_accepted ? kAccepted : kAnswered;
        if (keepOrStop(
                record, row.rowid, &removal,
                QStringLiteral("پیامک %1 فرستاده شد و پاسخ سرویس در گزارش آمد، اما برداشتن آن "
                               "از صف و ثبت آن در سابقه ارسال انجام نشد. این پیامک فرستاده شده "
                               "است: پیش از ارسال دوباره، علامت انتخاب آن را بردارید")
                    .arg(who))) {
            ++(x.endpoint == kPrimary ? outcome.primary : outcome.fallback);
            outcome.doubtful += record.doubtful ? 1 : 0;
        }
        ended();
    }
    return outcome;
}

QStringList summaryLines(const Dispatcher::Outcome &o, bool accepted)
{
    const QString sent = accepted ? QStringLiteral("پذیرفته شد") : QStringLiteral("پاسخ داده شد");
    const QList<std::pair<int, QString>> lines{
        {o.primary, sent + QStringLiteral(" (نشانی اصلی): %1")},
        {o.fallback, sent + QStringLiteral(" (نشانی پشتیبان): %1")},
        {o.doubtful, QStringLiteral("از آن میان با احتمال ارسال دوباره (نشانی اصلی هم شاید "
                                    "فرستاده باشد): %1")},
        {o.noNumber, QStringLiteral("بدون شماره، بی ارسال از صف برداشته شد: %1")},
        {o.sentToday, QStringLiteral("امروز فرستاده شده بود و کنار گذاشته شد: %1")},
        {o.refused, QStringLiteral("رد شده (سرویس پیامک نپذیرفت): %1")},
        {o.failed, QStringLiteral("ناموفق (هیچ نشانی پاسخ نداد): %1")},
        {o.stillQueued(), QStringLiteral("هنوز در صف: %1")},
    };
    QStringList shown;
    for (const auto &[count, text] : lines)
        if (count > 0)
            shown << text.arg(common::persianNumber(count));
    return shown;
}

} // namespace sending
