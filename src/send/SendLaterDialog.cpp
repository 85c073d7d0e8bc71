/*
 * Shows a Solar Hijri date picker and an HH:mm time editor for choosing when the marked messages
 * go, in Tehran time. The constructor proposes a starting time from the injected clock, and setDue
 * puts a time into the two editors. due() reads them back as a Tehran time, and accept() checks
 * that time with sending::dueProblem against the clock before letting the dialog close.
 */
#include "send/SendLaterDialog.h"

#include "common/PersianNumber.h"
#include "common/SolarCalendar.h"
#include "send/DueTimes.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/SolarDateEdit.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

const QString SendLaterDialog::kCaption = QStringLiteral("ارسال در زمان دیگر");

SendLaterDialog::SendLaterDialog(const sending::SendingWindow &window, int marked,
                                 std::function<QDateTime()> now, QWidget *parent)
    : QDialog(parent), m_window(window), m_now(std::move(now))
{
    setObjectName(QStringLiteral("SendLaterfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    setFont(ui::tahoma(10));
    setMinimumWidth(460);

    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(
        QStringLiteral("%1 پیامک انتخاب شده در این زمان (به وقت تهران) فرستاده می شوند، اگر "
                       "برنامه باز باشد یا «ارسال خودکار وقتی برنامه بسته است» روشن باشد. زمان "
                       "باید در ساعت ارسال باشد: %2 تا %3.")
            .arg(common::persianNumber(marked), window.opensText(), window.closesText()),
        this);
    hint->setObjectName(QStringLiteral("hintlbl"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto *form = new QFormLayout;
    m_date = ui::solarDateEdit("dateedt", this);
    m_time = new QTimeEdit(this);
    m_time->setObjectName(QStringLiteral("timeedt"));
    m_time->setLayoutDirection(Qt::LeftToRight);
    // With the C locale and the HH:mm format, the time shows in Latin digits, left to right,
    // inside the right-to-left dialog.
    m_time->setLocale(QLocale::c());
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(QStringLiteral("تاریخ:"), m_date);
    form->addRow(QStringLiteral("ساعت:"), m_time);
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("تایید"), this);
    ok->setObjectName(QStringLiteral("okbtn"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("انصراف"), this);
    cancel->setObjectName(QStringLiteral("cancelbtn"));
    // Only okbtn is the default button, so Enter goes through the check in accept().
    cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &SendLaterDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The next whole hour within the window, or the window's next opening.
    const QDateTime current = m_now();
    QDateTime proposed = current.toTimeZone(common::tehranZone());
    // Minutes and seconds are dropped and one hour is added, so 14:37 becomes 15:00 and 15:00
    // exactly becomes 16:00. A result outside the window moves to window.nextOpening.
    proposed = QDateTime(proposed.date(), QTime(proposed.time().hour(), 0), common::tehranZone())
                   .addSecs(3600);
    if (!window.contains(proposed))
        proposed = window.nextOpening(proposed);
    setDue(proposed);
}

QDateTime SendLaterDialog::due() const
{
    // Seconds are dropped, and the date and time are read as Tehran wall time whatever zone setDue
    // was given.
    return QDateTime(m_date->date(), QTime(m_time->time().hour(), m_time->time().minute()),
                     common::tehranZone());
}

void SendLaterDialog::setDue(const QDateTime &due)
{
    // Converting first makes the editors show Tehran's date and clock, so 22:00 UTC shows as 01:30
    // on the next day.
    const QDateTime there = due.toTimeZone(common::tehranZone());
    m_date->setDate(there.date());
    m_time->setTime(there.time());
}

void SendLaterDialog::accept()
{
    // The clock is read again at this point, so a time that passed while the dialog stayed open is
    // refused.
    const QString problem = sending::dueProblem(due(), m_now(), m_window);
    if (!problem.isEmpty()) {
        ui::MessageBox::error(this, problem);
        return;
    }
    QDialog::accept();
}
