#pragma once

#include <QString>

#include <functional>

class QFileInfo;

namespace store {

// Whether `entry` can be written: for a folder, whether a new file can be
// made in it (one is made and removed again); for a file, whether it opens
// for writing (it is not changed).
bool canWrite(const QFileInfo &entry);

// The user's own data folder for the program (QStandardPaths'
// AppDataLocation: %APPDATA%\varzilsms on Windows, ~/.local/share/varzilsms
// here).
QString userDataFolder();

// How the program was put on the computer. A build tree or a folder copied
// as it is (a portable Windows folder) keeps its files beside the program
// where it can; an installed program (the Debian package, the Windows
// installer) keeps them in the user's folders, whoever runs it. Chosen when
// the executable is built (src/app/main.cpp).
enum class Installation
{
    Portable,
    Installed
};

// The folder that holds the database varzilsms.db and the roster workbooks.
// Installed: always `userFolder`, made when missing, even when the program's
// folder can be written (root writes into /usr/bin). Portable: the program's
// folder when it already holds a varzilsms.db that can be
// written, or when files can be made in it (an installation that keeps its
// file beside the program goes on using it); otherwise `userFolder`
// (a program installed under "Program Files", where an ordinary user writes
// nothing), made when missing. `writable` answers the two questions
// (canWrite unless a test gives its own).
QString dataFolder(Installation installation, const QString &programFolder,
                   const QString &userFolder = userDataFolder(),
                   const std::function<bool(const QFileInfo &)> &writable = canWrite);

} // namespace store
