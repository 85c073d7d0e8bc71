#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace ui {

// Every message the program shows goes through here. Tests switch on
// recording: the texts are kept instead of shown, so nothing waits for a
// modal loop.
class MessageBox
{
public:
    enum class Kind
    {
        Information,
        Warning,
        Error,
        Question,
        Notice
    };

    struct Shown
    {
        Kind kind;
        QString text;
        QString title;       // the box's own title; empty: the program's name
        QStringList buttons; // a question's buttons, in reading order
        int defaultButton = -1;
    };

    // The information box with an OK button; `title` in place of the
    // program's name when given.
    static void information(QWidget *parent, const QString &text, const QString &title = {});
    // A warning: nothing failed, but nothing was done either.
    static void warning(QWidget *parent, const QString &text);
    // The standard error box.
    static void error(QWidget *parent, const QString &text);

    // A question with buttons of its own, in reading order (right to left):
    // Enter presses `defaultButton`; Escape and the close box press the last
    // one, which must be the answer that does nothing. Returns the index of
    // the button pressed. `title` in place of the program's name when given.
    static int question(QWidget *parent, const QString &text, const QStringList &buttons,
                        int defaultButton = 0, const QString &title = {});

    // A short notice over `parent` that asks for nothing and goes by itself
    // after `msec`; the caller goes on at once.
    static void notice(QWidget *parent, const QString &text, int msec = 3000);

    // The title of every box (the program's name).
    static void setTitle(const QString &title);

    // Test hooks. While recording, boxes are kept instead of shown, and a
    // question is answered by the next answer set here (then its default).
    static void setNextAnswer(int button);
    static void startRecording();
    static void stopRecording();
    static QList<Shown> takeRecorded();
    static QStringList takeRecordedTexts();

private:
    static bool record(Kind kind, const QString &text);
};

} // namespace ui
