#include "send/TSmsSenderfrm.h"

#include "app/AppContext.h"

const QString TSmsSenderfrm::kCaption = QStringLiteral("ارسال پیامک های تولید شده");

TSmsSenderfrm::TSmsSenderfrm(app::AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("SmsSenderfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    resize(800, 560);
}
