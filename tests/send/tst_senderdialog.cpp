// The send dialog as the user drives it: the queue in the grid, mark all
// (the grid's filter), clear all, delete, and a send run with its progress
// window, its stop button, the log and the clipboard.
#include "QueueFixture.h"

#include "app/Tmainfrm.h"
#include "send/Queue.h"
#include "send/SendLog.h"
#include "send/SendProgressDialog.h"
#include "send/TSmsSenderfrm.h"
#include "support/Controls.h"
#include "support/Rows.h"
#include "support/SendDialog.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/FilterHeader.h"

#include "RelayDevServer.h"

#include <QClipboard>
#include <QColor>
#include <QGroupBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;
using ui::MessageBox;

namespace {
// The password holds the characters form encoding treats as special. Cleanup checks it shows up in
// no recorded request, log line, clipboard text or box.
const QString kPassword = QStringLiteral("Pw&=+%-9911");
} // namespace

// Each test drives one dialog built in init() against the local relay. Cleanup then requires every
// message box to have been taken, and the password to have stayed out of everything visible.
class SenderDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void looks();
    void queueIsListed();
    void restoringFromTheTaskBarKeepsTheList();
    void markAllFollowsTheFilter();
    void clearAllClearsEveryMark();
    void deleteAsksWithTheCountFirst_data();
    void deleteAsksWithTheCountFirst();
    void sendRunFillsTheLogAndEmptiesTheQueue();
    void progressWindowAndStop();
    void bothEndpointsFailing();
    void mayHaveArrivedIsAsked_data();
    void mayHaveArrivedIsAsked();
    void allMarkedMayHaveArrived();
    void nothingMarkedSaysHowToMark();
    void accountThatCannotSendSendsNothing();
    void sentTodayIsAsked_data();
    void sentTodayIsAsked();
    void refusedMessageStaysQueuedInRed();
    void relaysNumbersReachTheHistoryAndTheLog();
    void severalMessagesToOneNumberCanBeShown();
    void nameNotUsedShowsTheRostersName();
    void messagesInFlightTogether();

private:
    QSqlDatabase db() const { return m_send->db(); }
    // «ارسال پیامک», and the run it starts to its end.
    void send()
    {
        // QVERIFY inside this helper only records the failure and returns from the helper; the
        // calling test goes on to its own checks.
        button("Addbtn")->click();
        QVERIFY(testsupport::waitForWork());
    }
    QAbstractButton *button(const char *name)
    {
        // findChild returns null for an unknown name, which looks() checks before using a button.
        return m_dialog->findChild<QAbstractButton *>(QLatin1String(name));
    }
    grid::DataGrid *grid() { return m_dialog->findChild<grid::DataGrid *>("dbtable"); }
    QStringList logLines()
    {
        const QString text = m_dialog->findChild<QPlainTextEdit *>("Memo1")->toPlainText();
        // An empty log gives an empty list; splitting the empty text would give one empty line
        // instead.
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }
    // Marks in the table, by rowid order.
    QVariantList marks() { return sendtest::column(db(), QStringLiteral("sel")); }
    // The report box of the run that just ended, taken.
    MessageBox::Shown report()
    {
        const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
        // Anything but exactly one box becomes a made-up Error box naming the count. Checks on
        // kind or title then fail, showing how many boxes there were.
        if (shown.size() != 1)
            return {MessageBox::Kind::Error, QStringLiteral("%1 boxes").arg(shown.size())};
        return shown.first();
    }
    int row(const QString &field, const QString &value)
    {
        // Returns the first grid row whose shown text in that field's column equals value, or -1
        // when no row matches.
        const int column = grid()->model()->columnOfField(field);
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            if (grid()->model()->cellText(r, column) == value)
                return r;
        return -1;
    }

    std::unique_ptr<testsupport::SendDialog> m_send;
    relaydev::Server *m_relay = nullptr;
    TSmsSenderfrm *m_dialog = nullptr;
    // The settings the dialog reads: the local relay, one message at a
    // time unless a test says otherwise.
    relay::Settings m_settings;
};

void SenderDialogTest::init()
{
    m_send = std::make_unique<testsupport::SendDialog>(kPassword);
    m_relay = m_send->relay();
    m_dialog = m_send->dialog();
    m_settings = relay::Settings::load();
    m_settings.parallelSends = 1;
    // The loader returns m_settings as it is when the dialog calls it. A test can change
    // acceptedAnswer or parallelSends after init(), and the next send uses the change.
    m_dialog->setSettingsLoader([this] { return m_settings; });
    // A known clipboard text lets sendRunFillsTheLogAndEmptiesTheQueue prove the run replaced it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
}

void SenderDialogTest::cleanup()
{
    // The password reaches the relay, and nothing the user or a log sees.
    for (const relaydev::Request &r : m_relay->requests())
        QVERIFY(!QJsonDocument(r.toJson()).toJson().contains(kPassword.toUtf8()));
    QVERIFY(!logLines().join(u'\n').contains(kPassword));
    QVERIFY(!QGuiApplication::clipboard()->text().contains(kPassword));
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    for (const MessageBox::Shown &s : shown)
        QVERIFY(!s.text.contains(kPassword));
    // Boxes left untaken fail the test, with the first one's text as the message. A test that
    // already failed is spared this extra failure.
    QVERIFY2(shown.isEmpty() || QTest::currentTestFailed(),
             qPrintable(shown.isEmpty() ? QString() : shown.first().text));
    m_send.reset();
}

void SenderDialogTest::looks()
{
    m_dialog->show();
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("ارسال پیامک های تولید شده"));
    QCOMPARE(m_dialog->objectName(), QStringLiteral("SmsSenderfrm"));
    QCOMPARE(m_dialog->layoutDirection(), Qt::RightToLeft);
    // The compose dialog opens this same dialog.
    QCOMPARE(m_send->main()->context().sendDialog(), static_cast<QDialog *>(m_dialog));

    const QList<std::pair<const char *, QString>> captions{
        {"RzToolButton1", QStringLiteral("انتخاب همه ")},
        {"RzToolButton2", QStringLiteral("برداشتن همه انتخاب ها")},
        {"Addbtn", QStringLiteral("ارسال پیامک")},
        {"Delbtn", QStringLiteral("حذف")},
        {"Historybtn", QStringLiteral("سابقه ارسال")},
        {"RzBitBtn1", QStringLiteral("بستن")},
    };
    // Each button must exist, carry its caption and an icon, and be visible once the dialog is
    // shown.
    for (const auto &[name, caption] : captions) {
        QAbstractButton *b = button(name);
        QVERIFY2(b, name);
        QCOMPARE(b->text(), caption);
        QVERIFY2(!b->icon().isNull(), name);
        QVERIFY(b->isVisible());
    }
    QVERIFY(qobject_cast<QToolButton *>(button("RzToolButton1")));
    const QString hint = QStringLiteral("جهت اعمال تغییرات انجام شده کلیک نمایید");
    QCOMPARE(button("Addbtn")->toolTip(), hint);
    QCOMPARE(button("RzBitBtn1")->toolTip(), hint);

    // The log at the top of the operations group.
    auto *memo = m_dialog->findChild<QPlainTextEdit *>("Memo1");
    QVERIFY(memo && !memo->isReadOnly());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    auto *operations = qobject_cast<QGroupBox *>(memo->parentWidget());
    QVERIFY(operations);
    QCOMPARE(operations->title(), QStringLiteral("عملیات"));
    // The memo is the first item in the «عملیات» group's layout.
    QCOMPARE(operations->layout()->itemAt(0)->widget(), memo);

    // The number group: never shown, R4 chosen.
    auto *r4 = m_dialog->findChild<QRadioButton *>("R4");
    QVERIFY(r4 && r4->isChecked());
    auto *group = qobject_cast<QGroupBox *>(r4->parentWidget());
    QCOMPARE(group->title(), QStringLiteral("شماره جهت ارسال برای دانش آموزان"));
    QVERIFY(!group->isVisible());
    const QStringList radios{QStringLiteral("پیام برای پدر"), QStringLiteral("پیام برای مادر"),
                             QStringLiteral("پیام برای دانش آموز"),
                             QStringLiteral("پیام برای شماره مخصوص پیامک")};
    // The radios are named R1 to R4 in caption order, and only R4, index 3, starts checked.
    for (int i = 0; i < 4; ++i) {
        auto *r = m_dialog->findChild<QRadioButton *>(QStringLiteral("R%1").arg(i + 1));
        QCOMPARE(r->text(), radios.at(i));
        QCOMPARE(r->isChecked(), i == 3);
    }
}

void SenderDialogTest::queueIsListed()
{
    using sendtest::queueRow;
    // The grid lists by stuname and then fathername: «الف» (code 1002) comes first, then «ب»/«الف»
    // (1003), then «ب»/«ب» (1001). Hence the numbers 0912…2, …3, …1 below.
    sendtest::insertRow(db(), queueRow(1, {{"stuname", "ب"}, {"fathername", "ب"}, {"sel", 0}}));
    sendtest::insertRow(db(), queueRow(2, {{"stuname", "الف"}, {"fathername", "ج"}, {"sel", 0}}));
    sendtest::insertRow(db(), queueRow(3, {{"stuname", "ب"}, {"fathername", "الف"}, {"sel", 0}}));
    m_dialog->show();

    grid::GridModel *model = grid()->model();
    // There are twenty model columns, of which only these six are visible, in this order.
    QCOMPARE(model->columnCount(), 20);
    QStringList shown, titles;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->column(c).hidden)
            continue;
        shown << model->column(c).fieldName;
        titles << model->column(c).title;
    }
    QCOMPARE(shown, (QStringList{"sel", "stuname", "fathername", "SmsRecivier", "samenumber",
                                 "duetime"}));
    QCOMPARE(titles, (QStringList{QStringLiteral("انتخاب"), QStringLiteral("نام"),
                                  QStringLiteral("نام_پدر"), QStringLiteral("شماره_تلفن"),
                                  QStringLiteral("پیامک_های_این_شماره"),
                                  QStringLiteral("زمان_ارسال")}));
    QCOMPARE(model->rowCount(), 3);
    const int phone = model->columnOfField(QStringLiteral("SmsRecivier"));
    QCOMPARE(model->cellText(0, phone), QStringLiteral("09120000002"));
    QCOMPARE(model->cellText(1, phone), QStringLiteral("09120000003"));
    QCOMPARE(model->cellText(2, phone), QStringLiteral("09120000001"));

    // A tick is stored in its row at once.
    QVERIFY(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(marks(), (QVariantList{0, 0, 1}));
}

// Only the program's own showing lists the queue afresh (and drops the
// user's sort); a window restored from the task bar stays as it was.
void SenderDialogTest::restoringFromTheTaskBarKeepsTheList()
{
    sendtest::insertRow(db(), sendtest::queueRow(1));
    m_dialog->show();
    QCOMPARE(grid()->model()->rowCount(), 1);
    sendtest::insertRow(db(), sendtest::queueRow(2));
    // A restore does not relist, so the row inserted after show() stays unseen. Hiding and showing
    // again lists both.
    testsupport::restoreFromTaskBar(m_dialog);
    QCOMPARE(grid()->model()->rowCount(), 1);
    m_dialog->hide();
    m_dialog->show();
    QCOMPARE(grid()->model()->rowCount(), 2);
}

void SenderDialogTest::markAllFollowsTheFilter()
{
    for (int n = 1; n <= 4; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n, {{"sel", 0}}));
    m_dialog->show();
    const int name = grid()->model()->columnOfField(QStringLiteral("stuname"));

    // The "=" filter keeps only the row whose name equals «دانش آموز 2», and mark all marks just
    // the rows the filter leaves.
    grid()->setColumnFilter(name, QStringLiteral("=دانش آموز 2"));
    button("RzToolButton1")->click();
    QCOMPARE(marks(), (QVariantList{0, 1, 0, 0}));
    grid()->setColumnFilter(name, QString());
    // With the column filter gone, the search text leaves only code 1004. Mark all adds its mark,
    // and 1002 keeps the one it had.
    grid()->setSearchText(QStringLiteral("09120000004"));
    button("RzToolButton1")->click();
    QCOMPARE(marks(), (QVariantList{0, 1, 0, 1}));
    // The grid shows the new marks.
    QCOMPARE(grid()->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    grid()->clearFilter();
    // With no filter and no search, every row is visible and all four get marked.
    button("RzToolButton1")->click();
    QCOMPARE(marks(), (QVariantList{1, 1, 1, 1}));
}

void SenderDialogTest::clearAllClearsEveryMark()
{
    for (int n = 1; n <= 3; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    m_dialog->show();
    grid()->setColumnFilter(grid()->model()->columnOfField(QStringLiteral("stuname")),
                            QStringLiteral("=دانش آموز 1"));
    // Unlike mark all, clearing ignores the filter: the two rows it hides are unmarked as well.
    button("RzToolButton2")->click();
    QCOMPARE(marks(), (QVariantList{0, 0, 0}));
    QCOMPARE(grid()->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
}

// «حذف» asks first, with the count of marked messages; the default,
// «انصراف», keeps the queue as it was. With nothing marked nothing is asked
// and nothing goes; the grid shows the table afresh either way.
void SenderDialogTest::deleteAsksWithTheCountFirst_data()
{
    // With -1 no answer is set, and the box's default button, 1 «انصراف», is taken.
    QTest::addColumn<int>("answer"); // -1: the default (Enter)
    QTest::addColumn<QVariantList>("left");
    QTest::newRow("the default") << -1 << QVariantList{1001, 1002, 1003};
    QTest::newRow("cancel") << 1 << QVariantList{1001, 1002, 1003};
    // Deleting removes the two marked rows, 1001 and 1003, leaving only 1002.
    QTest::newRow("delete") << 0 << QVariantList{1002};
}

void SenderDialogTest::deleteAsksWithTheCountFirst()
{
    QFETCH(int, answer);
    QFETCH(QVariantList, left);
    sendtest::insertRow(db(), sendtest::queueRow(1, {{"sel", 0}}));
    sendtest::insertRow(db(), sendtest::queueRow(2, {{"sel", 0}}));
    m_dialog->show();
    QCOMPARE(grid()->model()->rowCount(), 2);

    // The third row arrives after the listing. Delete with nothing marked asks nothing and removes
    // nothing, yet the grid relists and now shows three rows.
    sendtest::insertRow(db(), sendtest::queueRow(3, {{"sel", 0}}));
    button("Delbtn")->click();
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    QCOMPARE(testsupport::count(db(), "smstmp"), 3);
    QCOMPARE(grid()->model()->rowCount(), 3);

    // Marking every row but 1002 makes the question count two, written in Persian digits.
    store::exec(db(), QStringLiteral("update smstmp set sel=1 where studentcode<>1002"));
    if (answer >= 0)
        MessageBox::setNextAnswer(answer);
    button("Delbtn")->click();
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Question);
    QCOMPARE(shown[0].text, QStringLiteral("۲ پیامک از صف حذف شود؟"));
    QCOMPARE(shown[0].buttons, (QStringList{QStringLiteral("حذف"), QStringLiteral("انصراف")}));
    QCOMPARE(shown[0].defaultButton, 1);
    QCOMPARE(sendtest::column(db(), "studentcode"), left);
    QCOMPARE(grid()->model()->rowCount(), int(left.size()));
    QCOMPARE(m_relay->requests().size(), 0);
}

void SenderDialogTest::sendRunFillsTheLogAndEmptiesTheQueue()
{
    for (int n = 1; n <= 3; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    // Row 4 is left unmarked, so the run sends rows 1 to 3 and 1004 stays queued.
    sendtest::insertRow(db(), sendtest::queueRow(4, {{"sel", 0}}));
    m_dialog->show();

    send();
    QCOMPARE(m_relay->requests().size(), 3);
    // Each answer under its message's number, then the report.
    QStringList answers;
    // Each answer line starts with n in Persian digits, then the message number and recipient in
    // ASCII digits. For n = 2 it is «۲) پیامک شماره 2 برای 09120000002 پذیرفته شد».
    for (int n = 1; n <= 3; ++n)
        answers << QStringLiteral("%1) پیامک شماره %2 برای 0912000000%2 پذیرفته شد")
                       .arg(QLocale(QLocale::Persian, QLocale::Iran).toString(n))
                       .arg(n);
    const QStringList reportLines{QStringLiteral("گزارش ارسال:"),
                                  QStringLiteral("پاسخ داده شد (نشانی اصلی): ۳")};
    QCOMPARE(logLines(), answers + reportLines);
    const MessageBox::Shown box = this->report();
    QCOMPARE(box.kind, MessageBox::Kind::Information);
    QCOMPARE(box.title, QStringLiteral("گزارش ارسال"));
    QCOMPARE(box.text, QStringLiteral("ارسال پایان یافت.\nپاسخ داده شد (نشانی اصلی): ۳"));
    // After the run the clipboard holds kMarkedRowsText, replacing the "before" set in init().
    QCOMPARE(QGuiApplication::clipboard()->text(), sending::kMarkedRowsText);
    QCOMPARE(sendtest::column(db(), "studentcode"), QVariantList{1004});
    QCOMPARE(grid()->model()->rowCount(), 1);
    QVERIFY(!m_dialog->isSending());
    // The progress window is gone once the run ends, not merely hidden.
    QVERIFY(!m_dialog->progressDialog());
    QVERIFY(!m_dialog->findChild<SendProgressDialog *>());

    // Closing keeps the log; the next opening lists the queue afresh.
    button("RzBitBtn1")->click();
    QVERIFY(!m_dialog->isVisible());
    // Marks set while the dialog is closed, plus row 5 left unmarked, show up on the next opening:
    // two rows are listed and the old log is still there.
    store::exec(db(), QStringLiteral("update smstmp set sel=1"));
    sendtest::insertRow(db(), sendtest::queueRow(5, {{"sel", 0}}));
    m_dialog->show();
    QCOMPARE(grid()->model()->rowCount(), 2);
    QCOMPARE(logLines(), answers + reportLines);
    send();
    // Eight lines: the first run's three answers and two report lines, then one answer and two
    // report lines for 1004.
    QCOMPARE(logLines().size(), 8);
    QCOMPARE(report().title, QStringLiteral("گزارش ارسال"));
    QCOMPARE(sendtest::column(db(), "studentcode"), QVariantList{1005});
}

void SenderDialogTest::progressWindowAndStop()
{
    for (int n = 1; n <= 5; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    m_dialog->show();
    // A 300 ms answer keeps the first message in flight long enough for the 20 ms timer to act
    // while the progress window is up.
    m_relay->setDelay(300ms);

    QString label;
    bool modal = false, stillOpen = false;
    int sendsSeen = 0;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, this, [&] {
        SendProgressDialog *p = m_dialog->progressDialog();
        // The watcher acts only once, on its first tick with the window visible, since the label
        // is filled right after.
        if (!p || !p->isVisible() || !label.isEmpty())
            return;
        label = p->labelText();
        modal = p->windowModality() == Qt::ApplicationModal;
        // Nothing starts again while the run goes on, and the dialog stays.
        button("Addbtn")->click();
        button("Delbtn")->click();
        button("RzToolButton2")->click();
        m_dialog->reject();
        stillOpen = m_dialog->isVisible();
        sendsSeen = int(m_relay->requests().size());
        // The progress window's push button stops the run.
        p->findChild<QPushButton *>()->click();
    });
    watch.start();
    send();
    watch.stop();

    QCOMPARE(label, QStringLiteral("ارسال پیامک ۱ از ۵\nگیرنده: دانش آموز 1 (09120000001)"));
    QVERIFY(modal);
    QVERIFY(stillOpen);
    // At most the first message had been posted when the window was first seen.
    QVERIFY(sendsSeen <= 1);
    // The message in flight was finished, no other one started.
    QCOMPARE(m_relay->requests().size(), 1);
    QCOMPARE(logLines().first(), QStringLiteral("۱) پیامک شماره 1 برای 09120000001 پذیرفته شد"));
    // The stop leaves the other four rows queued with their marks, and the report counts one
    // answered and four still queued.
    QCOMPARE(marks(), (QVariantList{1, 1, 1, 1}));
    QCOMPARE(grid()->model()->rowCount(), 4);
    QVERIFY(!m_dialog->progressDialog());
    const MessageBox::Shown box = report();
    QCOMPARE(box.kind, MessageBox::Kind::Information);
    QCOMPARE(box.title, QStringLiteral("گزارش ارسال"));
    QCOMPARE(box.text, TSmsSenderfrm::kStopped.arg(QStringLiteral("۱"), QStringLiteral("۴")) +
                           QStringLiteral("\nپاسخ داده شد (نشانی اصلی): ۱\nهنوز در صف: ۴"));
}

// Both endpoints fail for both messages: the primary answers 500, the
// fallback closes the connection after reading the request. Each may have
// reached the relay: unmarked, shown in their own colour, and the report
// says so on a line of its own.
void SenderDialogTest::bothEndpointsFailing()
{
    m_relay->setFailure(relaydev::Endpoint::Primary, relaydev::Failure::Status500);
    m_relay->setFailure(relaydev::Endpoint::Fallback, relaydev::Failure::CloseConnection);
    for (int n = 1; n <= 2; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    m_dialog->show();
    send();

    // Two failures do not stop the run: both messages were tried.
    QCOMPARE(m_relay->requests().size(), 4);
    const MessageBox::Shown box = report();
    QCOMPARE(box.kind, MessageBox::Kind::Error);
    QVERIFY2(box.text.contains(QStringLiteral("۲ پیامک فرستاده نشد")), qPrintable(box.text));
    QVERIFY(box.text.contains(QStringLiteral(
        "ناموفق، ممکن است به سرویس رسیده باشد و پاسخی نیامد (بی علامت در صف ماند؛ پیش از ارسال "
        "دوباره پرسیده می شود): ۲ (شماره ۱، ۲)")));
    QVERIFY(box.text.contains(QStringLiteral("هنوز در صف: ۲")));
    // Never "did not reach": the relay had the whole request.
    QVERIFY(!box.text.contains(QStringLiteral("نرسید")));
    QVERIFY(!box.text.contains(kPassword));
    QCOMPARE(logLines().mid(0, 3),
             (QStringList{QStringLiteral("۱) نشانی اصلی: سرویس پیامک با کد خطای ۵۰۰ پاسخ داد."),
                          QStringLiteral("۱) نشانی پشتیبان: ارتباط با سرویس پیامک پیش از رسیدن "
                                         "پاسخ قطع شد."),
                          QStringLiteral("۱) این پیامک ممکن است به سرویس پیامک رسیده باشد، اما "
                                         "پاسخی از سرویس نیامد؛ بی علامت در صف ماند و پیش از "
                                         "ارسال دوباره پرسیده می شود.")}));
    // Both rows stay queued but unmarked, so they are not resent by accident.
    QCOMPARE(marks(), (QVariantList{0, 0}));
    QCOMPARE(grid()->model()->rowCount(), 2);
    QVERIFY(!m_dialog->isSending());
    // Shown in their own colour, with why, now and after the dialog is
    // opened again.
    for (int opening = 0; opening < 2; ++opening) {
        for (int r = 0; r < 2; ++r) {
            const QModelIndex cell = grid()->model()->index(
                r, grid()->model()->columnOfField(QStringLiteral("stuname")));
            QCOMPARE(cell.data(Qt::ToolTipRole).toString(), TSmsSenderfrm::kMayHaveArrivedTip);
            // This is the colour for rows that may have arrived, distinct from a refused row's
            // red.
            QCOMPARE(cell.data(Qt::BackgroundRole).value<QColor>(), QColor(221, 204, 255));
        }
        m_dialog->hide();
        m_dialog->show();
    }
}

void SenderDialogTest::mayHaveArrivedIsAsked_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QVariantList>("queuedAfter"); // codes, by rowid
    QTest::addColumn<int>("requests");             // sends of the second press
    // Keeping the default leaves 1001 out. Only 1003 is posted, and 1001 stays queued and
    // unmarked.
    QTest::newRow("leave it out (the default)") << 0 << QVariantList{1001} << 1;
    QTest::newRow("send all") << 1 << QVariantList{} << 2;
    QTest::newRow("cancel") << 2 << QVariantList{1001, 1003} << 0;
}

// 1001's primary closed after reading the request and its fallback answered
// 500: it may have reached the relay. The office marks it again beside
// 1003; the press asks first.
void SenderDialogTest::mayHaveArrivedIsAsked()
{
    QFETCH(int, answer);
    QFETCH(QVariantList, queuedAfter);
    QFETCH(int, requests);
    m_relay->setFailure(relaydev::Endpoint::Primary, relaydev::Failure::CloseConnection);
    m_relay->setFailure(relaydev::Endpoint::Fallback, relaydev::Failure::Status500);
    sendtest::insertRow(db(), sendtest::queueRow(1));
    m_dialog->show();
    send();
    QCOMPARE(report().kind, MessageBox::Kind::Error);
    QCOMPARE(marks(), QVariantList{0});
    // The first run's one record is flagged doubtful; this record is what the later question is
    // based on.
    const QList<sending::SendRecord> first = sending::readSendLog(db());
    QCOMPARE(first.size(), 1);
    QVERIFY(first[0].doubtful);

    m_relay->setFailure(relaydev::Endpoint::Primary, relaydev::Failure::None);
    m_relay->setFailure(relaydev::Endpoint::Fallback, relaydev::Failure::None);
    sendtest::insertRow(db(), sendtest::queueRow(3));
    store::exec(db(), QStringLiteral("update smstmp set sel=1"));
    // showQueue() relists after the direct database changes, without a hide and show.
    m_dialog->showQueue();
    // Cleared so the request count below covers only the second press.
    m_relay->clearRequests();

    MessageBox::setNextAnswer(answer);
    send();
    QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QVERIFY(!shown.isEmpty());
    const MessageBox::Shown question = shown.takeFirst();
    QCOMPARE(question.kind, MessageBox::Kind::Question);
    QVERIFY2(question.text.startsWith(QStringLiteral("۱ پیامک از ۲ پیامک انتخاب شده ممکن است")),
             qPrintable(question.text));
    QCOMPARE(question.buttons, TSmsSenderfrm::kMayHaveArrivedAnswers);
    QCOMPARE(question.buttons.value(1), QStringLiteral("ارسال همه"));
    QCOMPARE(question.defaultButton, 0);
    QCOMPARE(m_relay->requests().size(), requests);
    QCOMPARE(sendtest::column(db(), "studentcode"), queuedAfter);
    if (answer == 0) {
        QCOMPARE(m_relay->requests().first().field(QStringLiteral("toNum")),
                 QStringLiteral("09120000003"));
        QCOMPARE(marks(), QVariantList{0});
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.contains(
                     QStringLiteral("ممکن است پیش تر به سرویس رسیده باشد و کنار گذاشته شد: ۱")),
                 qPrintable(shown[0].text));
        QVERIFY(shown[0].text.contains(QStringLiteral("هنوز در صف: ۱")));
    }
    // Three records: the doubtful one from the first run, then one each for 1001 and 1003. Only
    // the resent 1001 is flagged doubtful, and no row is left in queuedoubt.
    if (answer == 1) {
        // Sent by choice: its record says it may have gone twice.
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.contains(QStringLiteral("از آن میان با احتمال ارسال دوباره")),
                 qPrintable(shown[0].text));
        const QList<sending::SendRecord> history = sending::readSendLog(db());
        QCOMPARE(history.size(), 3);
        for (const sending::SendRecord &r : history.mid(1))
            QCOMPARE(r.doubtful, r.number == QStringLiteral("09120000001"));
        QCOMPARE(testsupport::count(db(), "queuedoubt"), 0);
    }
    // Cancelling sends nothing and leaves both rows marked.
    if (answer == 2) {
        QVERIFY(shown.isEmpty());
        QCOMPARE(marks(), (QVariantList{1, 1}));
    }
}

// Every marked message may have arrived: leaving them out sends nothing and
// says so.
void SenderDialogTest::allMarkedMayHaveArrived()
{
    // Both endpoints closing the connection makes 1001 doubtful after the first run.
    m_relay->setFailure(relaydev::Endpoint::Primary, relaydev::Failure::CloseConnection);
    m_relay->setFailure(relaydev::Endpoint::Fallback, relaydev::Failure::CloseConnection);
    sendtest::insertRow(db(), sendtest::queueRow(1));
    m_dialog->show();
    send();
    QCOMPARE(report().kind, MessageBox::Kind::Error);
    store::exec(db(), QStringLiteral("update smstmp set sel=1"));
    m_relay->clearRequests();
    MessageBox::setNextAnswer(0);
    send();
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    // Two boxes: the question, then a note that nothing was left to send.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[1].kind, MessageBox::Kind::Information);
    QVERIFY(shown[1].text.startsWith(QStringLiteral("همه پیامک های انتخاب شده ممکن است پیش تر")));
    QCOMPARE(m_relay->requests().size(), 0);
    QCOMPARE(marks(), QVariantList{0});
}

void SenderDialogTest::nothingMarkedSaysHowToMark()
{
    sendtest::insertRow(db(), sendtest::queueRow(1, {{"sel", 0}}));
    m_dialog->show();
    send();
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Information);
    QVERIFY(shown[0].text.contains(QStringLiteral("انتخاب نشده")));
    QVERIFY(shown[0].text.contains(QStringLiteral("«انتخاب همه »")));
    QVERIFY(shown[0].text.contains(QStringLiteral("«انتخاب»")));
    QCOMPARE(m_relay->requests().size(), 0);
    QVERIFY(logLines().isEmpty());
}

void SenderDialogTest::accountThatCannotSendSendsNothing()
{
    sendtest::insertRow(db(), sendtest::queueRow(1));
    // A protected password whose key is not on this computer.
    m_send->setAccount(QStringLiteral("school1"),
                       QStringLiteral("VZPW1:keyfile:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    m_dialog->show();
    send();
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Error);
    QVERIFY(shown[0].text.contains(QStringLiteral("«تنظیمات پیام کوتاه»")));
    QVERIFY(shown[0].text.contains(QStringLiteral("باز نمی شود")));
    QCOMPARE(m_relay->requests().size(), 0);
    // The failed account check leaves the row marked for a later try.
    QCOMPARE(marks(), QVariantList{1});
}

void SenderDialogTest::sentTodayIsAsked_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QVariantList>("queuedAfter"); // codes, by rowid
    QTest::addColumn<int>("requests");             // sends of the second press
    QTest::newRow("leave them out (the default)") << 0 << QVariantList{1001} << 1;
    QTest::newRow("send all") << 1 << QVariantList{} << 2;
    QTest::newRow("cancel") << 2 << QVariantList{1001, 1003} << 0;
}

// 1001 went out today; it is queued and marked again beside 1003, whose
// message is new.
void SenderDialogTest::sentTodayIsAsked()
{
    QFETCH(int, answer);
    QFETCH(QVariantList, queuedAfter);
    QFETCH(int, requests);
    sendtest::insertRow(db(), sendtest::queueRow(1));
    m_dialog->show();
    // This first run sends 1001, making it "sent today" for the second press.
    send();
    QCOMPARE(report().kind, MessageBox::Kind::Information);
    sendtest::insertRow(db(), sendtest::queueRow(1));
    sendtest::insertRow(db(), sendtest::queueRow(3));
    // The same number and template with another date is another message.
    sendtest::insertRow(db(), sendtest::queueRow(1, {{"date", "1403/07/16"}, {"sel", 0}}));
    m_dialog->showQueue();
    m_relay->clearRequests();

    MessageBox::setNextAnswer(answer);
    send();
    QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QVERIFY(!shown.isEmpty());
    const MessageBox::Shown question = shown.takeFirst();
    QCOMPARE(question.kind, MessageBox::Kind::Question);
    QVERIFY(question.text.contains(QStringLiteral("امروز")));
    QVERIFY(question.text.startsWith(QStringLiteral("۱ پیامک از ۲ پیامک")));
    QCOMPARE(question.buttons,
             (QStringList{QStringLiteral("رد کردن تکراری ها"), QStringLiteral("ارسال همه"),
                          QStringLiteral("انصراف")}));
    QCOMPARE(question.defaultButton, 0);
    QCOMPARE(m_relay->requests().size(), requests);
    QVariantList queued;
    for (const QVariant &v : sendtest::column(db(), "studentcode"))
        queued << v;
    // Both lists drop every 1001 so only the other rows are compared. The count below checks
    // 1001's unmarked rows on their own.
    queued.removeAll(QVariant(1001)); // the row of the other date stays in every case
    QVariantList expected = queuedAfter;
    expected.removeAll(QVariant(1001));
    QCOMPARE(queued, expected);
    // Leaving out the repeat keeps the marked 1001 row queued but unmarked, which makes two
    // unmarked 1001 rows counting the other-date one. Otherwise only the other-date row remains.
    QCOMPARE(testsupport::count(db(), "smstmp", "studentcode = 1001 and sel = 0"),
             answer == 0 ? 2 : 1);
    if (answer == 0) {
        QCOMPARE(shown.size(), 1);
        QVERIFY(
            shown[0].text.contains(QStringLiteral("امروز فرستاده شده بود و کنار گذاشته شد: ۱")));
        QVERIFY(shown[0].text.contains(QStringLiteral("هنوز در صف: ۱")));
    }
    if (answer == 1)
        QCOMPARE(shown.size(), 1);
    if (answer == 2) {
        QVERIFY(shown.isEmpty());
        QCOMPARE(marks().count(QVariant(1)), 2);
    }
    // The row that went today stands out, with the time it went.
    if (answer != 1) {
        const int r = row(QStringLiteral("date"), QStringLiteral("1403/07/15"));
        const int shownRow = row(QStringLiteral("studentcode"), QStringLiteral("1001"));
        // Both lookups must find a row. The tooltip is read from the first row showing 1001.
        QVERIFY(r >= 0 && shownRow >= 0);
        const QModelIndex cell = grid()->model()->index(
            shownRow, grid()->model()->columnOfField(QStringLiteral("fathername")));
        QVERIFY2(cell.data(Qt::ToolTipRole).toString().contains(QStringLiteral("امروز ساعت")),
                 qPrintable(cell.data(Qt::ToolTipRole).toString()));
        QVERIFY(cell.data(Qt::BackgroundRole).isValid());
    }
}

// With an accepting answer set, the relay refuses the third of five: the
// first two leave the queue, the third stays unmarked and in red, the rest
// stay marked, and the report says it.
void SenderDialogTest::refusedMessageStaysQueuedInRed()
{
    // With an accepting pattern set, an answer that does not match counts as a refusal.
    m_settings.acceptedAnswer = QRegularExpression(QStringLiteral("پذیرفته شد$"));
    // The relay accepts two requests and refuses the next.
    m_relay->setRefuseAfter(2);
    for (int n = 1; n <= 5; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    m_dialog->show();
    send();
    // Codes 1001 and 1002 left the queue. 1003 stays unmarked, and 1004 and 1005, never tried,
    // keep their marks.
    QCOMPARE(sendtest::column(db(), "studentcode"), (QVariantList{1003, 1004, 1005}));
    QCOMPARE(marks(), (QVariantList{0, 1, 1}));
    const MessageBox::Shown box = report();
    QCOMPARE(box.kind, MessageBox::Kind::Error);
    QVERIFY(box.text.contains(relaydev::Server::kRefusal));
    QVERIFY(box.text.contains(QStringLiteral("پذیرفته شد (نشانی اصلی): ۲")));
    QVERIFY(box.text.contains(QStringLiteral("رد شده (سرویس پیامک نپذیرفت): ۱")));
    QVERIFY(box.text.contains(QStringLiteral("هنوز در صف: ۳")));
    const int refused = row(QStringLiteral("studentcode"), QStringLiteral("1003"));
    const QModelIndex cell =
        grid()->model()->index(refused, grid()->model()->columnOfField(QStringLiteral("stuname")));
    // The refused row's background is full red, with the refusal text as its tooltip.
    QCOMPARE(cell.data(Qt::BackgroundRole).value<QColor>().red(), 255);
    QVERIFY(cell.data(Qt::ToolTipRole).toString().contains(relaydev::Server::kRefusal));
    const int waiting = row(QStringLiteral("studentcode"), QStringLiteral("1004"));
    // The untried row has no background colour.
    QVERIFY(!grid()->model()->index(waiting, 1).data(Qt::BackgroundRole).isValid());
    QStringList outcomes;
    for (const sending::SendRecord &r : sending::readSendLog(db()))
        outcomes << r.outcome;
    // Only three records exist: the run stopped at the refusal, so 1004 and 1005 were never
    // posted.
    QCOMPARE(outcomes, (QStringList{"accepted", "accepted", "refused"}));
}

// relay-dev numbers its accepting answers and the rule names the number
// (a group id): every accepted record keeps its number, and the log's line
// for each message gives it.
void SenderDialogTest::relaysNumbersReachTheHistoryAndTheLog()
{
    // The pattern's named group "id" takes the number at the end of an accepting answer. With two
    // sends at a time, that number, not the send order, links each answer to its record.
    m_settings.acceptedAnswer = QRegularExpression(QStringLiteral("پذیرفته شد (?<id>[0-9]+)$"));
    m_settings.parallelSends = 2;
    // The relay numbers its answers from 5100 up. The ids are sorted before comparing, since the
    // two parallel sends may take numbers in either order.
    m_relay->setNumberedAnswers(std::make_shared<std::atomic<qint64>>(5100));
    for (int n = 1; n <= 4; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    m_dialog->show();
    send();
    QCOMPARE(report().kind, MessageBox::Kind::Information);
    QCOMPARE(testsupport::count(db(), "smstmp"), 0);
    QStringList ids;
    for (const sending::SendRecord &r : sending::readSendLog(db())) {
        QCOMPARE(r.outcome, sending::kAccepted);
        // Each record's answer ends with a space and the id taken from it.
        QVERIFY2(r.answer.endsWith(u' ' + r.messageId), qPrintable(r.answer));
        ids << r.messageId;
    }
    ids.sort();
    QCOMPARE(ids, (QStringList{"5100", "5101", "5102", "5103"}));
    const QString log = logLines().join(u'\n');
    for (const QString &id : ids)
        QVERIFY2(log.contains(QStringLiteral("(شناسه پیامک: %1)").arg(id)), qPrintable(log));
}

// Siblings share a parent's number: each message stays, and the grid can
// show the rows of a number that gets more than one.
void SenderDialogTest::severalMessagesToOneNumberCanBeShown()
{
    sendtest::insertRow(db(), sendtest::queueRow(1, {{"SmsRecivier", "09121111111"}}));
    sendtest::insertRow(db(), sendtest::queueRow(2, {{"SmsRecivier", "09121111111"}}));
    sendtest::insertRow(db(), sendtest::queueRow(3));
    // Rows 1 and 2 share a number, row 3 has its own, and row 4 has none.
    sendtest::insertRow(db(), sendtest::queueRow(4, {{"SmsRecivier", ""}}));
    m_dialog->show();
    const int column = grid()->model()->columnOfField(QStringLiteral("samenumber"));
    QVERIFY(!grid()->model()->column(column).hidden);
    // The "=2" filter on the visible count column keeps exactly the two rows sharing 09121111111.
    grid()->filterHeader()->editor(column)->setText(QStringLiteral("=2"));
    QCOMPARE(grid()->model()->rowCount(), 2);
    for (int r = 0; r < 2; ++r)
        QCOMPARE(grid()->model()->cellText(r, grid()->model()->columnOfField("SmsRecivier")),
                 QStringLiteral("09121111111"));
}

// A template that does not use the name stores "-1" there: the grid shows
// the roster's name (found by code) in its place, and the table keeps "-1".
void SenderDialogTest::nameNotUsedShowsTheRostersName()
{
    store::exec(db(), "INSERT INTO students (StudentCode, FirstName, LastName) VALUES "
                      "(1001, 'سارا', 'کریمی')");
    store::exec(db(), "INSERT INTO teachers (teacherCode, FirstName, LastName) VALUES "
                      "(1002, 'رضا', 'نوری')");
    sendtest::insertRow(db(), sendtest::queueRow(1, {{"stuname", "-1"}}));
    // The padded " -1 " still counts as unused. Type "t" finds the name among teachers instead of
    // students, and 1003, on no roster, shows empty.
    sendtest::insertRow(db(), sendtest::queueRow(2, {{"stuname", " -1 "}, {"smstype", "t"}}));
    sendtest::insertRow(db(), sendtest::queueRow(3, {{"stuname", "-1"}}));
    m_dialog->show();
    grid::GridModel *model = grid()->model();
    const int name = model->columnOfField(QStringLiteral("stuname"));
    const int code = model->columnOfField(QStringLiteral("studentcode"));
    QStringList shown;
    for (int r = 0; r < model->rowCount(); ++r)
        shown << model->cellText(r, code) + u':' + model->index(r, name).data().toString();
    shown.sort();
    QCOMPARE(shown, (QStringList{QStringLiteral("1001:سارا کریمی"), QStringLiteral("1002:رضا نوری"),
                                 QStringLiteral("1003:")}));
    // The table keeps each stored value unchanged, padding included; only the grid shows the
    // roster's name.
    QCOMPARE(sendtest::column(db(), "stuname"), (QVariantList{"-1", " -1 ", "-1"}));
}

// Through the dialog, four at a time: every message goes, each log line
// under its own number, and the report counts them all.
void SenderDialogTest::messagesInFlightTogether()
{
    m_settings.parallelSends = 4;
    // A 100 ms delay keeps several of the four parallel sends in flight at once.
    m_relay->setDelay(100ms);
    for (int n = 1; n <= 8; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    m_dialog->show();
    send();
    QCOMPARE(m_relay->requests().size(), 8);
    QCOMPARE(testsupport::count(db(), "smstmp"), 0);
    QStringList lines = logLines();
    QCOMPARE(lines.takeLast(), QStringLiteral("پاسخ داده شد (نشانی اصلی): ۸"));
    QCOMPARE(lines.takeLast(), QStringLiteral("گزارش ارسال:"));
    // Lines arrive in completion order, so they are sorted before the count and the first line's
    // «۱) » prefix are checked.
    lines.sort();
    QCOMPARE(lines.size(), 8);
    QVERIFY(lines.first().startsWith(QStringLiteral("۱) ")));
    QCOMPARE(report().title, QStringLiteral("گزارش ارسال"));
}

QTEST_MAIN(SenderDialogTest)
#include "tst_senderdialog.moc"
