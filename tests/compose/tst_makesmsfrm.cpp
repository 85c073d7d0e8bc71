/*
 * Drives the Tmakesmsfrm compose dialog through its named child widgets. init builds a TempContext
 * fixed at kToday with the students' task and a unit row, and starts MessageBox recording, so each
 * box the dialog would show is collected instead; every test must take what it expects, since
 * cleanup fails on leftovers. Templates and students go straight into the context's database
 * before show(), which lists the templates of the task's audience. The grid's current row then
 * sets the caption label, the visible boxes and pstringlist. Clicking the named buttons generates
 * into smstmp, fetches templates from a local relay server or opens the send dialog, and the tests
 * read smstmp and the recorded messages back.
 */
#include "common/SolarCalendar.h"
#include "compose/Tmakesmsfrm.h"
#include "message/OptOut.h"
#include "store/Sql.h"
#include "support/Controls.h"
#include "support/RelaySettings.h"
#include "support/Rows.h"
#include "support/TempContext.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"

#include "RelayDevServer.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSqlRecord>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;
using ui::MessageBox;

namespace {

// 2025-05-06 is 1404/02/16, a Tuesday.
const QDate kToday(2025, 5, 6);
// Eleven entries, all set.
const QString kAllSet = QStringLiteral("1_1_1_1_1_1_1_1_1_1_1");
// Eleven entries, none set, so only the template text shows and no box does.
const QString kNoneSet = QStringLiteral("0_0_0_0_0_0_0_0_0_0_0");
// Group box names from the top of the side panel down; visibleBoxes keeps this order, so the
// expected lists must keep it too.
const QStringList kBoxes{"datebox",  "saatbox",  "jalaseBox", "darsbox",
                         "placebox", "ellatbox", "moneybox",  "marasembox"};

QDate jalaliDate(int y, int m, int d)
{
    // An impossible Solar day gives an invalid QDate, which is why the tests that use one check
    // isValid first.
    return QDate(y, m, d, common::jalali());
}

// A text of `length` Persian letters.
QString persianText(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(u"قالب پیامک "[i % 11]);
    return text;
}

} // namespace

// Keys typed into `widget`: Latin letters and digits as keys, any other
// character as a key of another keyboard layout (its text).
static void typeKeys(QWidget *widget, const QString &typed)
{
    // ASCII goes through keyClick as a Latin key. Anything else is sent as text with Key_unknown,
    // as a Persian keyboard layout sends its digits.
    for (const QChar c : typed) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

class ComposeDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void looks();
    void tabOrder();
    void boxesFollowTheFlags_data();
    void boxesFollowTheFlags();
    void boxesFollowTheCurrentRow();
    void listCannotBeShown_data();
    void listCannotBeShown();
    void brokenTemplateLaterIsReportedOnce();
    void audience_data();
    void audience();
    void listing_data();
    void listing();
    void datePickerIsSolarWithLatinDigits();
    void datePickerTyping_data();
    void datePickerTyping();
    void impossibleDateIsRefusedAndQueuesNothing_data();
    void impossibleDateIsRefusedAndQueuesNothing();
    void impossibleDateIsRefusedAsTheBoxIsLeft();
    void dateLongAgoIsAskedAboutOnce_data();
    void dateLongAgoIsAskedAboutOnce();
    void generateForStudents();
    void generateForTeachersPutsTheStatementOnTheClipboard();
    void generateWithNothingMarked();
    void generatingAgainAsksAboutDuplicates_data();
    void generatingAgainAsksAboutDuplicates();
    void generateWithABrokenTemplateWritesNothing();
    void weekdaysFromThePicker_data();
    void weekdaysFromThePicker();
    void typedTextsSurviveReopening();
    void restoringFromTheTaskBarKeepsDateAndTemplate();
    void reopeningKeepsTheChosenTemplate();
    void listShowsFiveTemplatesAtDefaultSize();
    void previewIsOnTheRight_data();
    void previewIsOnTheRight();
    void manyPartsAreAskedAboutOnce_data();
    void manyPartsAreAskedAboutOnce();
    void fetchFillsAnEmptyList();
    void failedFetchKeepsTheList();
    void sendButtonOpensTheSendDialog();

private:
    // The context's connection; the dialog reads and writes the same database.
    QSqlDatabase db() { return m_context->Connection(); }
    void addTemplate(const QString &sort, const QString &code, const QString &text,
                     const QVariant &panelcode);
    void addStudent(int sel, int code, const QString &first, const QString &last);
    template <typename T> T *child(const char *name)
    {
        // Looks the widget up by object name under the dialog.
        return testsupport::child<T>(m_dialog.get(), name);
    }
    // The template list; its model gives the shown, filtered and sorted rows.
    grid::DataGrid *grid() { return child<grid::DataGrid>("dbtable"); }
    QDateEdit *dateEdit() { return child<QDateEdit>("tarikhedt"); }
    void click(const char *button) { testsupport::click(m_dialog.get(), button); }
    // Setting the current index is enough to move the label, boxes and flags to that row, as
    // boxesFollowTheCurrentRow checks.
    void moveTo(int row) { grid()->view()->setCurrentIndex(grid()->model()->index(row, 0)); }
    // The shown row of the template with this text.
    int rowOf(const QString &text);
    QStringList visibleBoxes();
    QList<QSqlRecord> queued();
    int count(const QString &table) { return testsupport::count(db(), table); }
    // The message after generation: the queued line and what waits now.
    QString queuedMessage()
    {
        // The waiting count is read after generation and written in Persian digits, the way the
        // dialog writes it.
        return Tmakesmsfrm::kQueued + u'\n' +
               Tmakesmsfrm::kWaiting.arg(QLocale(QLocale::Persian, QLocale::Iran)
                                             .toString(testsupport::count(db(), "smstmp")));
    }

    // The context outlives the dialog; cleanup resets the dialog first.
    std::unique_ptr<testsupport::TempContext> m_context;
    // Rebuilt in init, so each test starts from a dialog that has never been shown.
    std::unique_ptr<Tmakesmsfrm> m_dialog;
};

void ComposeDialogTest::initTestCase()
{
    // The fonts the program shows (the dialog's sizes depend on them).
    ui::installFontSubstitutes();
}

void ComposeDialogTest::init()
{
    // Every date the dialog takes as today is kToday.
    m_context = std::make_unique<testsupport::TempContext>(kToday);
    m_context->setTask(ui::Task::StudentMessages);
    // The third column is the school name.
    store::exec(db(), "INSERT INTO unit VALUES ('u', 'p', 'School', 'm')");
    // Started before the dialog is built, so even a box shown while it is being built is recorded.
    MessageBox::startRecording();
    m_dialog = std::make_unique<Tmakesmsfrm>(*m_context);
}

void ComposeDialogTest::cleanup()
{
    // The dialog goes first, while the context it was built on still exists.
    m_dialog.reset();
    m_context.reset();
    // Fails the test if any recorded message was not taken.
    testsupport::expectNoMessageLeft();
    MessageBox::stopRecording();
}

void ComposeDialogTest::addTemplate(const QString &sort, const QString &code, const QString &text,
                                    const QVariant &panelcode)
{
    // The panel code is a QVariant, so a test can store NULL.
    store::exec(db(),
                "INSERT INTO SmsPatern (sort, paterncode, paternmatn, panelcode) VALUES "
                "(?, ?, ?, ?)",
                {sort, code, text, panelcode});
}

void ComposeDialogTest::addStudent(int sel, int code, const QString &first, const QString &last)
{
    // The number is "0912" followed by the code: code 11 gives "091211".
    store::exec(db(),
                "INSERT INTO students (sel, StudentCode, FirstName, LastName, FatherName, "
                "SmsNumber) VALUES (?, ?, ?, ?, 'F', ?)",
                {sel, code, first, last, QStringLiteral("0912%1").arg(code)});
}

int ComposeDialogTest::rowOf(const QString &text)
{
    // Column 0 shows the template text, and rows are counted in the model's current order.
    for (int r = 0; r < grid()->model()->rowCount(); ++r)
        if (grid()->model()->index(r, 0).data().toString() == text)
            return r;
    // Aborts the whole run; a missing template means the setup itself is wrong.
    qFatal("no template %s", qPrintable(text));
}

QStringList ComposeDialogTest::visibleBoxes()
{
    QStringList shown;
    // isVisibleTo(dialog) answers the same whether or not the dialog itself is on screen.
    for (const QString &name : kBoxes)
        if (child<QGroupBox>(qPrintable(name))->isVisibleTo(m_dialog.get()))
            shown << name;
    return shown;
}

// Tab goes from the fetch button through the list, the boxes from the top
// down and the three buttons.
void ComposeDialogTest::tabOrder()
{
    // A template with every flag set, so all eight boxes can take focus.
    addTemplate("s", "c1", "text", kAllSet);
    m_dialog->show();
    // Only these names are looked for; widgets in between (inner line edits and the like) are
    // skipped.
    const QStringList order{"RzBitBtn2", "dbtable",    "tarikhedt", "horsedt",  "jalaseedt",
                            "darsedt",   "placeedt",   "ellatedt",  "moneyedt", "marasemedt",
                            "smsbtn",    "sendsmsbtn", "RzBitBtn1"};
    QStringList chain;
    QWidget *w = child<QWidget>("RzBitBtn2");
    // Each name is recorded at its first visit only. The 1000-step limit ends the walk if the
    // chain loops without reaching every name.
    for (int i = 0; i < 1000 && chain.size() < order.size(); ++i, w = w->nextInFocusChain())
        if (order.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
    QCOMPARE(chain, order);
}

QList<QSqlRecord> ComposeDialogTest::queued()
{
    return testsupport::records(db(), "SELECT * FROM smstmp ORDER BY rowid");
}

void ComposeDialogTest::looks()
{
    addTemplate("s", "c1", "text", kAllSet);
    m_dialog->show();
    // The title ends with a blank.
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("انتخاب متن پیامک ارسالی "));
    QCOMPARE(m_dialog->layoutDirection(), Qt::RightToLeft);

    // The grid sits inside a titled group box.
    auto *gridBox = qobject_cast<QGroupBox *>(grid()->parentWidget());
    QVERIFY(gridBox);
    QCOMPARE(gridBox->title(), QStringLiteral("نمایش قالب پیامک ها"));
    QVERIFY(grid()->isVisible());
    // The label word-wraps, so a long template text cannot widen the dialog.
    QVERIFY(child<QLabel>("Label1")->wordWrap());

    // Boxes: caption, control, initial text, and top-to-bottom order.
    const QStringList captions{
        QStringLiteral("تاریخ در پیامک "), QStringLiteral("ساعت یا مدت در پیامک"),
        QStringLiteral("جلسه در پیامک"),   QStringLiteral("درس در پیامک"),
        QStringLiteral("محل در پیامک"),    QStringLiteral("علت  در پیامک"),
        QStringLiteral("مبلغ در پیامک "),  QStringLiteral("مراسم در پیامک")};
    const QStringList edits{"tarikhedt", "horsedt",  "jalaseedt", "darsedt",
                            "placeedt",  "ellatedt", "moneyedt",  "marasemedt"};
    // The date box starts on kToday in Solar form, the time box empty, and the rest at "-".
    const QStringList initial{"1404/02/16", "", "-", "-", "-", "-", "-", "-"};
    // The first box must lie below the label; each following box must lie lower than the one
    // before.
    int lastTop = child<QLabel>("Label1")->mapTo(m_dialog.get(), QPoint()).y();
    for (int i = 0; i < kBoxes.size(); ++i) {
        auto *box = child<QGroupBox>(qPrintable(kBoxes[i]));
        QCOMPARE(box->title(), captions[i]);
        QWidget *edit = box->findChild<QWidget *>(edits[i]);
        QVERIFY2(edit, qPrintable(edits[i]));
        QString text;
        // The time and the single-line boxes are QLineEdit, the lesson a QPlainTextEdit, and the
        // date a QDateEdit.
        if (auto *line = qobject_cast<QLineEdit *>(edit))
            text = line->text();
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(edit))
            text = memo->toPlainText();
        else
            text = qobject_cast<QDateEdit *>(edit)->text();
        QCOMPARE(text, initial[i]);
        const int top = box->mapTo(m_dialog.get(), QPoint()).y();
        QVERIFY2(top > lastTop, qPrintable(kBoxes[i]));
        lastTop = top;
    }

    const struct
    {
        const char *name;
        const char16_t *caption;
        const char16_t *hint;
    } buttons[] = {
        {"smsbtn", u"تولید پیامک", u"جهت اعمال تغییرات و انتخاب دانش آموزان کلیک نمایید"},
        {"sendsmsbtn", u"ارسال پیام کوتاه", u"جهت افزودن مورد جدید کلیک نمایید"},
        {"RzBitBtn1", u"بستن", u"جهت اعمال تغییرات انجام شده کلیک نمایید"},
        {"RzBitBtn2", u"دریافت قالب پیامک ها",
         u"جهت اعمال تغییرات و انتخاب دانش آموزان کلیک نمایید"},
    };
    for (const auto &b : buttons) {
        auto *button = child<QToolButton>(b.name);
        QCOMPARE(button->text(), QString::fromUtf16(b.caption));
        QCOMPARE(button->toolTip(), QString::fromUtf16(b.hint));
        // Every button has an icon.
        QVERIFY(!button->icon().isNull());
    }
    // The three buttons at the bottom of the side panel, below every box;
    // the fetch button above the grid.
    const int boxesEnd = child<QGroupBox>("marasembox")->mapTo(m_dialog.get(), QPoint()).y();
    QVERIFY(child<QToolButton>("smsbtn")->mapTo(m_dialog.get(), QPoint()).y() > boxesEnd);
    QVERIFY(child<QToolButton>("RzBitBtn2")->mapTo(m_dialog.get(), QPoint()).y() <
            gridBox->mapTo(m_dialog.get(), QPoint()).y());

    click("RzBitBtn1");
    // The close button hides the dialog; it is not destroyed.
    QVERIFY(!m_dialog->isVisible());
}

void ComposeDialogTest::boxesFollowTheFlags_data()
{
    // A QVariant, so these rows could carry NULL as well as text.
    QTest::addColumn<QVariant>("panelcode");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("all 0: only the text") << QVariant(kNoneSet) << QStringList{};
    QTest::newRow("all 1") << QVariant(kAllSet) << kBoxes;
    // The day alone still needs the date box, since the day is worked out from its date.
    QTest::newRow("day only: date box")
        << QVariant("0_0_1_0_0_0_0_0_0_0_0") << QStringList{"datebox"};
    QTest::newRow("date only: date box")
        << QVariant("0_0_0_1_0_0_0_0_0_0_0") << QStringList{"datebox"};
    // The name and the school come from the database, so they have no box.
    QTest::newRow("name and school have no box")
        << QVariant("1_1_0_0_0_0_0_0_0_0_0") << QStringList{};
    QTest::newRow("time, place, amount")
        << QVariant("0_0_0_0_1_0_0_0_1_0_1") << QStringList{"saatbox", "placebox", "moneybox"};
    QTest::newRow("session, lesson, reason, ceremony")
        << QVariant("0_0_0_0_0_1_1_1_0_1_0")
        << QStringList{"jalaseBox", "darsbox", "ellatbox", "marasembox"};
    // Twelve entries: only the first eleven are read.
    QTest::newRow("extra entries ignored")
        << QVariant("0_0_0_0_0_0_0_0_0_0_1_1") << QStringList{"moneybox"};
    // Entries such as " 1", "1 ", "01" and "true" are not exactly "1", so no box shows.
    QTest::newRow("only exactly 1 counts")
        << QVariant("0_0_ 1_1 _01_true_0_0_0_0_0") << QStringList{};
}

void ComposeDialogTest::boxesFollowTheFlags()
{
    QFETCH(QVariant, panelcode);
    QFETCH(QStringList, boxes);
    addTemplate("s", "c1", QStringLiteral("متن قالب"), panelcode);
    m_dialog->show();
    QCOMPARE(visibleBoxes(), boxes);
    QCOMPARE(child<QLabel>("Label1")->text(), QStringLiteral("متن قالب"));
    // pstringlist is the raw split of the panel code, without trimming.
    QCOMPARE(m_dialog->pstringlist(), panelcode.toString().split('_'));
    QVERIFY(grid()->isVisible());
}

// Moving, filtering and sorting the list: the boxes, the text and the flags
// follow the current row.
void ComposeDialogTest::boxesFollowTheCurrentRow()
{
    addTemplate("s", "a", "alpha", "0_0_0_0_1_0_0_0_0_0_0");
    addTemplate("s", "b", "beta", "0_0_0_0_0_0_0_0_0_1_0");
    m_dialog->show();
    QCOMPARE(grid()->model()->rowCount(), 2);
    const QString first = child<QLabel>("Label1")->text();
    // Makes no assumption about which row the list puts first.
    const QString second = first == "alpha" ? "beta" : "alpha";
    const QStringList boxesOf[] = {{"saatbox"}, {"ellatbox"}};
    const auto expect = [&](const QString &text) {
        QCOMPARE(child<QLabel>("Label1")->text(), text);
        QCOMPARE(visibleBoxes(), boxesOf[text == "alpha" ? 0 : 1]);
        // Each of these rows has eleven flags.
        QCOMPARE(m_dialog->pstringlist().size(), 11);
    };
    expect(first);
    moveTo(1);
    expect(second);
    // Filtering down to the first row's text makes it the current row again.
    grid()->setSearchText(first);
    expect(first);
    grid()->setSearchText(QString());
    // Descending by text puts "beta" before "alpha", so row 0 is beta.
    grid()->model()->setSortKeys({{0, Qt::DescendingOrder}});
    moveTo(0);
    expect("beta");
}

void ComposeDialogTest::listCannotBeShown_data()
{
    QTest::addColumn<QString>("setup");
    // Empty means the message must be exactly kFetchTemplates.
    QTest::addColumn<QString>("reason"); // said after the message, when the list failed
    QTest::newRow("no template") << ""
                                 << "";
    // Sort 't' belongs to the teachers, so the students' list is empty.
    QTest::newRow("only teachers' templates")
        << "INSERT INTO SmsPatern VALUES ('t', 'c', 'x', '0_0_0_0_0_0_0_0_0_0_0')"
        << "";
    // The first template is unusable, so the whole list is not shown.
    QTest::newRow("first template has three flags")
        << "INSERT INTO SmsPatern VALUES ('s', 'c', 'x', '1_0_1')"
        << "";
    QTest::newRow("first template has no flags")
        << "INSERT INTO SmsPatern VALUES ('s', 'c', 'x', NULL)"
        << "";
    // Listing fails outright; the message also names the table.
    QTest::newRow("no template table") << "DROP TABLE SmsPatern"
                                       << "SmsPatern";
}

void ComposeDialogTest::listCannotBeShown()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    // A good list shown before leaves nothing behind.
    addTemplate("s", "old", "old", kAllSet);
    // The first showing lists the good template, so anything left from it would show up below.
    m_dialog->show();
    m_dialog->hide();
    store::exec(db(), "DELETE FROM SmsPatern");
    if (!setup.isEmpty())
        store::exec(db(), setup);
    // Shown again after the list changed: the template list is read anew on every showing.
    m_dialog->show();
    // takeRecorded hands over the messages and clears them, so later checks see only new ones.
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Information);
    QVERIFY(shown[0].text.startsWith(Tmakesmsfrm::kFetchTemplates));
    QCOMPARE(Tmakesmsfrm::kFetchTemplates,
             QStringLiteral("لطفا کلید دریافت قالب پیامک ها را بزنید تا پیامک ها از سایت دریافت "
                            "شوند "));
    if (reason.isEmpty())
        QCOMPARE(shown[0].text, Tmakesmsfrm::kFetchTemplates);
    else
        QVERIFY(shown[0].text.contains(reason));
    // The grid and every box are hidden, but the dialog stays open for the fetch button.
    QVERIFY(!grid()->isVisible());
    QCOMPARE(visibleBoxes(), QStringList{});
    QVERIFY(m_dialog->isVisible());

    // Generating now fails on the flags: nothing is written.
    addStudent(1, 1, "A", "B");
    // One error box; no question is asked first.
    click("smsbtn");
    const QList<MessageBox::Shown> after = MessageBox::takeRecorded();
    QCOMPARE(after.size(), 1);
    QCOMPARE(after[0].kind, MessageBox::Kind::Error);
    QCOMPARE(count("smstmp"), 0);
}

// A template without its eleven flags, met after the list is shown, goes to
// the error box once; the dialog stays usable.
void ComposeDialogTest::brokenTemplateLaterIsReportedOnce()
{
    addTemplate("s", "good", "good", "0_0_0_0_1_0_0_0_0_0_0");
    // Four entries instead of eleven.
    addTemplate("s", "bad", "bad", "0_0_1_0");
    m_dialog->show();
    // SQLite lists the rows in the order they were stored.
    QCOMPARE(child<QLabel>("Label1")->text(), "good");
    // Listing reads only the first row's flags, so nothing is reported until the bad row becomes
    // current.
    QCOMPARE(MessageBox::takeRecorded().size(), 0);

    moveTo(rowOf("bad"));
    QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Error);
    // The error gives the entry count, 4.
    QVERIFY(shown[0].text.contains("4"));
    QCOMPARE(child<QLabel>("Label1")->text(), QStringLiteral("bad"));
    // The label still shows the bad template's text, but no box is shown.
    QCOMPARE(visibleBoxes(), QStringList{});
    QVERIFY(grid()->isVisible());

    moveTo(rowOf("good"));
    QCOMPARE(visibleBoxes(), QStringList{"saatbox"});
    QCOMPARE(MessageBox::takeRecorded().size(), 0);

    // Filtering down to no row: said once while typing on.
    grid()->setSearchText("x");
    grid()->setSearchText("xy");
    grid()->setSearchText("xyz");
    shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Error);
    // With no row there are no flags.
    QVERIFY(m_dialog->pstringlist().isEmpty());
    grid()->setSearchText("good");
    // A row again: boxes back, and no message.
    QCOMPARE(visibleBoxes(), QStringList{"saatbox"});
    grid()->setSearchText("none");
    // After a row has been shown, reaching no row again reports once more.
    QCOMPARE(MessageBox::takeRecorded().size(), 1);
}

void ComposeDialogTest::audience_data()
{
    // The task number the context is set to: 3 lists students' templates, 4 teachers'.
    QTest::addColumn<int>("formselect");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("students") << 3 << QStringList{"s1", "s2"};
    QTest::newRow("teachers") << 4 << QStringList{"t1"};
}

void ComposeDialogTest::audience()
{
    QFETCH(int, formselect);
    QFETCH(QStringList, codes);
    addTemplate("s", "s1", "one", kNoneSet);
    addTemplate("t", "t1", "two", kNoneSet);
    addTemplate("s", "s2", "three", kNoneSet);
    // Sort "S" does not match "s" or "t", so it is in neither list.
    addTemplate("S", "S3", "upper case is another audience", kNoneSet);
    m_context->setTask(ui::Task(formselect));
    m_dialog->show();
    QStringList listed;
    for (int r = 0; r < grid()->dataSet()->rowCount(); ++r)
        listed << grid()->dataSet()->value(r, 1).toString();
    listed.sort();
    QCOMPARE(listed, codes);

    // Shown again for the other audience, the list follows.
    m_dialog->hide();
    m_context->setTask(formselect == 3 ? ui::Task::TeacherMessages : ui::Task::StudentMessages);
    m_dialog->show();
    // Students list two templates and teachers one; the "S" row is in neither, so the other list
    // holds 3 minus this one's count.
    QCOMPARE(grid()->dataSet()->rowCount(), 3 - codes.size());
}

void ComposeDialogTest::listing_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("listed");
    QTest::newRow("100") << 100 << 100;
    QTest::newRow("101 whole") << 101 << 101;
    QTest::newRow("120 whole") << 120 << 120;
    QTest::newRow("121 cut") << 121 << 120;
    QTest::newRow("150 cut") << 150 << 120;
}

// The list, the label and the queued message carry the listed text; rows
// identical in all four columns are listed once.
void ComposeDialogTest::listing()
{
    QFETCH(int, length);
    QFETCH(int, listed);
    const QString text = persianText(length);
    addTemplate("s", "c", text, kNoneSet);
    // The same row twice: the dialog lists only distinct rows.
    addTemplate("s", "c", text, kNoneSet);
    m_dialog->show();
    QCOMPARE(grid()->dataSet()->rowCount(), 1);
    QCOMPARE(grid()->model()->index(0, 0).data().toString(), text.left(listed));
    QCOMPARE(child<QLabel>("Label1")->text(), text.left(listed));
    // Only the text is shown, titled; the other three columns are hidden.
    QCOMPARE(grid()->model()->headerData(0, Qt::Horizontal).toString(), "قالب_پیامک");
    for (int c = 1; c < 4; ++c)
        QVERIFY(grid()->view()->isColumnHidden(c));

    addStudent(1, 1, "A", "B");
    click("smsbtn");
    QCOMPARE(MessageBox::takeRecordedTexts(), QStringList{queuedMessage()});
    // The queued template text is the cut one, just as listed.
    QCOMPARE(queued().value(0).value("paternmatn").toString(), text.left(listed));
}

void ComposeDialogTest::datePickerIsSolarWithLatinDigits()
{
    // On an office computer the default locale is Persian.
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    m_dialog.reset();
    m_dialog = std::make_unique<Tmakesmsfrm>(*m_context);
    QLocale::setDefault(QLocale::c());
    addTemplate("s", "c", "x", "0_0_1_1_0_0_0_0_0_0_0");
    m_dialog->show();

    QDateEdit *edit = dateEdit();
    QCOMPARE(edit->text(), "1404/02/16");
    QCOMPARE(edit->date(), kToday);
    // The edit's calendar is the Solar one named "Jalali".
    QCOMPARE(edit->calendar().name(), "Jalali");
    QCOMPARE(edit->displayFormat(), "yyyy/MM/dd");
    QVERIFY(edit->calendarPopup());

    QCalendarWidget *calendar = edit->calendarWidget();
    QCOMPARE(calendar->calendar().name(), "Jalali");
    QCOMPARE(calendar->locale().language(), QLocale::Persian);
    QCOMPARE(calendar->layoutDirection(), Qt::RightToLeft);
    // The month button QCalendarWidget names internally; its text gives the month name.
    auto *month = calendar->findChild<QToolButton *>("qt_calendar_monthbutton");
    QVERIFY(month);

    // The drop-down opens from the arrow on the edit's day; a week later is
    // chosen with the keyboard.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 6, edit->height() / 2));
    QTRY_VERIFY(calendar->isVisible());
    QCOMPARE(calendar->selectedDate(), kToday);
    QCOMPARE(month->text(), QStringLiteral("اردیبهشت"));
    // The calendar's day table has keyboard focus once it opens.
    QWidget *days = QApplication::focusWidget();
    QVERIFY(days && calendar->isAncestorOf(days));
    // Down moves a week; Return picks the day and closes the popup, 16 + 7 = 23.
    QTest::keyClick(days, Qt::Key_Down);
    QTest::keyClick(days, Qt::Key_Return);
    QTRY_VERIFY(!calendar->isVisible());
    QCOMPARE(edit->text(), "1404/02/23");
}

void ComposeDialogTest::datePickerTyping_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDateTimeEdit::Section>("section");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    const QDate today = kToday;
    QTest::newRow("month") << today << QDateTimeEdit::MonthSection << "07"
                           << "1404/07/16";
    QTest::newRow("day") << today << QDateTimeEdit::DaySection << "31"
                         << "1404/02/31";
    QTest::newRow("year") << today << QDateTimeEdit::YearSection << "1403"
                          << "1403/02/16";
    // Letters are not taken, so the date stays as it was.
    QTest::newRow("letters refused") << today << QDateTimeEdit::DaySection << "ab"
                                     << "1404/02/16";
    // A single "5" is taken as the 5th and shown as "05" once the edit is left.
    QTest::newRow("one digit settles to two") << today << QDateTimeEdit::DaySection << "5"
                                              << "1404/02/05";
    // A Persian keyboard types Persian digits; a date copied from a letter
    // may have them too.
    QTest::newRow("Persian digits")
        << today << QDateTimeEdit::YearSection << QStringLiteral("۱۴۰۳") << "1403/02/16";
    // Arabic-Indic digits are taken as well as Persian ones.
    QTest::newRow("Arabic-Indic digits")
        << today << QDateTimeEdit::MonthSection << QStringLiteral("٠٧") << "1404/07/16";
    // A whole date in Persian digits pasted over the text.
    QTest::newRow("a date pasted in Persian digits")
        << today << QDateTimeEdit::DaySection << QStringLiteral("۱۴۰۳/۰۷/۱۵") << "1403/07/15";
}

// Typing replaces the chosen section; "/" stays where it is, only digits
// (of any script, written 0 to 9) that make a valid date are taken, and the
// text settles when the edit is left (as a click on a button does).
void ComposeDialogTest::datePickerTyping()
{
    QFETCH(QDate, start);
    QFETCH(QDateTimeEdit::Section, section);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    addTemplate("s", "c", "x", "0_0_1_1_0_0_0_0_0_0_0");
    addStudent(1, 1, "A", "B");
    m_dialog->show();
    QDateEdit *edit = dateEdit();
    edit->setDate(start);
    edit->setFocus();
    edit->setSelectedSection(section);
    // A "/" means a whole date: everything in the inner line edit is selected and replaced with
    // Ctrl+V.
    if (typed.contains(u'/')) {
        // A whole date: pasted over the text.
        QGuiApplication::clipboard()->setText(typed);
        edit->findChild<QLineEdit *>()->selectAll();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        typeKeys(edit, typed);
    }
    // A date more than 30 days back is asked about first: queued all the same.
    const QDate taken = QDate::fromString(text, QStringLiteral("yyyy/MM/dd"), common::jalali());
    const bool longAgo = taken.daysTo(kToday) > Tmakesmsfrm::kLongAgoDays;
    if (longAgo)
        MessageBox::setNextAnswer(0);
    click("smsbtn");
    QStringList shown = MessageBox::takeRecordedTexts();
    if (longAgo && !shown.isEmpty())
        shown.removeFirst();
    QCOMPARE(shown, QStringList{queuedMessage()});
    QCOMPARE(edit->text(), text);
    // The queued date column holds the edit's text.
    QCOMPARE(queued().value(0).value("date").toString(), text);
}

// A date typed that the Solar calendar does not have is refused where it is
// typed, with the words the guide quotes, not made the nearest day: nothing
// is queued and the box goes back to the date it held before the typing.
void ComposeDialogTest::impossibleDateIsRefusedAndQueuesNothing_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDateTimeEdit::Section>("section");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refused");
    // Kept as typed until the box takes it; or refused at the key that
    // QDateEdit would drop.
    QTest::addColumn<bool>("atTheKey");
    // The box keeps the typed 31st until generation refuses it.
    QTest::newRow("Mehr has 30 days")
        << jalaliDate(1405, 7, 22) << QDateTimeEdit::DaySection << "31"
        << "1405/07/31" << false;
    // The month typed over a 31st gives a day the new month lacks.
    QTest::newRow("the month typed over the 31st")
        << jalaliDate(1404, 2, 31) << QDateTimeEdit::MonthSection << "07"
        << "1404/07/31" << false;
    // The "3" would give month 13, so it is refused at the key and the box keeps the date from
    // before.
    QTest::newRow("month 13: the 3 dropped") << kToday << QDateTimeEdit::MonthSection << "13"
                                             << "1404/13/16" << true;
    // The twelfth month has 29 days in a common year, so the "0" of 30 is refused at the key.
    QTest::newRow("Esfand 30 in a common year: the 0 dropped")
        << jalaliDate(1404, 12, 20) << QDateTimeEdit::DaySection << "30"
        << "1404/12/30" << true;
    // The "5" alone is already an impossible day, so it settles, and refusal comes at once.
    QTest::newRow("the 5 of 51 settles at once") << kToday << QDateTimeEdit::DaySection << "51"
                                                 << "1404/02/51" << true;
    // Typed on a Persian keyboard layout.
    QTest::newRow("Mehr has 30 days, Persian digits")
        << jalaliDate(1405, 7, 22) << QDateTimeEdit::DaySection << QStringLiteral("۳۱")
        << "1405/07/31" << false;
    QTest::newRow("Esfand 30 in a common year, Persian digits")
        << jalaliDate(1404, 12, 20) << QDateTimeEdit::DaySection << QStringLiteral("۳۰")
        << "1404/12/30" << true;
}

void ComposeDialogTest::impossibleDateIsRefusedAndQueuesNothing()
{
    QFETCH(QDate, start);
    QFETCH(QDateTimeEdit::Section, section);
    QFETCH(QString, typed);
    QFETCH(QString, refused);
    QFETCH(bool, atTheKey);
    // The start dates are real days, so an invalid QDate would mean the data row itself is wrong.
    QVERIFY(start.isValid());
    addTemplate("s", "c", "x", "0_0_1_1_0_0_0_0_0_0_0");
    addStudent(1, 1, "A", "B");
    m_dialog->show();
    QDateEdit *edit = dateEdit();
    edit->setDate(start);
    const QString before = edit->text();
    edit->setFocus();
    edit->setSelectedSection(section);
    typeKeys(edit, typed);
    // Refused at the key, the box shows the old date; otherwise it shows the impossible text as
    // typed.
    QCOMPARE(edit->text(), atTheKey ? before : refused);
    click("smsbtn");
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Error);
    // The error begins with the refused text in guillemets.
    QVERIFY2(shown[0].text.startsWith(QStringLiteral("«%1» تاریخ معتبری نیست").arg(refused)),
             qPrintable(shown[0].text));
    QCOMPARE(count("smstmp"), 0);
    // QTRY_COMPARE waits until the box has gone back to the earlier date.
    QTRY_COMPARE(edit->text(), before);
    QCOMPARE(edit->date(), start);
    // said once: the box's own notice finds it said
    QCoreApplication::processEvents();
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    // The date shown is the one generated with next.
    click("smsbtn");
    QCOMPARE(MessageBox::takeRecordedTexts().value(0), queuedMessage());
    // The date generated with is the one the box went back to.
    QCOMPARE(queued().value(0).value("date").toString(), before);
}

// Leaving the box (Tab to the next one) refuses the date as well, with the
// warning at once, before anything is pressed.
void ComposeDialogTest::impossibleDateIsRefusedAsTheBoxIsLeft()
{
    addTemplate("s", "c", "x", kAllSet);
    m_dialog->show();
    // Focus only moves between boxes in an active window, and leaving the date box is what
    // triggers the refusal.
    QApplication::setActiveWindow(m_dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    QDateEdit *edit = dateEdit();
    edit->setDate(jalaliDate(1405, 7, 22));
    edit->setFocus();
    // Waits until the date box really has focus before typing.
    QTRY_VERIFY(edit->hasFocus());
    edit->setSelectedSection(QDateTimeEdit::DaySection);
    // Plain ASCII digits go through keyClicks.
    QTest::keyClicks(edit, "31");
    // Moving focus to the next box leaves the date box.
    child<QLineEdit>("horsedt")->setFocus();
    QStringList said;
    // The comma operator adds whatever has been recorded, then tests for non-empty, until the
    // warning arrives.
    QTRY_VERIFY((said << MessageBox::takeRecordedTexts(), !said.isEmpty()));
    // The refused date on its own line, then kDateRefused.
    QCOMPARE(said, QStringList{QStringLiteral("«1405/07/31» تاریخ معتبری نیست\n") +
                               Tmakesmsfrm::kDateRefused});
    QCOMPARE(edit->text(), "1405/07/22");
}

// A date more than 30 days before today is most often a slip: asked once,
// and by default nothing is queued. A template without a date asks nothing.
void ComposeDialogTest::dateLongAgoIsAskedAboutOnce_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("daysAgo");
    // -1 leaves the question's default button, which is cancel.
    QTest::addColumn<int>("answer"); // -1: the default
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("queuedAfter");
    // 31 days is past kLongAgoDays; the "30 days back" row is not asked about.
    QTest::newRow("31 days back, the default") << kAllSet << 31 << -1 << true << 0;
    QTest::newRow("31 days back, queued all the same") << kAllSet << 31 << 0 << true << 1;
    QTest::newRow("a year back, cancelled") << kAllSet << 365 << 1 << true << 0;
    QTest::newRow("30 days back") << kAllSet << 30 << -1 << false << 1;
    // A date in the future is never asked about.
    QTest::newRow("next month") << kAllSet << -31 << -1 << false << 1;
    // The weekday alone is worked out from the date, so the question is asked.
    QTest::newRow("the weekday alone") << "0_0_1_0_0_0_0_0_0_0_0" << 40 << -1 << true << 0;
    // A template without the date or the day never asks, however old the date.
    QTest::newRow("no date in the template") << kNoneSet << 400 << -1 << false << 1;
}

void ComposeDialogTest::dateLongAgoIsAskedAboutOnce()
{
    QFETCH(QString, flags);
    QFETCH(int, daysAgo);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(int, queuedAfter);
    addTemplate("s", "c", "x", flags);
    addStudent(1, 1, "A", "B");
    m_dialog->show();
    // Set relative to kToday: 31 days back gives a gap of 31.
    dateEdit()->setDate(kToday.addDays(-daysAgo));
    if (answer >= 0)
        MessageBox::setNextAnswer(answer);
    click("smsbtn");
    QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    if (asked) {
        QVERIFY(!shown.isEmpty());
        const MessageBox::Shown question = shown.takeFirst();
        QCOMPARE(question.kind, MessageBox::Kind::Question);
        // Two buttons: the first queues with that date, the second cancels.
        QCOMPARE(question.buttons,
                 (QStringList{QStringLiteral("ساختن با همین تاریخ"), QStringLiteral("انصراف")}));
        // The default is 1, cancel.
        QCOMPARE(question.defaultButton, 1);
        // The question gives the box's date, the gap in Persian digits, and today's Solar date.
        QVERIFY2(question.text.contains(dateEdit()->text()) &&
                     question.text.contains(
                         QLocale(QLocale::Persian, QLocale::Iran).toString(daysAgo)) &&
                     question.text.contains(QStringLiteral("1404/02/16")),
                 qPrintable(question.text));
    }
    QCOMPARE(shown.size(), queuedAfter > 0 ? 1 : 0); // the queued message, or nothing
    QCOMPARE(count("smstmp"), queuedAfter);
}

void ComposeDialogTest::generateForStudents()
{
    addTemplate("s", "P1", "text", kAllSet);
    addStudent(1, 11, QStringLiteral("علی"), QStringLiteral("احمدی"));
    addStudent(0, 12, "Not", "Marked");
    addStudent(1, 13, "Sean", "O'Hara");
    // Students' generation must leave the clipboard as it was.
    QGuiApplication::clipboard()->setText("before");
    m_dialog->show();
    // Four days back, so no question.
    dateEdit()->setDate(jalaliDate(1404, 2, 12));
    child<QLineEdit>("horsedt")->setText(" 08:00 ");
    child<QLineEdit>("jalaseedt")->setText("O'Hara's");
    // Line breaks and blanks at both ends go, while the one between the two lines stays.
    child<QPlainTextEdit>("darsedt")->setPlainText(QStringLiteral("\n ریاضی\nفیزیک \n"));
    child<QLineEdit>("placeedt")->setText(QStringLiteral("سالن"));
    // Stored as typed, as checked below.
    child<QLineEdit>("ellatedt")->setText("-1");

    // The first press asks nothing; the second asks, and «همه» queues the
    // same messages again, as the first press did.
    for (int press = 1; press <= 2; ++press) {
        if (press == 2)
            MessageBox::setNextAnswer(1);
        click("smsbtn");
        QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
        if (press == 2)
            QCOMPARE(shown.takeFirst().kind, MessageBox::Kind::Question);
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text.startsWith(
            QStringLiteral("موارد انتخاب شده جهت ارسال پیامک به مدیریت پیام کوتاه فرستاده شد\n")));
        QCOMPARE(count("smstmp"), 2 * press);
    }
    const QList<QSqlRecord> rows = queued();
    const QSqlRecord &r = rows[0];
    QCOMPARE(r.value("studentcode").toInt(), 11);
    QCOMPARE(r.value("tarikh").toString(), "1404/02/16"); // today, not the picker's date
    QCOMPARE(r.value("paterncode").toString(), "P1");
    QCOMPARE(r.value("stuname").toString(), QStringLiteral("علی احمدی"));
    QCOMPARE(r.value("school").toString(), "School");
    // The weekday of the picker's date.
    QCOMPARE(r.value("day").toString(), QStringLiteral("جمعه"));
    QCOMPARE(r.value("date").toString(), "1404/02/12");
    QCOMPARE(r.value("time").toString(), "08:00");
    QCOMPARE(r.value("jalase").toString(), "O'Hara's");
    QCOMPARE(r.value("dars").toString(), QStringLiteral("ریاضی\nفیزیک"));
    QCOMPARE(r.value("mahal").toString(), QStringLiteral("سالن"));
    QCOMPARE(r.value("ellat").toString(), "-1");
    // The amount box's initial "-", since it was never typed into.
    QCOMPARE(r.value("mony").toString(), "-");
    QCOMPARE(r.value("smstype").toString(), "s");
    QCOMPARE(rows[1].value("stuname").toString(), "Sean O'Hara");
    QCOMPARE(rows[2].value("studentcode").toInt(), 11); // the second press
    QCOMPARE(QGuiApplication::clipboard()->text(), "before");
    // Marks and boxes stay; the dialog stays open.
    QCOMPARE(testsupport::count(db(), "students", "sel = 1"), 2);
    QCOMPARE(child<QLineEdit>("jalaseedt")->text(), "O'Hara's");
    QVERIFY(m_dialog->isVisible());
}

void ComposeDialogTest::generateForTeachersPutsTheStatementOnTheClipboard()
{
    m_context->setTask(ui::Task::TeacherMessages);
    // Name and the ninth entry, the place.
    addTemplate("t", "T1", "text", "1_0_0_0_0_0_0_0_1_0_0");
    store::exec(db(), "INSERT INTO teachers (sel, teacherCode, FirstName, LastName, Telephone) "
                      "VALUES (1, 501, 'Sean', 'O''Hara', '0935')");
    QGuiApplication::clipboard()->setText("before");
    m_dialog->show();
    // The quote must be doubled in the statement on the clipboard.
    child<QLineEdit>("placeedt")->setText("O'Hara hall");
    click("smsbtn");
    QCOMPARE(MessageBox::takeRecordedTexts(), QStringList{queuedMessage()});
    const QList<QSqlRecord> rows = queued();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("studentcode").toInt(), 501);
    QCOMPARE(rows[0].value("SmsRecivier").toString(), "0935");
    QCOMPARE(rows[0].value("mahal").toString(), "O'Hara hall");
    QCOMPARE(rows[0].value("smstype").toString(), "t");
    const QString statement = QGuiApplication::clipboard()->text();
    // The text on the clipboard is the insert statement itself.
    QVERIFY(statement.startsWith("insert into smstmp"));
    QVERIFY(statement.contains("'O''Hara hall'"));
    QVERIFY(statement.contains("from teachers where sel = 1"));
}

// Nothing marked: the same information message, with nothing queued.
void ComposeDialogTest::generateWithNothingMarked()
{
    addTemplate("s", "P1", "text", kAllSet);
    addStudent(0, 11, "A", "B");
    m_dialog->show();
    click("smsbtn");
    // No question is asked, because no recipient has anything waiting.
    QCOMPARE(MessageBox::takeRecordedTexts(), QStringList{queuedMessage()});
    QCOMPARE(count("smstmp"), 0);
}

void ComposeDialogTest::generatingAgainAsksAboutDuplicates_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<int>>("queuedCodes"); // after the second press, in queue order
    // Answer 0 queues only 12, after the first run's 11 and 13.
    QTest::newRow("only the new ones (the default)") << 0 << QList<int>{11, 13, 12};
    // "All" queues 11, 12 and 13 again, in code order.
    QTest::newRow("all") << 1 << QList<int>{11, 13, 11, 12, 13};
    QTest::newRow("cancel") << 2 << QList<int>{11, 13};
}

// 11 and 13 are queued; then 12 is marked too and the button pressed again.
void ComposeDialogTest::generatingAgainAsksAboutDuplicates()
{
    QFETCH(int, answer);
    QFETCH(QList<int>, queuedCodes);
    addTemplate("s", "P1", "text", kAllSet);
    addStudent(1, 11, "A", "A");
    addStudent(0, 12, "B", "B");
    addStudent(1, 13, "C", "C");
    m_dialog->show();
    click("smsbtn");
    QCOMPARE(MessageBox::takeRecorded().size(), 1); // no question the first time
    // Marks every student, 12 among them.
    store::exec(db(), "UPDATE students SET sel = 1");
    MessageBox::setNextAnswer(answer);
    click("smsbtn");
    QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QVERIFY(!shown.isEmpty());
    const MessageBox::Shown question = shown.takeFirst();
    QCOMPARE(question.kind, MessageBox::Kind::Question);
    QVERIFY(question.text.contains(QStringLiteral("تکراری")));
    // Begins with two waiting out of three marked, in Persian digits.
    QVERIFY(question.text.startsWith(QStringLiteral("۲ گیرنده از ۳ گیرنده")));
    QCOMPARE(question.buttons, Tmakesmsfrm::kDuplicateAnswers);
    QCOMPARE(question.buttons, (QStringList{QStringLiteral("فقط موارد جدید"), QStringLiteral("همه"),
                                            QStringLiteral("انصراف")}));
    // The default answer queues only the new recipients.
    QCOMPARE(question.defaultButton, 0);
    QCOMPARE(shown.size(), answer == 2 ? 0 : 1); // cancel says nothing more
    QList<int> codes;
    for (const QSqlRecord &r : queued())
        codes << r.value("studentcode").toInt();
    QCOMPARE(codes, queuedCodes);
}

void ComposeDialogTest::generateWithABrokenTemplateWritesNothing()
{
    addTemplate("s", "good", "good", kNoneSet);
    addTemplate("s", "bad", "bad", "1_1_1");
    addStudent(1, 11, "A", "B");
    m_dialog->show();
    // Makes the broken template current; this reports it once.
    moveTo(rowOf("bad"));
    MessageBox::takeRecorded(); // the broken template is reported
    click("smsbtn");
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Error);
    // The broken flags stop generation before anything is written.
    QCOMPARE(count("smstmp"), 0);
}

void ComposeDialogTest::weekdaysFromThePicker_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("day");
    QTest::newRow("1404/02/16") << jalaliDate(1404, 2, 16) << "1404/02/16"
                                << QStringLiteral("سه شنبه");
    QTest::newRow("1404/01/01") << jalaliDate(1404, 1, 1) << "1404/01/01" << QStringLiteral("جمعه");
    // The 30th of the twelfth month exists only in a leap year.
    QTest::newRow("1403/12/30 leap day")
        << jalaliDate(1403, 12, 30) << "1403/12/30" << QStringLiteral("پنجشنبه");
    QTest::newRow("1404/02/31") << jalaliDate(1404, 2, 31) << "1404/02/31"
                                << QStringLiteral("چهارشنبه");
}

void ComposeDialogTest::weekdaysFromThePicker()
{
    QFETCH(QDate, date);
    QFETCH(QString, text);
    QFETCH(QString, day);
    QVERIFY(date.isValid());
    addTemplate("s", "P1", "text", "0_0_1_1_0_0_0_0_0_0_0");
    addStudent(1, 11, "A", "B");
    m_dialog->show();
    dateEdit()->setDate(date);
    QCOMPARE(dateEdit()->text(), text);
    // A date more than 30 days back is asked about first; queued all the same.
    const bool asked = date.daysTo(kToday) > Tmakesmsfrm::kLongAgoDays;
    if (asked)
        MessageBox::setNextAnswer(0);
    click("smsbtn");
    QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    if (asked)
        QCOMPARE(shown.takeFirst().kind, MessageBox::Kind::Question);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, queuedMessage());
    const QSqlRecord r = queued().value(0);
    QCOMPARE(r.value("day").toString(), day);
    QCOMPARE(r.value("date").toString(), text);
}

void ComposeDialogTest::typedTextsSurviveReopening()
{
    addTemplate("s", "P1", "text", kAllSet);
    m_dialog->show();
    const QStringList lines{"horsedt",  "jalaseedt", "placeedt",
                            "ellatedt", "moneyedt",  "marasemedt"};
    for (const QString &name : lines)
        child<QLineEdit>(qPrintable(name))->setText(name + " 'typed'");
    child<QPlainTextEdit>("darsedt")->setPlainText("line 1\nline 2");
    // The date is changed too, to show that it alone is reset.
    dateEdit()->setDate(jalaliDate(1404, 5, 1));
    // The close button only hides, so the box texts survive until the next showing.
    click("RzBitBtn1");
    QVERIFY(!m_dialog->isVisible());

    m_dialog->show();
    for (const QString &name : lines)
        QCOMPARE(child<QLineEdit>(qPrintable(name))->text(), name + " 'typed'");
    QCOMPARE(child<QPlainTextEdit>("darsedt")->toPlainText(), "line 1\nline 2");
    // Each showing starts the date box on today again.
    QCOMPARE(dateEdit()->text(), "1404/02/16");
}

// Only the program's own showing starts the dialog afresh (today's date,
// the first template); a window restored from the task bar keeps them.
void ComposeDialogTest::restoringFromTheTaskBarKeepsDateAndTemplate()
{
    addTemplate("s", "P1", "first", kAllSet);
    addTemplate("s", "P2", "second", kAllSet);
    m_dialog->show();
    // A template other than the first, so keeping the choice shows up.
    moveTo(rowOf("second"));
    dateEdit()->setDate(jalaliDate(1404, 3, 1));
    // The task-bar restore does not count as the program's own showing.
    testsupport::restoreFromTaskBar(m_dialog.get());
    QCOMPARE(grid()->currentValue("paterncode").toString(), "P2");
    QCOMPARE(dateEdit()->date(), jalaliDate(1404, 3, 1));
    QCOMPARE(child<QLabel>("Label1")->text(), "second");

    m_dialog->hide();
    // The program's own hide and show: today's date again.
    m_dialog->show();
    QCOMPARE(dateEdit()->date(), kToday);
}

// Opened again, the dialog is on the template chosen last while the list
// still has it (for the same audience); otherwise on the first.
void ComposeDialogTest::reopeningKeepsTheChosenTemplate()
{
    addTemplate("s", "P1", "first", kNoneSet);
    addTemplate("s", "P2", "second", "0_0_0_0_1_0_0_0_0_0_0");
    addTemplate("s", "P3", "third", kNoneSet);
    // A teachers' template with the same code as the students' P2.
    addTemplate("t", "P2", "for teachers", kNoneSet);
    m_dialog->show();
    moveTo(rowOf("second"));
    m_dialog->hide();
    m_dialog->show();
    QCOMPARE(grid()->currentValue("paterncode").toString(), "P2");
    QCOMPARE(child<QLabel>("Label1")->text(), "second");
    QCOMPARE(visibleBoxes(), QStringList{"saatbox"});
    // P2's fifth entry, the time, is set.
    QCOMPARE(m_dialog->pstringlist().value(4), "1");

    // A fresh download that still has it, with the list in another order.
    store::exec(db(), "DELETE FROM SmsPatern WHERE paterncode = 'P1'");
    // P1 is deleted and stored again, so it now comes after P2 and P3; P2 is still found by its
    // code.
    addTemplate("s", "P1", "first", kNoneSet);
    m_dialog->hide();
    m_dialog->show();
    QCOMPARE(grid()->currentValue("paterncode").toString(), "P2");

    // The teachers' list has a P2 too: another audience starts at the top.
    m_context->setTask(ui::Task::TeacherMessages);
    m_dialog->hide();
    m_dialog->show();
    QCOMPARE(child<QLabel>("Label1")->text(), "for teachers");
    m_context->setTask(ui::Task::StudentMessages);
    m_dialog->hide();
    m_dialog->show();
    // Back to students, the test expects the top row.
    QCOMPARE(grid()->currentRow(), 0);

    // Gone from the list: the first template.
    moveTo(rowOf("third"));
    // The chosen template is gone, so the next showing falls back to the first.
    store::exec(db(), "DELETE FROM SmsPatern WHERE paterncode = 'P3'");
    m_dialog->hide();
    m_dialog->show();
    QCOMPARE(grid()->currentRow(), 0);
    // The label follows whichever row is current.
    QCOMPARE(child<QLabel>("Label1")->text(), grid()->currentValue("paternmatn").toString());
}

// At its default size the dialog lists at least five templates, each on
// one line, however long its text.
void ComposeDialogTest::listShowsFiveTemplatesAtDefaultSize()
{
    // Every line of the preview panel: a recipient without a mobile number,
    // two sharing a number, one on the stop list.
    for (int i = 1; i <= 6; ++i)
        addTemplate("s", QStringLiteral("P%1").arg(i), persianText(100 + i), kAllSet);
    // Two students with the same code get the same number, "09121234567".
    addStudent(1, 1234567, QStringLiteral("علی"), QStringLiteral("احمدی"));
    addStudent(1, 1234567, QStringLiteral("رضا"), QStringLiteral("احمدی"));
    // Code 12 gives "091212", which the preview counts as no mobile number.
    addStudent(1, 12, QStringLiteral("زهرا"), QStringLiteral("کریمی"));
    addStudent(1, 7654321, QStringLiteral("سارا"), QStringLiteral("نوری"));
    // Code 7654321 gives this number, so that student is on the stop list.
    message::addToOptOut(db(), QStringLiteral("09127654321"), QStringLiteral("1404/02/16"));
    m_dialog->show();
    // Row positions and heights are only known once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QTableView *view = grid()->view();
    int shown = 0;
    for (int r = 0; r < grid()->model()->rowCount(); ++r) {
        const int top = view->rowViewportPosition(r);
        // Counts only the rows that fit wholly inside the viewport.
        if (top >= 0 && top + view->rowHeight(r) <= view->viewport()->height())
            ++shown;
    }
    // All three notes showing makes the preview panel as tall as it can get, leaving the least
    // room for the list.
    QVERIFY(child<QLabel>("nomobilelabel")->isVisible());
    QVERIFY(child<QLabel>("sharednumbers")->isVisible());
    QVERIFY(child<QLabel>("optedoutlabel")->isVisible());
    QVERIFY2(shown >= 5, qPrintable(QStringLiteral("%1 of %2 px, rows of %3 px")
                                        .arg(shown)
                                        .arg(view->viewport()->height())
                                        .arg(view->rowHeight(0))));
}

// The preview is right to left and on the right, also when its text starts
// with Latin letters or a number.
void ComposeDialogTest::previewIsOnTheRight_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Persian") << QStringLiteral("جلسه فردا");
    QTest::newRow("a Latin word first") << QStringLiteral("Dear ولی گرامی");
    // A token is shown as it stands, not replaced.
    QTest::newRow("a token left as it stands") << QStringLiteral("%stuname% گرامی");
    QTest::newRow("a number first") << QStringLiteral("12 دانش آموز");
}

void ComposeDialogTest::previewIsOnTheRight()
{
    QFETCH(QString, text);
    addTemplate("s", "P1", text, kNoneSet);
    m_dialog->show();
    auto *preview = child<QPlainTextEdit>("previewtext");
    QCOMPARE(preview->toPlainText(), text);
    QTextDocument *doc = preview->document();
    // The document itself is right to left, whatever the first letter is.
    QCOMPARE(doc->defaultTextOption().textDirection(), Qt::RightToLeft);
    const QTextLine line = doc->firstBlock().layout()->lineAt(0);
    QVERIFY(line.isValid());
    // The one line ends at the right edge, with room on its left.
    const QRectF drawn = line.naturalTextRect();
    // The line's right edge lies within 12 px of the text width.
    QVERIFY2(drawn.right() > doc->textWidth() - 12,
             qPrintable(QStringLiteral("%1 of %2").arg(drawn.right()).arg(doc->textWidth())));
    // Its left edge lies past a third of the width, so the short text sits on the right.
    QVERIFY(drawn.left() > doc->textWidth() / 3);
}

// A message of more than two parts: the preview's line turns red with the
// parts of all marked recipients, and generating asks once, «تولید پیامک»
// first; the answer decides.
void ComposeDialogTest::manyPartsAreAskedAboutOnce_data()
{
    QTest::addColumn<int>("length"); // of the template's text
    QTest::addColumn<int>("answer"); // -1: no question
    QTest::addColumn<int>("queued");
    // 134 characters are two Unicode parts of 67, so there is no question.
    QTest::newRow("two parts: no word") << 134 << -1 << 3;
    // 135 characters need a third part. Answer 0, "generate", queues all three students.
    QTest::newRow("three parts, generated") << 135 << 0 << 3;
    // Answer 1 cancels, and nothing is queued.
    QTest::newRow("three parts, cancelled") << 135 << 1 << 0;
}

void ComposeDialogTest::manyPartsAreAskedAboutOnce()
{
    QFETCH(int, length);
    QFETCH(int, answer);
    QFETCH(int, queued);
    addTemplate("s", "P1", persianText(length), kNoneSet);
    for (int code = 11; code <= 13; ++code)
        addStudent(1, code, "A", "B");
    m_dialog->show();
    // The preview's line: this message's parts beside all of them, in red
    // from three parts on.
    auto *size = child<QLabel>("previewsize");
    auto *total = child<QLabel>("previewtotal");
    const bool many = answer >= 0;
    // Both labels sit on one line.
    QCOMPARE(size->mapTo(m_dialog.get(), QPoint()).y(), total->mapTo(m_dialog.get(), QPoint()).y());
    for (QLabel *label : {size, total})
        QCOMPARE(label->palette().color(QPalette::WindowText) == QColor(170, 0, 0), many);
    // 135 characters and 3 parts, in Persian digits.
    QCOMPARE(size->text(), many ? QStringLiteral("۱۳۵ نویسه، ۳ بخش (یونیکد)")
                                : QStringLiteral("۱۳۴ نویسه، ۲ بخش (یونیکد)"));
    // Three marked students at 3 parts each make 9; at 2 parts each, 6.
    QCOMPARE(total->text(), many
                                ? QStringLiteral("همه گیرندگان انتخاب شده: ۳ پیامک، روی هم ۹ بخش")
                                : QStringLiteral("همه گیرندگان انتخاب شده: ۳ پیامک، روی هم ۶ بخش"));
    // The tip is shown only when there are many parts.
    QCOMPARE(size->toolTip(), many ? Tmakesmsfrm::kManyPartsTip : QString());

    if (many)
        MessageBox::setNextAnswer(answer);
    click("smsbtn");
    QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    if (many) {
        const MessageBox::Shown question = shown.takeFirst();
        QCOMPARE(question.kind, MessageBox::Kind::Question);
        // Filled with three, three and nine in Persian digits.
        QCOMPARE(question.text, Tmakesmsfrm::kManyParts.arg(
                                    QStringLiteral("۳"), QStringLiteral("۳"), QStringLiteral("۹")));
        QCOMPARE(question.buttons,
                 (QStringList{QStringLiteral("تولید پیامک"), QStringLiteral("انصراف")}));
        // The default is to generate.
        QCOMPARE(question.defaultButton, 0);
    }
    // Asked once: no further question, the usual message when generated.
    QCOMPARE(shown.size(), queued > 0 ? 1 : 0);
    if (queued > 0)
        QCOMPARE(shown[0].kind, MessageBox::Kind::Information);
    QCOMPARE(count("smstmp"), queued);
}

void ComposeDialogTest::fetchFillsAnEmptyList()
{
    // A local relay server, serving its sample pages.
    relaydev::Server relay;
    relay.start();
    // Points the program at this server, with 2 s and 5 s limits.
    testsupport::setRelayEnvironment(relay.baseUrl(), 2s, 5s);

    m_dialog->show();
    // With no template the list is hidden and the fetch message is shown.
    QCOMPARE(MessageBox::takeRecordedTexts(), QStringList{Tmakesmsfrm::kFetchTemplates});
    QVERIFY(!grid()->isVisible());

    click("RzBitBtn2");
    // A good fetch says nothing.
    QCOMPARE(MessageBox::takeRecordedTexts(), QStringList{});
    QCOMPARE(relay.requests().size(), 1);
    // One request, to the templates endpoint.
    QCOMPARE(relay.requests()[0].endpoint, "templates");
    QVERIFY(grid()->isVisible());
    QCOMPARE(grid()->dataSet()->rowCount(), 6); // the sample page's templates for students
    QCOMPARE(m_dialog->pstringlist().size(), 11);
    QVERIFY(!child<QLabel>("Label1")->text().isEmpty());
}

void ComposeDialogTest::failedFetchKeepsTheList()
{
    addTemplate("s", "P1", "kept", kNoneSet);
    relaydev::Server relay;
    relay.start();
    testsupport::setRelayEnvironment(relay.baseUrl(), 2s, 5s);
    // The templates endpoint answers with status 500.
    relay.setFailure(relaydev::Endpoint::Templates, relaydev::Failure::Status500);
    m_dialog->show();

    click("RzBitBtn2");
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Error);
    QVERIFY(grid()->isVisible());
    // The failed fetch leaves the stored list as it was.
    QCOMPARE(grid()->dataSet()->rowCount(), 1);
    QCOMPARE(child<QLabel>("Label1")->text(), "kept");
    QCOMPARE(count("SmsPatern"), 1);

    // With the server gone the request cannot connect; that also fails with one error and keeps
    // the table.
    relay.stop();
    click("RzBitBtn2");
    QCOMPARE(MessageBox::takeRecorded().size(), 1);
    QCOMPARE(count("SmsPatern"), 1);
    QVERIFY(m_dialog->isVisible());
}

void ComposeDialogTest::sendButtonOpensTheSendDialog()
{
    addTemplate("s", "P1", "text", kNoneSet);
    m_dialog->show();
    click("sendsmsbtn"); // no send dialog set: nothing happens

    QDialog sender;
    sender.setObjectName("SmsSenderfrm");
    int asked = 0;
    // Counts each time the dialog asks the context for the send dialog.
    m_context->sendDialog = [&] {
        ++asked;
        return &sender;
    };
    bool wasModal = false;
    // Runs inside the send dialog's modal loop: it notes whether the dialog is the active modal
    // widget, then rejects it so the click returns.
    QTimer::singleShot(0, &sender, [&] {
        wasModal = QApplication::activeModalWidget() == &sender;
        sender.reject();
    });
    click("sendsmsbtn");
    QCOMPARE(asked, 1);
    // The send dialog was shown modally.
    QVERIFY(wasModal);
    QVERIFY(!sender.isVisible());
    // The compose dialog stays open, still on its template.
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(child<QLabel>("Label1")->text(), "text");
}

// The dialog needs a full QApplication, unlike the generation test.
QTEST_MAIN(ComposeDialogTest)
#include "tst_makesmsfrm.moc"
