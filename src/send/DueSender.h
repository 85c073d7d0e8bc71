#pragma once

#include "account/PasswordProtection.h"
#include "relay/Settings.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QTimer>

#include <chrono>
#include <functional>

namespace sending {

class SendRun;

// The open program's own sending of due messages: a check every few
// seconds (well within the minute a due message may wait) that expires what
// is past its day's window and sends what is due through the one send run
// (SendRun::sendDue), nobody being asked. What it did is kept as a notice
// for the office (addNotice) and said by noticeAdded; the history has its
// records. It starts nothing while another run is going on (a send by hand),
// and waits a few minutes after a run that failed before it tries again.
class DueSender : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kEvery{20};
    static constexpr std::chrono::minutes kAfterFailure{5};

    explicit DueSender(const QSqlDatabase &db, QObject *parent = nullptr);
    ~DueSender() override;

    void setSettingsLoader(std::function<relay::Settings()> load) { m_load = std::move(load); }
    void setProtection(const account::PasswordProtection &p) { m_protection = p; }
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    void setInterval(std::chrono::milliseconds every) { m_timer.setInterval(every); }

    // Checks at once, then every interval.
    void start();
    // Checks now (expiring, sending); does nothing while a run goes on.
    void checkNow();
    // No further check; a run going on starts no further message, and
    // runEnded comes when its messages in flight have ended.
    void stop();
    bool isSending() const;

    // The title a notice of an automatic run starts with.
    static QString noticeTitle(const QDateTime &when);

signals:
    void runStarted();
    void runEnded();
    void noticeAdded();

private:
    void notice(const QString &text);

    QSqlDatabase m_db;
    std::function<relay::Settings()> m_load;
    account::PasswordProtection m_protection;
    std::function<QDateTime()> m_now;
    QTimer m_timer;
    QPointer<SendRun> m_run;
    QDateTime m_retryAfter;
    QString m_lastProblem; // said once, not every check
};

} // namespace sending
