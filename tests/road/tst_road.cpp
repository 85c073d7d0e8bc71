// The whole road of a notice in one process, as the office walks it: the
// account saved (templates downloaded), a roster workbook imported, the
// students of one class picked, a template chosen and its boxes filled,
// messages generated, marked in the send dialog and sent through the local
// relay, which fills the template as the provider would.
#include "account/PasswordProtection.h"
#include "app/TSmsSettingsfrm.h"
#include "app/Tmainfrm.h"
#include "compose/Tmakesmsfrm.h"
#include "compose/Tminiselectformfrm.h"
#include "roster/Tsanaadfrm.h"
#include "roster/XlsWriter.h"
#include "send/SendingWindow.h"
#include "send/TSmsSenderfrm.h"
#include "store/Sql.h"
#include "support/Controls.h"
#include "support/RelaySettings.h"
#include "support/Rows.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"

#include "RelayDevServer.h"

#include <QClipboard>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace std::chrono_literals;
using testsupport::child;
using testsupport::chooseRow;
using testsupport::click;
using ui::MessageBox;

namespace {

const QString kRoster = QStringLiteral(VARZIL_TEST_DATA "/road/school.xls");

// Runs `steps` inside the next modal loop, then closes the dialog that runs
// it, whatever the steps did, so a failed check cannot leave the test
// waiting on an open dialog.
void whenShown(QDialog *dialog, std::function<void()> steps)
{
    QTimer::singleShot(0, dialog, [dialog, steps = std::move(steps)] {
        steps();
        if (dialog->isVisible())
            dialog->reject();
    });
}

struct QueuedRow
{
    QVariant studentcode, stuname, recipient, paterncode, school, day, date, time, jalase, mahal,
        mony, smstype;
};

QList<QueuedRow> queue(const QSqlDatabase &db)
{
    QSqlQuery q = store::exec(
        db, QStringLiteral("select studentcode, stuname, SmsRecivier, paterncode, school, day, "
                           "date, time, jalase, mahal, mony, smstype from smstmp order by rowid"));
    QList<QueuedRow> rows;
    while (q.next())
        rows.append({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5),
                     q.value(6), q.value(7), q.value(8), q.value(9), q.value(10), q.value(11)});
    return rows;
}

} // namespace

class RoadTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void noticeToTheParentsOfOneClass();
    void everyFormOfANumberTheImportTakes();

private:
    void saveAccount(const QString &password);
    void importRoster(const QString &path);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<relaydev::Server> m_relay;
    std::unique_ptr<account::PasswordProtection> m_protection;
    std::unique_ptr<Tmainfrm> m_main;
};

void RoadTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_relay = std::make_unique<relaydev::Server>();
    m_relay->start();
    // The templates from one host, the primary send endpoint refusing every
    // message, so each one goes on to the fallback as it would with a
    // broken primary host.
    testsupport::setRelayEnvironment(m_relay->baseUrl(), 2s, 5s);
    m_relay->setFailure(relaydev::Endpoint::Primary, relaydev::Failure::Status500);
    m_protection = std::make_unique<account::PasswordProtection>(
        account::PasswordProtection::Backend::KeyFile, m_dir->filePath("account.key"));
    MessageBox::startRecording();
    m_main = std::make_unique<Tmainfrm>(m_dir->path(), QDate(2025, 5, 6)); // 1404/02/16
    m_main->createDialogs();
    m_main->SmsSettingsfrm()->setProtection(*m_protection);
    m_main->SmsSenderfrm()->setProtection(*m_protection);
    // The test runs at any hour: the sending window is the whole day.
    sending::saveSendingWindow(m_main->Connection(), {0, sending::SendingWindow::kDay});
}

void RoadTest::cleanup()
{
    m_main.reset();
    MessageBox::stopRecording();
    m_relay.reset();
    m_dir.reset();
}

void RoadTest::saveAccount(const QString &password)
{
    // The account; saving downloads the templates.
    TSmsSettingsfrm *settings = m_main->SmsSettingsfrm();
    settings->show();
    child<QLineEdit>(settings, "UserName")->setText(QStringLiteral("school42"));
    child<QLineEdit>(settings, "Password")->setText(password);
    child<QLineEdit>(settings, "Schoolname")->setText(QStringLiteral("دبیرستان فردوسی"));
    child<QLineEdit>(settings, "Modirname")->setText(QStringLiteral("احمدی"));
    click(settings, "Addbtn");
    QCOMPARE(MessageBox::takeRecordedTexts(), QStringList{QStringLiteral("تنظیمات ذخیره شد")});
    QVERIFY(!settings->isVisible());
}

void RoadTest::importRoster(const QString &path)
{
    m_main->setFormselect(ui::Task::StudentsImport);
    Tsanaadfrm *roster = m_main->sanaadfrm();
    child<QLineEdit>(roster, "pathtxt")->setText(path);
    click(roster, "Button4");
    const QStringList imported = MessageBox::takeRecordedTexts();
    QCOMPARE(imported.size(), 1);
    QVERIFY(imported[0].startsWith(Tsanaadfrm::kSuccess + u'\n'));
}

void RoadTest::noticeToTheParentsOfOneClass()
{
    const QSqlDatabase db = m_main->Connection();
    const QString secret = QStringLiteral("s3cret&pass=1");
    saveAccount(secret);
    importRoster(kRoster);

    // Class 101 in the picker, all of its students marked.
    m_main->setFormselect(ui::Task::StudentMessages);
    Tminiselectformfrm *picker = m_main->miniselectformfrm();
    picker->show();
    child<QRadioButton>(picker, "R2")->click();
    auto *classes = child<grid::DataGrid>(picker, "clsgrid");
    auto *students = child<grid::DataGrid>(picker, "dbtable");
    QVERIFY(chooseRow(classes, QStringLiteral("ClassName"), QStringLiteral("101")));
    QCOMPARE(students->model()->rowCount(), 3);
    click(picker, "RzToolButton1");

    QList<QueuedRow> generated;
    QString log;
    Tmakesmsfrm *compose = m_main->makesmsfrm();
    TSmsSenderfrm *sender = m_main->SmsSenderfrm();
    whenShown(compose, [&] {
        auto *templates = child<grid::DataGrid>(compose, "dbtable");
        QVERIFY(chooseRow(templates, QStringLiteral("paterncode"), QStringLiteral("anjoman104")));
        QCOMPARE(child<QDateEdit>(compose, "tarikhedt")->text(), QStringLiteral("1404/02/16"));
        child<QLineEdit>(compose, "horsedt")->setText(QStringLiteral(" ۱۰ صبح "));
        child<QLineEdit>(compose, "jalaseedt")->setText(QStringLiteral("سوم"));
        child<QLineEdit>(compose, "placeedt")->setText(QStringLiteral("سالن 'شهید' & نمازخانه"));
        click(compose, "smsbtn");
        generated = queue(db);

        whenShown(sender, [&] {
            click(sender, "RzToolButton1");
            click(sender, "Addbtn");
            log = child<QPlainTextEdit>(sender, "Memo1")->toPlainText();
        });
        click(compose, "sendsmsbtn");
    });
    click(picker, "Addbtn");
    picker->close();

    // The generation's message, then the send's report.
    const QList<MessageBox::Shown> boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes[0].text.startsWith(
        QStringLiteral("موارد انتخاب شده جهت ارسال پیامک به مدیریت پیام کوتاه فرستاده شد\n")));
    QCOMPARE(boxes[1].title, QStringLiteral("گزارش ارسال"));
    QCOMPARE(boxes[1].kind, MessageBox::Kind::Information);
    QVERIFY2(boxes[1].text.contains(QStringLiteral("پاسخ داده شد (نشانی پشتیبان): ۲\n")),
             qPrintable(boxes[1].text));
    QVERIFY(boxes[1].text.contains(QStringLiteral("بدون شماره، بی ارسال از صف برداشته شد: ۱")));

    // Generation: one row a student of the class, the template's unused
    // variables marked "-1", the used ones trimmed.
    QCOMPARE(generated.size(), 3);
    for (const QueuedRow &row : generated) {
        QCOMPARE(row.stuname.toString(), QStringLiteral("-1")); // the template has no name
        QCOMPARE(row.paterncode.toString(), QStringLiteral("anjoman104"));
        QCOMPARE(row.school.toString(), QStringLiteral("دبیرستان فردوسی"));
        QCOMPARE(row.day.toString(), QStringLiteral("سه شنبه"));
        QCOMPARE(row.date.toString(), QStringLiteral("1404/02/16"));
        QCOMPARE(row.time.toString(), QStringLiteral("۱۰ صبح"));
        QCOMPARE(row.jalase.toString(), QStringLiteral("سوم"));
        QCOMPARE(row.mahal.toString(), QStringLiteral("سالن 'شهید' & نمازخانه"));
        QCOMPARE(row.mony.toString(), QStringLiteral("-1"));
        QCOMPARE(row.smstype.toString(), QStringLiteral("s"));
    }
    QCOMPARE(generated.at(0).recipient.toString(), QStringLiteral("09123456701"));

    // Sending: the primary refused each message, the fallback answered; the
    // student without a number was removed without a request.
    QCOMPARE(queue(db).size(), 0);
    const QList<relaydev::Request> requests = m_relay->requests();
    QStringList texts, numbers;
    int primary = 0;
    for (const relaydev::Request &r : requests) {
        if (r.endpoint == QLatin1String("primary"))
            ++primary;
        if (r.endpoint != QLatin1String("fallback"))
            continue;
        QVERIFY2(r.error.isNull(), qPrintable(r.error));
        texts << r.text;
        numbers << r.field(QStringLiteral("toNum"));
        QCOMPARE(r.field(QStringLiteral("pass")), secret);
    }
    QCOMPARE(primary, 2);
    numbers.sort();
    QCOMPARE(numbers, (QStringList{QStringLiteral("09123456701"), QStringLiteral("09123456702")}));
    const QString expected = QStringLiteral(
        "جلسه سوم انجمن اولیا و مربیان مدرسه دبیرستان فردوسی روز سه شنبه مورخ 1404/02/16 ساعت "
        "۱۰ صبح در سالن 'شهید' & نمازخانه برگزار می‌شود.");
    QCOMPARE(texts, (QStringList{expected, expected}));

    // The log box has, for each of the two messages, why the primary failed
    // and the fallback's answer; then the report; never the password.
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.filter(QStringLiteral("نشانی اصلی: ")).size(), 2);
    QCOMPARE(lines.filter(QStringLiteral("پذیرفته شد")).size(), 2);
    QVERIFY(log.contains(QStringLiteral("گزارش ارسال:\n")));
    QVERIFY(!log.contains(secret));
    QVERIFY(!QGuiApplication::clipboard()->text().contains(secret));
}

// A roster row for each form of a mobile number the import takes, as a
// spreadsheet holds them (text cells, and number cells that lost their 0):
// every message reaches the relay with "09" and nine digits. The landline
// is not requested: its message stays queued, unmarked, and the report says
// so.
void RoadTest::everyFormOfANumberTheImportTakes()
{
    const QSqlDatabase db = m_main->Connection();
    saveAccount(QStringLiteral("pass"));
    const QVariantList forms{
        QStringLiteral("09123456701"),
        9123456702.0, // a number cell: the spreadsheet dropped the 0
        QStringLiteral("989123456703"),
        989123456704.0,
        QStringLiteral("00989123456705"),
        QStringLiteral("+98 912 345 6706"),
        QStringLiteral("0912-345-6707"),
        QStringLiteral("(0912) 345 6708"),
        QStringLiteral("۰۹۱۲۳۴۵۶۷۰۹"),
        QStringLiteral("٠٩١٢٣٤٥٦٧١٠"),
        QStringLiteral(" 0912 345 6711 "),
        QStringLiteral("021-88776655"),
    };
    roster::XlsWriter book(QStringLiteral("Sheet1"),
                           {QStringLiteral("کلاس"), QStringLiteral("پایه"), QStringLiteral("رشته"),
                            QStringLiteral("کد دانش آموز"), QStringLiteral("نام"),
                            QStringLiteral("نام خانوادگی"), QStringLiteral("کد ملی"),
                            QStringLiteral("نام پدر"), QStringLiteral("شماره پیامک")});
    for (int i = 0; i < forms.size(); ++i)
        book.addRow({QStringLiteral("101"), 10, QStringLiteral("ریاضی"), 2001 + i,
                     QStringLiteral("نام %1").arg(i + 1), QStringLiteral("خانواده"), QVariant(),
                     QStringLiteral("پدر"), forms.at(i)});
    const QString path = m_dir->filePath(QStringLiteral("numbers.xls"));
    book.save(path);
    importRoster(path);
    store::exec(db, QStringLiteral("UPDATE students SET sel = 1"));

    m_main->setFormselect(ui::Task::StudentMessages);
    Tmakesmsfrm *compose = m_main->makesmsfrm();
    TSmsSenderfrm *sender = m_main->SmsSenderfrm();
    QString tooltip;
    whenShown(compose, [&] {
        auto *templates = child<grid::DataGrid>(compose, "dbtable");
        QVERIFY(chooseRow(templates, QStringLiteral("paterncode"), QStringLiteral("ghayeb101")));
        click(compose, "smsbtn");
        QCOMPARE(testsupport::count(db, "smstmp"), forms.size());
        whenShown(sender, [&] {
            click(sender, "RzToolButton1");
            click(sender, "Addbtn");
            // The landline's row, still queued: red, and the tooltip says why.
            auto *queue = child<grid::DataGrid>(sender, "dbtable");
            QCOMPARE(queue->model()->rowCount(), 1);
            tooltip = queue->model()
                          ->index(0, queue->model()->columnOfField(QStringLiteral("stuname")))
                          .data(Qt::ToolTipRole)
                          .toString();
        });
        click(compose, "sendsmsbtn");
    });
    compose->exec();

    QStringList numbers;
    for (const relaydev::Request &r : m_relay->requests())
        if (r.endpoint == QLatin1String("fallback"))
            numbers << r.field(QStringLiteral("toNum"));
    numbers.sort();
    QStringList expected;
    for (int i = 1; i <= 11; ++i)
        expected << QStringLiteral("091234567%1").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(numbers, expected);

    QCOMPARE(tooltip, QStringLiteral("شماره همراه نیست"));
    QSqlQuery left = store::exec(db, QStringLiteral("SELECT SmsRecivier, sel FROM smstmp"));
    QVERIFY(left.next());
    QCOMPARE(left.value(0).toString(), QStringLiteral("02188776655")); // as the import keeps it
    QCOMPARE(left.value(1).toInt(), 0);
    const QList<MessageBox::Shown> boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].title, QStringLiteral("گزارش ارسال"));
    QVERIFY2(boxes[1].text.contains(QStringLiteral(
                 "شماره همراه نیست، فرستاده نشد (بی علامت در صف ماند): ۱ (شماره ۱۲)")),
             qPrintable(boxes[1].text));
}

QTEST_MAIN(RoadTest)
#include "tst_road.moc"
