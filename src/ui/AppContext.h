#pragma once

#include "common/SolarCalendar.h"
#include "store/Database.h"
#include "store/Roster.h"
#include "ui/ImageList.h"

#include <QDate>
#include <QSqlDatabase>

#include <functional>

class QDialog;

namespace ui {

// Which task the shared dialogs serve, the main window's task code
// `formselect`: its four task buttons set it before they open the shared
// dialog, the settings and send buttons leave it as it is. None until the
// first task button is pressed.
enum class Task
{
    None,            // 0
    StudentsImport,  // 1: the roster dialog, students
    TeachersImport,  // 2: the roster dialog, teachers
    StudentMessages, // 3: the picker and the compose dialog, students
    TeacherMessages  // 4: the picker and the compose dialog, teachers
};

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

    // Which task the shared dialogs serve, and the roster it is for: the
    // main window's task buttons set both (the main window reads a task as
    // students or teachers, nothing else does). The students until a task
    // button says otherwise.
    Task formselect() const { return m_formselect; }
    store::RosterKind roster() const { return m_roster; }
    void setTask(Task task, store::RosterKind roster)
    {
        m_formselect = task;
        m_roster = roster;
    }

    // The day the program was started, held for the whole run.
    const common::SolarCalendar &sm() const { return m_sm; }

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
    Task m_formselect = Task::None;
    store::RosterKind m_roster = store::RosterKind::Students;
    bool m_buildDialogsWhenShown = false;
    common::SolarCalendar m_sm;
    ui::ImageList m_imageList1;
    ui::ImageList m_ilMenu;
};

} // namespace ui
