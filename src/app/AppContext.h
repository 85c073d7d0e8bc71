#pragma once

#include "app/SolarCalendar.h"
#include "store/Database.h"
#include "ui/ImageList.h"

#include <QDate>
#include <QSqlDatabase>

#include <functional>

class QDialog;

namespace app {

// What the dialogs share, made once at start-up and handed to each of them:
// the one database connection, the task code `formselect`, the held date
// `sm` and the two lists of button pictures. A dialog that opens another one
// over itself (the picker opens the compose dialog, the compose dialog the
// send dialog) asks for it here, so no dialog knows the main window and a
// dialog can be built and tested on a context alone.
class AppContext
{
public:
    explicit AppContext(QDate today = QDate::currentDate(),
                        const QString &connectionName = QStringLiteral("Connection"));
    AppContext(const AppContext &) = delete;
    AppContext &operator=(const AppContext &) = delete;

    store::Database &database() { return m_database; }
    const store::Database &database() const { return m_database; }
    QSqlDatabase Connection() const { return m_database.connection(); }

    // Which task the shared dialogs serve: 0 none yet, 1 students import,
    // 2 teachers import, 3 messages for students, 4 messages for teachers.
    int formselect() const { return m_formselect; }
    void setFormselect(int value) { m_formselect = value; }

    // The day the program was started, held for the whole run.
    const SolarCalendar &sm() const { return m_sm; }

    // The main window's pictures (64 x 64) and the dialogs' pictures (32 x 32).
    const ui::ImageList &ImageList1() const { return m_imageList1; }
    const ui::ImageList &ilMenu() const { return m_ilMenu; }

    // While set, a dialog made on this context makes its controls when it is
    // first shown rather than at once (ui::LazyDialog): the main window sets
    // it while it makes the dialogs at start-up.
    bool buildDialogsWhenShown() const { return m_buildDialogsWhenShown; }
    void setBuildDialogsWhenShown(bool later) { m_buildDialogsWhenShown = later; }

    // The compose dialog and the send dialog, made on first use by whoever
    // set these (the main window); null when not set.
    std::function<QDialog *()> composeDialog;
    std::function<QDialog *()> sendDialog;

private:
    store::Database m_database;
    int m_formselect = 0;
    bool m_buildDialogsWhenShown = false;
    SolarCalendar m_sm;
    ui::ImageList m_imageList1;
    ui::ImageList m_ilMenu;
};

} // namespace app
