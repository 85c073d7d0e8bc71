#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

namespace ui {

// Qt's own Persian texts: the standard buttons of message boxes, the file
// dialog, the edits' context menus, the calendar's tips. They come from
// Qt's catalog qtbase_fa.qm (Debian: qt6-translations-l10n), or qt_fa.qm as
// windeployqt writes it.

// Where the catalog is looked for, in this order: the folder of the
// executable, its "translations" folder (where windeployqt puts it), Qt's
// own translations folder.
QStringList qtTranslationFolders();

// The first of qtbase_fa.qm and qt_fa.qm found in the folders, in their
// order; empty when there is none.
QString findQtTranslation(const QStringList &folders);

// Installs the catalog for the whole program, once. Without one the program
// runs all the same, its standard texts in English; that is written to the
// debug output only. Returns whether a catalog is installed.
bool installQtTranslations(QCoreApplication &app,
                           const QStringList &folders = qtTranslationFolders());

} // namespace ui
