/*
 * Gives grid number columns their look and input rules. A cell whose value isMobileNumber rejects
 * is drawn red with a tooltip saying why, and an opted-out row can be drawn grey. Typed numbers
 * and codes pass through latinDigits and are trimmed.
 */
#include "ui/NumberLook.h"

#include "common/PersianNumber.h"
#include "message/MobileNumber.h"
#include "message/OptOut.h"
#include "store/Sql.h"
#include "ui/grid/GridModel.h"

#include <QColor>

namespace ui {

// The column argument is ignored; the look depends only on the value.
QVariant numberLook(int, const QVariant &value, int role)
{
    const QString number = store::textOf(value);
    // A mobile number returns an empty QVariant for every role, leaving the grid's own look.
    if (message::isMobileNumber(number))
        return {};
    switch (role) {
    case Qt::BackgroundRole:
        return QColor(255, 214, 214);
    case Qt::ForegroundRole:
        return QColor(150, 0, 0);
    case Qt::ToolTipRole:
        // A blank or space-only value gets the no-number tip, otherwise the tip quotes the value.
        return number.trimmed().isEmpty()
                   ? QStringLiteral("این گیرنده شماره ای ندارد؛ پیامک او فرستاده نمی شود و هنگام "
                                    "ارسال از صف برداشته می شود.")
                   : QStringLiteral("«%1» شماره همراه نیست؛ پیامکی به آن فرستاده نمی شود.")
                         .arg(number);
    default:
        return {};
    }
}

QVariant optedOutLook(int role)
{
    switch (role) {
    case Qt::BackgroundRole:
        return QColor(214, 219, 227);
    case Qt::ForegroundRole:
        return QColor(90, 96, 110);
    case Qt::ToolTipRole:
        return message::kOptedOutTip;
    default:
        return {};
    }
}

QVariant typedNumber(const QString &typed)
{
    return common::latinDigits(typed).trimmed();
}

void setNumberColumn(grid::GridModel *model, const QString &fieldName)
{
    model->setCellDecorator(fieldName, numberLook);
    model->setInputRule(fieldName, typedNumber);
}

QVariant typedCode(const QString &typed)
{
    return common::latinDigits(typed).trimmed();
}

void setCodeColumn(grid::GridModel *model, const QString &fieldName)
{
    model->setInputRule(fieldName, typedCode);
}

} // namespace ui
