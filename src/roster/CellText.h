#pragma once

#include <QChar>
#include <QString>

namespace roster {

// QChar::isSpace (the blanks QString::trimmed removes), without a call.
inline bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == u' ' || (u >= 0x09 && u <= 0x0D);
    return u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 ||
           u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

// A cell's text without blanks at its ends; the text itself when it has
// none, which is what almost every cell is.
inline QString trimmedText(const QString &text)
{
    if (text.isEmpty() || (!isBlank(text.front()) && !isBlank(text.back())))
        return text;
    return text.trimmed();
}

} // namespace roster
