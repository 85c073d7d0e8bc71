#pragma once

#include <QString>

#include <functional>

class QFileDialog;
class QWidget;

namespace ui {

// How a dialog asks for a file: shows a file dialog over `parent` with a
// proposed file (its folder opened, its name selected) and a name filter
// ("Excel (*.xls *.xlsx)"); returns the chosen path with the system's
// separators, or an empty text when the user cancels. Dialogs keep one and
// tests put their own in its place.
using FileChooser =
    std::function<QString(QWidget *parent, const QString &proposed, const QString &filter)>;

// The folder every file dialog of the program starts in: the folder of the
// file chosen last in one of them (this run), or at first the user's
// Documents folder (the home folder when there is none); never the hidden
// folder the database lives in.
QString fileFolder();
// A file of that name in fileFolder(), to propose; with no name, the
// folder itself as a file dialog takes it.
QString proposedFile(const QString &fileName = QString());
// Remembers the folder of a file the user chose, for the next dialog.
void rememberFileFolder(const QString &chosenPath);

// Opens `path` with the program the system associates with it, without
// waiting for it. False when none takes it: no association (asked of
// xdg-mime where the desktop's opener would start and say nothing), or the
// system could not start it.
bool openWithAssociatedProgram(const QString &path);

// The program's open dialog for an existing file, and its save dialog (which
// adds `defaultSuffix` to a name typed without one), both named
// `objectName` and showing files by name (showFilesByName).
QString chooseFileToOpen(QWidget *parent, const QString &proposed, const QString &filter,
                         const QString &objectName);
QString chooseFileToSave(QWidget *parent, const QString &proposed, const QString &filter,
                         const QString &defaultSuffix, const QString &objectName);

// Makes a file dialog show files by their names alone: their icons and types
// come from the name, and no file of the folder is opened to look inside it.
//
// Every file dialog of the program needs this, because the folder it shows
// may hold the database: outside Windows, a process that opens and closes
// any file loses every lock it holds on that file, so a dialog that peeks
// into varzilsms.db (or its -wal or -shm file) to choose an icon would take
// the database's locks away from the program's own connection, and another
// program opening the file could then remove the write-ahead log under it.
void showFilesByName(QFileDialog &dialog);

} // namespace ui
