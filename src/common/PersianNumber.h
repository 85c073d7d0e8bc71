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

} // namespace common
