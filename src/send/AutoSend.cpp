#include "send/AutoSend.h"

#include "common/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>

namespace sending {

const QString kTimerUnit = QStringLiteral("varzilsms-send-due.timer");
const QString kServiceUnit = QStringLiteral("varzilsms-send-due.service");
const QString kTaskName = QStringLiteral("varzilsms-send-due");

namespace {

// Applied to starting and again to finishing, so with the one-second wait after a kill a command
// can take about 61 s before runSystemCommand returns.
constexpr int kCommandMsec = 30000;

// The program's path as the executable of a unit's command line: in double
// quotes (blanks), its specifier sign doubled (% is systemd's; $ is not
// expanded in the executable). systemd refuses an executable whose name
// holds a quote, a backslash or a control character.
QString unitExecutable(const QString &path)
{
    // Checked while planning: autoSendPlan calls systemdService, so a refused path throws before
    // applyAutoSend touches any file.
    for (const QChar c : path)
        if (c == u'"' || c == u'\\' || c.category() == QChar::Other_Control)
            throw AppError(QStringLiteral("ارسال خودکار روشن نشد: نشانی برنامه (%1) نویسه ای دارد "
                                          "(« \" » یا « \\ ») که systemd در نام برنامه نمی پذیرد؛ "
                                          "برنامه را در پوشه دیگری بگذارید.")
                               .arg(path));
    QString word = path;
    // For example /opt/a%b/varzilsms becomes "/opt/a%%b/varzilsms" in ExecStart.
    word.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + word + QLatin1Char('"');
}

// Only for error text: arguments are joined by spaces with no quoting, e.g. systemctl --user
// enable --now varzilsms-send-due.timer.
QString commandLine(const SystemCommand &c)
{
    return (QStringList{c.program} + c.arguments).join(QLatin1Char(' '));
}

} // namespace

Scheduler schedulerHere()
{
#if defined(Q_OS_WIN)
    return Scheduler::TaskScheduler;
#elif defined(Q_OS_LINUX)
    return Scheduler::SystemdUser;
#else
    return Scheduler::None;
#endif
}

QString systemdUserFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("systemd/user"));
}

QByteArray systemdService(const QString &executable)
{
    return QStringLiteral(
               "# Written by varzilsms («ارسال خودکار وقتی برنامه بسته است»); turning the choice "
               "off removes it.\n"
               "[Unit]\n"
               "Description=varzilsms: send the queued SMS notices whose time has come\n"
               "\n"
               "[Service]\n"
               "Type=oneshot\n"
               "ExecStart=%1 --send-due\n"
               // A relay that stalls costs minutes at most; a run never
               // lingers into the next ones.
               "TimeoutStartSec=15min\n")
        .arg(unitExecutable(executable))
        .toUtf8();
}

// OnCalendar=*:0/5 fires at minutes 0, 5, 10 and so on of every hour; Unit= names the service
// through kServiceUnit, so both file names stay in step.
QByteArray systemdTimer()
{
    return QStringLiteral(
               "# Written by varzilsms («ارسال خودکار وقتی برنامه بسته است»); turning the choice "
               "off removes it.\n"
               "[Unit]\n"
               "Description=varzilsms: send due SMS notices every 5 minutes\n"
               "\n"
               "[Timer]\n"
               "OnCalendar=*:0/5\n"
               "AccuracySec=10s\n"
               "Unit=%1\n"
               "\n"
               "[Install]\n"
               "WantedBy=timers.target\n")
        .arg(kServiceUnit)
        .toUtf8();
}

AutoSendPlan autoSendPlan(Scheduler scheduler, bool on, const QString &executable,
                          const QString &unitFolder)
{
    AutoSendPlan plan;
    switch (scheduler) {
    case Scheduler::SystemdUser: {
        const QDir folder(unitFolder);
        const QString service = folder.filePath(kServiceUnit);
        const QString timer = folder.filePath(kTimerUnit);
        const QString systemctl = QStringLiteral("systemctl");
        if (on) {
            // daemon-reload comes before enable so systemd reads the files just written; enable
            // --now starts the timer at once and links it under timers.target for later logins.
            plan.files = {{service, systemdService(executable)}, {timer, systemdTimer()}};
            plan.commands = {
                {systemctl, {QStringLiteral("--user"), QStringLiteral("daemon-reload")}},
                {systemctl,
                 {QStringLiteral("--user"), QStringLiteral("enable"), QStringLiteral("--now"),
                  kTimerUnit}}};
        } else {
            // The disable must stay first: applyAutoSend runs only the first command before
            // removing the files, then daemon-reload once they are gone.
            plan.commands = {{systemctl,
                              {QStringLiteral("--user"), QStringLiteral("disable"),
                               QStringLiteral("--now"), kTimerUnit}}};
            plan.removed = {timer, service};
            plan.commands << SystemCommand{
                systemctl, {QStringLiteral("--user"), QStringLiteral("daemon-reload")}};
        }
        break;
    }
    case Scheduler::TaskScheduler: {
        const QString schtasks = QStringLiteral("schtasks");
        // /F replaces a task of the same name, so turning on twice leaves one task.
        if (on)
            // Every 5 minutes as the user who turned it on, while that user
            // is logged on (the password's protection is that user's).
            plan.commands = {
                {schtasks,
                 {QStringLiteral("/Create"), QStringLiteral("/F"), QStringLiteral("/TN"), kTaskName,
                  QStringLiteral("/SC"), QStringLiteral("MINUTE"), QStringLiteral("/MO"),
                  QStringLiteral("5"), QStringLiteral("/TR"),
                  QLatin1Char('"') + QDir::toNativeSeparators(executable) +
                      QStringLiteral("\" --send-due")}}};
        else
            plan.commands = {{schtasks,
                              {QStringLiteral("/Delete"), QStringLiteral("/F"),
                               QStringLiteral("/TN"), kTaskName}}};
        break;
    }
    case Scheduler::None:
        break;
    }
    return plan;
}

CommandResult runSystemCommand(const SystemCommand &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.program, command.arguments);
    CommandResult result;
    // A command that never starts keeps exitCode -1 and reports QProcess's error text as its
    // output.
    result.started = process.waitForStarted(kCommandMsec);
    if (!result.started) {
        result.output = process.errorString();
        return result;
    }
    // On timeout the process is killed; started stays true and exitCode -1, so the caller counts
    // it as failed with whatever it wrote so far.
    if (!process.waitForFinished(kCommandMsec)) {
        process.kill();
        process.waitForFinished(1000);
        result.output = QString::fromLocal8Bit(process.readAll()) + process.errorString();
        return result;
    }
    // A crashed process gets -1, so a crash is never taken as success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return result;
}

void applyAutoSend(const AutoSendPlan &plan, bool on, const CommandRunner &run)
{
    // Files come first; a failed write throws before any command runs, and files written earlier
    // in this loop stay.
    for (const WrittenFile &file : plan.files) {
        QDir().mkpath(QFileInfo(file.path).absolutePath());
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves the previous unit file as it was.
        QSaveFile out(file.path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.content) != file.content.size() ||
            !out.commit())
            throw AppError(QStringLiteral("ارسال خودکار روشن نشد: پرونده %1 نوشته نشد (%2).")
                               .arg(QDir::toNativeSeparators(file.path), out.errorString()));
    }
    QStringList failures;
    // Turning on throws at the first failing command; turning off records it and goes on.
    const auto runAll = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const SystemCommand &c = plan.commands.at(i);
            const CommandResult r = run(c);
            if (r.started && r.exitCode == 0)
                continue;
            const QString failure =
                QStringLiteral("فرمان «%1» %2%3")
                    .arg(commandLine(c),
                         r.started ? QStringLiteral("انجام نشد (کد %1)").arg(r.exitCode)
                                   : QStringLiteral("اجرا نشد"),
                         r.output.isEmpty() ? QString() : QStringLiteral(":\n") + r.output);
            if (on)
                throw AppError(QStringLiteral("ارسال خودکار روشن نشد: ") + failure);
            failures << failure;
        }
    };
    // Turning off: the timer stops first, then its files go, then the
    // manager forgets them.
    const qsizetype before = on ? plan.commands.size() : qMin<qsizetype>(1, plan.commands.size());
    // For a systemd off plan, disable runs here, both files are removed, then daemon-reload runs.
    // Turning on runs every command here; a Windows off plan has one command and nothing to
    // remove.
    runAll(0, before);
    // A file already gone is no failure; only a failed removal of an existing file is recorded.
    for (const QString &path : plan.removed)
        if (QFileInfo::exists(path) && !QFile::remove(path))
            failures << QStringLiteral("پرونده %1 پاک نشد").arg(QDir::toNativeSeparators(path));
    runAll(before, plan.commands.size());
    if (!failures.isEmpty())
        throw AppError(QStringLiteral("ارسال خودکار کاملا خاموش نشد:\n") + failures.join(u'\n'));
}

} // namespace sending
