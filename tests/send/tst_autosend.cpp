// «ارسال خودکار وقتی برنامه بسته است»: the systemd user timer and its
// service as written (checked by systemd-analyze verify, which needs no user
// session), the commands run to enable and remove them, the Task
// Scheduler's commands on Windows, and what a failing command leaves.
#include "common/AppError.h"
#include "send/AutoSend.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using sending::SystemCommand;

class AutoSendTest : public QObject
{
    Q_OBJECT

private slots:
    void unitsPassSystemdsOwnCheck_data();
    void unitsPassSystemdsOwnCheck();
    void pathSystemdRefuses();
    void turningOnAndOffOnLinux();
    void turningOffGoesOnPastAFailure();
    void failingCommandSaysWhich();
    void taskSchedulerOnWindows();

private:
    // Runs systemd-analyze verify on the units in `folder`; its output, or
    // a null text when it passed.
    static QString verify(const QString &folder);
};

QString AutoSendTest::verify(const QString &folder)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("systemd-analyze"),
            {QStringLiteral("verify"), QDir(folder).filePath(sending::kTimerUnit),
             QDir(folder).filePath(sending::kServiceUnit)});
    if (!p.waitForFinished(30000))
        return QStringLiteral("systemd-analyze did not end");
    const QString out = QString::fromLocal8Bit(p.readAll());
    return p.exitCode() == 0 ? QString() : out.isEmpty() ? QStringLiteral("failed") : out;
}

void AutoSendTest::unitsPassSystemdsOwnCheck_data()
{
    QTest::addColumn<QString>("folder"); // under a temporary folder
    QTest::newRow("a plain path") << "bin";
    QTest::newRow("blanks, a percent sign and a dollar") << "my programs/100% varzil $HOME";
    QTest::newRow("Persian letters") << "برنامه ها";
}

// The units as written name the program whatever its path holds, and
// systemd reads them without a complaint: the timer every 5 minutes, the
// service running `<program> --send-due` once.
void AutoSendTest::unitsPassSystemdsOwnCheck()
{
    QFETCH(QString, folder);
    if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
        QSKIP("systemd-analyze is not installed");
    QTemporaryDir dir;
    const QString programFolder = dir.filePath(folder);
    QVERIFY(QDir().mkpath(programFolder));
    // A real executable at that path: systemd checks the command exists.
    const QString program = QDir(programFolder).filePath(QStringLiteral("varzilsms"));
    QVERIFY(QFile::copy(QStringLiteral(VARZIL_BIN_DIR "/varzilsms"), program));
    const QString units = dir.filePath(QStringLiteral("units"));
    QList<SystemCommand> ran;
    sending::applyAutoSend(
        sending::autoSendPlan(sending::Scheduler::SystemdUser, true, program, units), true,
        [&](const SystemCommand &c) {
            ran << c;
            return sending::CommandResult{true, 0, {}};
        });
    const QString failed = verify(units);
    QVERIFY2(failed.isNull(), qPrintable(failed));

    QFile service(QDir(units).filePath(sending::kServiceUnit));
    QVERIFY(service.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(service.readAll());
    QVERIFY2(text.contains(QStringLiteral("\nType=oneshot\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral(" --send-due\n")), qPrintable(text));
    QFile timer(QDir(units).filePath(sending::kTimerUnit));
    QVERIFY(timer.open(QIODevice::ReadOnly));
    const QString timerText = QString::fromUtf8(timer.readAll());
    QVERIFY(timerText.contains(QStringLiteral("\nOnCalendar=*:0/5\n")));
    QVERIFY(timerText.contains(QStringLiteral("\nUnit=varzilsms-send-due.service\n")));
    QVERIFY(timerText.contains(QStringLiteral("\nWantedBy=timers.target\n")));
    QCOMPARE(ran.size(), 2);
}

// systemd runs no program whose name holds a quote or a backslash: turning
// on says so and writes nothing.
void AutoSendTest::pathSystemdRefuses()
{
    QTemporaryDir dir;
    for (const QString &program : {QStringLiteral("/opt/my \"programs\"/varzilsms"),
                                   QStringLiteral("/opt/a\\b/varzilsms")}) {
        try {
            sending::autoSendPlan(sending::Scheduler::SystemdUser, true, program, dir.path());
            QFAIL("no exception");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(program) && e.message().contains("systemd"),
                     qPrintable(e.message()));
        }
    }
    // Turning off needs no unit, so it always can.
    QVERIFY(!sending::autoSendPlan(sending::Scheduler::SystemdUser, false,
                                   QStringLiteral("/opt/a\\b/varzilsms"), dir.path())
                 .commands.isEmpty());
    QVERIFY(QDir(dir.path()).isEmpty());
}

void AutoSendTest::turningOnAndOffOnLinux()
{
    QTemporaryDir dir;
    const QString units = dir.filePath(QStringLiteral("config/systemd/user"));
    const QString program = QStringLiteral("/usr/bin/varzilsms");
    QList<SystemCommand> ran;
    const auto record = [&](const SystemCommand &c) {
        ran << c;
        return sending::CommandResult{true, 0, {}};
    };
    sending::applyAutoSend(
        sending::autoSendPlan(sending::Scheduler::SystemdUser, true, program, units), true, record);
    QVERIFY(QFile::exists(QDir(units).filePath(sending::kServiceUnit)));
    QVERIFY(QFile::exists(QDir(units).filePath(sending::kTimerUnit)));
    const QString systemctl = QStringLiteral("systemctl");
    QCOMPARE(ran, (QList<SystemCommand>{
                      {systemctl, {"--user", "daemon-reload"}},
                      {systemctl, {"--user", "enable", "--now", "varzilsms-send-due.timer"}}}));
    QVERIFY(QString::fromUtf8(sending::systemdService(program))
                .contains(QStringLiteral("\nExecStart=\"/usr/bin/varzilsms\" --send-due\n")));

    ran.clear();
    sending::applyAutoSend(
        sending::autoSendPlan(sending::Scheduler::SystemdUser, false, program, units), false,
        record);
    QVERIFY(!QFile::exists(QDir(units).filePath(sending::kServiceUnit)));
    QVERIFY(!QFile::exists(QDir(units).filePath(sending::kTimerUnit)));
    QCOMPARE(ran, (QList<SystemCommand>{
                      {systemctl, {"--user", "disable", "--now", "varzilsms-send-due.timer"}},
                      {systemctl, {"--user", "daemon-reload"}}}));
}

// Without a user session systemctl fails: turning off still removes the
// files, and says what did not work.
void AutoSendTest::turningOffGoesOnPastAFailure()
{
    QTemporaryDir dir;
    const QString program = QStringLiteral("/usr/bin/varzilsms");
    const auto ok = [](const SystemCommand &) { return sending::CommandResult{true, 0, {}}; };
    sending::applyAutoSend(
        sending::autoSendPlan(sending::Scheduler::SystemdUser, true, program, dir.path()), true,
        ok);
    int ran = 0;
    try {
        sending::applyAutoSend(
            sending::autoSendPlan(sending::Scheduler::SystemdUser, false, program, dir.path()),
            false, [&](const SystemCommand &) {
                ++ran;
                return sending::CommandResult{true, 1, QStringLiteral("Failed to connect to bus")};
            });
        QFAIL("no exception");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("Failed to connect to bus")),
                 qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("systemctl --user disable --now")));
    }
    QCOMPARE(ran, 2);
    QVERIFY(!QFile::exists(dir.filePath(sending::kServiceUnit)));
    QVERIFY(!QFile::exists(dir.filePath(sending::kTimerUnit)));
}

// Turning on stops at the first command that fails and names it; a command
// that cannot be started at all says so.
void AutoSendTest::failingCommandSaysWhich()
{
    QTemporaryDir dir;
    int ran = 0;
    try {
        sending::applyAutoSend(
            sending::autoSendPlan(sending::Scheduler::SystemdUser, true, "/usr/bin/varzilsms",
                                  dir.path()),
            true, [&](const SystemCommand &) {
                ++ran;
                return sending::CommandResult{false, -1, QStringLiteral("No such file")};
            });
        QFAIL("no exception");
    } catch (const AppError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("ارسال خودکار روشن نشد: فرمان "
                                                       "«systemctl --user daemon-reload» اجرا "
                                                       "نشد")),
                 qPrintable(e.message()));
    }
    QCOMPARE(ran, 1);
    // A real command that is not there.
    const sending::CommandResult missing =
        sending::runSystemCommand({QStringLiteral("no-such-command-here"), {}});
    QVERIFY(!missing.started);
#ifndef Q_OS_WIN
    const sending::CommandResult fine = sending::runSystemCommand(
        {QStringLiteral("sh"), {QStringLiteral("-c"), "echo ok; exit 3"}});
    QVERIFY(fine.started);
    QCOMPARE(fine.exitCode, 3);
    QCOMPARE(fine.output, QStringLiteral("ok"));
#endif
}

// On Windows: one task of the Task Scheduler, every 5 minutes, running the
// program's own path with --send-due; removed by its name. Nothing is
// written.
void AutoSendTest::taskSchedulerOnWindows()
{
    const QString program = QStringLiteral("C:/Program Files/varzilsms/varzilsms.exe");
    const sending::AutoSendPlan on =
        sending::autoSendPlan(sending::Scheduler::TaskScheduler, true, program, {});
    QVERIFY(on.files.isEmpty() && on.removed.isEmpty());
    QCOMPARE(on.commands,
             (QList<SystemCommand>{
                 {"schtasks",
                  {"/Create", "/F", "/TN", "varzilsms-send-due", "/SC", "MINUTE", "/MO", "5", "/TR",
                   QDir::toNativeSeparators(QStringLiteral("\"C:/Program Files/varzilsms/"
                                                           "varzilsms.exe\" --send-due"))}}}));
    const sending::AutoSendPlan off =
        sending::autoSendPlan(sending::Scheduler::TaskScheduler, false, program, {});
    QCOMPARE(off.commands,
             (QList<SystemCommand>{{"schtasks", {"/Delete", "/F", "/TN", "varzilsms-send-due"}}}));
    QVERIFY(sending::autoSendPlan(sending::Scheduler::None, true, program, {}).commands.isEmpty());
}

QTEST_GUILESS_MAIN(AutoSendTest)
#include "tst_autosend.moc"
