#include "ui/ImageList.h"

#include <QFile>

namespace ui {

// The drawings as they are, or rendered to PNG at build time where Qt SVG is
// not built (QIcon finds the NN@2x.png beside NN.png itself).
#ifdef VARZIL_PNG_PICTURES
constexpr auto kSuffix = ".png";
#else
constexpr auto kSuffix = ".svg";
#endif

QString ImageList::path(int index) const
{
    return QStringLiteral("%1/%2%3")
        .arg(m_folder)
        .arg(index, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(kSuffix));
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
