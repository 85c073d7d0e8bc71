#include "send/SendProgressDialog.h"

#include "common/PersianNumber.h"

#include <QCloseEvent>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

const QString SendProgressDialog::kTitle = QStringLiteral("ارسال پیامک ها");
const QString SendProgressDialog::kStop = QStringLiteral("توقف ارسال");
const QString SendProgressDialog::kStopping =
    QStringLiteral("ارسال پس از پایان همین پیامک متوقف می شود ...");

SendProgressDialog::SendProgressDialog(QWidget *parent)
    : QProgressDialog(QString(), kStop, 0, 1, parent)
{
    setObjectName(QStringLiteral("sendProgress"));
    setWindowTitle(kTitle);
    setLayoutDirection(Qt::RightToLeft);
    setWindowModality(Qt::ApplicationModal);
    setMinimumDuration(0);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumWidth(420);
    // Its own bar, set directly: QProgressDialog::setValue handles the
    // program's events when the window is modal, and the run's end could
    // then take this window away in the middle of it.
    m_bar = new QProgressBar(this);
    setBar(m_bar);
    // The button asks for a stop; it does not hide the window or reset it.
    disconnect(this, &QProgressDialog::canceled, this, &QProgressDialog::cancel);
    connect(this, &QProgressDialog::canceled, this, &SendProgressDialog::requestStop);
}

QString SendProgressDialog::progressText(int current, int total)
{
    return QStringLiteral("ارسال پیامک %1 از %2")
        .arg(common::persianNumber(current), common::persianNumber(total));
}

void SendProgressDialog::showProgress(int done, int total, const QString &recipient)
{
    m_done = done;
    m_total = total;
    m_recipient = recipient;
    m_bar->setMaximum(qMax(total, 1));
    const QString second = m_stopRequested ? kStopping : QStringLiteral("گیرنده: ") + recipient;
    setLabelText(progressText(qMin(done + 1, total), total) + u'\n' + second);
    if (!isVisible())
        show();
    m_bar->setValue(done);
}

void SendProgressDialog::requestStop()
{
    if (m_stopRequested)
        return;
    m_stopRequested = true;
    if (QPushButton *button = findChild<QPushButton *>())
        button->setEnabled(false);
    setLabelText(progressText(qMin(m_done + 1, m_total), m_total) + u'\n' + kStopping);
    emit stopAsked();
}

void SendProgressDialog::reject()
{
    requestStop();
}

void SendProgressDialog::closeEvent(QCloseEvent *event)
{
    event->ignore();
    requestStop();
}
