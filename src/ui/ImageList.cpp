#include "ui/ImageList.h"

#include <QFile>

namespace ui {

QString ImageList::path(int index) const
{
    return QStringLiteral("%1/%2.svg").arg(m_folder).arg(index, 2, 10, QLatin1Char('0'));
}

bool ImageList::has(int index) const
{
    return QFile::exists(path(index));
}

QIcon ImageList::icon(int index) const
{
    return has(index) ? QIcon(path(index)) : QIcon();
}

} // namespace ui
