#pragma once

#include <QLocale>
#include <QString>

namespace common {

// A count as the messages show it: Persian digits and Persian grouping
// ("۱٬۲۳۴").
inline QString persianNumber(qint64 n)
{
    return QLocale(QLocale::Persian, QLocale::Iran).toString(n);
}

// `text` with its digits 0 to 9 written as Persian digits ("07:00" ->
// "۰۷:۰۰"); everything else as it is.
inline QString persianDigits(QString text)
{
    for (QChar &c : text) {
        if (c >= u'0' && c <= u'9')
            c = QChar(u'\u06f0' + (c.unicode() - u'0'));
    }
    return text;
}

// `text` with every decimal digit of another script (Persian ۰ to ۹,
// Arabic-Indic ٠ to ٩ and the like) written as the digit 0 to 9 it stands
// for; everything else as it is.
inline QString latinDigits(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() > 0x7f && c.isDigit())
            c = QChar(u'0' + c.digitValue());
    }
    return text;
}

} // namespace common
