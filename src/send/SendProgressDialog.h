#pragma once

#include <QProgressBar>
#include <QProgressDialog>

// The window over the send dialog while the marked messages go out: "n of m",
// the current recipient, and a button that stops the run after the message
// in flight. Modal to the whole program, so nothing else can be started
// meanwhile. The stop button, Escape and the close box only ask for the
// stop; the window goes when its owner ends the run.
class SendProgressDialog : public QProgressDialog
{
    Q_OBJECT

public:
    static const QString kTitle;
    static const QString kStop;
    static const QString kStopping;

    explicit SendProgressDialog(QWidget *parent);

    // `done` of `total` messages are behind; `recipient` is the one going out.
    void showProgress(int done, int total, const QString &recipient);
    bool stopRequested() const { return m_stopRequested; }

    // Text of the progress line, e.g. "ارسال پیامک ۳ از ۱۰".
    static QString progressText(int current, int total);

signals:
    // The stop button, Escape or the close box: once.
    void stopAsked();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void requestStop();

    QProgressBar *m_bar = nullptr;
    bool m_stopRequested = false;
    QString m_recipient;
    int m_done = 0;
    int m_total = 0;
};
