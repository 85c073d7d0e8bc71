#include "compose/Tminiselectformfrm.h"

#include "app/Tmainfrm.h"

const QString Tminiselectformfrm::kCaption = QStringLiteral("انتخاب");

Tminiselectformfrm::Tminiselectformfrm(Tmainfrm &mainfrm) : QDialog(&mainfrm), m_main(mainfrm)
{
    setObjectName(QStringLiteral("miniselectformfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    resize(760, 560);
}
