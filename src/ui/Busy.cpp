#include "ui/Busy.h"

#include <QCloseEvent>
#include <QProgressDialog>

namespace ui {

namespace {

// Stays until the work has ended: Escape or the window's close button would
// hide it and end its modality while the work still runs, letting the user
// start something else meanwhile.
class BusyDialog : public QProgressDialog
{
public:
    using QProgressDialog::QProgressDialog;
    void reject() override {}

protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

} // namespace

const QString Busy::kDownloadingTemplates =
    QStringLiteral("در حال دریافت قالب پیامک ها از سرویس؛ لطفا صبر کنید ...");
const QString Busy::kReadingWorkbook = QStringLiteral("در حال خواندن فایل اکسل؛ لطفا صبر کنید ...");
const QString Busy::kProtectingPassword = QStringLiteral(
    "در حال قفل کردن رمز عبور پیش از ذخیره؛ اگر سرویس نگهداری رمزهای میزکار رمزی خواست، آن را وارد "
    "کنید ...");

Busy::Busy(QWidget *parent, const QString &text)
    : m_dialog(new BusyDialog(text, QString(), 0, 0, parent))
{
    m_dialog->setObjectName(QStringLiteral("busyDialog"));
    m_dialog->setWindowTitle(parent ? parent->window()->windowTitle() : QString());
    m_dialog->setLayoutDirection(Qt::RightToLeft);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setCancelButton(nullptr);
    m_dialog->setMinimumDuration(0);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumWidth(360);
    m_dialog->show();
}

Busy::~Busy()
{
    delete m_dialog.data();
}

} // namespace ui
