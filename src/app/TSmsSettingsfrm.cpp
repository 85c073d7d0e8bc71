#include "app/TSmsSettingsfrm.h"

#include "app/Tmainfrm.h"

const QString TSmsSettingsfrm::kCaption = QStringLiteral("تنظیمات حساب پیام کوتاه");

TSmsSettingsfrm::TSmsSettingsfrm(Tmainfrm &mainfrm) : QDialog(&mainfrm), m_main(mainfrm)
{
    setObjectName(QStringLiteral("SmsSettingsfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    resize(533, 464);
}
