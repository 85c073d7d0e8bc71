#include "roster/CleanPhone.h"

namespace roster {

QString CleanPhone(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || u == u',' || u == u'.' || u == u'/')
            out += c;
        else if (u >= 0x06F0 && u <= 0x06F9)
            out += QChar(u'0' + (u - 0x06F0));
        else if (u >= 0x0660 && u <= 0x0669)
            out += QChar(u'0' + (u - 0x0660));
    }
    return out.trimmed();
}

} // namespace roster
