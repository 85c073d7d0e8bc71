#pragma once

#include "ui/AppContext.h"

#include <QDate>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

namespace detail {
// Made before the context and removed after it: the database file lives in it.
struct TempFolder
{
    QTemporaryDir folder;
};
} // namespace detail

// The context the main window hands its dialogs, built alone: its connection
// open on the program's database in a temporary folder of its own, which goes
// with it. A dialog under test is made on it as the main window makes it:
//   testsupport::TempContext context(QDate(2025, 5, 6));
//   context.setTask(ui::Task::StudentMessages);
//   Tmakesmsfrm dialog(context);
// Throws AppError as store::Database::open does.
class TempContext : private detail::TempFolder, public ui::AppContext
{
public:
    explicit TempContext(QDate today = QDate::currentDate(),
                         const QString &connectionName = QStringLiteral("Connection"));

    using AppContext::setTask;
    // Sets the task and its roster as the main window's button for the task
    // does.
    void setTask(ui::Task task);
};

} // namespace testsupport
