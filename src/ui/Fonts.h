#pragma once

#include <QFont>

namespace ui {

// The fonts the windows are drawn in. Tahoma and B Nazanin are the office's
// fonts on Windows; where either is missing a font with Persian letters
// stands in for it (installed once, at start).
void installFontSubstitutes();

QFont tahoma(qreal pointSize);
QFont bNazanin(qreal pointSize);

} // namespace ui
