#pragma once

#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

namespace ui {

// A busy indicator for work whose length is not known (an HTTP exchange):
// a progress dialog over `parent`, modal to the whole program so that
// nothing can be started twice while it shows, without a cancel button. It
// shows at once and goes when the object goes, not before: Escape and its
// close button do not send it away.
//
//   ui::Busy busy(this, ui::Busy::kDownloadingTemplates);
//   page = common::offThread([&] { return relay::Senderm(...); });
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

    QProgressDialog *dialog() const { return m_dialog.get(); }

private:
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace ui
