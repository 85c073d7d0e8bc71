#include "store/DataFolder.h"

#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace store {

bool canWrite(const QFileInfo &entry)
{
    if (entry.isDir()) {
        QTemporaryFile probe(QDir(entry.absoluteFilePath()).filePath(QStringLiteral(".probe")));
        return probe.open(); // removed again as it goes
    }
    QFile file(entry.absoluteFilePath());
    return file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
}

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString dataFolder(Installation installation, const QString &programFolder,
                   const QString &userFolder,
                   const std::function<bool(const QFileInfo &)> &writable)
{
    if (installation == Installation::Installed) {
        // Never the program's folder: an installed program shares it with
        // every user, and root could write the database into /usr/bin. When
        // the folder cannot be made, opening the database names the file.
        if (!userFolder.isEmpty())
            QDir().mkpath(userFolder);
        return userFolder;
    }
    const QFileInfo database(
        QDir(programFolder).filePath(QString::fromLatin1(Database::kFileName)));
    if (database.isFile() && writable(database))
        return programFolder;
    if (writable(QFileInfo(programFolder)))
        return programFolder;
    if (userFolder.isEmpty()) // no user folder known: opening says what fails where
        return programFolder;
    // When the folder cannot be made, opening the database says so, with
    // the file's place.
    QDir().mkpath(userFolder);
    return userFolder;
}

} // namespace store
