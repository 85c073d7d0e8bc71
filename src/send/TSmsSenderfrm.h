#pragma once

#include "account/PasswordProtection.h"
#include "ui/grid/DataSet.h"

#include "ui/LazyDialog.h"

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
    static const QString kStopped;

    explicit TSmsSenderfrm(ui::AppContext &context, QWidget *parent = nullptr);

    // Where the account password's key is kept (tests use a key file).
    void setProtection(const account::PasswordProtection &protection) { m_protection = protection; }

    // Whether a send run is going on.
    bool isSending() const { return m_sending; }
    // The progress window of the run going on; null between runs.
    SendProgressDialog *progressDialog() const { return m_progress; }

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

    ui::AppContext &m_context;
    account::PasswordProtection m_protection;
    grid::DataSet m_SQLQURY;
    grid::DataGrid *m_dbtable = nullptr;
    QPlainTextEdit *m_memo1 = nullptr;
    QGroupBox *m_numberGroup = nullptr;
    SendProgressDialog *m_progress = nullptr;
    bool m_sending = false;
};
