// The send dialog as the user drives it: the queue in the grid, mark all
// (the grid's filter), clear all, delete, and a send run with its progress
// window, its stop button, the log and the clipboard.
#include "QueueFixture.h"

#include "account/PasswordProtection.h"
#include "app/Tmainfrm.h"
#include "send/Queue.h"
#include "send/SendProgressDialog.h"
#include "send/TSmsSenderfrm.h"
#include "support/Controls.h"
#include "support/RelaySettings.h"
#include "support/Rows.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"

#include "RelayDevServer.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;
using ui::MessageBox;

namespace {
const QString kPassword = QStringLiteral("Pw&=+%-9911");
} // namespace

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
    void deleteRemovesMarkedRowsAndReloads();
    void sendRunFillsTheLogAndEmptiesTheQueue();
    void progressWindowAndStop();
    void bothEndpointsFailing();

private:
    QSqlDatabase db() const { return m_main->Connection(); }
    QAbstractButton *button(const char *name)
    {
        return m_dialog->findChild<QAbstractButton *>(QLatin1String(name));
    }
    grid::DataGrid *grid() { return m_dialog->findChild<grid::DataGrid *>("dbtable"); }
    QStringList logLines()
    {
        const QString text = m_dialog->findChild<QPlainTextEdit *>("Memo1")->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }
    // Marks in the table, by rowid order.
    QVariantList marks() { return sendtest::column(db(), QStringLiteral("sel")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<relaydev::Server> m_relay;
    std::unique_ptr<Tmainfrm> m_main;
    TSmsSenderfrm *m_dialog = nullptr;
};

void SenderDialogTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_relay = std::make_unique<relaydev::Server>();
    m_relay->start();
    testsupport::setRelayEnvironment(m_relay->baseUrl(), 1000ms, 3000ms);
    MessageBox::startRecording();
    m_main = std::make_unique<Tmainfrm>(m_dir->path());
    m_dialog = m_main->SmsSenderfrm();
    m_dialog->setProtection(account::PasswordProtection(
        account::PasswordProtection::Backend::KeyFile, m_dir->filePath("account.key")));
    sendtest::setAccount(db(), QStringLiteral("school1"), kPassword);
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
    QVERIFY2(shown.isEmpty() || QTest::currentTestFailed(),
             qPrintable(shown.isEmpty() ? QString() : shown.first().text));
    MessageBox::stopRecording();
    m_main.reset();
    m_relay.reset();
}

void SenderDialogTest::looks()
{
    m_dialog->show();
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("ارسال پیامک های تولید شده"));
    QCOMPARE(m_dialog->objectName(), QStringLiteral("SmsSenderfrm"));
    QCOMPARE(m_dialog->layoutDirection(), Qt::RightToLeft);
    // The compose dialog opens this same dialog.
    QCOMPARE(m_main->context().sendDialog(), static_cast<QDialog *>(m_dialog));

    const QList<std::pair<const char *, QString>> captions{
        {"RzToolButton1", QStringLiteral("انتخاب همه ")},
        {"RzToolButton2", QStringLiteral("برداشتن همه انتخاب ها")},
        {"Addbtn", QStringLiteral("ارسال پیامک")},
        {"Delbtn", QStringLiteral("حذف")},
        {"Historybtn", QStringLiteral("سابقه ارسال")},
        {"RzBitBtn1", QStringLiteral("بستن")},
    };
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
    for (int i = 0; i < 4; ++i) {
        auto *r = m_dialog->findChild<QRadioButton *>(QStringLiteral("R%1").arg(i + 1));
        QCOMPARE(r->text(), radios.at(i));
        QCOMPARE(r->isChecked(), i == 3);
    }
}

void SenderDialogTest::queueIsListed()
{
    using sendtest::queueRow;
    sendtest::insertRow(db(), queueRow(1, {{"stuname", "ب"}, {"fathername", "ب"}, {"sel", 0}}));
    sendtest::insertRow(db(), queueRow(2, {{"stuname", "الف"}, {"fathername", "ج"}, {"sel", 0}}));
    sendtest::insertRow(db(), queueRow(3, {{"stuname", "ب"}, {"fathername", "الف"}, {"sel", 0}}));
    m_dialog->show();

    grid::GridModel *model = grid()->model();
    QCOMPARE(model->columnCount(), 17);
    QStringList shown, titles;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->column(c).hidden)
            continue;
        shown << model->column(c).fieldName;
        titles << model->column(c).title;
    }
    QCOMPARE(shown, (QStringList{"sel", "stuname", "fathername", "SmsRecivier"}));
    QCOMPARE(titles, (QStringList{QStringLiteral("انتخاب"), QStringLiteral("نام"),
                                  QStringLiteral("نام_پدر"), QStringLiteral("شماره_تلفن")}));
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

    grid()->setColumnFilter(name, QStringLiteral("=دانش آموز 2"));
    button("RzToolButton1")->click();
    QCOMPARE(marks(), (QVariantList{0, 1, 0, 0}));
    grid()->setColumnFilter(name, QString());
    grid()->setSearchText(QStringLiteral("09120000004"));
    button("RzToolButton1")->click();
    QCOMPARE(marks(), (QVariantList{0, 1, 0, 1}));
    // The grid shows the new marks.
    QCOMPARE(grid()->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    grid()->clearFilter();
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
    button("RzToolButton2")->click();
    QCOMPARE(marks(), (QVariantList{0, 0, 0}));
    QCOMPARE(grid()->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
}

void SenderDialogTest::deleteRemovesMarkedRowsAndReloads()
{
    sendtest::insertRow(db(), sendtest::queueRow(1, {{"sel", 0}}));
    sendtest::insertRow(db(), sendtest::queueRow(2, {{"sel", 0}}));
    m_dialog->show();
    QCOMPARE(grid()->model()->rowCount(), 2);

    // Nothing marked: nothing goes, and the grid shows the table afresh.
    sendtest::insertRow(db(), sendtest::queueRow(3, {{"sel", 0}}));
    button("Delbtn")->click();
    QCOMPARE(testsupport::count(db(), "smstmp"), 3);
    QCOMPARE(grid()->model()->rowCount(), 3);

    store::exec(db(), QStringLiteral("update smstmp set sel=1 where studentcode<>1002"));
    button("Delbtn")->click();
    QCOMPARE(sendtest::column(db(), "studentcode"), QVariantList{1002});
    QCOMPARE(grid()->model()->rowCount(), 1);
    QCOMPARE(m_relay->requests().size(), 0);
}

void SenderDialogTest::sendRunFillsTheLogAndEmptiesTheQueue()
{
    for (int n = 1; n <= 3; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    sendtest::insertRow(db(), sendtest::queueRow(4, {{"sel", 0}}));
    m_dialog->show();

    button("Addbtn")->click();
    QCOMPARE(m_relay->requests().size(), 3);
    QStringList answers;
    for (int n = 1; n <= 3; ++n)
        answers << QStringLiteral("پیامک شماره %1 برای 0912000000%1 پذیرفته شد").arg(n);
    QCOMPARE(logLines(), answers);
    QCOMPARE(QGuiApplication::clipboard()->text(), sending::kMarkedRowsText);
    QCOMPARE(sendtest::column(db(), "studentcode"), QVariantList{1004});
    QCOMPARE(grid()->model()->rowCount(), 1);
    QVERIFY(!m_dialog->isSending());
    QVERIFY(!m_dialog->progressDialog());
    QVERIFY(!m_dialog->findChild<SendProgressDialog *>());

    // Closing keeps the log; the next opening lists the queue afresh.
    button("RzBitBtn1")->click();
    QVERIFY(!m_dialog->isVisible());
    store::exec(db(), QStringLiteral("update smstmp set sel=1"));
    sendtest::insertRow(db(), sendtest::queueRow(5, {{"sel", 0}}));
    m_dialog->show();
    QCOMPARE(grid()->model()->rowCount(), 2);
    QCOMPARE(logLines(), answers);
    button("Addbtn")->click();
    QCOMPARE(logLines().size(), 4);
    QCOMPARE(sendtest::column(db(), "studentcode"), QVariantList{1005});
}

void SenderDialogTest::progressWindowAndStop()
{
    for (int n = 1; n <= 5; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    m_dialog->show();
    m_relay->setDelay(300ms);

    QString label;
    bool modal = false, stillOpen = false;
    int sendsSeen = 0;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, this, [&] {
        SendProgressDialog *p = m_dialog->progressDialog();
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
        p->findChild<QPushButton *>()->click();
    });
    watch.start();
    button("Addbtn")->click();
    watch.stop();

    QCOMPARE(label, QStringLiteral("ارسال پیامک ۱ از ۵\nگیرنده: دانش آموز 1 (09120000001)"));
    QVERIFY(modal);
    QVERIFY(stillOpen);
    QVERIFY(sendsSeen <= 1);
    // The message in flight was finished, no other one started.
    QCOMPARE(m_relay->requests().size(), 1);
    QCOMPARE(logLines().size(), 1);
    QCOMPARE(marks(), (QVariantList{1, 1, 1, 1}));
    QCOMPARE(grid()->model()->rowCount(), 4);
    QVERIFY(!m_dialog->progressDialog());
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().kind, MessageBox::Kind::Information);
    QCOMPARE(shown.first().text,
             TSmsSenderfrm::kStopped.arg(QStringLiteral("۱"), QStringLiteral("۴")));
}

void SenderDialogTest::bothEndpointsFailing()
{
    m_relay->setFailure(relaydev::Endpoint::Primary, relaydev::Failure::Status500);
    m_relay->setFailure(relaydev::Endpoint::Fallback, relaydev::Failure::CloseConnection);
    for (int n = 1; n <= 2; ++n)
        sendtest::insertRow(db(), sendtest::queueRow(n));
    m_dialog->show();
    button("Addbtn")->click();

    QCOMPARE(m_relay->requests().size(), 2);
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().kind, MessageBox::Kind::Error);
    QVERIFY(shown.first().text.contains(QStringLiteral("دانش آموز 1 (09120000001)")));
    QVERIFY(!shown.first().text.contains(kPassword));
    QVERIFY(logLines().isEmpty());
    QCOMPARE(marks(), (QVariantList{1, 1}));
    QCOMPARE(grid()->model()->rowCount(), 2);
    QVERIFY(!m_dialog->isSending());
}

QTEST_MAIN(SenderDialogTest)
#include "tst_senderdialog.moc"
