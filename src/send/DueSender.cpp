/*
 * Sends due messages from inside the open program on a timer. Each tick calls checkNow(), which
 * does nothing while this sender's run or any other SendRun is going on. Within kAfterFailure of a
 * failed run it only expires rows past their window. Otherwise it builds a SendRun parented to
 * this object and calls sendDue(). A run that starts sending is kept in a QPointer until its
 * finished signal records a notice, sets or clears the retry time and schedules the run's
 * deletion. A repeated AppError reason is noticed only once until a check succeeds.
 */
#include "send/DueSender.h"

#include "common/AppError.h"
#include "send/DueTimes.h"
#include "send/SendRun.h"

#include <memory>

namespace sending {

DueSender::DueSender(const QSqlDatabase &db, QObject *parent)
    : QObject(parent), m_db(db), m_now([] { return QDateTime::currentDateTimeUtc(); })
{
    m_timer.setInterval(kEvery);
    connect(&m_timer, &QTimer::timeout, this, &DueSender::checkNow);
}

DueSender::~DueSender()
{
    // Deletes a run still going on here, while the other members still exist, rather than later
    // among the QObject children; a null QPointer makes this do nothing.
    delete m_run.data();
}

QString DueSender::noticeTitle(const QDateTime &when)
{
    return QStringLiteral("ارسال خودکار پیامک های زمان بندی شده در %1").arg(dueSentence(when));
}

void DueSender::start()
{
    m_timer.start();
    checkNow();
}

void DueSender::stop()
{
    m_timer.stop();
    if (m_run)
        m_run->requestStop();
}

bool DueSender::isSending() const
{
    return m_run && m_run->isRunning();
}

// noticeAdded is emitted even when the notice could not be stored, after the warning is logged.
void DueSender::notice(const QString &text)
{
    try {
        addNotice(m_db, text, m_now());
    } catch (const AppError &e) {
        qWarning("varzilsms: a notice was not kept: %s", qPrintable(e.message()));
    }
    emit noticeAdded();
}

void DueSender::checkNow()
{
    // Checks from the timer never overlap a run, neither this sender's own nor a send by hand.
    if (m_run || SendRun::anyRunning())
        return;
    const QDateTime now = m_now();
    std::unique_ptr<SendRun> run;
    Began began = Began::NothingToSend;
    try {
        if (m_retryAfter.isValid() && now < m_retryAfter) {
            // After a failure the relay is given a few minutes; what is past
            // its window still expires meanwhile.
            const DueCheck check = checkDue(m_db, now, readSendingWindow(m_db));
            if (const int expired = expireRows(m_db, check.expired, now); expired > 0)
                notice(noticeTitle(now) + u'\n' + expiredNotice(expired));
            return;
        }
        run = std::make_unique<SendRun>(m_db, m_load ? m_load() : relay::Settings::load(), this);
        run->setProtection(m_protection);
        run->setClock(m_now);
        began = run->sendDue();
    } catch (const AppError &e) {
        if (e.message() != m_lastProblem) {
            m_lastProblem = e.message();
            notice(noticeTitle(now) +
                   QStringLiteral("\nپیامک های زمان بندی شده فرستاده نشدند و "
                                  "در صف ماندند:\n") +
                   e.message());
        }
        return;
    }
    // A successful start clears the last problem, so the same error coming back later is noticed
    // again.
    m_lastProblem.clear();
    if (began != Began::Sending) {
        // A run that did not start sending leaves a notice only when its report has a head, for
        // example rows it expired.
        if (!run->report().head.isEmpty())
            notice(noticeTitle(now) + u'\n' + run->report().text());
        return;
    }
    // From here the run is owned as a child of this object; the QPointer becomes null if it is
    // deleted elsewhere.
    m_run = run.release();
    // `now` is captured so the notice names the time of the check that started the run, not the
    // time it ended.
    connect(m_run, &SendRun::finished, this, [this, now] {
        SendRun *ended = m_run;
        const RunReport &report = ended->report();
        // A report that failed blocks sending for kAfterFailure (300 seconds) from the end of the
        // run; a good one lifts any earlier block.
        if (report.failed())
            m_retryAfter = m_now().addSecs(std::chrono::seconds(kAfterFailure).count());
        else
            m_retryAfter = {};
        notice(noticeTitle(now) + u'\n' + report.text());
        m_run = nullptr;
        ended->deleteLater();
        emit runEnded();
    });
    emit runStarted();
}

} // namespace sending
