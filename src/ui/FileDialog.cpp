#include "ui/FileDialog.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>

namespace ui {

namespace {

// The style's file and folder pictures, and the suffix as the type; the
// base class asks the MIME database, which reads the file's first bytes.
class NameOnlyIconProvider : public QFileIconProvider
{
public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo &info) const override { return icon(info.isDir() ? Folder : File); }

    QString type(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QStringLiteral("Folder");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper();
    }
};

} // namespace

void showFilesByName(QFileDialog &dialog)
{
#ifndef Q_OS_WIN
    // A desktop's own dialog runs in this process too and looks into files;
    // on Windows a lock belongs to its handle, so the system dialog is safe.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
#endif
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons);
    auto *provider = new NameOnlyIconProvider;
    dialog.setIconProvider(provider);
    // The dialog does not own its icon provider.
    QObject::connect(&dialog, &QObject::destroyed, [provider] { delete provider; });
}

} // namespace ui
