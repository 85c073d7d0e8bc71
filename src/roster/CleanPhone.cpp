/*
 * Keeps a phone text's digits, commas, full stops and slashes, mapping Persian and Arabic-Indic
 * digits to 0 to 9; a text of kept characters only comes back as it is.
 */
#include "roster/CleanPhone.h"

#include <algorithm>

namespace roster {

namespace {

bool kept(char16_t u)
{
    return (u >= u'0' && u <= u'9') || u == u',' || u == u'.' || u == u'/';
}

} // namespace

QString CleanPhone(const QString &text)
{
    // Most numbers are digits already: nothing to drop or change.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return kept(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (kept(u))
            out += c;
        else if (u >= 0x06F0 && u <= 0x06F9)
            out += QChar(u'0' + (u - 0x06F0));
        else if (u >= 0x0660 && u <= 0x0669)
            out += QChar(u'0' + (u - 0x0660));
    }
    return out.trimmed();
}

} // namespace roster
