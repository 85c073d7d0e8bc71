#include "ui/FileDialog.h"

#include <QDir>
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

namespace {

QString chosenFile(QFileDialog &dialog, const QString &proposed)
{
    dialog.setDirectory(QFileInfo(proposed).absolutePath());
    dialog.selectFile(QFileInfo(proposed).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

} // namespace

QString chooseFileToOpen(QWidget *parent, const QString &proposed, const QString &filter,
                         const QString &objectName)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(objectName);
    showFilesByName(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    return chosenFile(dialog, proposed);
}

QString chooseFileToSave(QWidget *parent, const QString &proposed, const QString &filter,
                         const QString &defaultSuffix, const QString &objectName)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(objectName);
    showFilesByName(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(defaultSuffix);
    return chosenFile(dialog, proposed);
}

} // namespace ui
