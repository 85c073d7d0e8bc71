#pragma once

class QFileDialog;

namespace ui {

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
