#pragma once

#include "account/PasswordProtection.h"
#include "relay/Settings.h"
#include "send/SendRun.h"
#include "ui/grid/DataSet.h"

#include "ui/LazyDialog.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QGroupBox;
class QPlainTextEdit;
class QRadioButton;
class QToolButton;
class QPushButton;
class QTimer;
class SendProgressDialog;
class SendingHoursDialog;
namespace ui {
class AppContext;
}
namespace grid {
class DataGrid;
}


// The send dialog: the queue of generated messages (smstmp), marking and
// deleting queued messages, and sending the marked ones through the relay,
// the relay's answers kept in the log Memo1 for the whole run of the program;
// giving marked messages a time to send and clearing it, the sending hours;
// the send history (THistoryfrm) opens from here. The send itself is the
// program's one send run (sending::SendRun): the dialog answers its
// questions, shows its progress and its report.
class TSmsSenderfrm : public ui::LazyDialog
{
    Q_OBJECT

public:
    static const QString kCaption;
    static const QString kHint;
    static const QString &kStopped; // sending::kStopped
    // «ارسال پیامک» with no row marked.
    static const QString kNothingMarked;
    // Asked when marked messages went out today already; its answers.
    static const QString kSentToday;
    static const QStringList kSentTodayAnswers; // leave them out, send all, cancel
    // Asked when marked messages may have reached the relay in an earlier
    // run although no answer came; its answers.
    static const QString kMayHaveArrived;
    static const QStringList kMayHaveArrivedAnswers; // leave them out, send all, cancel
    // The tooltip of such a row in the queue.
    static const QString kMayHaveArrivedTip;
    // Asked before «حذف» removes the marked messages; its answers: delete,
    // cancel (the default).
    static const QString kDeleteMarked;
    static const QStringList kDeleteMarkedAnswers;
    // The title of the report after a run.
    static const QString kReportTitle;
    // Asked when a send is started outside the sending window; its answers
    // (%1 in the first: the window's opening).
    static const QString kOutsideWindowTitle;
    static const QString kOutsideWindow;
    static const QStringList kOutsideWindowAnswers; // schedule, send now, cancel
    // «ارسال در زمان دیگر» or «لغو زمان ارسال» with no row marked.
    static const QString kNothingMarkedForTime;

    explicit TSmsSenderfrm(ui::AppContext &context, QWidget *parent = nullptr);

    // Where the account password's key is kept (tests use a key file).
    void setProtection(const account::PasswordProtection &protection) { m_protection = protection; }

    // Where the dialog reads the relay's settings (tests use their own).
    void setSettingsLoader(std::function<relay::Settings()> load) { m_loadSettings = std::move(load); }
    // The clock the sending window and the times to send are read by
    // (tests set their own).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Called with the sending hours dialog before it shows (tests give it
    // their own scheduler).
    void setHoursDialogSetup(std::function<void(SendingHoursDialog &)> setup)
    {
        m_configureHours = std::move(setup);
    }

    // Whether a send run is going on.
    bool isSending() const { return m_run != nullptr; }
    // The progress window of the run going on; null between runs.
    SendProgressDialog *progressDialog() const { return m_progress; }
    // Stops the run going on as its stop button does: no further message
    // starts, those in flight end and are recorded.
    void stopSending()
    {
        if (m_run)
            m_run->requestStop();
    }

public slots:
    // Reloads the queue into the grid (every showing, after a delete and
    // after a send run).
    void showQueue();
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void build() override;

private:
    void markAllShown();    // RzToolButton1
    void clearAllMarks();   // RzToolButton2
    void sendMarked();      // Addbtn
    void sendLater();       // Laterbtn: a time to send for the marked rows
    void clearSendTime();   // Unschedulebtn: the marked rows lose it
    void showSendingHours(); // Hoursbtn
    void deleteMarked();    // Delbtn
    void showSendHistory(); // Historybtn
    void closeDialog();     // RzBitBtn1
    // A question of the run, put to the office.
    sending::Answer answer(const sending::Asked &asked);
    // The window follows the run: progress, log, refusals, its end.
    void follow(sending::SendRun *run);
    // The run has ended: its report.
    void runEnded();
    // While a run goes on, the buttons that start work are disabled.
    void enableActions(bool enabled);
    // The rowids of the marked rows.
    QList<qint64> markedRowids() const;
    // The progress window and the log follow the run at most a few dozen
    // times a second: a fast relay is not slowed down by the window.
    void showRunState();
    QVariant rowLook(int row, int role) const;

    ui::AppContext &m_context;
    account::PasswordProtection m_protection;
    grid::DataSet m_SQLQURY;
    grid::DataGrid *m_dbtable = nullptr;
    QPlainTextEdit *m_memo1 = nullptr;
    QGroupBox *m_numberGroup = nullptr;
    SendProgressDialog *m_progress = nullptr;
    QPointer<sending::SendRun> m_run;
    QTimer *m_shown = nullptr; // the run's state on screen every 50 ms
    std::function<relay::Settings()> m_loadSettings;
    std::function<QDateTime()> m_now;
    std::function<void(SendingHoursDialog &)> m_configureHours;

    // The run's state as the window shows it (showRunState).
    struct RunState
    {
        int finished = 0;
        int total = 0;
        QString recipient;   // of the message that started last
        QStringList newLines; // for the log, not shown yet
    } m_state;
    // Rows that went today already (when), and rows the relay refused (its
    // answer), by rowid: the grid marks them.
    QHash<qint64, QDateTime> m_sentToday;
    QHash<qint64, QString> m_refused;
    // Rows the last run held back without a request (a number that is no
    // mobile number), with the reason: the grid shows them in red until the
    // next opening.
    QHash<qint64, QString> m_heldBack;
    // Rows that may have reached the relay in an earlier run (read with the
    // queue): the grid marks them.
    QHash<qint64, QDateTime> m_doubtful;
    QSet<qint64> m_optedOut; // rows whose number is on the stop list
};
