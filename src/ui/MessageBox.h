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
        Error
    };

    struct Shown
    {
        Kind kind;
        QString text;
    };

    // The information box with an OK button.
    static void information(QWidget *parent, const QString &text);
    // The standard error box.
    static void error(QWidget *parent, const QString &text);

    // The title of every box (the program's name).
    static void setTitle(const QString &title);

    // Test hooks.
    static void startRecording();
    static void stopRecording();
    static QList<Shown> takeRecorded();
    static QStringList takeRecordedTexts();

private:
    static bool record(Kind kind, const QString &text);
};

} // namespace ui
