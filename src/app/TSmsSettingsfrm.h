#pragma once

#include "account/Account.h"
#include "account/PasswordProtection.h"
#include "ui/LazyDialog.h"

class QLabel;
class QLineEdit;
class QToolButton;
namespace ui {
class AppContext;
}

// The school's SMS account: user name, password (masked, stored protected),
// school name and principal's name. Saving first refreshes the template
// list from the relay, then replaces the one account row. There is no cancel
// button: the close box leaves without saving.
class TSmsSettingsfrm : public ui::LazyDialog
{
    Q_OBJECT

public:
    static const QString kCaption;
    static const QString kHelp;
    // Said when the dialog opens and the stored password cannot be opened on
    // this computer (the password box is then empty).
    // The notice after the account was saved.
    static const QString kSaved;
    static const QString kPasswordUnreadable;
    // Said once a run when the password went to the key file because the
    // desktop's Secret Service was missing or declined.
    static const QString kKeptInKeyFile;

    explicit TSmsSettingsfrm(ui::AppContext &context, QWidget *parent = nullptr);

    // Where the password key is kept (tests use a key file of their own).
    void setProtection(const account::PasswordProtection &protection) { m_protection = protection; }

public slots:
    // Every showing: the saved account into the boxes.
    void showAccount();
    // Addbtn: refreshes the template list, then stores the account and
    // closes; the button is disabled while the relay is asked.
    void saveAccount();

protected:
    void showEvent(QShowEvent *event) override;
    void build() override;

private:
    QLineEdit *addRow(const char *name, const QString &label, int top);
    // passwordkeptlbl: where the saved password's key is.
    void showWhereKept();
    // The account saved with the password as `protection` protected it;
    // says when the key went to the key file in place of the Secret Service.
    void storeProtected(const account::Account &typed,
                        const account::PasswordProtection &protection, const QString &stored);

    ui::AppContext &m_context;
    account::PasswordProtection m_protection;
    QLineEdit *m_userName = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_schoolname = nullptr;
    QLineEdit *m_modirname = nullptr;
    QToolButton *m_addbtn = nullptr;
    QLabel *m_kept = nullptr;
    bool m_saidKeyFile = false; // kKeptInKeyFile was said this run
};
