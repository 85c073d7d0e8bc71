/*
 * Edits the school's one SMS account row. build lays out four labelled boxes, the save button, a
 * label saying where the password's key is kept, and a help text; showEvent refills the boxes from
 * the database each time the dialog appears. Saving is a chain of callbacks: load the relay
 * settings, download the template list with progress shown, choose how the password is protected,
 * protect it on another thread, then storeProtected writes the row and accepts. m_protection is
 * read both when showing and when saving, and m_saidKeyFile keeps the key-file notice to one
 * showing per dialog object.
 */
#include "app/TSmsSettingsfrm.h"

#include "account/Account.h"
#include "common/OffThread.h"
#include "relay/DownloadDialog.h"
#include "relay/Relay.h"
#include "send/AutoSend.h"
#include "send/SendingWindow.h"
#include "ui/AppContext.h"
#include "ui/Busy.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/MessageBox.h"
#include "ui/Pictures.h"
#include "ui/Window.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <memory>

const QString TSmsSettingsfrm::kCaption = QStringLiteral("تنظیمات حساب پیام کوتاه");

const QString TSmsSettingsfrm::kHelp = QStringLiteral(
    "برای ارسال پیامک، مدرسه به یک حساب کاربری در سامانه پیامک نیاز دارد. برای گرفتن این حساب "
    "به پایگاه اینترنتی سامانه پیامک مدرسه بروید، ثبت نام کنید و اعتبار پیامک مورد نیاز را "
    "خریداری نمایید؛ اعتبار حساب را هر زمان که کم شد از همان جا افزایش دهید.\n"
    "سپس نام کاربری و رمز عبوری را که در سامانه پیامک برای خود تعریف کرده اید، همراه با نام مدرسه "
    "و نام مدیر در این صفحه وارد کنید و دکمه «تایید و ذخیره اطلاعات» را بزنید. با هر ذخیره، "
    "فهرست متن های پیامک مجاز نیز از سرویس دریافت می شود.");

const QString TSmsSettingsfrm::kSaved = QStringLiteral("تنظیمات ذخیره شد");
const QString TSmsSettingsfrm::kKeptInKeyFile = QStringLiteral(
    "سرویس نگهداری رمزهای میزکار در دسترس نبود یا اجازه نداد؛ رمز عبور قفل شده ذخیره شد و کلید "
    "آن در پرونده %1 در پوشه کاربر شما نگه داشته می شود.");
const QString TSmsSettingsfrm::kPasswordUnreadable =
    QStringLiteral("رمز عبور ذخیره شده در این رایانه خوانده نمی شود؛ آن را دوباره وارد کنید");

// The flags give a fixed-size dialog with only a title, a system menu and a close box.
TSmsSettingsfrm::TSmsSettingsfrm(ui::AppContext &context, QWidget *parent)
    : ui::LazyDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_context(context)
{
    setObjectName(QStringLiteral("SmsSettingsfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    setFont(ui::tahoma(11));
    // 464 pixels high, and 56 more for the lines under the button that say
    // where the password's key is kept.
    setFixedSize(533, 464 + 56);
    ui::centreOnScreen(this);
    // The context's flag is read here, once. Tmainfrm::createDialogs sets it only while it makes
    // its five dialogs, so those defer build() to their first showing, while a dialog made later
    // builds at once.
    buildNowOrWhenShown(context.buildDialogsWhenShown());
}

void TSmsSettingsfrm::build()
{
    // The light grey gradient panel under everything.
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("RzPanel1"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(
        QStringLiteral("#RzPanel1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                       "stop:0 #ffffff, stop:1 rgb(243, 243, 243)); }"));
    // The panel takes rect(), so setFixedSize must already have run. It is made before every other
    // control, so it stacks beneath them.
    panel->setGeometry(rect());

    // The rows are 32 pixels apart (tops 16, 48, 80, 112, each 26 high), so the last ends at 138,
    // just above the button at 144.
    m_userName = addRow("UserName", QStringLiteral("نام کاربری :"), 16);
    m_password = addRow("Password", QStringLiteral("رمز عبور :"), 48);
    m_schoolname = addRow("Schoolname", QStringLiteral("نام مدرسه :"), 80);
    m_modirname = addRow("Modirname", QStringLiteral("نام مدیر : "), 112);
    m_password->setEchoMode(QLineEdit::Password);

    m_addbtn = new QToolButton(this);
    m_addbtn->setObjectName(QStringLiteral("Addbtn"));
    m_addbtn->setText(QStringLiteral("تایید و ذخیره اطلاعات"));
    m_addbtn->setToolTip(QStringLiteral("جهت اعمال تغییرات انجام شده کلیک نمایید"));
    m_addbtn->setIcon(m_context.ilMenu().icon(ui::picture::kConfirm));
    m_addbtn->setIconSize(m_context.ilMenu().size());
    m_addbtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addbtn->setFocusPolicy(Qt::StrongFocus);
    m_addbtn->setGeometry(167, 144, 184, 37);
    // The button's only action; it is disabled inside saveAccount until that chain of steps ends.
    connect(m_addbtn, &QToolButton::clicked, this, &TSmsSettingsfrm::saveAccount);

    setTabOrder(m_userName, m_password);
    setTabOrder(m_password, m_schoolname);
    setTabOrder(m_schoolname, m_modirname);
    setTabOrder(m_modirname, m_addbtn);

    m_kept = new QLabel(this);
    m_kept->setObjectName(QStringLiteral("passwordkeptlbl"));
    m_kept->setFont(ui::tahoma(8));
    m_kept->setTextFormat(Qt::PlainText);
    m_kept->setWordWrap(true);
    m_kept->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    // Sits from 188 to 240: under the button (144 + 37 = 181) and above the help label.
    m_kept->setGeometry(12, 188, width() - 24, 52);

    auto *help = new QLabel(kHelp, this);
    help->setObjectName(QStringLiteral("helpLabel"));
    QFont bold = ui::tahoma(11);
    bold.setBold(true);
    help->setFont(bold);
    help->setStyleSheet(QStringLiteral("color: blue;"));
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignTop | Qt::AlignLeading); // the right edge, reading right to left
    help->setContentsMargins(12, 8, 12, 8);
    // 270 pixels anchored to the bottom: with the height 520 it starts at 250, below the kept
    // label.
    help->setGeometry(0, height() - 270, width(), 270);
}

// Each box is at x 176 and 181 wide; its caption starts 8 pixels past the box's right edge (365)
// and is 150 wide. The buddy link sends the caption's mnemonic to the box, and the caption's name
// is the box's name plus "Label".
QLineEdit *TSmsSettingsfrm::addRow(const char *name, const QString &label, int top)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(176, top, 181, 26);
    auto *caption = new QLabel(label, this);
    caption->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
    caption->setGeometry(176 + 181 + 8, top, 150, 26);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption->setBuddy(edit);
    return edit;
}

void TSmsSettingsfrm::showEvent(QShowEvent *event)
{
    // Reloading on every showing throws away anything typed before the window was closed with its
    // close box, which is how leaving without saving works.
    QDialog::showEvent(event);
    showAccount();
}

void TSmsSettingsfrm::showAccount()
{
    // The notice about an unreadable password comes only after the boxes and the kept label are
    // filled, so the empty password box is already visible behind it.
    ui::guarded(this, [&] {
        const account::Account account = account::readAccount(m_context.Connection(), m_protection);
        m_userName->setText(account.userName);
        m_password->setText(account.password);
        m_schoolname->setText(account.schoolName);
        m_modirname->setText(account.principalName);
        showWhereKept();
        if (account.passwordUnreadable)
            ui::MessageBox::information(this, kPasswordUnreadable);
    });
}

void TSmsSettingsfrm::showWhereKept()
{
    // Combines where the database says the stored password's key is kept with m_protection's key
    // file path.
    m_kept->setText(account::keptText(
        account::passwordKept(m_context.Connection()),
        m_protection.keyFilePath()));
}

void TSmsSettingsfrm::saveAccount()
{
    // The template list first: when the relay cannot be reached nothing is
    // stored and the entries stay for another try. The button waits for the
    // relay's answer, then for the password's protection.
    m_addbtn->setEnabled(false);
    relay::Settings settings;
    // A failure to load the relay settings ends the save before the relay is asked; the button
    // comes back and the typed entries stay.
    if (!ui::guarded(this, [&] { settings = relay::Settings::load(); })) {
        m_addbtn->setEnabled(true);
        return;
    }
    // The template list is replaced before anything is stored. With replaced false, nothing is
    // written and the button is enabled again.
    relay::downloadTemplatesShowingProgress(
        this, m_context.Connection(), settings, [this](bool replaced) {
            if (!replaced) {
                m_addbtn->setEnabled(true);
                return;
            }
            // With the automatic sending on, a program started by the timer
            // reads the password: its key stays in the key file, never in the
            // desktop's keyring it cannot reach.
            bool unattended = false;
            // True only when all three hold. For example, backend Automatic, scheduler SystemdUser
            // but automatic sending not chosen gives false, and m_protection is used unchanged.
            if (!ui::guarded(this, [&] {
                    unattended = m_protection.backend() ==
                                     account::PasswordProtection::Backend::Automatic &&
                                 sending::schedulerHere() == sending::Scheduler::SystemdUser &&
                                 sending::autoSendChosen(m_context.Connection());
                })) {
                m_addbtn->setEnabled(true);
                return;
            }
            // A copy: m_protection itself is never changed, so every save decides afresh. The
            // forced key-file protection keeps the same key file path.
            const account::PasswordProtection protection =
                unattended ? account::PasswordProtection(
                                 account::PasswordProtection::Backend::KeyFile,
                                 m_protection.keyFilePath())
                           : m_protection;
            // The entries are read before the thread starts, so typing during the busy indicator
            // does not change what is saved.
            const account::Account typed{m_userName->text(), m_password->text(),
                                         m_schoolname->text(), m_modirname->text()};
            // Protecting the password may wait for the desktop's keyring to
            // ask for its own password: off the window's thread, behind a
            // busy indicator that says so.
            auto busy = std::make_shared<ui::Busy>(this, ui::Busy::kProtectingPassword);
            // protect runs away from the window's thread on copies of the protection and the
            // password. The completion callback owns the only other reference to busy, so the
            // indicator lasts until that callback runs.
            common::runOffThread(
                this, [protection, password = typed.password] { return protection.protect(password); },
                [this, busy, protection, typed](common::Ended<QString> ended) mutable {
                    // The indicator goes first, so it is gone before any message box that storing
                    // may show.
                    busy.reset();
                    m_addbtn->setEnabled(true);
                    ui::guarded(this, [&] { storeProtected(typed, protection, ended.get()); });
                });
        });
}

void TSmsSettingsfrm::storeProtected(const account::Account &typed,
                                     const account::PasswordProtection &protection,
                                     const QString &stored)
{
    account::storeAccount(m_context.Connection(), typed, stored);
    showWhereKept();
    // The Secret Service was missing or declined: the key went to the key
    // file. Said once a run.
    if (protection.backend() == account::PasswordProtection::Backend::Automatic &&
        account::PasswordProtection::keptWith(stored) == account::PasswordProtection::Kept::KeyFile &&
        !m_saidKeyFile) {
        m_saidKeyFile = true;
        ui::MessageBox::information(this,
                                    kKeptInKeyFile.arg(account::shownPath(protection.keyFilePath())));
    }
    // The dialog is accepted first, so the notice is parented to the parent widget, not to this
    // closing dialog.
    accept();
    // Closing says nothing by itself: a short notice that goes by itself.
    ui::MessageBox::notice(parentWidget(), kSaved);
}
