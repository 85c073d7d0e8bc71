#include "ui/MessageBox.h"

#include <QApplication>
#include <QWidget>

namespace ui {

namespace {
bool g_recording = false;
QList<MessageBox::Shown> g_recorded;

QString g_title;

QString title()
{
    return g_title.isEmpty() ? QApplication::applicationName() : g_title;
}

void prepare(QMessageBox &box)
{
    box.setLayoutDirection(Qt::RightToLeft);
    box.setTextFormat(Qt::PlainText);
}
} // namespace

bool MessageBox::record(Kind kind, const QString &text)
{
    if (!g_recording)
        return false;
    g_recorded.append({kind, text});
    return true;
}

void MessageBox::information(QWidget *parent, const QString &text)
{
    if (record(Kind::Information, text))
        return;
    QMessageBox box(QMessageBox::Information, title(), text, QMessageBox::Ok, parent);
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

void MessageBox::startRecording()
{
    g_recording = true;
    g_recorded.clear();
}

void MessageBox::stopRecording()
{
    g_recording = false;
    g_recorded.clear();
}

QList<MessageBox::Shown> MessageBox::takeRecorded()
{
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
