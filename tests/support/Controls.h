#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include "support/Work.h"

namespace grid {
class DataGrid;
}

// Using a dialog's controls as the user does, found by their object names,
// and checking what the dialogs said.
namespace testsupport {

// The child of `parent` with that object name and type. A missing control
// ends the test program: the dialog is not the one the test was written for.
template <typename T = QWidget> T *child(const QObject *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no control %s in %s", name, parent->objectName().toUtf8().constData());
    return w;
}

// Clicks the button of that object name, then waits until the work it
// started off the window's thread (a download, a workbook read, a send run)
// has ended and its end has been handled (waitForWork).
void click(const QObject *parent, const char *name);

// Makes the first shown row of `grid` whose field has `value` (as text) the
// current row, as a click on it would; false when no shown row has it.
bool chooseRow(grid::DataGrid *grid, const QString &field, const QString &value);

// Shows `window` again as the system does when it comes back from the task
// bar: a spontaneous show event, not the program's own showing.
void restoreFromTaskBar(QWidget *window);

// Takes the message boxes recorded (ui::MessageBox::startRecording) and
// fails the running test when there were any, naming them, unless it failed
// already: a test expecting a message takes it itself.
void expectNoMessageLeft();

} // namespace testsupport
