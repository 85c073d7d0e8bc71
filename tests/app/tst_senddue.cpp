// `varzilsms --send-due` as the system's timer starts it: the installed
// program, a process of its own with no window, its database in the user's
// data folder (a temporary HOME), against a real local relay. Its exit code
// and its Persian report; the program open, or opened while it runs.
#include "send/QueueFixture.h"

#include "message/SqlFunctions.h"
#include "send/DueCommand.h"
#include "send/DueTimes.h"
#include "send/SendLog.h"
#include "send/SendingWindow.h"
#include "store/Database.h"
#include "support/Rows.h"

#include "RelayDevServer.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

struct Ran
{
    int exitCode = -1;
    QString out;
};

} // namespace

class SendDueTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendsWhatIsDueAndExitsZero();
    void refusalExitsOneWithItsRowQueued();
    void nothingDue();
    void wentTodayIsLeftOutAndExitsOne();
    void failureExitsTwoNamingIt_data();
    void failureExitsTwoNamingIt();
    void programOpenIsLeftTheSending();
    void programStartedMeanwhileTakesOver();
    void terminatedStopsAsWhenAWindowStarts();

private:
    // The folder the installed program keeps its database in, under HOME.
    QString dataFolder() const { return m_home->filePath(QStringLiteral("data/varzilsms")); }
    // The database, open for the test to prepare and read (closed while
    // the command runs).
    QSqlDatabase db();
    void closeDb() { m_db.reset(); }
    // Rows the relay gets, due a minute ago, in a window of the whole day.
    void queueDue(int rows);
    QProcess *startCommand();
    Ran run();
    QProcessEnvironment environment() const;

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<relaydev::Server> m_relay;
    std::unique_ptr<store::Database> m_db;
    QProcessEnvironment m_extra;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void SendDueTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_relay = std::make_unique<relaydev::Server>();
    m_relay->start();
    m_extra = QProcessEnvironment();
    sendtest::setAccount(db(), QStringLiteral("school1"), QStringLiteral("pw"));
}

void SendDueTest::cleanup()
{
    for (auto &p : m_processes) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
    }
    m_processes.clear();
    m_db.reset();
    m_relay.reset();
    m_home.reset();
}

QSqlDatabase SendDueTest::db()
{
    if (!m_db) {
        m_db = std::make_unique<store::Database>(QStringLiteral("senddue-test"),
                                                 message::sqlFunctions());
        QDir().mkpath(dataFolder());
        m_db->open(dataFolder());
    }
    return m_db->connection();
}

void SendDueTest::queueDue(int rows)
{
    sending::saveSendingWindow(db(), {0, sending::SendingWindow::kDay});
    QList<qint64> rowids;
    for (int n = 1; n <= rows; ++n)
        rowids << sendtest::insertRow(db(), sendtest::queueRow(n, {{"sel", 0}}));
    sending::scheduleRows(db(), rowids, QDateTime::currentDateTimeUtc().addSecs(-60));
}

QProcessEnvironment SendDueTest::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const QString url = m_relay->baseUrl();
    for (const char *name :
         {"VARZILSMS_TEMPLATE_URL", "VARZILSMS_PRIMARY_URL", "VARZILSMS_FALLBACK_URL"})
        env.insert(QLatin1String(name), url);
    env.insert(QStringLiteral("VARZILSMS_CONNECT_TIMEOUT_MS"), QStringLiteral("1000"));
    env.insert(QStringLiteral("VARZILSMS_ANSWER_TIMEOUT_MS"), QStringLiteral("3000"));
    env.insert(QStringLiteral("VARZILSMS_PARALLEL_SENDS"), QStringLiteral("1"));
    env.insert(m_extra);
    return env;
}

QProcess *SendDueTest::startCommand()
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(environment());
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral(VARZIL_INSTALLED_EXE), {QStringLiteral("--send-due")});
    m_processes.push_back(std::move(p));
    return m_processes.back().get();
}

Ran SendDueTest::run()
{
    closeDb();
    QProcess *p = startCommand();
    Ran ran;
    if (!p->waitForFinished(60000))
        return ran;
    ran.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    ran.out = QString::fromUtf8(p->readAllStandardOutput());
    return ran;
}

void SendDueTest::sendsWhatIsDueAndExitsZero()
{
    queueDue(2);
    const qint64 later = sendtest::insertRow(db(), sendtest::queueRow(3));
    sending::scheduleRows(db(), {later}, QDateTime::currentDateTimeUtc().addSecs(3600));
    const Ran ran = run();
    QCOMPARE(ran.exitCode, 0);
    QVERIFY2(ran.out.contains(QStringLiteral("گزارش ارسال:\nارسال پایان یافت.\nپاسخ داده شد "
                                             "(نشانی اصلی): ۲\n")),
             qPrintable(ran.out));
    QVERIFY(ran.out.startsWith(QStringLiteral("ارسال خودکار پیامک های زمان بندی شده")));
    QCOMPARE(m_relay->requests().size(), 2);
    // The same history as a send from the window; the row not due stays.
    QCOMPARE(sending::readSendLog(db()).size(), 2);
    QCOMPARE(sendtest::column(db(), "studentcode"), QVariantList{1003});
    // The office reads the report when it next opens the program.
    const QList<sending::Notice> notices = sending::readNotices(db());
    QCOMPARE(notices.size(), 1);
    QVERIFY(notices[0].text.contains(QStringLiteral("پاسخ داده شد (نشانی اصلی): ۲")));
    // Run again: nothing is sent twice.
    const Ran again = run();
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(m_relay->requests().size(), 2);
}

void SendDueTest::refusalExitsOneWithItsRowQueued()
{
    m_extra.insert(QStringLiteral("VARZILSMS_ACCEPTED_ANSWER"), QStringLiteral("پذیرفته شد$"));
    m_relay->setRefuseAfter(1);
    queueDue(3);
    const Ran ran = run();
    QCOMPARE(ran.exitCode, 1);
    QVERIFY2(ran.out.contains(QStringLiteral("رد شده (سرویس پیامک نپذیرفت): ۱")),
             qPrintable(ran.out));
    QVERIFY(ran.out.contains(relaydev::Server::kRefusal));
    // The refused row and the one after it stay queued; the refused one
    // without its time (the office acts first), the other still due.
    QCOMPARE(sendtest::column(db(), "studentcode"), (QVariantList{1002, 1003}));
    QCOMPARE(sending::dueTimes(db()).size(), 1);
    QCOMPARE(testsupport::count(db(), "sendlog", "outcome = 'refused'"), 1);
}

void SendDueTest::nothingDue()
{
    sendtest::insertRow(db(), sendtest::queueRow(1));
    const Ran ran = run();
    QCOMPARE(ran.exitCode, 0);
    QVERIFY2(ran.out.contains(QStringLiteral("زمان ارسال هیچ پیامکی نرسیده است.")),
             qPrintable(ran.out));
    QVERIFY(sending::readNotices(db()).isEmpty());
    QCOMPARE(m_relay->requests().size(), 0);
}

// A due message that went out today is left out without a question (the
// numbers compared as numbers, in the command's own connection): nobody is
// there to answer, so it is held as the office's default answer would hold
// it. The run says so and exits 1; the message stays queued, unmarked and
// no longer due, for the office to decide.
void SendDueTest::wentTodayIsLeftOutAndExitsOne()
{
    queueDue(1);
    QCOMPARE(run().exitCode, 0);
    QCOMPARE(m_relay->requests().size(), 1);
    // The same message again, its number written another way.
    const qint64 again = sendtest::insertRow(
        db(), sendtest::queueRow(1, {{"sel", 0}, {"SmsRecivier", "+989120000001"}}));
    sending::scheduleRows(db(), {again}, QDateTime::currentDateTimeUtc().addSecs(-30));
    store::exec(db(), QStringLiteral("update smstmp set sel=1")); // marked in the queue since
    const Ran ran = run();
    QCOMPARE(ran.exitCode, 1);
    QVERIFY2(ran.out.contains(QStringLiteral("امروز فرستاده شده بود و کنار گذاشته شد: ۱")),
             qPrintable(ran.out));
    QCOMPARE(m_relay->requests().size(), 1);
    QCOMPARE(testsupport::count(db(), "smstmp"), 1);
    QCOMPARE(testsupport::count(db(), "smstmp", "sel = 1"), 0);
    QVERIFY(sending::dueTimes(db()).isEmpty());
    // Nothing is recorded for it: the history holds the one message sent.
    QCOMPARE(sending::readSendLog(db()).size(), 1);
    // The office is told when it next opens the program, and decides: the
    // row is no longer due, so the next run leaves it alone.
    const QList<sending::Notice> notices = sending::readNotices(db());
    QCOMPARE(notices.size(), 2);
    QVERIFY(notices[1].text.contains(QStringLiteral("امروز فرستاده شده بود و کنار گذاشته شد: ۱")));
    const Ran next = run();
    QCOMPARE(next.exitCode, 0);
    QVERIFY2(next.out.contains(QStringLiteral("زمان ارسال هیچ پیامکی نرسیده است.")),
             qPrintable(next.out));
    QCOMPARE(m_relay->requests().size(), 1);
    QCOMPARE(testsupport::count(db(), "smstmp"), 1);
}

void SendDueTest::failureExitsTwoNamingIt_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("said");
    QTest::newRow("no account") << "no account" << QStringLiteral("نام کاربری حساب پیامک");
    QTest::newRow("a password in the desktop's keyring")
        << "keyring" << sending::DueCommand::kPasswordNeedsDesktop;
    QTest::newRow("a database a newer program made")
        << "newer" << QStringLiteral("نسخه تازه تری از برنامه");
    QTest::newRow("unusable settings") << "settings" << QStringLiteral("VARZILSMS_PARALLEL_SENDS");
}

void SendDueTest::failureExitsTwoNamingIt()
{
    QFETCH(QString, failure);
    QFETCH(QString, said);
    queueDue(1);
    if (failure == "no account")
        store::exec(db(), QStringLiteral("delete from unit"));
    if (failure == "keyring")
        sendtest::setAccount(
            db(), QStringLiteral("school1"),
            QStringLiteral("VZPW1:secret:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    if (failure == "newer")
        store::exec(db(), QStringLiteral("PRAGMA user_version = 99"));
    if (failure == "settings")
        m_extra.insert(QStringLiteral("VARZILSMS_PARALLEL_SENDS"), QStringLiteral("99"));
    const Ran ran = run();
    QCOMPARE(ran.exitCode, 2);
    QVERIFY2(ran.out.contains(said), qPrintable(ran.out));
    QCOMPARE(m_relay->requests().size(), 0);
    if (failure != "newer") {
        // Nothing changed: the row is still queued and due.
        QCOMPARE(testsupport::count(db(), "smstmp"), 1);
        QCOMPARE(sending::dueTimes(db()).size(), 1);
    }
}

// The program is open: it sends due messages itself; the command says so,
// sends nothing and never brings the window forward.
void SendDueTest::programOpenIsLeftTheSending()
{
    queueDue(1);
    closeDb();
    QProcess window;
    window.setProcessEnvironment(environment());
    window.start(QStringLiteral(VARZIL_BIN_DIR "/instance_child"), {dataFolder()});
    QVERIFY(window.waitForReadyRead(10000));
    QCOMPARE(window.readLine().trimmed(), QByteArray("ready"));
    const Ran ran = run();
    QCOMPARE(ran.exitCode, 0);
    QVERIFY2(ran.out.contains(sending::DueCommand::kProgramOpen), qPrintable(ran.out));
    QCOMPARE(m_relay->requests().size(), 0);
    QVERIFY(!window.waitForReadyRead(500)); // not asked to show
    window.kill();
    window.waitForFinished();
    QCOMPARE(testsupport::count(db(), "smstmp"), 1);
}

// The office opens the program while the command sends: the command
// finishes the message in flight, records it and ends; the window then
// opens on the database.
void SendDueTest::programStartedMeanwhileTakesOver()
{
    m_relay->setDelay(400ms);
    queueDue(10);
    closeDb();
    QProcess *command = startCommand();
    QTRY_VERIFY_WITH_TIMEOUT(m_relay->requests().size() >= 1, 20000);
    QProcess window;
    window.setProcessEnvironment(environment());
    window.start(QStringLiteral(VARZIL_BIN_DIR "/instance_child"), {dataFolder()});
    QVERIFY(command->waitForFinished(30000));
    QCOMPARE(command->exitCode(), 1); // not every message due went
    QVERIFY(window.waitForReadyRead(30000));
    QCOMPARE(window.readLine().trimmed(), QByteArray("ready"));
    window.kill();
    window.waitForFinished();
    const int sent = int(m_relay->requests().size());
    QVERIFY2(sent < 10, qPrintable(QString::number(sent)));
    // Every request made was recorded and its row removed.
    QCOMPARE(sending::readSendLog(db()).size(), sent);
    QCOMPARE(testsupport::count(db(), "smstmp"), 10 - sent);
}

// The system asks the run to end (SIGTERM at a shutdown): it stops as when
// a window starts, the message in flight answered and recorded, and ends
// normally with its database closed.
void SendDueTest::terminatedStopsAsWhenAWindowStarts()
{
#ifdef Q_OS_WIN
    QSKIP("the end of a Windows session is no signal");
#else
    m_relay->setDelay(400ms);
    queueDue(10);
    closeDb();
    QProcess *command = startCommand();
    QTRY_VERIFY_WITH_TIMEOUT(m_relay->requests().size() >= 1, 20000);
    ::kill(pid_t(command->processId()), SIGTERM);
    QVERIFY(command->waitForFinished(30000));
    QCOMPARE(command->exitStatus(), QProcess::NormalExit);
    QCOMPARE(command->exitCode(), 1); // not every message due went
    const QString file = QDir(dataFolder()).filePath(QLatin1String(store::Database::kFileName));
    QVERIFY(!QFileInfo::exists(file + QStringLiteral("-wal")));
    const int sent = int(m_relay->requests().size());
    QVERIFY2(sent < 10, qPrintable(QString::number(sent)));
    // Every request made was recorded and its row removed.
    QCOMPARE(sending::readSendLog(db()).size(), sent);
    QCOMPARE(testsupport::count(db(), "smstmp"), 10 - sent);
#endif
}

QTEST_GUILESS_MAIN(SendDueTest)
#include "tst_senddue.moc"
