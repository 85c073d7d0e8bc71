// Times to send as the office sets them: «ارسال در زمان دیگر» with the
// program's date picker and a time, the column «زمان ارسال», «لغو زمان
// ارسال», a send by hand outside the window and its question, the sending
// hours and the automatic sending set beside them, and the main window that
// sends due messages by itself and shows the office what happened.
#include "QueueFixture.h"

#include "app/Tmainfrm.h"
#include "common/SolarCalendar.h"
#include "send/DueSender.h"
#include "send/DueTimes.h"
#include "send/Queue.h"
#include "send/SendLaterDialog.h"
#include "send/SendLog.h"
#include "send/SendingHoursDialog.h"
#include "send/SendingWindow.h"
#include "send/TSmsSenderfrm.h"
#include "support/Controls.h"
#include "support/Rows.h"
#include "support/SendDialog.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"

#include "RelayDevServer.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;
using ui::MessageBox;

namespace {

QDateTime tehran(int hour, int minute = 0, QDate day = QDate(2024, 10, 7))
{
    return QDateTime(day, QTime(hour, minute), common::tehranZone());
}

// Runs `act` on the dialog of type T once it is shown modally.
template <typename T> void whenShown(std::function<void(T *)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<T *>(w); d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(d);
                return;
            }
        }
    });
    timer->start();
}

} // namespace

class SendTimesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendLaterGivesTheMarkedRowsATime();
    void sendLaterRefusesWithTheReason_data();
    void sendLaterRefusesWithTheReason();
    void clearingTheTime();
    void handSendAtNightAsks();
    void sendingHoursAndAutomaticSending();
    void mainWindowSendsDueRowsAndSaysSo();
    void mainWindowShowsExpiredAtStart();
    void closingWaitsForTheMessagesInFlight();

private:
    QSqlDatabase db() const { return m_send->db(); }
    grid::DataGrid *grid() { return testsupport::child<grid::DataGrid>(m_dialog, "dbtable"); }
    QString dueShown(const QString &code);

    std::unique_ptr<testsupport::SendDialog> m_send;
    Tmainfrm *m_main = nullptr;
    TSmsSenderfrm *m_dialog = nullptr;
    relaydev::Server *m_relay = nullptr;
    QDateTime m_now;
};

void SendTimesTest::init()
{
    m_send = std::make_unique<testsupport::SendDialog>(QStringLiteral("pw"));
    m_main = m_send->main();
    m_dialog = m_send->dialog();
    m_relay = m_send->relay();
    // The office's own window, 07:00 to 21:00, and a clock at 10:00 Tehran time.
    sending::saveSendingWindow(db(), sending::SendingWindow());
    m_now = tehran(10);
    m_dialog->setClock([this] { return m_now; });
}

void SendTimesTest::cleanup()
{
    QVERIFY(testsupport::waitForWork());
    testsupport::expectNoMessageLeft();
    m_send.reset();
}

QString SendTimesTest::dueShown(const QString &code)
{
    grid::GridModel *model = grid()->model();
    const int codes = model->columnOfField(QStringLiteral("studentcode"));
    const int due = model->columnOfField(QStringLiteral("duetime"));
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->cellText(r, codes) == code)
            return model->index(r, due).data().toString();
    return QStringLiteral("(no row)");
}

// The marked rows get the date and time chosen (Tehran's), leave the marks,
// and the column shows the time as a Solar date.
void SendTimesTest::sendLaterGivesTheMarkedRowsATime()
{
    sendtest::insertRow(db(), sendtest::queueRow(1));
    sendtest::insertRow(db(), sendtest::queueRow(2, {{"sel", 0}}));
    m_dialog->show();
    QString caption;
    QString hint;
    whenShown<SendLaterDialog>([&](SendLaterDialog *later) {
        caption = later->windowTitle();
        hint = testsupport::child<QLabel>(later, "hintlbl")->text();
        // Opens on the next whole hour within the window.
        QCOMPARE(later->due(), tehran(11));
        testsupport::child<QDateEdit>(later, "dateedt")->setDate(QDate(2024, 10, 8));
        testsupport::child<QTimeEdit>(later, "timeedt")->setTime(QTime(7, 30));
        testsupport::click(later, "okbtn");
    });
    testsupport::click(m_dialog, "Laterbtn");
    QCOMPARE(caption, QStringLiteral("ارسال در زمان دیگر"));
    QVERIFY2(hint.startsWith(QStringLiteral("۱ پیامک انتخاب شده")), qPrintable(hint));
    const QStringList said = MessageBox::takeRecordedTexts();
    QCOMPARE(said, QStringList{QStringLiteral(
                       "۱ پیامک برای ۱۴۰۳/۰۷/۱۷ ساعت ۰۷:۳۰ زمان بندی شد و بی علامت در صف ماند.")});
    QCOMPARE(sending::dueTimes(db()).values(), QList<QDateTime>{tehran(7, 30, QDate(2024, 10, 8))});
    QCOMPARE(sending::markedCount(db()), 0);
    QCOMPARE(dueShown(QStringLiteral("1001")), QStringLiteral("1403/07/17 ساعت 07:30"));
    QCOMPARE(dueShown(QStringLiteral("1002")), QString());
}

void SendTimesTest::sendLaterRefusesWithTheReason_data()
{
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<QString>("reason");
    QTest::newRow("an hour ago") << tehran(9) << QStringLiteral("گذشته است");
    QTest::newRow("tonight at 22:00") << tehran(22) << QStringLiteral("بیرون از ساعت ارسال");
}

// A refused time is said, the dialog stays for another, and nothing is given.
void SendTimesTest::sendLaterRefusesWithTheReason()
{
    QFETCH(QDateTime, due);
    QFETCH(QString, reason);
    sendtest::insertRow(db(), sendtest::queueRow(1));
    m_dialog->show();
    bool stayed = false;
    QStringList said;
    whenShown<SendLaterDialog>([&](SendLaterDialog *later) {
        later->setDue(due);
        testsupport::click(later, "okbtn");
        stayed = later->isVisible();
        said = MessageBox::takeRecordedTexts();
        testsupport::click(later, "cancelbtn");
    });
    testsupport::click(m_dialog, "Laterbtn");
    QVERIFY(stayed);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].contains(reason), qPrintable(said[0]));
    QVERIFY(sending::dueTimes(db()).isEmpty());
    QCOMPARE(sending::markedCount(db()), 1);

    // With nothing marked the dialog does not open.
    store::exec(db(), QStringLiteral("update smstmp set sel=0"));
    testsupport::click(m_dialog, "Laterbtn");
    QCOMPARE(MessageBox::takeRecordedTexts(), QStringList{TSmsSenderfrm::kNothingMarkedForTime});
}

void SendTimesTest::clearingTheTime()
{
    const qint64 a = sendtest::insertRow(db(), sendtest::queueRow(1, {{"sel", 0}}));
    const qint64 b = sendtest::insertRow(db(), sendtest::queueRow(2, {{"sel", 0}}));
    sending::scheduleRows(db(), {a, b}, tehran(12));
    store::exec(db(), QStringLiteral("update smstmp set sel=1 where rowid=?"), {a});
    m_dialog->show();
    QCOMPARE(dueShown(QStringLiteral("1001")), QStringLiteral("1403/07/16 ساعت 12:00"));
    testsupport::click(m_dialog, "Unschedulebtn");
    const QStringList said = MessageBox::takeRecordedTexts();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].startsWith(QStringLiteral("زمان ارسال ۱ پیامک برداشته شد")),
             qPrintable(said[0]));
    QCOMPARE(sending::dueTimes(db()).keys(), QList<qint64>{b});
    QCOMPARE(dueShown(QStringLiteral("1001")), QString());
    QCOMPARE(dueShown(QStringLiteral("1002")), QStringLiteral("1403/07/16 ساعت 12:00"));
}

// «ارسال پیامک» at 23:00: asked, under its own title, with the window's
// opening on the default button; the default gives the rows tomorrow's
// 07:00 and sends nothing.
void SendTimesTest::handSendAtNightAsks()
{
    m_now = tehran(23);
    sendtest::insertRow(db(), sendtest::queueRow(1));
    sendtest::insertRow(db(), sendtest::queueRow(2));
    m_dialog->show();
    testsupport::click(m_dialog, "Addbtn");
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Question);
    QCOMPARE(shown[0].title, QStringLiteral("خارج از ساعت ارسال"));
    QCOMPARE(shown[0].buttons,
             (QStringList{QStringLiteral("زمان بندی برای ساعت ۰۷:۰۰"),
                          QStringLiteral("ارسال اکنون"), QStringLiteral("انصراف")}));
    QCOMPARE(shown[0].defaultButton, 0);
    QVERIFY2(shown[0].text.contains(QStringLiteral("۰۷:۰۰ تا ۲۱:۰۰")), qPrintable(shown[0].text));
    QCOMPARE(shown[1].title, TSmsSenderfrm::kReportTitle);
    QVERIFY2(shown[1].text.startsWith(QStringLiteral("۲ پیامک برای ۱۴۰۳/۰۷/۱۷ ساعت ۰۷:۰۰")),
             qPrintable(shown[1].text));
    QCOMPARE(m_relay->requests().size(), 0);
    const QHash<qint64, QDateTime> due = sending::dueTimes(db());
    QCOMPARE(due.size(), 2);
    for (const QDateTime &time : due)
        QCOMPARE(time, tehran(7, 0, QDate(2024, 10, 8)));
    QCOMPARE(dueShown(QStringLiteral("1002")), QStringLiteral("1403/07/17 ساعت 07:00"));

    // «ارسال اکنون» sends at once.
    store::exec(db(), QStringLiteral("update smstmp set sel=1"));
    MessageBox::setNextAnswer(1);
    testsupport::click(m_dialog, "Addbtn");
    QCOMPARE(m_relay->requests().size(), 2);
    QCOMPARE(MessageBox::takeRecorded().size(), 2); // the question, the report
    QCOMPARE(testsupport::count(db(), "smstmp"), 0);
}

// The window and the automatic sending, set in one place: saving keeps the
// window; turning the sending on writes the timer (here into a folder of
// the test's, its commands recorded), turning it off removes it.
void SendTimesTest::sendingHoursAndAutomaticSending()
{
    QTemporaryDir units;
    QList<sending::SystemCommand> ran;
    m_dialog->setHoursDialogSetup([&](SendingHoursDialog &hours) {
        hours.setScheduler(sending::Scheduler::SystemdUser, QStringLiteral("/usr/bin/varzilsms"),
                           units.path(), [&](const sending::SystemCommand &c) {
                               ran << c;
                               return sending::CommandResult{true, 0, {}};
                           });
    });
    m_dialog->show();
    const auto open = [&](std::function<void(SendingHoursDialog *)> act) {
        whenShown<SendingHoursDialog>(act);
        testsupport::click(m_dialog, "Hoursbtn");
    };
    open([&](SendingHoursDialog *hours) {
        QCOMPARE(hours->windowTitle(), QStringLiteral("ساعت ارسال"));
        QCOMPARE(testsupport::child<QTimeEdit>(hours, "opensedt")->time(), QTime(7, 0));
        QCOMPARE(testsupport::child<QTimeEdit>(hours, "closesedt")->time(), QTime(21, 0));
        auto *autoSend = testsupport::child<QCheckBox>(hours, "autosendchk");
        QCOMPARE(autoSend->text(), QStringLiteral("ارسال خودکار وقتی برنامه بسته است"));
        QVERIFY(!autoSend->isChecked());
        testsupport::child<QTimeEdit>(hours, "opensedt")->setTime(QTime(6, 30));
        testsupport::child<QTimeEdit>(hours, "closesedt")->setTime(QTime(0, 0)); // midnight
        autoSend->setChecked(true);
        testsupport::click(hours, "savebtn");
        QVERIFY(!hours->isVisible());
    });
    QCOMPARE(sending::readSendingWindow(db()), (sending::SendingWindow{390, 1440}));
    QVERIFY(sending::autoSendChosen(db()));
    QVERIFY(QFile::exists(QDir(units.path()).filePath(sending::kTimerUnit)));
    QCOMPARE(ran.size(), 2);
    QCOMPARE(MessageBox::takeRecordedTexts(), QStringList{SendingHoursDialog::kSaved});

    // A window that closes before it opens is refused; nothing changes.
    open([&](SendingHoursDialog *hours) {
        QVERIFY(testsupport::child<QCheckBox>(hours, "autosendchk")->isChecked());
        testsupport::child<QTimeEdit>(hours, "opensedt")->setTime(QTime(22, 0));
        testsupport::child<QTimeEdit>(hours, "closesedt")->setTime(QTime(8, 0));
        testsupport::click(hours, "savebtn");
        QVERIFY(hours->isVisible());
        testsupport::click(hours, "cancelbtn");
    });
    QCOMPARE(MessageBox::takeRecorded().value(0).kind, MessageBox::Kind::Error);
    QCOMPARE(sending::readSendingWindow(db()), (sending::SendingWindow{390, 1440}));

    // Off: the timer goes.
    ran.clear();
    open([&](SendingHoursDialog *hours) {
        testsupport::child<QCheckBox>(hours, "autosendchk")->setChecked(false);
        testsupport::click(hours, "savebtn");
    });
    QVERIFY(!sending::autoSendChosen(db()));
    QVERIFY(!QFile::exists(QDir(units.path()).filePath(sending::kTimerUnit)));
    QCOMPARE(ran.size(), 2);
    QCOMPARE(MessageBox::takeRecordedTexts(), QStringList{SendingHoursDialog::kSaved});
}

// The open program sends a row at its time by itself, nobody watching; the
// report waits on the main window until it is seen, and the send dialog,
// open meanwhile, lists the queue afresh.
void SendTimesTest::mainWindowSendsDueRowsAndSaysSo()
{
    sending::saveSendingWindow(db(), {0, sending::SendingWindow::kDay});
    const qint64 row = sendtest::insertRow(db(), sendtest::queueRow(1, {{"sel", 0}}));
    sending::scheduleRows(db(), {row}, QDateTime::currentDateTimeUtc().addSecs(1));
    m_main->show();
    m_dialog->show();
    QCOMPARE(grid()->model()->rowCount(), 1);
    QCOMPARE(m_main->height(), Tmainfrm::kHeight);
    sending::DueSender *sender = m_main->dueSender();
    QVERIFY(sender);
    sender->setInterval(100ms);
    QSignalSpy ended(sender, &sending::DueSender::runEnded);
    m_main->startDueSending();
    QVERIFY(ended.wait(20000));
    QCOMPARE(m_relay->requests().size(), 1);
    QCOMPARE(grid()->model()->rowCount(), 0);
    auto *bar = testsupport::child<QWidget>(m_main, "noticeBar");
    QVERIFY(bar->isVisible());
    QCOMPARE(m_main->height(), Tmainfrm::kHeight + Tmainfrm::kNoticeHeight);
    const QString notice = testsupport::child<QLabel>(m_main, "noticelbl")->text();
    QVERIFY2(notice.contains(QStringLiteral("پاسخ داده شد (نشانی اصلی): ۱")), qPrintable(notice));
    QCOMPARE(testsupport::child<QPushButton>(m_main, "noticebtn")->text(), QStringLiteral("دیدم"));
    testsupport::click(m_main, "noticebtn");
    QVERIFY(!bar->isVisible());
    QCOMPARE(m_main->height(), Tmainfrm::kHeight);
    QVERIFY(sending::readNotices(db()).isEmpty());
    sender->stop();
}

// Messages that expired while the program was closed: its start (the first
// check, made as the window shows) says how many, on the main window.
void SendTimesTest::mainWindowShowsExpiredAtStart()
{
    for (int n = 1; n <= 2; ++n)
        sending::scheduleRows(db(), {sendtest::insertRow(db(), sendtest::queueRow(n))},
                              QDateTime::currentDateTimeUtc().addDays(-2));
    m_main->show();
    m_main->startDueSending();
    const QString notice = testsupport::child<QLabel>(m_main, "noticelbl")->text();
    QVERIFY2(notice.contains(sending::expiredNotice(2)), qPrintable(notice));
    QCOMPARE(testsupport::count(db(), "sendlog", "outcome = 'expired'"), 2);
    QCOMPARE(testsupport::count(db(), "smstmp"), 2);
    m_main->dueSender()->stop();
}

// Closing the main window while due messages go out: it stays until those in
// flight have ended and are recorded, starts no further one, then closes.
void SendTimesTest::closingWaitsForTheMessagesInFlight()
{
    sending::saveSendingWindow(db(), {0, sending::SendingWindow::kDay});
    m_relay->setDelay(300ms);
    QList<qint64> rows;
    for (int n = 1; n <= 6; ++n)
        rows << sendtest::insertRow(db(), sendtest::queueRow(n, {{"sel", 0}}));
    sending::scheduleRows(db(), rows, QDateTime::currentDateTimeUtc().addSecs(-1));
    m_main->show();
    m_main->startDueSending();
    QVERIFY(m_main->dueSender()->isSending());
    QTRY_VERIFY(!m_relay->requests().isEmpty());
    m_main->close();
    QVERIFY(m_main->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!m_main->isVisible(), 20000);
    const int sent = int(m_relay->requests().size());
    QVERIFY2(sent < 6, qPrintable(QString::number(sent)));
    QCOMPARE(testsupport::count(db(), "sendlog"), sent);
    QCOMPARE(testsupport::count(db(), "smstmp"), 6 - sent);
}

QTEST_MAIN(SendTimesTest)
#include "tst_sendtimes.moc"
