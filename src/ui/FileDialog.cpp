#include "ui/FileDialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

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

QString g_lastFolder;

} // namespace

QString fileFolder()
{
    if (!g_lastFolder.isEmpty() && QFileInfo(g_lastFolder).isDir())
        return g_lastFolder;
    const QString documents =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString proposedFile(const QString &fileName)
{
    return QDir(fileFolder()).absolutePath() + QLatin1Char('/') + fileName;
}

void rememberFileFolder(const QString &chosenPath)
{
    if (!chosenPath.isEmpty())
        g_lastFolder = QFileInfo(QDir::fromNativeSeparators(chosenPath)).absolutePath();
}

bool openWithAssociatedProgram(const QString &path)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The desktop's opener (xdg-open) is started, and counted a success,
    // whether or not a program then takes the file: ask it first whether
    // one is associated with the file's type.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        const QString type =
            QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
        QProcess query;
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
        if (query.waitForFinished(5000) && query.exitStatus() == QProcess::NormalExit &&
            query.exitCode() == 0 && query.readAllStandardOutput().trimmed().isEmpty())
            return false;
    }
#endif
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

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
