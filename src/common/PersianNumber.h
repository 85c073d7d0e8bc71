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
