#include "message/MobileNumber.h"

namespace message {

namespace {

bool allDigits(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    return true;
}

} // namespace

bool isMobileNumber(QStringView number)
{
    if (!allDigits(number))
        return false;
    // Whatever comes before it, the number itself is "9" and nine digits.
    QStringView prefix;
    switch (number.size()) {
    case 10:
        break;
    case 11:
        prefix = u"0";
        break;
    case 12:
        prefix = u"98";
        break;
    case 14:
        prefix = u"0098";
        break;
    default:
        return false;
    }
    return number.startsWith(prefix) && number.at(prefix.size()) == u'9';
}

} // namespace message
