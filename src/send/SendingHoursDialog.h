#pragma once

#include "account/PasswordProtection.h"
#include "send/AutoSend.h"

#include <QDialog>
#include <QSqlDatabase>

class QCheckBox;
class QPushButton;
class QTimeEdit;

// «ساعت ارسال»: the hours of the day messages may go (Tehran time) and
// «ارسال خودکار وقتی برنامه بسته است», the two choices the office makes about
// when messages go. «ذخیره» keeps the window and, when the automatic sending
// was turned on or off, writes or removes what the system runs (AutoSend.h)
// off the window's thread, the button disabled meanwhile.
class SendingHoursDialog : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;
    static const QString kAutoSend;
    static const QString kSaved;

    SendingHoursDialog(const QSqlDatabase &db, QWidget *parent = nullptr);

    // What turning the automatic sending on or off writes and runs (tests
    // use a folder and a runner of their own).
    void setScheduler(sending::Scheduler scheduler, const QString &executable,
                      const QString &unitFolder, sending::CommandRunner run);
    // Where the password's key is kept for the automatic sending (tests).
    void setProtection(const account::PasswordProtection &here,
                       const account::PasswordProtection &unattended);

public slots:
    void save(); // savebtn

private:
    QSqlDatabase m_db;
    sending::Scheduler m_scheduler;
    QString m_executable;
    QString m_unitFolder;
    sending::CommandRunner m_run;
    account::PasswordProtection m_here;
    account::PasswordProtection m_unattended;
    QTimeEdit *m_opens = nullptr;
    QTimeEdit *m_closes = nullptr;
    QCheckBox *m_autoSend = nullptr;
    QPushButton *m_save = nullptr;
};
