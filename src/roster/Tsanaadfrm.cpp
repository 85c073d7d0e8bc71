#include "roster/Tsanaadfrm.h"

#include "app/Tmainfrm.h"

const QString Tsanaadfrm::kCaption = QStringLiteral("دریافت مشخصات دانش آموزان  یا تلفن آنها");

Tsanaadfrm::Tsanaadfrm(Tmainfrm &mainfrm) : QDialog(&mainfrm), m_main(mainfrm)
{
    setObjectName(QStringLiteral("sanaadfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    resize(600, 420);
}
