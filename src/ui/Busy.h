#pragma once

#include <QPointer>
#include <QProgressDialog>
#include <QString>

class QWidget;

namespace ui {

// A busy indicator for work whose length is not known (an HTTP exchange):
// a progress dialog over `parent`, modal to the whole program so that
// nothing can be started twice while it shows, without a cancel button. It
// shows at once and goes when the object goes (or with `parent`), not
// before: Escape and its close button do not send it away. Work off the
// window's thread keeps one while it runs:
//
//   auto busy = std::make_shared<ui::Busy>(this, ui::Busy::kDownloadingTemplates);
//   common::runOffThread(this, [=] { return relay::Senderm(...); },
//                        [busy](common::Ended<QString> page) mutable { busy.reset(); ... });
class Busy
{
public:
    static const QString kDownloadingTemplates;
    static const QString kReadingWorkbook;
    static const QString kProtectingPassword;

    Busy(QWidget *parent, const QString &text);
    ~Busy();
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

    QProgressDialog *dialog() const { return m_dialog.data(); }

private:
    QPointer<QProgressDialog> m_dialog;
};

} // namespace ui
