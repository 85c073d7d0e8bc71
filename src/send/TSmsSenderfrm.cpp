#include "send/TSmsSenderfrm.h"

#include "app/Tmainfrm.h"

const QString TSmsSenderfrm::kCaption = QStringLiteral("ارسال پیامک های تولید شده");

TSmsSenderfrm::TSmsSenderfrm(Tmainfrm &mainfrm) : QDialog(&mainfrm), m_main(mainfrm)
{
    setObjectName(QStringLiteral("SmsSenderfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    resize(800, 560);
}
