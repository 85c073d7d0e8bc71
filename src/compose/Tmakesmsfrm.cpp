#include "compose/Tmakesmsfrm.h"

#include "app/AppContext.h"

const QString Tmakesmsfrm::kCaption = QStringLiteral("انتخاب متن پیامک ارسالی ");

Tmakesmsfrm::Tmakesmsfrm(app::AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("makesmsfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    resize(760, 560);
}
