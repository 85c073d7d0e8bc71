#pragma once

#include "account/PasswordProtection.h"
#include "relay/Settings.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTextStream>

#include <functional>
#include <memory>

namespace store {
class Database;
}

namespace sending {

class SendRun;

// `varzilsms --send-due`: the messages whose time has come, sent without a
// window (a QCoreApplication's event loop drives the run), by the same send
// run the program uses, writing the same history; the report in Persian on
// the output, and kept as a notice the program shows when it is next
// opened. The caller holds the program's one-at-a-time lock.
class DueCommand : public QObject
{
    Q_OBJECT

public:
    // The exit codes.
    enum Exit
    {
        AllSent = 0,    // every message due was sent (none was due, too)
        SomeQueued = 1, // some stayed queued: refused, failed, left out, expired
        Failure = 2,    // nothing was sent: the reason is named (no account, an unreadable
                        // password, a database that cannot be opened, unusable settings)
    };

    // Said when the password is kept with the desktop's Secret Service and a
    // program started by the timer cannot reach it.
    static const QString kPasswordNeedsDesktop;
    // Said when the program is open (it sends due messages itself) or
    // another --send-due is going on.
    static const QString kProgramOpen;
    static const QString kAnotherRun;

    DueCommand(const QString &databaseFolder, QTextStream &out, QObject *parent = nullptr);
    ~DueCommand() override;

    void setSettingsLoader(std::function<relay::Settings()> load) { m_load = std::move(load); }
    void setProtection(const account::PasswordProtection &p) { m_protection = p; }
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Opens the database, expires and sends; returns at once. finished()
    // comes with the exit code once all is said.
    void start();
    // The program is being started by the office: no further message
    // starts; those in flight end and are recorded.
    void requestStop();

signals:
    void finished(int exitCode);

private:
    void end(int code);
    void fail(const QString &why);
    void report();

    QString m_folder;
    QTextStream &m_out;
    std::function<relay::Settings()> m_load;
    account::PasswordProtection m_protection;
    std::function<QDateTime()> m_now;
    std::unique_ptr<store::Database> m_database;
    std::unique_ptr<SendRun> m_run;
    QDateTime m_started;
    bool m_stopRequested = false;
};

} // namespace sending
