/*
 * Implements the program's send run. sendMarked and sendDue each refuse to start while another run
 * is counted, reset the report, check the account and narrow the rows (the window question, rows
 * that may have reached the relay, rows sent today) before dispatch builds a Dispatcher from a
 * copy of the settings and connects its callbacks to the run's signals. The shared counter
 * g_running and the flag m_counted go up in dispatch and down in ended or the destructor, which is
 * how anyRunning keeps to one run at a time. ended merges the counts gathered before dispatch into
 * the Dispatcher's outcome, clears the due time of refused rows in a due run, and builds the
 * report before emitting finished.
 */
#include "send/SendRun.h"

#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "relay/Senderm.h"
#include "send/DueTimes.h"
#include "send/Queue.h"
#include "send/SendLog.h"
#include "send/SendingWindow.h"

#include <QSet>

namespace sending {

namespace {

// Shared by every SendRun of the program; only a run that reached dispatch raises it, so a run
// that returns early or throws never counts.
int g_running = 0;

// QHash keys come in no defined order; sorting gives unmarkRows and unscheduleRows the rowids
// ascending.
QList<qint64> keysOf(const QHash<qint64, QDateTime> &rows)
{
    QList<qint64> keys = rows.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

QString RunReport::text() const
{
    // With no lines the head stands alone; otherwise each line follows on its own line, e.g. head
    // "X" and lines "a", "b" give "X\na\nb".
    return lines.isEmpty() ? head : head + u'\n' + lines.join(u'\n');
}

SendRun::SendRun(const QSqlDatabase &db, const relay::Settings &settings, QObject *parent)
    : QObject(parent), m_db(db), m_settings(settings),
      m_now([] { return QDateTime::currentDateTimeUtc(); })
{}

SendRun::~SendRun()
{
    // A run cut short (the program ends) records what was in flight
    // (~Dispatcher) and is no longer going on.
    if (m_counted)
        --g_running;
}

bool SendRun::isRunning() const
{
    return m_counted;
}

bool SendRun::anyRunning()
{
    return g_running > 0;
}

Answer SendRun::ask(const Asked &asked) const
{
    // Without an ask function every question gets Hold, which is how an unwatched run leaves rows
    // out and sends nothing outside the window.
    return m_policy.ask ? m_policy.ask(asked) : Answer::Hold;
}

Began SendRun::allLeftOut(const QString &why)
{
    m_report.began = Began::AllLeftOut;
    m_report.head = why;
    // Summary lines are built with accepted false, since no answer was read in a run that sent
    // nothing.
    m_report.lines = summaryLines(m_report.outcome, false);
    // The expiry line is put first, ahead of the summary lines.
    if (m_report.expired > 0)
        m_report.lines.prepend(QStringLiteral("منقضی شد (تا پایان ساعت ارسال فرستاده نشد): %1")
                                   .arg(common::persianNumber(m_report.expired)));
    return m_report.began;
}

Began SendRun::sendMarked()
{
    if (anyRunning())
        throw AppError(QStringLiteral("پیامک های دیگری هم اکنون فرستاده می شوند (برای نمونه "
                                      "پیامک های زمان بندی شده)؛ پس از پایان آن دوباره بزنید."));
    // False selects Keeps::Mark in dispatch and in ended.
    m_due = false;
    // Cleared so a reused run carries no counts, head or lines from its previous send.
    m_report = {};
    // Nothing marked: nothing to ask about.
    if (markedCount(m_db) == 0)
        return m_report.began = Began::NothingToSend;
    // An account that cannot send sends nothing.
    if (const QString problem = accountProblem(account::readAccount(m_db, m_protection));
        !problem.isEmpty())
        throw AppError(problem);

    const QDateTime now = m_now();
    // Outside the sending window: by default the rows wait for its opening.
    const SendingWindow window = readSendingWindow(m_db);
    if (!window.contains(now)) {
        Asked asked;
        asked.question = Question::OutsideWindow;
        // The question covers the whole marked set, so its count and its total are the same
        // number.
        asked.count = asked.of = markedCount(m_db);
        asked.opening = window.nextOpening(now);
        switch (ask(asked)) {
        case Answer::Cancel:
            return m_report.began = Began::Cancelled;
        case Answer::Hold: {
            QList<qint64> rowids;
            for (const message::QueuedMessage &row : readMarkedRows(m_db))
                rowids << row.rowid;
            // Every marked rowid is passed; the count scheduleRows returns is what the head
            // reports.
            m_report.scheduled = scheduleRows(m_db, rowids, asked.opening);
            m_report.scheduledFor = asked.opening;
            m_report.began = Began::Scheduled;
            m_report.head =
                QStringLiteral("%1 پیامک برای %2، آغاز ساعت ارسال، زمان بندی شد و بی علامت در "
                               "صف ماند. در آن زمان فرستاده می شوند، اگر برنامه باز باشد یا «ارسال "
                               "خودکار وقتی برنامه بسته است» روشن باشد.")
                    .arg(common::persianNumber(m_report.scheduled),
                         dueSentence(m_report.scheduledFor));
            return m_report.began;
        }
        case Answer::Send:
            break;
        }
    }

    // Messages that may have reached the relay in an earlier run: asked
    // about first; by default they stay out.
    const QHash<qint64, QDateTime> doubtful = doubtfulRows(m_db);
    Asked mayHaveArrived;
    mayHaveArrived.question = Question::MayHaveArrived;
    // The marked rows are read afresh, so only rows still marked are asked about.
    for (const message::QueuedMessage &row : readMarkedRows(m_db))
        if (doubtful.contains(row.rowid))
            mayHaveArrived.rows.insert(row.rowid, doubtful.value(row.rowid));
    if (!mayHaveArrived.rows.isEmpty()) {
        mayHaveArrived.count = int(mayHaveArrived.rows.size());
        mayHaveArrived.of = markedCount(m_db);
        switch (ask(mayHaveArrived)) {
        case Answer::Cancel:
            return m_report.began = Began::Cancelled;
        case Answer::Hold:
            unmarkRows(m_db, keysOf(mayHaveArrived.rows));
            m_report.outcome.leftOutDoubtful = mayHaveArrived.count;
            // If Hold left nothing marked, the run ends as AllLeftOut instead of starting an empty
            // dispatch.
            if (markedCount(m_db) == 0)
                return allLeftOut(QStringLiteral("همه پیامک های انتخاب شده ممکن است پیش تر به "
                                                 "سرویس پیامک رسیده باشند؛ پیامکی فرستاده نشد."));
            break;
        case Answer::Send:
            break;
        }
    }

    // Messages that went out today already.
    Asked sent;
    sent.question = Question::SentToday;
    // Read after the doubtful rows were unmarked, so a row held back there is not asked about a
    // second time.
    sent.rows = sentToday(m_db, readMarkedRows(m_db), now);
    if (!sent.rows.isEmpty()) {
        sent.count = int(sent.rows.size());
        sent.of = markedCount(m_db);
        switch (ask(sent)) {
        case Answer::Cancel:
            return m_report.began = Began::Cancelled;
        case Answer::Hold:
            unmarkRows(m_db, keysOf(sent.rows));
            m_report.outcome.sentToday = sent.count;
            // When doubtful rows were also left out, the head cannot say that all had gone today,
            // so a general sentence is used.
            if (markedCount(m_db) == 0)
                return allLeftOut(m_report.outcome.leftOutDoubtful > 0
                                      ? QStringLiteral("هیچ یک از پیامک های انتخاب شده فرستاده "
                                                       "نشد.")
                                      : QStringLiteral("همه پیامک های انتخاب شده امروز فرستاده "
                                                       "شده بودند؛ پیامکی فرستاده نشد."));
            break;
        case Answer::Send:
            break;
        }
    }
    // No row list is passed, unlike sendDue, so the Dispatcher is not given rows of its own to
    // send.
    return dispatch(std::nullopt);
}

Began SendRun::sendDue()
{
    if (anyRunning())
        throw AppError(QStringLiteral("پیامک های دیگری هم اکنون فرستاده می شوند؛ پیامک های زمان "
                                      "بندی شده پس از پایان آن فرستاده می شوند."));
    m_due = true;
    m_report = {};
    const QDateTime now = m_now();
    const DueCheck check = checkDue(m_db, now, readSendingWindow(m_db));
    // Expiry runs before the empty check, so expired rows are counted and reported even when
    // nothing is due.
    m_report.expired = expireRows(m_db, check.expired, now);
    if (check.due.isEmpty()) {
        m_report.began = Began::NothingToSend;
        if (m_report.expired > 0)
            allLeftOut(expiredNotice(m_report.expired));
        // allLeftOut sets began to AllLeftOut; it is set back so the caller sees NothingToSend
        // while the report keeps the expiry notice.
        m_report.began = Began::NothingToSend;
        return m_report.began;
    }
    if (const QString problem = accountProblem(account::readAccount(m_db, m_protection));
        !problem.isEmpty())
        throw AppError(problem);

    // Nobody is asked: what would be asked about stays out, unmarked and
    // without its time, for the office to decide.
    const QList<message::QueuedMessage> rows = readRows(m_db, check.due);
    const QHash<qint64, QDateTime> doubtful = doubtfulRows(m_db);
    QList<qint64> leftOutDoubtful;
    for (const message::QueuedMessage &row : rows)
        if (doubtful.contains(row.rowid))
            leftOutDoubtful << row.rowid;
    // Today's check runs only on rows not already left out as doubtful, so the two lists share no
    // rowid and their concatenation counts each row once.
    QList<message::QueuedMessage> rest;
    for (const message::QueuedMessage &row : rows)
        if (!leftOutDoubtful.contains(row.rowid))
            rest << row;
    const QList<qint64> leftOutSent = keysOf(sentToday(m_db, rest, now));
    const QList<qint64> leftOut = leftOutDoubtful + leftOutSent;
    if (!leftOut.isEmpty()) {
        unmarkRows(m_db, leftOut);
        // Unmarked and unscheduled, so the next due check does not pick these rows up again.
        unscheduleRows(m_db, leftOut);
        m_report.outcome.leftOutDoubtful = int(leftOutDoubtful.size());
        m_report.outcome.sentToday = int(leftOutSent.size());
        // A set gives removeIf a quick lookup instead of a linear search per row.
        const QSet<qint64> out(leftOut.cbegin(), leftOut.cend());
        rest.removeIf([&](const message::QueuedMessage &row) { return out.contains(row.rowid); });
    }
    if (rest.isEmpty())
        return allLeftOut(QStringLiteral("هیچ یک از پیامک هایی که زمان ارسالشان رسیده بود فرستاده "
                                         "نشد."));
    return dispatch(rest);
}

Began SendRun::dispatch(const std::optional<QList<message::QueuedMessage>> &rows)
{
    // Recorded before sending so the summary knows whether answers were read for their words.
    m_report.accepted = m_settings.acceptedAnswer.has_value();
    // Copied into the sender factory by value, so the factory does not depend on this object's
    // members.
    const relay::Settings settings = m_settings;
    m_dispatcher =
        std::make_unique<Dispatcher>(m_db, settings.primarySendUrl(), settings.fallbackSendUrl(),
                                     [settings](const QString &body, const QString &url) {
                                         return relay::Senderm(body, url, settings);
                                     });
    m_dispatcher->setProtection(m_protection);
    m_dispatcher->setParallel(settings.parallelSends);
    m_dispatcher->setAcceptedAnswer(settings.acceptedAnswer);
    // Only sendDue passes rows.
    if (rows)
        m_dispatcher->setRows(*rows);
    // A due run keeps its rows by due time, a send by hand by mark; ended uses the same choice for
    // the head.
    m_dispatcher->setRowsKeep(m_due ? Dispatcher::Keeps::DueTime : Dispatcher::Keeps::Mark);
    m_dispatcher->onStatement = [this](const QString &statement) { emit statementRead(statement); };
    m_dispatcher->onStart = [this](int number, int total, const message::QueuedMessage &row) {
        emit messageStarted(number, total, message::recipientText(row));
    };
    m_dispatcher->onProgress = [this](int finished, int total) {
        emit progressed(finished, total);
    };
    m_dispatcher->onLog = [this](int number, const QString &line) { emit logged(number, line); };
    // Refused rowids are gathered for ended, which unschedules them in a due run.
    m_dispatcher->onRefused = [this](qint64 rowid, const QString &answer) {
        m_refused << rowid;
        emit refused(rowid, answer);
    };
    m_dispatcher->onHeldBack = [this](qint64 rowid, const QString &reason) {
        emit heldBack(rowid, reason);
    };
    // Polled by the Dispatcher, so requestStop takes effect before the next message starts.
    m_dispatcher->stopRequested = [this] { return m_stopRequested; };
    // Cleared before start so only this run's refusals are unscheduled.
    m_refused.clear();
    m_dispatcher->start(this, [this](const Dispatcher::Outcome &outcome) { ended(outcome); });
    ++g_running;
    m_counted = true;
    m_report.began = Began::Sending;
    return m_report.began;
}

void SendRun::ended(const Dispatcher::Outcome &outcome)
{
    // Lowered here with m_counted cleared, so the destructor does not lower the counter a second
    // time.
    --g_running;
    m_counted = false;
    Dispatcher::Outcome o = outcome;
    // The Dispatcher knows nothing of the rows left out before dispatch; those counts are copied
    // back from the report so they survive the replacement.
    o.sentToday = m_report.outcome.sentToday;
    o.leftOutDoubtful = m_report.outcome.leftOutDoubtful;
    m_report.outcome = o;
    // A refused row is not tried again by itself: the office acts first
    // (an account, credit).
    if (m_due && !m_refused.isEmpty()) {
        try {
            unscheduleRows(m_db, m_refused);
        } catch (const AppError &e) {
            // An unscheduling error is appended to the failure text, which makes failed() true
            // instead of letting the exception leave the callback.
            m_report.outcome.failure += QStringLiteral("\n\n") + e.message();
        }
    }
    m_report.head =
        reportHead(m_report.outcome, m_due ? Dispatcher::Keeps::DueTime : Dispatcher::Keeps::Mark);
    m_report.lines = summaryLines(m_report.outcome, m_report.accepted, m_due);
    // As in allLeftOut, the expiry line comes first.
    if (m_report.expired > 0)
        m_report.lines.prepend(QStringLiteral("منقضی شد (تا پایان ساعت ارسال فرستاده نشد): %1")
                                   .arg(common::persianNumber(m_report.expired)));
    emit finished();
}

} // namespace sending
