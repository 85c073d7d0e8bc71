// The compose dialog's preview panel (text, length and parts as the user
// types, the count over all marked recipients, the recipients without a
// mobile number and their unmarking) and the send dialog's marked numbers.
#include "common/SolarCalendar.h"
#include "compose/MissingNumbersDialog.h"
#include "compose/Tmakesmsfrm.h"
#include "message/OptOut.h"
#include "send/TSmsSenderfrm.h"
#include "store/Sql.h"
#include "support/Controls.h"
#include "support/Rows.h"
#include "support/TempContext.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"

#include <QApplication>
#include <QColor>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

using ui::MessageBox;

namespace {

// 2025-05-06 is 1404/02/16, a Tuesday.
const QDate kToday(2025, 5, 6);

QString fa(qint64 n)
{
    // Formats a number with Persian-locale digits, as the dialog's labels show them.
    return QLocale(QLocale::Persian, QLocale::Iran).toString(n);
}

// Types `text` into `widget` a key at a time, as a keyboard with the Persian
// layout does (QTest::keyClicks takes ASCII only).
void type(QWidget *widget, const QString &text)
{
    // Each character goes out as its own press and release carrying that text, so the widget edits
    // as it would for real keystrokes and emits its editing signals.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace

// init builds a fresh context and dialog for each test slot, and cleanup tears them down.
class PreviewDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void previewFollowsTypingAndTemplates();
    void partsOfAllMarkedRecipients();
    void nothingToPreview();
    void missingNumbersAreShownAndCanBeUnmarked();
    void sendDialogMarksNumbersThatAreNotMobile();
    void numbersGettingSeveralMessagesAreCounted();
    void listedRecipientsAreCountedQueuedNoneAndGreyedInTheQueue();

private:
    QSqlDatabase db() { return m_context->Connection(); }
    void addTemplate(const QString &code, const QString &text, const QString &flags);
    void addStudent(int sel, int code, const QVariant &first, const QVariant &last,
                    const QVariant &number);
    template <typename T> T *child(const char *name)
    {
        return testsupport::child<T>(m_dialog.get(), name);
    }
    QString previewText() { return child<QPlainTextEdit>("previewtext")->toPlainText(); }
    QString label(const char *name) { return child<QLabel>(name)->text(); }
    void moveTo(const QString &code);

    std::unique_ptr<testsupport::TempContext> m_context;
    std::unique_ptr<Tmakesmsfrm> m_dialog;
};

void PreviewDialogsTest::init()
{
    // A fixed today makes the default date, and the weekday derived from it, the same on every
    // run.
    m_context = std::make_unique<testsupport::TempContext>(kToday);
    m_context->setTask(ui::Task::StudentMessages);
    // The unit row supplies the school name Ferdowsi that %school% renders to.
    store::exec(db(), "INSERT INTO unit VALUES ('u', 'p', 'Ferdowsi', 'm')");
    // Recording starts before the dialog is built, so message boxes raised while it is built or
    // shown are captured for the test to take.
    MessageBox::startRecording();
    m_dialog = std::make_unique<Tmakesmsfrm>(*m_context);
}

void PreviewDialogsTest::cleanup()
{
    // The dialog is destroyed before the context it was built from.
    m_dialog.reset();
    m_context.reset();
    // Fails if any recorded message text was left untaken by the test.
    testsupport::expectNoMessageLeft();
    MessageBox::stopRecording();
}

void PreviewDialogsTest::addTemplate(const QString &code, const QString &text, const QString &flags)
{
    // Sort s stores the template for the student audience, which the context's task shows.
    store::exec(db(), "INSERT INTO SmsPatern VALUES ('s', ?, ?, ?)", {code, text, flags});
}

void PreviewDialogsTest::addStudent(int sel, int code, const QVariant &first, const QVariant &last,
                                    const QVariant &number)
{
    // FatherName is fixed; the tests vary only the other columns.
    store::exec(db(),
                "INSERT INTO students (sel, StudentCode, FirstName, LastName, FatherName, "
                "SmsNumber) VALUES (?, ?, ?, ?, 'F', ?)",
                {sel, code, first, last, number});
}

void PreviewDialogsTest::moveTo(const QString &code)
{
    // Choosing the row in the template grid is what drives the preview. A missing template aborts
    // the run, since nothing checked after it would mean anything.
    if (!testsupport::chooseRow(child<grid::DataGrid>("dbtable"), "paterncode", code))
        qFatal("no template %s", qPrintable(code));
}

void PreviewDialogsTest::previewFollowsTypingAndTemplates()
{
    addTemplate("P1", QStringLiteral("%stuname% عزیز، جلسه %day% در %mahal% ساعت %time%"),
                "1_0_1_0_1_0_0_0_1_0_0");
    addTemplate("P2", QStringLiteral("Dear parent of %stuname%, school %school%."),
                "1_1_0_0_0_0_0_0_0_0_0");
    // Student 10 is unmarked, so the first marked student, 11, is the one previewed.
    addStudent(0, 10, "Not", "Marked", "09120000000");
    addStudent(1, 11, QStringLiteral("علی"), QStringLiteral("احمدی"), "09121234567");
    addStudent(1, 12, "Sean", "O'Hara", "09121234568");
    m_dialog->show();
    moveTo("P1");

    QCOMPARE(label("previewfor"), QStringLiteral("متن پیامک برای «علی احمدی»:"));
    // The place box starts at "-", the time box empty.
    QCOMPARE(previewText(), QStringLiteral("علی احمدی عزیز، جلسه سه شنبه در - ساعت "));

    auto *place = child<QLineEdit>("placeedt");
    // Clearing, then typing key by key, checks that the preview follows each edit and not only a
    // value set in code.
    place->clear();
    place->setFocus();
    type(place, QStringLiteral("سالن"));
    QCOMPARE(previewText(), QStringLiteral("علی احمدی عزیز، جلسه سه شنبه در سالن ساعت "));
    // Persian digits with blanks around them; the preview shows the trimmed value.
    type(child<QLineEdit>("horsedt"), QStringLiteral(" ۱۰ "));
    const QString text = QStringLiteral("علی احمدی عزیز، جلسه سه شنبه در سالن ساعت ۱۰");
    QCOMPARE(previewText(), text);
    // The length is the rendered text's UTF-16 count. It stays under 70 units, so it is one UCS-2
    // part.
    QCOMPARE(label("previewsize"),
             QStringLiteral("%1 نویسه، %2 بخش (یونیکد)").arg(fa(text.size()), fa(1)));

    // Another day in the picker: the weekday follows.
    child<QDateEdit>("tarikhedt")->setDate(QDate(1404, 1, 1, common::jalali()));
    // A jalali date in the picker changes the date value, and the weekday is computed again from
    // it.
    QVERIFY(previewText().contains(QStringLiteral("جلسه جمعه در")));

    // Another template: Latin text with a Persian name is UCS-2 all the same.
    moveTo("P2");
    // Switching templates renders again with the same recipient and boxes.
    QCOMPARE(previewText(), QStringLiteral("Dear parent of علی احمدی, school Ferdowsi."));
    QVERIFY(label("previewsize").endsWith(QStringLiteral("(یونیکد)")));
    // Two marked students whose texts each fit one part give two messages and two parts.
    QCOMPARE(label("previewtotal"),
             QStringLiteral("همه گیرندگان انتخاب شده: %1 پیامک، روی هم %2 بخش").arg(fa(2), fa(2)));
    // Every marked student has a mobile number, so the warning and its button stay hidden.
    QVERIFY(!child<QLabel>("nomobilelabel")->isVisible());
    QVERIFY(!child<QPushButton>("nomobilebtn")->isVisible());
}

// Each recipient's name counts: near a part boundary one name costs one part
// more than another.
void PreviewDialogsTest::partsOfAllMarkedRecipients()
{
    // 63 units besides the name: a name of up to 7 units fits one part.
    addTemplate("P1", QStringLiteral("%stuname% ") + QStringLiteral("ب").repeated(62),
                "1_0_0_0_0_0_0_0_0_0_0");
    addStudent(1, 11, QStringLiteral("علی"), QStringLiteral("نو"), "09121234567"); // 6 units
    // The second name is 13 units (76 in all, two parts) and the third is 10 (73, two parts). Jo
    // Li is 5 units (68, one part), still UCS-2 because the template is Persian.
    addStudent(1, 12, QStringLiteral("محمدرضا"), QStringLiteral("احمدی"), "09121234568");
    addStudent(1, 13, QStringLiteral("زهرا"), QStringLiteral("کریمی"), "09121234569");
    addStudent(1, 14, "Jo", "Li", "09121234560");
    m_dialog->show();
    // The size label shows the first marked recipient's text: 63 + 6 = 69 units, one part.
    QCOMPARE(label("previewsize"), QStringLiteral("%1 نویسه، %2 بخش (یونیکد)").arg(fa(69), fa(1)));
    // 1 + 2 + 2 + 1 = 6 parts over four messages.
    QCOMPARE(label("previewtotal"),
             QStringLiteral("همه گیرندگان انتخاب شده: %1 پیامک، روی هم %2 بخش").arg(fa(4), fa(6)));
}

void PreviewDialogsTest::nothingToPreview()
{
    m_dialog->show();
    // With no template stored, showing the dialog raises the fetch-templates message.
    QCOMPARE(MessageBox::takeRecordedTexts(), QStringList{Tmakesmsfrm::kFetchTemplates});
    QCOMPARE(label("previewsize"), QStringLiteral("قالب پیامکی انتخاب نشده است."));
    QCOMPARE(previewText(), QString());
    m_dialog->hide();

    addTemplate("P1", QStringLiteral("سلام %stuname% از %school%"), "1_1_0_0_0_0_0_0_0_0_0");
    // Showing the dialog again reads the templates again, and now one is stored.
    m_dialog->show();
    QCOMPARE(label("previewfor"), QStringLiteral("متن پیامک (گیرنده ای انتخاب نشده است):"));
    // Nobody is marked, so %stuname% stays a token while %school% is filled.
    QCOMPARE(previewText(), QStringLiteral("سلام %stuname% از Ferdowsi"));
    QCOMPARE(label("previewtotal"),
             QStringLiteral("گیرنده ای انتخاب نشده است؛ پیامکی ساخته نمی شود."));
}

void PreviewDialogsTest::missingNumbersAreShownAndCanBeUnmarked()
{
    addTemplate("P1", QStringLiteral("سلام %stuname%"), "1_0_0_0_0_0_0_0_0_0_0");
    // The marked students are 11, 12, 14 and 15. 12 has a landline, 14 no number, and 15 a mobile
    // without its leading zero, so two of the four lack a mobile.
    addStudent(1, 11, "A", "Mobile", "09121234567");
    addStudent(1, 12, "B", "Landline", "02188776655");
    addStudent(0, 13, "C", "Unmarked", "02188776655");
    addStudent(1, 14, "D", "NoNumber", QVariant());
    addStudent(1, 15, "E", "Mobile", "9351234567");
    m_dialog->show();

    auto *warning = child<QLabel>("nomobilelabel");
    QVERIFY(warning->isVisible());
    QCOMPARE(
        warning->text(),
        QStringLiteral("%1 گیرنده از %2 گیرنده انتخاب شده شماره همراه ندارند.").arg(fa(2), fa(4)));
    QVERIFY(child<QPushButton>("nomobilebtn")->isVisible());

    // Generation is unchanged: every marked recipient is queued.
    child<QToolButton>("smsbtn")->click();
    QVERIFY(MessageBox::takeRecordedTexts().value(0).startsWith(Tmakesmsfrm::kQueued));
    // All four marked students are queued, including the two without a mobile.
    QCOMPARE(testsupport::count(db(), "smstmp"), 4);

    // The list: the two, as stored; one unticked by hand, then all.
    QStringList listed;
    QList<int> ticked;
    bool wasModal = false;
    // The click on nomobilebtn below runs the modal list's own event loop, so this zero-delay
    // timer fires inside it. If no MissingNumbersDialog is active the lambda returns, and wasModal
    // stays false and fails the test.
    QTimer::singleShot(0, m_dialog.get(), [&] {
        auto *list = qobject_cast<MissingNumbersDialog *>(QApplication::activeModalWidget());
        if (!list)
            return;
        wasModal = true;
        auto *grid = testsupport::child<grid::DataGrid>(list, "dbtable");
        grid::GridModel *model = grid->model();
        const int codeColumn = model->columnOfField("StudentCode");
        const int numberColumn = model->columnOfField("SmsNumber");
        const int nameColumn = model->columnOfField("stuname");
        // One line per listed row in stored order, joining code, name and number with spaces. A
        // NULL number leaves a trailing space.
        for (int r = 0; r < model->rowCount(); ++r)
            listed << model->cellText(r, codeColumn) + u' ' + model->cellText(r, nameColumn) +
                          u' ' + model->cellText(r, numberColumn);
        const QModelIndex first = model->index(0, model->columnOfField("sel"));
        // Unchecking row 0 (code 12) in the grid writes sel = 0 at once, so the marked count drops
        // from 4 to 3.
        model->setData(first, Qt::Unchecked, Qt::CheckStateRole);
        ticked << testsupport::count(db(), "students", "sel = 1");
        // The unmark button unmarks the remaining listed row, 14, which leaves 2 marked.
        testsupport::click(list, "unmarkbtn");
        ticked << testsupport::count(db(), "students", "sel = 1");
        QCOMPARE(model->index(1, model->columnOfField("sel")).data(Qt::CheckStateRole).toInt(),
                 int(Qt::Unchecked));
        // Closes the list, so the click on nomobilebtn returns.
        testsupport::click(list, "RzBitBtn1");
    });
    child<QPushButton>("nomobilebtn")->click();
    QVERIFY(wasModal);
    QCOMPARE(listed, (QStringList{"12 B Landline 02188776655", "14 D NoNumber "}));
    QCOMPARE(ticked, (QList<int>{3, 2}));
    // The two mobile students, 11 and 15, are still marked.
    QCOMPARE(testsupport::count(db(), "students", "sel = 1 AND StudentCode IN (11, 15)"), 2);

    // The panel follows: no warning left, two messages.
    QVERIFY(!warning->isVisible());
    QVERIFY(!child<QPushButton>("nomobilebtn")->isVisible());
    // Only 11 and 15 remain: two messages of one part each.
    QCOMPARE(label("previewtotal"),
             QStringLiteral("همه گیرندگان انتخاب شده: %1 پیامک، روی هم %2 بخش").arg(fa(2), fa(2)));
    // Both were queued before: asked, and queued again.
    MessageBox::setNextAnswer(1);
    child<QToolButton>("smsbtn")->click();
    const QStringList texts = MessageBox::takeRecordedTexts();
    QVERIFY(texts.value(0).contains(QStringLiteral("تکراری")));
    QVERIFY(texts.value(1).startsWith(Tmakesmsfrm::kQueued));
    QCOMPARE(testsupport::count(db(), "smstmp"), 6);
}

// Siblings with one parent's number: the panel says how many numbers would
// get more than one message; blank numbers are no shared number.
void PreviewDialogsTest::numbersGettingSeveralMessagesAreCounted()
{
    addTemplate("P1", QStringLiteral("%stuname% غایب بود"), "1_0_0_0_0_0_0_0_0_0_0");
    // Marked students 11, 12 and 13 share one number (12 with a leading blank), and 14 and 15
    // share another. 16 and 17 are blank, and 19 matches only the unmarked 18, so two numbers are
    // shared.
    addStudent(1, 11, "A", "A", "09121111111");
    addStudent(1, 12, "B", "B", " 09121111111");
    addStudent(1, 13, "C", "C", "09121111111");
    addStudent(1, 14, "D", "D", "09122222222");
    addStudent(1, 15, "E", "E", "09122222222");
    addStudent(1, 16, "F", "F", "");
    addStudent(1, 17, "G", "G", QVariant());
    addStudent(0, 18, "H", "H", "09123333333");
    addStudent(1, 19, "I", "I", "09123333333");
    m_dialog->show();
    auto *shared = child<QLabel>("sharednumbers");
    QVERIFY(shared->isVisible());
    QVERIFY(shared->text().startsWith(QStringLiteral("۲ شماره بیش از یک پیامک")));

    // Unmarking 12, 13 and 15 leaves every marked number unique.
    store::exec(db(), "UPDATE students SET sel = 0 WHERE StudentCode IN (12, 13, 15)");
    // Hiding and showing make the dialog read the marked recipients again.
    m_dialog->hide();
    m_dialog->show();
    QVERIFY(!shared->isVisible());
}

void PreviewDialogsTest::sendDialogMarksNumbersThatAreNotMobile()
{
    // Only indexes 0 and 4 are mobile. Index 5 is one digit short, index 1 is a landline, and
    // indexes 2 and 3 are blank or NULL.
    const QVariantList numbers{"09121234567", "02188776655",  "",
                               QVariant(),    "989121234567", "0912123456"};
    for (int i = 0; i < numbers.size(); ++i)
        store::exec(db(),
                    "INSERT INTO smstmp (sel, studentcode, stuname, SmsRecivier, tarikh, "
                    "paterncode) VALUES (0, ?, ?, ?, '1404/02/16', 'P1')",
                    {i, QStringLiteral("n%1").arg(i), numbers[i]});
    TSmsSenderfrm sender(*m_context);
    sender.show();
    auto *grid = testsupport::child<grid::DataGrid>(&sender, "dbtable");
    // The second pass runs after showQueue builds the grid again, so the model is fetched anew on
    // each pass.
    for (int pass = 0; pass < 2; ++pass) {
        grid::GridModel *model = grid->model();
        const int column = model->columnOfField("SmsRecivier");
        const int name = model->columnOfField("stuname");
        QCOMPARE(model->rowCount(), numbers.size());
        for (int r = 0; r < model->rowCount(); ++r) {
            const int i = model->cellText(r, name).mid(1).toInt();
            const QModelIndex cell = model->index(r, column);
            const bool mobile = i == 0 || i == 4;
            // Cells that are not mobile get a background; mobile cells get none.
            QCOMPARE(cell.data(Qt::BackgroundRole).isValid(), !mobile);
            const QString tip = cell.data(Qt::ToolTipRole).toString();
            if (mobile)
                QCOMPARE(tip, numbers[i].toString()); // the grid's own tooltip
            else if (numbers[i].toString().isEmpty())
                QCOMPARE(tip, QStringLiteral("این گیرنده شماره ای ندارد؛ پیامک او فرستاده نمی شود "
                                             "و هنگام ارسال از صف برداشته می شود."));
            else
                QCOMPARE(tip, QStringLiteral("«%1» شماره همراه نیست؛ پیامکی به آن فرستاده نمی شود.")
                                  .arg(numbers[i].toString()));
            // Only the look changes: the cell still shows the stored text.
            QCOMPARE(cell.data().toString(), numbers[i].toString()); // the text as stored
            // Other columns keep their look.
            QVERIFY(!model->index(r, name).data(Qt::BackgroundRole).isValid());
        }
        sender.showQueue(); // the grid is made again: the marking stays
    }
}

// Marked recipients on the stop list: the preview counts them apart,
// generation queues none and says so in its message, and a queue row whose
// number was listed after it was queued is greyed in the send dialog.
void PreviewDialogsTest::listedRecipientsAreCountedQueuedNoneAndGreyedInTheQueue()
{
    addTemplate("P1", QStringLiteral("%stuname% غایب بود"), "1_0_0_0_0_0_0_0_0_0_0");
    // 11 and 13 are one mobile in two spellings. Listing it in Persian digits with blanks catches
    // both, which leaves only 12.
    addStudent(1, 11, "A", "A", "989121111111");
    addStudent(1, 12, "B", "B", "09122222222");
    addStudent(1, 13, "C", "C", "0912 111 1111");
    message::addToOptOut(db(), QStringLiteral("۰۹۱۲ ۱۱۱ ۱۱۱۱"), QStringLiteral("1404/02/16"));
    m_dialog->show();
    auto *listed = child<QLabel>("optedoutlabel");
    // Two of the three marked students are listed, so only 12 gets a message.
    QVERIFY(listed->isVisible());
    QCOMPARE(listed->text(), QStringLiteral("۲ گیرنده از ۳ گیرنده انتخاب شده در «فهرست لغو ارسال» "
                                            "است؛ برای او پیامکی ساخته نمی شود."));
    QVERIFY(label("previewtotal").startsWith(QStringLiteral("همه گیرندگان انتخاب شده: ۱ پیامک")));
    // 11 and 13 share a number, but both are listed, so no shared number is reported.
    QVERIFY(!child<QLabel>("sharednumbers")->isVisible());

    child<QToolButton>("smsbtn")->click();
    // The queued message carries two more lines: the listed count, 2, and the waiting count, 1.
    QCOMPARE(MessageBox::takeRecordedTexts(),
             QStringList{Tmakesmsfrm::kQueued + u'\n' + Tmakesmsfrm::kOptedOut.arg("۲") + u'\n' +
                         Tmakesmsfrm::kWaiting.arg("۱")});
    // Only 12 is queued.
    QCOMPARE(testsupport::rowTexts(db(), "SELECT studentcode FROM smstmp"), QStringList{"12"});

    // Listed after it was queued: greyed, with the list's tooltip.
    message::addToOptOut(db(), QStringLiteral("09122222222"), QStringLiteral("1404/02/16"));
    TSmsSenderfrm sender(*m_context);
    sender.show();
    grid::GridModel *model = testsupport::child<grid::DataGrid>(&sender, "dbtable")->model();
    QCOMPARE(model->rowCount(), 1);
    const QModelIndex name = model->index(0, model->columnOfField("stuname"));
    QCOMPARE(name.data(Qt::ToolTipRole).toString(), message::kOptedOutTip);
    // The listed row's name cell gets both the tooltip and a background.
    QVERIFY(name.data(Qt::BackgroundRole).isValid());
}

QTEST_MAIN(PreviewDialogsTest)
#include "tst_previewdialogs.moc"
