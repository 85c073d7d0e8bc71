#include "compose/Tminiselectformfrm.h"

#include "app/AppContext.h"

const QString Tminiselectformfrm::kCaption = QStringLiteral("انتخاب");

Tminiselectformfrm::Tminiselectformfrm(app::AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("miniselectformfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    resize(760, 560);
}
