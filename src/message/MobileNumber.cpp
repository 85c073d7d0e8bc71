#include "message/MobileNumber.h"

namespace message {

namespace {

// What may stand between the digits of a number as the office writes it.
bool isSeparator(QChar c)
{
    switch (c.category()) {
    case QChar::Separator_Space:   // blanks, the no-break space
    case QChar::Other_Format:      // zero-width non-joiner, direction marks
    case QChar::Punctuation_Dash:  // - and the typographic dashes
    case QChar::Punctuation_Open:  // (
    case QChar::Punctuation_Close: // )
        return true;
    default:
        return c == u'\t' || c == u'.' || c == u'\u2212'; // the minus sign
    }
}

} // namespace

std::optional<QString> canonicalMobile(QStringView text)
{
    // The digits, at most 14 of them (0098 and ten): more is no number.
    char16_t digits[14];
    qsizetype count = 0;
    bool plus = false;
    for (const QChar c : text) {
        if (c.isDigit()) {
            if (count == 14)
                return std::nullopt;
            digits[count++] = char16_t(u'0' + c.digitValue());
        } else if (c == u'+' && count == 0 && !plus) {
            plus = true;
        } else if (!isSeparator(c)) {
            return std::nullopt;
        }
    }
    const QStringView number(digits, count);
    // Whatever comes before it, the number itself is "9" and nine digits.
    QStringView prefix;
    switch (count) {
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
        return std::nullopt;
    }
    if (plus && prefix != u"98")
        return std::nullopt;
    if (!number.startsWith(prefix) || number.at(prefix.size()) != u'9')
        return std::nullopt;
    QString canonical(u'0');
    canonical.append(number.right(10));
    return canonical;
}

bool isMobileNumber(QStringView number)
{
    return canonicalMobile(number).has_value();
}

} // namespace message
