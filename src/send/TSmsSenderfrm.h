#pragma once

#include "account/PasswordProtection.h"
#include "relay/Settings.h"
#include "ui/grid/DataSet.h"

#include "ui/LazyDialog.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QGroupBox;
class QPlainTextEdit;
class QRadioButton;
class QToolButton;
class QPushButton;
class SendProgressDialog;
namespace ui {
class AppContext;
}
namespace grid {
class DataGrid;
}

// The send dialog: the queue of generated messages (smstmp), marking and
// deleting queued messages, and sending the marked ones through the relay,
// the relay's answers kept in the log Memo1 for the whole run of the program;
// the send history (THistoryfrm) opens from here.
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

    explicit TSmsSenderfrm(ui::AppContext &context, QWidget *parent = nullptr);

    // Where the account password's key is kept (tests use a key file).
    void setProtection(const account::PasswordProtection &protection) { m_protection = protection; }

    // Where the dialog reads the relay's settings (tests use their own).
    void setSettingsLoader(std::function<relay::Settings()> load) { m_loadSettings = std::move(load); }

    // Whether a send run is going on.
    bool isSending() const { return m_sending; }
    // The progress window of the run going on; null between runs.
    SendProgressDialog *progressDialog() const { return m_progress; }
    // Stops the run going on as its stop button does: no further message
    // starts, those in flight end and are recorded.
    void stopSending() { m_stopAsked = true; }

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
    void deleteMarked();    // Delbtn
    void showSendHistory(); // Historybtn
    void closeDialog();     // RzBitBtn1
    // The run itself, once the questions are answered; `sentToday` marked
    // messages were left out before it as sent today, `leftOutDoubtful` as
    // ones that may have reached the relay before.
    void runSend(int sentToday, int leftOutDoubtful);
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
    bool m_sending = false;
    bool m_stopAsked = false; // stopSending() during the run going on
    std::function<relay::Settings()> m_loadSettings;

    // The run's state as the window shows it (showRunState).
    struct RunState
    {
        int finished = 0;
        int total = 0;
        QString recipient;   // of the message that started last
        QStringList newLines; // for the log, not shown yet
    } m_run;
    // Rows that went today already (when), and rows the relay refused (its
    // answer), by rowid: the grid marks them.
    QHash<qint64, QDateTime> m_sentToday;
    QHash<qint64, QString> m_refused;
    // Rows that may have reached the relay in an earlier run (read with the
    // queue): the grid marks them.
    QHash<qint64, QDateTime> m_doubtful;
};
