// The stop list's dialog: typing or pasting numbers with a reason, what is
// listed back, removing chosen rows after a question, writing the list to a
// workbook and reading it back from a workbook column.
#include "compose/OptOutDialog.h"
#include "compose/PastedCodes.h"
#include "message/OptOut.h"
#include "store/Sql.h"
#include "support/Controls.h"
#include "support/Rows.h"
#include "support/TempContext.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/GridModel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using ui::MessageBox;

// Each test gets a fresh temporary context and a new dialog, and message boxes are recorded so the
// tests can read what the dialog said.
class OptOutDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedNumbersAreAddedAndTheRestListedBack();
    void chosenRowsAreRemovedAfterTheQuestion();
    void exportedListIsReadBackFromItsColumn();

private:
    // Calls on child() and grid() need the dialog, so open() must have run first.
    QSqlDatabase db() const { return m_ctx->Connection(); }
    template <typename T> T *child(const char *name) const
    {
        return testsupport::child<T>(m_dialog.get(), name);
    }
    grid::DataGrid *grid() const { return child<grid::DataGrid>("dbtable"); }
    // Sorted so the comparisons do not depend on the order the grid shows its rows in.
    QStringList shownNumbers() const;
    void open();

    std::unique_ptr<testsupport::TempContext> m_ctx;
    std::unique_ptr<OptOutDialog> m_dialog;
};

void OptOutDialogTest::initTestCase()
{
    ui::installFontSubstitutes();
}

// The fixed day 2025-05-06 is 1404/02/16 in the Solar calendar, the date the dialog stamps on
// numbers it adds.
void OptOutDialogTest::init()
{
    m_ctx = std::make_unique<testsupport::TempContext>(QDate(2025, 5, 6), QStringLiteral("optout"));
    MessageBox::startRecording();
}

// Checked before recording stops, so any box a test did not take fails that test; the dialog is
// destroyed before the context it was built on.
void OptOutDialogTest::cleanup()
{
    testsupport::expectNoMessageLeft();
    MessageBox::stopRecording();
    m_dialog.reset();
    m_ctx.reset();
}

// The dialog reads the list when it is built, so numbers seeded before open() show at once.
void OptOutDialogTest::open()
{
    m_dialog = std::make_unique<OptOutDialog>(*m_ctx);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

QStringList OptOutDialogTest::shownNumbers() const
{
    QStringList numbers;
    // The column is found by its field name, not its position.
    const int column = grid()->model()->columnOfField("number");
    for (int r = 0; r < grid()->model()->rowCount(); ++r)
        numbers << grid()->model()->cellText(r, column);
    numbers.sort();
    return numbers;
}

// Traced: the four lines are a title, a grouped number in Persian digits (becomes 09123456789,
// added), a +98 form of 09121111111 (already listed, left as it was) and a landline; the title and
// the landline are the 2 non-mobile entries.
void OptOutDialogTest::typedNumbersAreAddedAndTheRestListedBack()
{
    message::addToOptOut(db(), QStringLiteral("09121111111"), QStringLiteral("1404/01/01"));
    open();
    QCOMPARE(shownNumbers(), QStringList{"09121111111"});
    QCOMPARE(child<QLabel>("countlbl")->text(), QStringLiteral("۱ شماره در فهرست"));

    child<QPlainTextEdit>("numberstxt")
        ->setPlainText(QStringLiteral("شماره\n۰۹۱۲ ۳۴۵ ۶۷۸۹\n+98 912 111 1111\n02188776655"));
    // The blanks around the reason are dropped before it is stored.
    child<QLineEdit>("reasonedt")->setText(QStringLiteral(" درخواست ولی "));
    testsupport::click(m_dialog.get(), "Addbtn");
    QCOMPARE(child<QLabel>("resultlbl")->text(),
             QStringLiteral("۱ شماره به «فهرست لغو ارسال» افزوده شد؛ ۱ شماره از پیش در فهرست بود "
                            "و همان گونه ماند؛ ۲ مورد شماره همراه نبود و افزوده نشد."));
    QCOMPARE(child<QPlainTextEdit>("notmobiletxt")->toPlainText(),
             QStringLiteral("شماره\n02188776655"));
    QVERIFY(child<QPlainTextEdit>("notmobiletxt")->isVisibleTo(m_dialog.get()));
    // What was added leaves the box; what was listed back stays to mend.
    QCOMPARE(child<QPlainTextEdit>("numberstxt")->toPlainText(),
             QStringLiteral("شماره\n02188776655"));
    QCOMPARE(shownNumbers(), (QStringList{"09121111111", "09123456789"}));
    // The older row keeps its own date and empty reason; the new row gets today's date and the
    // trimmed reason.
    QCOMPARE(testsupport::rowTexts(db(), message::kOptOutListSql),
             (QStringList{"09123456789|1404/02/16|درخواست ولی", "09121111111|1404/01/01|"}));
}

// Three numbers are seeded and the first and third are chosen, so 09122222222 is the one expected
// to remain.
void OptOutDialogTest::chosenRowsAreRemovedAfterTheQuestion()
{
    message::addToOptOut(db(), QStringLiteral("09121111111\n09122222222\n09123333333"),
                         QStringLiteral("1404/01/01"));
    open();
    QTableView *view = grid()->view();
    QVERIFY(testsupport::chooseRow(grid(), "number", "09121111111"));
    const QModelIndex first = view->currentIndex();
    QVERIFY(testsupport::chooseRow(grid(), "number", "09123333333"));
    // chooseRow only moves the current cell, so both rows are added to the selection explicitly,
    // as whole rows.
    for (const QModelIndex &i : {first, view->currentIndex()})
        view->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // «انصراف» keeps them.
    MessageBox::setNextAnswer(1);
    testsupport::click(m_dialog.get(), "Delbtn");
    QStringList asked = MessageBox::takeRecordedTexts();
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].startsWith(QStringLiteral("۲ شماره برگزیده از «فهرست لغو ارسال» برداشته")),
             qPrintable(asked[0]));
    QCOMPARE(testsupport::count(db(), "optout"), 3);

    MessageBox::setNextAnswer(0);
    testsupport::click(m_dialog.get(), "Delbtn");
    QCOMPARE(MessageBox::takeRecordedTexts().size(), 1);
    QCOMPARE(message::readOptOut(db()), QSet<QString>{"09122222222"});
    QCOMPARE(shownNumbers(), QStringList{"09122222222"});
    QCOMPARE(child<QLabel>("resultlbl")->text(), QStringLiteral("۲ شماره از فهرست برداشته شد."));
}

// Writes the list to a workbook and reads it back, once into an empty list and once to a folder
// that does not exist.
void OptOutDialogTest::exportedListIsReadBackFromItsColumn()
{
    message::addToOptOut(db(), QStringLiteral("09121111111\n09122222222"),
                         QStringLiteral("1404/01/01"), QStringLiteral("لغو ۱۱"));
    open();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.xls"));
    // The injected chooser stands in for the file dialog and returns the temporary path, which
    // stays alive until the test ends.
    m_dialog->setSaveChooser([&](QWidget *, const QString &, const QString &) { return path; });
    testsupport::click(m_dialog.get(), "Exportbtn");
    const QStringList said = MessageBox::takeRecordedTexts();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].startsWith(QStringLiteral("۲ شماره در این فایل نوشته شد")), qPrintable(said[0]));
    // Text cells: the numbers keep their leading 0.
    QCOMPARE(compose::readWorkbookColumn(path, 0),
             QStringLiteral("شماره\n09121111111\n09122222222"));

    // Into an empty list, from column A of that workbook: the title row is
    // listed back.
    store::exec(db(), "DELETE FROM optout");
    // The rows are deleted behind the dialog's back, so the list is shown again to match the now
    // empty table.
    m_dialog->showList();
    m_dialog->setOpenChooser([&](QWidget *, const QString &, const QString &) { return path; });
    child<QComboBox>("columncmb")->setCurrentText("a");
    // fromxlsbtn only fills the numbers box from column A; nothing is stored until Addbtn is
    // pressed.
    testsupport::click(m_dialog.get(), "fromxlsbtn");
    testsupport::click(m_dialog.get(), "Addbtn");
    QCOMPARE(message::readOptOut(db()), (QSet<QString>{"09121111111", "09122222222"}));
    // The workbook's title cell is not a mobile number, so it is the one entry listed back.
    QCOMPARE(child<QPlainTextEdit>("notmobiletxt")->toPlainText(), QStringLiteral("شماره"));

    // A file that cannot be written: said once, the list unchanged.
    m_dialog->setSaveChooser([&](QWidget *, const QString &, const QString &) {
        return dir.filePath(QStringLiteral("no/such/folder/list.xls"));
    });
    testsupport::click(m_dialog.get(), "Exportbtn");
    const QStringList failed = MessageBox::takeRecordedTexts();
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed[0].contains(QStringLiteral("فایل اکسل نوشته نشد")), qPrintable(failed[0]));
}

QTEST_MAIN(OptOutDialogTest)
#include "tst_optoutdialog.moc"
