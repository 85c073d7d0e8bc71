/*
 * Helpers that drive widgets in tests and check what they leave behind, built on the grid, message
 * box and work-waiting support of the program.
 */
#include "support/Controls.h"

#include <QCoreApplication>
#include <QShowEvent>
#include <QtTest/qtestspontaneevent.h>

#include "support/Work.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"

#include <QAbstractButton>
#include <QtTest>

namespace testsupport {

void click(const QObject *parent, const char *name)
{
    child<QAbstractButton>(parent, name)->click();
    waitForWork();
}

bool chooseRow(grid::DataGrid *grid, const QString &field, const QString &value)
{
    grid::GridModel *model = grid->model();
    const int f = grid->dataSet()->fieldIndex(field);
    // Walks rows in view order and maps each through sourceRow to read the data set, so sorting or
    // filtering does not change which value is read; the first match becomes current, and false
    // means no row matched.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (grid->dataSet()->value(model->sourceRow(row), f).toString() == value) {
            grid->view()->setCurrentIndex(model->index(row, 0));
            return true;
        }
    }
    return false;
}

void expectNoMessageLeft()
{
    const QStringList left = ui::MessageBox::takeRecordedTexts();
    // Leftover texts fail the test unless it failed already, so an earlier failure is not hidden
    // behind this one.
    QVERIFY2(left.isEmpty() || QTest::currentTestFailed(), qPrintable(left.join(u" | ")));
}

void restoreFromTaskBar(QWidget *window)
{
    QShowEvent shown;
    // Marked spontaneous so the window takes it as a show from the window system, as when restored
    // from the task bar.
    QSpontaneKeyEvent::setSpontaneous(&shown);
    // sendEvent would take the mark away again.
    QCoreApplication::instance()->notify(window, &shown);
}

} // namespace testsupport
