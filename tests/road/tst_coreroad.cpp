// The road of a notice through the core library alone, against a relay that
// runs as a program of its own: relay-dev, started by scripts/with-relay-dev,
// which hands its addresses and the file of its request records over in the
// environment. The Windows build runs this test under Wine, against
// relay-dev on Linux listening on loopback: the templates downloaded, an .xls
// workbook imported, a class marked, its messages generated, then sent two
// at a time by the program's send run, and the history read back.
#include "account/Account.h"
#include "account/PasswordProtection.h"
#include "common/AppError.h"
#include "compose/Generation.h"
#include "compose/Recipients.h"
#include "relay/Relay.h"
#include "relay/Settings.h"
#include "roster/Roster.h"
#include "send/Queue.h"
#include "send/SendLog.h"
#include "send/SendRun.h"
#include "send/SendingWindow.h"
#include "store/Sql.h"
#include "support/TempDatabase.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

namespace {

const QString kRoster = QStringLiteral(VARZIL_TEST_DATA "/road/twenty.xls");

// The request records relay-dev has written, one JSON object a line.
QList<QJsonObject> relayRecords()
{
    QFile file(qEnvironmentVariable("VARZILSMS_RELAY_LOG"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> records;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            records << QJsonDocument::fromJson(line).object();
    return records;
}

} // namespace

class CoreRoadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twentyNoticesTwoAtATime();

private:
    void road();
};

void CoreRoadTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("VARZILSMS_PRIMARY_URL") ||
        qEnvironmentVariableIsEmpty("VARZILSMS_RELAY_LOG"))
        QFAIL("run through scripts/with-relay-dev: no relay-dev in the environment");
}

void CoreRoadTest::twentyNoticesTwoAtATime()
{
    try {
        road();
    } catch (const AppError &e) {
        QFAIL(qPrintable(e.message()));
    }
}

void CoreRoadTest::road()
{
    testsupport::TempDatabase database;
    const QSqlDatabase db = database.connection();
    const relay::Settings settings =
        relay::Settings::load(QStringList{}, QProcessEnvironment::systemEnvironment());

    // The account, its password protected as the platform does it (DPAPI on
    // Windows); then the templates, downloaded from relay-dev.
#ifdef Q_OS_WIN
    const account::PasswordProtection protection;
#else
    const account::PasswordProtection protection(account::PasswordProtection::Backend::KeyFile,
                                                 database.file("account.key"));
#endif
    const QString secret = QStringLiteral("s3cret&pass=1");
    account::saveAccount(db, {"school42", secret, QStringLiteral("دبیرستان فردوسی"), "احمدی"},
                         protection);
    QCOMPARE(account::readAccount(db, protection).password, secret);
    relay::downloadTemplates(db, settings);
    QSqlQuery templates = store::exec(
        db, QStringLiteral("SELECT paternmatn, panelcode FROM SmsPatern WHERE paterncode = ?"),
        {QStringLiteral("azmoon103")});
    QVERIFY(templates.next());
    const compose::Template chosen{QStringLiteral("azmoon103"), templates.value(0).toString()};
    const QStringList flags = compose::flagList(templates.value(1));
    templates.finish();

    // The workbook: 22 students of class 201, written by another program.
    const roster::ImportCounts counts =
        roster::importWorkbook(db, kRoster, store::RosterKind::Students);
    QCOMPARE(counts.added, 22);

    // The class marked, its messages generated.
    compose::markAll(db, store::RosterKind::Students, grid::Condition{}, QStringLiteral("201"));
    QCOMPARE(compose::markedCount(db, store::RosterKind::Students), 22);
    compose::BoxValues boxes;
    boxes[message::DateFlag] = QStringLiteral("1404/02/16");
    boxes[message::TimeFlag] = QStringLiteral("۱۰ صبح");
    boxes[message::DarsFlag] = QStringLiteral("ریاضی");
    QCOMPARE(compose::generateMessages(db, store::RosterKind::Students, chosen, flags, boxes,
                                       QStringLiteral("1404/02/16")),
             22);

    // Sent two at a time by the program's one send run, driven by this
    // thread's events as in the window. The test runs at any hour: the
    // sending window is the whole day, and nothing is asked.
    sending::saveSendingWindow(db, {0, sending::SendingWindow::kDay});
    sending::markAll(db, QString());
    relay::Settings twoAtATime = settings;
    twoAtATime.parallelSends = 2;
    sending::SendRun run(db, twoAtATime);
    run.setProtection(protection);
    int asked = 0;
    run.setPolicy({[&asked](const sending::Asked &) {
        ++asked;
        return sending::Answer::Cancel;
    }});
    QSignalSpy finished(&run, &sending::SendRun::finished);
    QCOMPARE(run.sendMarked(), sending::Began::Sending);
    QVERIFY(finished.wait(60000));
    QCOMPARE(asked, 0);
    QVERIFY(run.report().accepted);
    const sending::Dispatcher::Outcome &outcome = run.report().outcome;
    QCOMPARE(outcome.total, 22);
    QCOMPARE(outcome.primary, 20);
    QCOMPARE(outcome.noNumber, 2);
    QCOMPARE(outcome.failed, 0);
    QCOMPARE(compose::queuedCount(db), 0);

    // relay-dev had twenty requests, each for one of the twenty numbers (in
    // its one form, however the workbook wrote it), the template filled as
    // the provider fills it, the password as saved.
    QStringList numbers;
    int sends = 0;
    for (const QJsonObject &r : relayRecords()) {
        if (r.value("endpoint").toString() != QLatin1String("primary"))
            continue;
        ++sends;
        const QJsonObject fields = r.value("fields").toObject();
        QVERIFY2(r.value("error").isUndefined(), qPrintable(r.value("error").toString()));
        numbers << fields.value("toNum").toString(); // as it came: 09 and nine digits
        QVERIFY2(r.value("text").toString().startsWith(QStringLiteral("آزمون درس ریاضی برای ")),
                 qPrintable(r.value("text").toString()));
    }
    QCOMPARE(sends, 20);
    numbers.sort();
    QStringList expected;
    for (int i = 0; i < 22; ++i)
        if (i != 5 && i != 16)
            expected << QStringLiteral("091234570%1").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(numbers, expected);

    // The history: twenty accepted, two left out for no number.
    const QList<sending::SendRecord> history = sending::readSendLog(db);
    QCOMPARE(history.size(), 22);
    int accepted = 0, skipped = 0;
    for (const sending::SendRecord &r : history) {
        accepted += r.outcome == sending::kAccepted;
        skipped += r.outcome == sending::kSkipped;
    }
    QCOMPARE(accepted, 20);
    QCOMPARE(skipped, 2);
}

QTEST_GUILESS_MAIN(CoreRoadTest)
#include "tst_coreroad.moc"
