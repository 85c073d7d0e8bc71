#include "compose/Tmakesmsfrm.h"

#include "app/Tmainfrm.h"

const QString Tmakesmsfrm::kCaption = QStringLiteral("انتخاب متن پیامک ارسالی ");

Tmakesmsfrm::Tmakesmsfrm(Tmainfrm &mainfrm) : QDialog(&mainfrm), m_main(mainfrm)
{
    setObjectName(QStringLiteral("makesmsfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    resize(760, 560);
}
