#pragma once

#include <QDir>
#include <QString>

// A file's path as a message shows it: with the system's separators, and
// kept left to right inside the right-to-left text of the message (a
// leading "/" would otherwise be drawn at the other end of the path).
inline QString shownPath(const QString &path)
{
    return QChar(0x2066) + QDir::toNativeSeparators(path) + QChar(0x2069);
}
