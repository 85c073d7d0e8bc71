/*
 * Builds the editable column-letter box: the items A to Z, and a validator that accepts up to
 * three letters of either case, the empty text included.
 */
#include "ui/WorkbookColumnBox.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace ui {

QComboBox *workbookColumnBox(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("columncmb"));
    box->setEditable(true);
    for (char c = 'A'; c <= 'Z'; ++c)
        box->addItem(QString(QLatin1Char(c)));
    box->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z]{0,3}")), box));
    return box;
}

} // namespace ui
