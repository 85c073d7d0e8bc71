#pragma once

#include <QByteArray>
#include <QString>

namespace app {

// The start-up step that asks Windows' regional-settings control panel to
// make Persian the user's locale: an answer file in the user's own temporary
// folder, read by a control-panel command started without waiting. Where
// there is no such control panel the file would have no reader, so nothing
// is written: a shared temporary folder (/tmp) would hold one user's file
// that the next user could not overwrite.
namespace regional {

// Exactly two lines, CR LF between them, no line break after the second.
QByteArray answerFileContents();

// The temporary folder as the system reports it: on Windows with its final
// backslash, elsewhere Qt's temporary folder.
QString userTempFolder();

// Where the answer file goes. On Windows "\regopts.txt" is appended to the
// reported folder as it stands; elsewhere the file name is joined to it.
QString answerFilePath(const QString &tempFolder);

// The control-panel command that reads the answer file; `installFolder` is
// the folder whose "\I386" holds the system's installation files.
QString commandLine(const QString &tempFolder, const QString &installFolder);

// Creates or overwrites the answer file. Throws AppError with the system's
// message when it cannot be written.
void writeAnswerFile(const QString &path);

// The whole step. On Windows: writes the answer file (throws on failure)
// and starts the command without waiting; whether it starts is not looked
// at. Returns the path written. Elsewhere it writes nothing and returns an
// empty text.
QString apply();

} // namespace regional
} // namespace app
