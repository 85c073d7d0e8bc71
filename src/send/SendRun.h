#pragma once

#include "account/PasswordProtection.h"
#include "relay/Settings.h"
#include "send/Dispatcher.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace sending {

// The questions a send may have to put before anything goes.
enum class Question
{
    OutsideWindow,  // a send by hand outside the sending window
    MayHaveArrived, // marked rows that may have reached the relay in an earlier run
    SentToday,      // marked rows whose message went out today already
};

// Their answers, in the order of their buttons.
enum class Answer
{
    Hold = 0,   // the default: leave those rows out (unmarked, still queued); outside the
                // window, give the rows the window's next opening
    Send = 1,   // send them too; outside the window, send now
    Cancel = 2, // send nothing
};

// One question as it is put.
struct Asked
{
    Question question = Question::SentToday;
    int count = 0; // the rows it is about
    int of = 0;    // the rows to send
    // Those rows, with when they went or may have arrived (not for
    // OutsideWindow).
    QHash<qint64, QDateTime> rows;
    QDateTime opening; // OutsideWindow: the window's next opening
};

// How a send answers its questions. A send by hand asks the office; a run
// nobody watches has no `ask` and holds: it leaves those rows out and sends
// nothing outside the window.
struct SendPolicy
{
    std::function<Answer(const Asked &)> ask;
};

// How a send began.
enum class Began
{
    Sending,       // messages are going; finished() will come
    NothingToSend, // nothing marked (by hand), nothing due (a due run)
    Cancelled,     // a question was answered «انصراف»
    Scheduled,     // outside the window: the rows were given its next opening
    AllLeftOut,    // every row was left out by the questions' answers
};

// What the office is told after a send: how it ended (`head`), then a line
// a count; the same lines end the send dialog's log.
struct RunReport
{
    Began began = Began::NothingToSend;
    Dispatcher::Outcome outcome;
    bool accepted = false; // an accepting answer was set: answers were read
    int expired = 0;       // a due run: rows that expired before it
    int scheduled = 0;     // Scheduled: how many rows, and for when
    QDateTime scheduledFor;
    QString head;
    QStringList lines;

    // The run stopped for a failure, or some messages failed: the report is
    // an error.
    bool failed() const { return !outcome.failure.isEmpty() || outcome.failed > 0; }
    // The rows of the send that are still queued (left out, refused,
    // failed, not reached, expired).
    int stillQueued() const { return outcome.stillQueued() + expired; }
    // head, then the lines.
    QString text() const;
};

// The one send run of the program, without a window: the send dialog, the
// check the open program makes every minute and the command line
// `varzilsms --send-due` all use it. It reads the rows to send, asks its
// questions through its policy (or holds), sends with the Dispatcher
// (start(): driven by the calling thread's events, never waiting in a loop
// of its own) and reports through its signals; a window only shows them.
// Database statements run on the calling thread, the connection's.
class SendRun : public QObject
{
    Q_OBJECT

public:
    SendRun(const QSqlDatabase &db, const relay::Settings &settings, QObject *parent = nullptr);
    ~SendRun() override;

    void setProtection(const account::PasswordProtection &protection) { m_protection = protection; }
    void setPolicy(SendPolicy policy) { m_policy = std::move(policy); }
    // The clock the window and the day's checks read (tests set their own).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // A send by hand of the marked rows (sel = 1), in this order: nothing
    // marked sends nothing; an account that cannot send throws AppError
    // (accountProblem) and changes nothing; outside the sending window the
    // policy is asked (Hold gives the marked rows the window's next opening
    // and unmarks them); then about rows that may have reached the relay
    // before, and about rows that went out today (Hold unmarks them; they
    // stay queued). The marked-rows statement is announced (statementRead)
    // just before it runs.
    Began sendMarked();

    // A send of the rows whose time has come (checkDue at the clock's
    // now): first the rows past their day's window expire (expireRows);
    // then, nobody being asked, rows that may have reached the relay before
    // and rows that went out today are left out (unmarked, their due time
    // cleared, still queued). After the run a refused row loses its due time
    // too, and a row held back for its number (on the stop list, no mobile
    // number) loses it with its record; a failed one keeps it and goes at a
    // later check. Throws AppError when the account cannot send; the due
    // rows then stay as they are.
    Began sendDue();

    // No message starts after this; those in flight end and are recorded.
    void requestStop() { m_stopRequested = true; }
    bool isRunning() const;
    // The report of the send: complete once it has finished (or began
    // other than Sending).
    const RunReport &report() const { return m_report; }

    // Whether any send run of the program is going on: one at a time.
    static bool anyRunning();

signals:
    void statementRead(const QString &statement);
    void messageStarted(int number, int total, const QString &recipient);
    void progressed(int finished, int total);
    void logged(int number, const QString &line);
    void refused(qint64 rowid, const QString &answer);
    // A row was not requested (a number that is no mobile number): it stays
    // queued, unmarked; `reason` is what the office reads,
    // «شماره همراه نیست».
    void heldBack(qint64 rowid, const QString &reason);
    void finished();

private:
    Answer ask(const Asked &asked) const;
    // What the run could not send is said as the report, the rows left out
    // named by `why`.
    Began allLeftOut(const QString &why);
    Began dispatch(const std::optional<QList<message::QueuedMessage>> &rows);
    void ended(const Dispatcher::Outcome &outcome);

    QSqlDatabase m_db;
    relay::Settings m_settings;
    account::PasswordProtection m_protection;
    SendPolicy m_policy;
    std::function<QDateTime()> m_now;
    std::unique_ptr<Dispatcher> m_dispatcher;
    bool m_due = false;
    bool m_counted = false; // going on: counted in anyRunning until it has ended
    bool m_stopRequested = false;
    QList<qint64> m_refused;
    RunReport m_report;
};

} // namespace sending
