#pragma once

#include "send/SendingWindow.h"

#include <QDateTime>
#include <QDialog>

#include <functional>

class QDateEdit;
class QTimeEdit;

// «ارسال در زمان دیگر»: a Solar Hijri date (the program's date picker) and
// a time, Tehran time, for the marked messages of the send dialog. «تایید»
// refuses a time that has passed or falls outside the sending window,
// saying why, and the dialog stays; otherwise it closes accepted and due()
// holds the time.
class SendLaterDialog : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;

    // `marked`: how many messages the time is for; `now`: the clock.
    SendLaterDialog(const sending::SendingWindow &window, int marked,
                    std::function<QDateTime()> now, QWidget *parent = nullptr);

    // The time chosen, in Tehran's zone.
    QDateTime due() const;
    // Sets the date and time shown (tests, and the opening value).
    void setDue(const QDateTime &due);

public slots:
    void accept() override;

private:
    sending::SendingWindow m_window;
    std::function<QDateTime()> m_now;
    QDateEdit *m_date = nullptr;
    QTimeEdit *m_time = nullptr;
};
