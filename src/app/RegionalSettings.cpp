/*
 * Sets the user's locale through Windows' regional-settings control panel: apply finds the user's
 * temporary folder, writes the answer file there, then starts the control-panel command pointed at
 * that same folder without waiting for it. The path, the contents and the command are each built
 * by their own function, so each can be checked alone.
 */
#include "app/RegionalSettings.h"

#include "common/AppError.h"
#include "platform/Process.h"
#include "platform/WindowsPaths.h"

#include <QDir>

namespace app::regional {

QByteArray answerFileContents()
{
    return QByteArrayLiteral("[RegionalSettings]\r\nUserLocale=00000429");
}

QString userTempFolder()
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(platform::userTempFolder());
#else
    return QDir::tempPath();
#endif
}

QString answerFilePath(const QString &tempFolder)
{
#ifdef Q_OS_WIN
    return tempFolder + QStringLiteral("\\regopts.txt");
#else
    return QDir(tempFolder).filePath(QStringLiteral("regopts.txt"));
#endif
}

QString commandLine(const QString &tempFolder, const QString &installFolder)
{
    const QChar quote = QLatin1Char('"');
    // The file name here repeats answerFilePath's Windows form, so the command reads the file
    // apply wrote; each folder is quoted, so spaces in it survive.
    return QStringLiteral("rundll32.exe shell32,Control_RunDLL intl.cpl,,/f:") + quote + tempFolder +
           QStringLiteral("\\regopts.txt") + quote + QStringLiteral(" /s:") + quote + installFolder +
           QStringLiteral("\\I386") + quote;
}

void writeAnswerFile(const QString &path)
{
    QFile file(path);
    // Truncate: an older, longer file leaves no tail behind.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppError(QStringLiteral("خطای ورودی/خروجی: %1\n%2")
                           .arg(file.errorString(), QDir::toNativeSeparators(path)));
    const QByteArray contents = answerFileContents();
    // A short write or a failed flush is an error too, so a half-written file is reported rather
    // than passed on.
    if (file.write(contents) != contents.size() || !file.flush())
        throw AppError(QStringLiteral("خطای ورودی/خروجی: %1\n%2")
                           .arg(file.errorString(), QDir::toNativeSeparators(path)));
}

QString apply()
{
#ifdef Q_OS_WIN
    const QString temp = userTempFolder();
    const QString path = answerFilePath(temp);
    writeAnswerFile(path);
    const QString install = QString::fromStdWString(platform::installationFilesFolder());
    platform::startDetached(commandLine(temp, install).toStdWString());
    return path;
#else
    // No control panel reads the file here.
    return QString();
#endif
}

} // namespace app::regional
