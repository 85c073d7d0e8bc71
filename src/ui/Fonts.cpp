/*
 * Registers fallback families for the two families the windows ask for, so text still has Persian
 * letters where one is missing, and makes fonts of either family at a given point size.
 */
#include "ui/Fonts.h"

#include <QStringList>

namespace ui {

void installFontSubstitutes()
{
    // Qt tries the substitutes in list order.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Noto Sans Arabic UI"),
                                QStringLiteral("Noto Sans Arabic"), QStringLiteral("Vazirmatn"),
                                QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("B Nazanin"),
                               {QStringLiteral("Noto Naskh Arabic UI"),
                                QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Tahoma"),
                                QStringLiteral("Noto Sans Arabic"), QStringLiteral("DejaVu Sans")});
}

QFont tahoma(qreal pointSize)
{
    QFont font(QStringLiteral("Tahoma"));
    // A fractional size is kept, so 9.5 points stays 9.5 and is not rounded to a whole point.
    font.setPointSizeF(pointSize);
    return font;
}

QFont bNazanin(qreal pointSize)
{
    QFont font(QStringLiteral("B Nazanin"));
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace ui
