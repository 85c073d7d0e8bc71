/*
 * Shows every message box laid out right to left in plain text, titled by setTitle or else by the
 * application's name. While recording is on, each call appends a Shown entry instead of showing
 * anything. Questions then take their answers from the queue that setNextAnswer fills, and use
 * their default once it is empty. startRecording and stopRecording both empty the record and the
 * queue, and takeRecorded empties the record.
 */
#include "ui/MessageBox.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace ui {

namespace {
bool g_recording = false;
QList<MessageBox::Shown> g_recorded;
QList<int> g_answers;

QString g_title;

QString title()
{
    return g_title.isEmpty() ? QApplication::applicationName() : g_title;
}

void prepare(QMessageBox &box)
{
    box.setLayoutDirection(Qt::RightToLeft);
    // Plain text keeps a message's < or & from being read as markup.
    box.setTextFormat(Qt::PlainText);
}
} // namespace

bool MessageBox::record(Kind kind, const QString &text)
{
    if (!g_recording)
        return false;
    // Warnings and errors keep no title, buttons or default; -1 marks no default button.
    g_recorded.append({kind, text, {}, {}, -1});
    return true;
}

void MessageBox::information(QWidget *parent, const QString &text, const QString &boxTitle)
{
    if (g_recording) {
        g_recorded.append({Kind::Information, text, boxTitle, {}, -1});
        return;
    }
    QMessageBox box(QMessageBox::Information, boxTitle.isEmpty() ? title() : boxTitle, text,
                    QMessageBox::Ok, parent);
    prepare(box);
    box.exec();
}

int MessageBox::question(QWidget *parent, const QString &text, const QStringList &buttons,
                         int defaultButton, const QString &boxTitle)
{
    Q_ASSERT(!buttons.isEmpty());
    if (g_recording) {
        g_recorded.append({Kind::Question, text, boxTitle, buttons, defaultButton});
        // An answer outside the buttons is clamped: with three buttons, 5 gives 2 and -1 gives 0.
        const int answer = g_answers.isEmpty() ? defaultButton : g_answers.takeFirst();
        return qBound(0, answer, int(buttons.size()) - 1);
    }
    QMessageBox box(QMessageBox::Question, boxTitle.isEmpty() ? title() : boxTitle, text,
                    QMessageBox::NoButton, parent);
    prepare(box);
    QList<QPushButton *> pushed;
    for (int i = 0; i < buttons.size(); ++i) {
        // The roles keep the box's order of the captions as given.
        QPushButton *b =
            box.addButton(buttons.at(i), i + 1 == buttons.size() ? QMessageBox::RejectRole
                                                                 : QMessageBox::AcceptRole);
        pushed << b;
    }
    // A default index out of range falls back to the first button.
    box.setDefaultButton(pushed.value(defaultButton, pushed.constFirst()));
    box.setEscapeButton(pushed.constLast());
    box.exec();
    // A clicked button not among those added (indexOf gives -1) counts as the last one, the answer
    // that does nothing.
    const int answer = int(pushed.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
    return answer < 0 ? int(buttons.size()) - 1 : answer;
}

void MessageBox::notice(QWidget *parent, const QString &text, int msec)
{
    if (g_recording) {
        g_recorded.append({Kind::Notice, text, {}, {}, -1});
        return;
    }
    auto *box =
        new QMessageBox(QMessageBox::Information, title(), text, QMessageBox::NoButton, parent);
    prepare(box[0]);
    // The box deletes itself when closed; the timer's context is the box, so a box the user closed
    // first drops the timed close.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setStandardButtons(QMessageBox::Ok);
    box->show();
    QTimer::singleShot(msec, box, &QWidget::close);
}

void MessageBox::warning(QWidget *parent, const QString &text)
{
    if (record(Kind::Warning, text))
        return;
    QMessageBox box(QMessageBox::Warning, title(), text, QMessageBox::Ok, parent);
    prepare(box);
    box.exec();
}

void MessageBox::error(QWidget *parent, const QString &text)
{
    if (record(Kind::Error, text))
        return;
    QMessageBox box(QMessageBox::Critical, title(), text, QMessageBox::Ok, parent);
    prepare(box);
    box.exec();
}

void MessageBox::setTitle(const QString &text)
{
    g_title = text;
}

void MessageBox::setNextAnswer(int button)
{
    g_answers.append(button);
}

void MessageBox::startRecording()
{
    g_recording = true;
    g_recorded.clear();
    g_answers.clear();
}

void MessageBox::stopRecording()
{
    g_recording = false;
    g_recorded.clear();
    g_answers.clear();
}

QList<MessageBox::Shown> MessageBox::takeRecorded()
{
    // Hands over the list and leaves it empty, so each entry is taken once.
    return std::exchange(g_recorded, {});
}

QStringList MessageBox::takeRecordedTexts()
{
    QStringList texts;
    for (const Shown &shown : takeRecorded())
        texts << shown.text;
    return texts;
}

} // namespace ui
