/*
 * Lets the office edit the daily sending window and the choice to send automatically while the
 * program is closed, both kept in the database. The constructor fills the two time edits and the
 * checkbox from the stored values, and disables the checkbox when no scheduler was found. save()
 * stores the window first. It then compares the checkbox with the stored choice, and only when
 * they differ does it build an auto-send plan and apply it off the window's thread. setScheduler
 * and setProtection replace the defaults the constructor picks, so they must be called before
 * save() to take effect.
 */
#include "send/SendingHoursDialog.h"

#include "account/Account.h"
#include "common/AppError.h"
#include "common/OffThread.h"
#include "send/SendingWindow.h"
#include "ui/Busy.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/MessageBox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <memory>

const QString SendingHoursDialog::kCaption = QStringLiteral("ساعت ارسال");
const QString SendingHoursDialog::kAutoSend = QStringLiteral("ارسال خودکار وقتی برنامه بسته است");
const QString SendingHoursDialog::kSaved = QStringLiteral("ساعت ارسال ذخیره شد");

namespace {

QTimeEdit *timeEdit(const char *name, QWidget *parent)
{
    auto *edit = new QTimeEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setLayoutDirection(Qt::LeftToRight);
    // The C locale and left-to-right direction keep the "HH:mm" text in Latin digits and in clock
    // order inside the right-to-left dialog.
    edit->setLocale(QLocale::c());
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    return edit;
}

QTime timeOf(int minute)
{
    // QTime cannot hold 24:00, so a closing of kDay (1440) is shown as 00:00; save() maps 00:00
    // back to kDay.
    return minute >= sending::SendingWindow::kDay ? QTime(0, 0) : QTime(minute / 60, minute % 60);
}

int minuteOf(const QTime &time)
{
    // For example, 21:30 gives 21 * 60 + 30 = 1290.
    return time.hour() * 60 + time.minute();
}

const QString kWhatItDoes = QStringLiteral(
    "پیامک هایی که زمان ارسال دارند («ارسال در زمان دیگر») فقط در ساعت ارسال فرستاده می شوند. "
    "ارسالی که با «ارسال پیامک» بیرون از این ساعت ها زده شود، پیش از ارسال می پرسد. «تا ساعت "
    "۰۰:۰۰» یعنی تا نیمه شب.\n"
    "وقتی برنامه باز است، پیامک های زمان رسیده را خودش می فرستد. با «ارسال خودکار وقتی برنامه بسته "
    "است» رایانه هر ۵ دقیقه، تا وقتی همین کاربر وارد ویندوز (یا میز کار) است، آنها را بی باز کردن "
    "برنامه می فرستد و گزارش را دفعه بعد که برنامه باز شود نشان می دهد.");

} // namespace

SendingHoursDialog::SendingHoursDialog(const QSqlDatabase &db, QWidget *parent)
    : QDialog(parent), m_db(db), m_scheduler(sending::schedulerHere()),
      m_executable(QCoreApplication::applicationFilePath()),
      m_unitFolder(sending::systemdUserFolder()), m_run(&sending::runSystemCommand),
      m_unattended(account::PasswordProtection::Backend::KeyFile)
{
    setObjectName(QStringLiteral("SendingHoursfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    setFont(ui::tahoma(10));
    setMinimumWidth(460);

    auto *layout = new QVBoxLayout(this);
    auto *hours = new QGroupBox(QStringLiteral("ساعت ارسال (به وقت تهران)"), this);
    auto *form = new QFormLayout(hours);
    m_opens = timeEdit("opensedt", hours);
    m_closes = timeEdit("closesedt", hours);
    form->addRow(QStringLiteral("از ساعت:"), m_opens);
    form->addRow(QStringLiteral("تا ساعت:"), m_closes);
    layout->addWidget(hours);

    m_autoSend = new QCheckBox(kAutoSend, this);
    m_autoSend->setObjectName(QStringLiteral("autosendchk"));
    layout->addWidget(m_autoSend);

    auto *help = new QLabel(kWhatItDoes, this);
    help->setObjectName(QStringLiteral("helplbl"));
    help->setWordWrap(true);
    layout->addWidget(help);

    auto *buttons = new QHBoxLayout;
    m_save = new QPushButton(QStringLiteral("ذخیره"), this);
    m_save->setObjectName(QStringLiteral("savebtn"));
    m_save->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("انصراف"), this);
    cancel->setObjectName(QStringLiteral("cancelbtn"));
    cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_save, &QPushButton::clicked, this, &SendingHoursDialog::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    ui::guarded(this, [&] {
        const sending::SendingWindow window = sending::readSendingWindow(m_db);
        m_opens->setTime(timeOf(window.opens));
        m_closes->setTime(timeOf(window.closes));
        m_autoSend->setChecked(sending::autoSendChosen(m_db));
    });
    // setScheduler can enable the checkbox again later by passing a scheduler other than None.
    if (m_scheduler == sending::Scheduler::None) {
        m_autoSend->setEnabled(false);
        m_autoSend->setToolTip(QStringLiteral("روی این سیستم عامل در دسترس نیست."));
    }
}

void SendingHoursDialog::setScheduler(sending::Scheduler scheduler, const QString &executable,
                                      const QString &unitFolder, sending::CommandRunner run)
{
    m_scheduler = scheduler;
    m_executable = executable;
    m_unitFolder = unitFolder;
    m_run = std::move(run);
    m_autoSend->setEnabled(scheduler != sending::Scheduler::None);
}

void SendingHoursDialog::setProtection(const account::PasswordProtection &here,
                                       const account::PasswordProtection &unattended)
{
    m_here = here;
    m_unattended = unattended;
}

void SendingHoursDialog::save()
{
    // A closing of 00:00 means midnight at the end of the day, so 07:00 to 00:00 is kept as {420,
    // 1440}. An opening of 00:00 stays 0, and a closing before the opening is refused by
    // saveSendingWindow inside the guard.
    const int closes = minuteOf(m_closes->time());
    const sending::SendingWindow window{minuteOf(m_opens->time()),
                                        closes == 0 ? sending::SendingWindow::kDay : closes};
    bool turn = false;
    const bool on = m_autoSend->isChecked();
    bool moved = false;
    // When a guarded step fails, the dialog stays open and nothing after it runs.
    if (!ui::guarded(this, [&] {
            sending::saveSendingWindow(m_db, window);
            // This is read after the window is saved but before the choice is written. It is true
            // only when the checkbox differs from the stored choice, so saving with the choice
            // unchanged leaves the scheduler's files alone.
            turn = on != sending::autoSendChosen(m_db);
            // A timer cannot reach the desktop's keyring: the password's
            // key goes to the key file the program uses where there is none.
            if (on && m_scheduler == sending::Scheduler::SystemdUser)
                moved = account::keepPasswordReadableUnattended(m_db, m_here, m_unattended);
        }))
        return;
    // The extra sentence appears only when the password's key was actually moved to the key file.
    const QString saved =
        moved ? kSaved + QStringLiteral("\nرمز حساب پیامک از این پس با کلید پرونده ای همین کاربر "
                                        "(account.key) نگه داشته می شود تا ارسال خودکار آن را "
                                        "بخواند.")
              : kSaved;
    // With no change to the automatic sending, the dialog closes first and the notice is shown
    // over its parent.
    if (!turn) {
        accept();
        ui::MessageBox::notice(parentWidget(), saved);
        return;
    }
    // The plan is built under the guard, so an error from autoSendPlan keeps the dialog open
    // before anything is written or run.
    sending::AutoSendPlan plan;
    if (!ui::guarded(this, [&] {
            plan = sending::autoSendPlan(m_scheduler, on, m_executable, m_unitFolder);
        }))
        return;
    // Disabling the button stops a second click from starting another run while this one is still
    // going.
    m_save->setEnabled(false);
    auto busy =
        std::make_shared<ui::Busy>(this, on ? QStringLiteral("در حال روشن کردن ارسال خودکار ...")
                                            : QStringLiteral("در حال خاموش کردن ارسال خودکار ..."));
    // The worker gets copies of the plan, the flag and the runner and touches no member. The
    // database is written only in the second lambda, after the commands end.
    common::runOffThread(
        this, [plan, on, run = m_run] { sending::applyAutoSend(plan, on, run); },
        [this, busy, on, saved](common::Ended<void> ended) mutable {
            // Releasing the callback's copy of the busy indicator comes before any message is
            // shown.
            busy.reset();
            m_save->setEnabled(true);
            // Turning off counts as done even when a command failed: the
            // files are gone, and the message says what is left.
            std::exception_ptr failure;
            try {
                ended.get();
            } catch (...) {
                failure = std::current_exception();
            }
            // A failure while turning on is shown, the choice is not recorded and the dialog stays
            // open. A failure while turning off still records "off" and closes the dialog, then
            // shows the error over the parent.
            if (failure && on) {
                ui::guarded(this, [&] { std::rethrow_exception(failure); });
                return;
            }
            // If recording the choice fails, the dialog stays open even though the commands
            // already ran.
            if (!ui::guarded(this, [&] { sending::setAutoSendChosen(m_db, on); }))
                return;
            accept();
            if (failure)
                ui::guarded(parentWidget(), [&] { std::rethrow_exception(failure); });
            else
                ui::MessageBox::notice(parentWidget(), saved);
        });
}
