#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// «ارسال خودکار وقتی برنامه بسته است»: the system runs `varzilsms
// --send-due` every five minutes while the office's user is logged in, so
// messages whose time has come go while the program is closed. On Linux a
// systemd user timer (with its service) in the user's configuration
// folder; on Windows a task of the Task Scheduler made with schtasks. What
// is written and run is planned here, as data, and tested as such; applying
// it writes the files and runs the commands.
namespace sending {

enum class Scheduler
{
    SystemdUser,   // Linux: ~/.config/systemd/user, systemctl --user
    TaskScheduler, // Windows: schtasks
    None,          // elsewhere: not offered
};

// The scheduler of the system the program runs on.
Scheduler schedulerHere();

// The unit names, the task's name.
extern const QString kTimerUnit;   // varzilsms-send-due.timer
extern const QString kServiceUnit; // varzilsms-send-due.service
extern const QString kTaskName;    // varzilsms-send-due

struct SystemCommand
{
    QString program;
    QStringList arguments;
    bool operator==(const SystemCommand &) const = default;
};

struct WrittenFile
{
    QString path;
    QByteArray content;
};

// What turning the automatic sending on or off does, in order: files
// written, then files removed, then commands run.
struct AutoSendPlan
{
    QList<WrittenFile> files;
    QStringList removed;
    QList<SystemCommand> commands;
};

// The plan for `executable` (the program's own path; its folder rules pick
// the database) on `scheduler`; `unitFolder` is where systemd user units go
// (systemdUserFolder()). Throws AppError when systemd cannot run a program
// at that path (systemdService).
AutoSendPlan autoSendPlan(Scheduler scheduler, bool on, const QString &executable,
                          const QString &unitFolder);

// $XDG_CONFIG_HOME/systemd/user (~/.config/systemd/user).
QString systemdUserFolder();

// The service unit and the timer unit for `executable`; the service throws
// AppError when the path holds a quote, a backslash or a control character,
// which systemd refuses in a program's name.
QByteArray systemdService(const QString &executable);
QByteArray systemdTimer();

// What a command did.
struct CommandResult
{
    bool started = false;
    int exitCode = -1;
    QString output; // standard output and error, as the command wrote them
};
using CommandRunner = std::function<CommandResult(const SystemCommand &)>;

// Runs a command and waits for it (up to 30 s): off the window's thread.
CommandResult runSystemCommand(const SystemCommand &command);

// Writes, removes and runs what `plan` says. Throws AppError in Persian
// naming the file or the command and what it said; what was done before
// stays done. Turning off goes on past a failing command, removing its
// files all the same, and throws at the end.
void applyAutoSend(const AutoSendPlan &plan, bool on, const CommandRunner &run);

} // namespace sending
