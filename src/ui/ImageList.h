#pragma once

#include <QIcon>
#include <QSize>
#include <QString>

namespace ui {

// A list of button pictures addressed by index, as the dialogs name them:
// picture N is the file NN.svg (NN.png where the drawings are rendered at
// build time) of the list's resource folder.
class ImageList
{
public:
    ImageList(const QString &folder, int size) : m_folder(folder), m_size(size) {}

    QIcon icon(int index) const;
    bool has(int index) const;
    QSize size() const { return QSize(m_size, m_size); }

private:
    QString path(int index) const;

    QString m_folder;
    int m_size;
};

} // namespace ui
