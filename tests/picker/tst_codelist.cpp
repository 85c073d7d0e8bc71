// Marking the students or teachers whose codes the office pastes: reading
// the codes out of the pasted text or a workbook column, the one marking
// statement, and the picker's list dialog.
#include "compose/CodeListDialog.h"
#include "compose/PastedCodes.h"
#include "compose/Recipients.h"
#include "compose/Tminiselectformfrm.h"
#include "roster/WorkbookError.h"
#include "store/Sql.h"
#include "support/Controls.h"
#include "support/TempContext.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSqlQuery>
#include <QtTest>

using Audience = store::RosterKind;
using ui::MessageBox;

namespace {

// Fixture directory. VARZIL_TEST_DATA is joined to "/roster/" by literal concatenation, and file
// names are appended to it.
const QString kData = QStringLiteral(VARZIL_TEST_DATA "/roster/");

// Students: two rows share 1400001; 123 was imported as "00123"; 1400009 is
// marked before.
void insertStudents(const QSqlDatabase &db)
{
    // The row with a null code is never among the marked codes expected below.
    const QList<std::pair<QVariant, int>> rows{{1400001, 0}, {1400001, 0}, {1400002, 0},
                                               {"00123", 0}, {1400009, 1}, {QVariant(), 0}};
    for (const auto &[code, sel] : rows)
        store::exec(db, "INSERT INTO students (sel, StudentCode, LastName) VALUES (?, ?, 'x')",
                    {sel, code});
}

void insertTeachers(const QSqlDatabase &db)
{
    // Codes are inserted as both text and integers, so matching is checked against both storage
    // kinds.
    for (const QVariant &code : {QVariant("T12"), QVariant("0007"), QVariant(8), QVariant(20001)})
        store::exec(db, "INSERT INTO teachers (sel, teacherCode) VALUES (0, ?)", {code});
}

// The marked codes of a table, as text, in rowid order.
QStringList markedCodes(const QSqlDatabase &db, Audience audience)
{
    QStringList codes;
    // Table and code column come from store::rosterTable, so one query serves students or
    // teachers. Rowid order keeps duplicate codes in insertion order.
    QSqlQuery q = store::exec(
        db, QStringLiteral("SELECT %1 FROM %2 WHERE sel = 1 ORDER BY rowid")
                .arg(store::rosterTable(audience).codeColumn, store::rosterTable(audience).table));
    while (q.next())
        codes << compose::codeText(q.value(0));
    return codes;
}

QStringList texts(const QVariantList &codes)
{
    QStringList out;
    for (const QVariant &c : codes)
        out << compose::codeText(c);
    return out;
}

} // namespace

class CodeListTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pastedForms_data();
    void pastedForms();
    void workbookColumnLetters_data();
    void workbookColumnLetters();
    void workbookColumnIsReadWithTheProgramsReader_data();
    void workbookColumnIsReadWithTheProgramsReader();

    void marksExactlyTheListedRows_data();
    void marksExactlyTheListedRows();
    void teachersCodesWithLettersAndZeros();
    void emptyListChangesNoMark();
    void failureChangesNoMark();

    void dialogMarksAndListsTheUnknown();
    void dialogReadsAWorkbookColumn();

private:
    // Valid only between init and cleanup, while m_ctx exists.
    QSqlDatabase db() const { return m_ctx->Connection(); }
    // Shows the picker for the task and opens its list dialog.
    CodeListDialog *openDialog(ui::Task task);

    // A fresh context is built by each init and dropped by each cleanup, so every test starts from
    // empty tables.
    std::unique_ptr<testsupport::TempContext> m_ctx;
    // Created lazily by openDialog and reset in cleanup ahead of the context it was constructed
    // with.
    std::unique_ptr<Tminiselectformfrm> m_picker;
};

void CodeListTest::initTestCase()
{
    ui::installFontSubstitutes();
}

void CodeListTest::init()
{
    m_ctx = std::make_unique<testsupport::TempContext>(QDate(2024, 11, 2), "codelist");
    // Message boxes are recorded from here on, so a test can read their texts with
    // takeRecordedTexts.
    MessageBox::startRecording();
}

void CodeListTest::cleanup()
{
    // Checked while recording is still on. The picker is then reset before the context.
    testsupport::expectNoMessageLeft();
    MessageBox::stopRecording();
    m_picker.reset();
    m_ctx.reset();
}

// Reading codes ----------------------------------------------------------

void CodeListTest::pastedForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("teachers");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<int>("repeated");

    QTest::newRow("one a line") << "1400001\n1400002\n1400003" << false
                                << QStringList{"1400001", "1400002", "1400003"} << 0;
    // Persian and Arabic-Indic digits are read as Latin digits.
    QTest::newRow("Persian and Arabic-Indic digits")
        << QStringLiteral("۱۴۰۰۰۰۱\n١٤٠٠٠٠٢") << false << QStringList{"1400001", "1400002"} << 0;
    // The title row yields no code, and CR LF line ends are accepted.
    QTest::newRow("spreadsheet column with a title row")
        << QStringLiteral("کد دانش آموز\r\n1400001\r\n1400002\r\n") << false
        << QStringList{"1400001", "1400002"} << 0;
    // In tab-separated rows, three-digit class numbers and phone numbers in any written form are
    // skipped, leaving only the student codes.
    QTest::newRow("roster block: class, grade, phones skipped")
        << QStringLiteral("101\tدهم\t1400001\tعلی\t09121234567\n"
                          "102\tیازدهم\t1400002\tسارا\t+98 912 345 6789\n"
                          "103\tدهم\t1400003\tرضا\t989121112233")
        << false << QStringList{"1400001", "1400002", "1400003"} << 0;
    // Codes are found after a Persian comma and even joined to a word. The slashed date and the
    // three-digit class are not taken.
    QTest::newRow("codes in running text, a date and a class skipped")
        << QStringLiteral("غایبان امروز ۱۴۰۳/۰۸/۱۲ کلاس 101: 1400001، 1400002 و1400003 (سه نفر)")
        << false << QStringList{"1400001", "1400002", "1400003"} << 0;
    // Leading zeros are dropped, so the different spellings of 123 become one code.
    QTest::newRow("leading zeros: one number")
        << "00123\n123\n0000123, 12345" << false << QStringList{"123", "12345"} << 1;
    // repeated counts extra occurrences: 1400001 listed three times gives 2.
    QTest::newRow("listed twice counts once")
        << "1400001, 1400001;1400002\t1400001" << false << QStringList{"1400001", "1400002"} << 2;
    // A ten-digit number with leading zeros loses them: 0012345678 becomes 12345678.
    QTest::newRow("a national code") << "0012345678" << false << QStringList{"12345678"} << 0;
    // Over-long digit runs are neither taken nor split into shorter codes.
    QTest::newRow("longer than a code, or part of one")
        << "1234567890123\n12345678901234567" << false << QStringList{} << 0;
    // Ten digits starting with 9 is kept, even though such a number passes as a mobile in the
    // mobile-number check.
    QTest::newRow("a number without its 0 may be a code")
        << "9121234567" << false << QStringList{"9121234567"} << 0;
    // Numbers of up to four digits are not taken as student codes.
    QTest::newRow("short numbers are no student codes")
        << "7\n12\n1403" << false << QStringList{} << 0;
    QTest::newRow("empty paste") << "" << false << QStringList{} << 0;
    QTest::newRow("words and blanks only")
        << QStringLiteral("  \n\t سلام، غایب ندارد ") << false << QStringList{} << 0;
    // For teachers, a short number alone on its line is a code, with zeros dropped (0012 → 12).
    // Letter codes like T12 are kept, while "t-1" is not.
    QTest::newRow("teachers: short codes alone in a cell, codes with letters")
        << QStringLiteral("کد دبیر\n7\n0012\nT12\nt-1\t20001") << true
        << QStringList{"7", "12", "T12", "20001"} << 0;
    QTest::newRow("teachers: no short number of running text")
        << QStringLiteral("دبیر کلاس 101 در سال 1403، کد 20001") << true << QStringList{"20001"}
        << 0;
    QTest::newRow("students: a word with letters is no code")
        << "T12" << false << QStringList{} << 0;
}

void CodeListTest::pastedForms()
{
    QFETCH(QString, text);
    QFETCH(bool, teachers);
    QFETCH(QStringList, codes);
    QFETCH(int, repeated);
    const compose::PastedCodes got =
        compose::readPastedCodes(text, teachers ? Audience::Teachers : Audience::Students);
    QCOMPARE(texts(got.codes), codes);
    QCOMPARE(got.repeated, repeated);
    // Codes must be numbers unless they hold a letter. Here only T12 does, so containing 'T' tells
    // which ones must be QStrings.
    for (const QVariant &c : got.codes) // numbers as numbers, as the table stores them
        QCOMPARE(c.typeId() == QMetaType::QString, c.toString().contains(QLatin1Char('T')));
}

void CodeListTest::workbookColumnLetters_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<int>("column"); // -1: none

    // Letters count in base 26 from A = 1, minus one. XFD = 24·676 + 6·26 + 4 − 1 = 16383, the
    // last column, so XFE gives no column.
    QTest::newRow("A") << "A" << 0;
    QTest::newRow("lower case, blanks") << " d " << 3;
    QTest::newRow("AA") << "AA" << 26;
    QTest::newRow("last column") << "XFD" << 16383;
    QTest::newRow("beyond the last") << "XFE" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("a digit") << "1" << -1;
    QTest::newRow("a Persian letter") << QStringLiteral("د") << -1;
}

void CodeListTest::workbookColumnLetters()
{
    QFETCH(QString, letters);
    QFETCH(int, column);
    const std::optional<int> got = compose::workbookColumn(letters);
    QCOMPARE(got.value_or(-1), column);
}

// Fixtures written by xlwt and openpyxl: every row of the column to row
// 40,000, the title row too; codes too short for a student are skipped.
void CodeListTest::workbookColumnIsReadWithTheProgramsReader_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("teachers");
    QTest::addColumn<QStringList>("codes");

    // Column D: 999 in the title row, "00123", 456, "789", "  42  ", 40000
    // in row 40,000; 40001 in row 40,001 is not read.
    QTest::newRow("students.xls") << "students.xls"
                                  << "D" << false << QStringList{"123", "40000"};
    QTest::newRow("students.xlsx") << "students.xlsx"
                                   << "d" << false << QStringList{"123", "40000"};
    QTest::newRow("teachers.xls") << "teachers.xls"
                                  << "A" << true << QStringList{"T12", "7", "8"};
}

void CodeListTest::workbookColumnIsReadWithTheProgramsReader()
{
    QFETCH(QString, file);
    QFETCH(QString, column);
    QFETCH(bool, teachers);
    QFETCH(QStringList, codes);
    // The workbook column comes back as text and goes through readPastedCodes, so a pasted list
    // and a workbook column are read by one reader.
    const QString text =
        compose::readWorkbookColumn(kData + file, *compose::workbookColumn(column));
    const compose::PastedCodes got =
        compose::readPastedCodes(text, teachers ? Audience::Teachers : Audience::Students);
    QCOMPARE(texts(got.codes), codes);

    // A file that is not there: the reader's error, naming the file.
    try {
        // A missing file throws WorkbookError with Reason::Missing. If nothing is thrown, QFAIL
        // ends the test.
        compose::readWorkbookColumn(kData + "missing.xlsx", 0);
        QFAIL("no error");
    } catch (const roster::WorkbookError &e) {
        QCOMPARE(e.reason(), roster::WorkbookError::Reason::Missing);
        QVERIFY2(e.message().contains("missing.xlsx"), qPrintable(e.message()));
    }
}

// Marking ------------------------------------------------------------------

void CodeListTest::marksExactlyTheListedRows_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QStringList>("marked");

    // Both rows of 1400001, and 123 found by "00123"; 1400009 was marked.
    QTest::newRow("replace") << true << QStringList{"1400001", "1400001", "1400002", "123"};
    // Adding keeps 1400009, marked before; rowid order puts it last.
    QTest::newRow("add") << false << QStringList{"1400001", "1400001", "1400002", "123", "1400009"};
}

void CodeListTest::marksExactlyTheListedRows()
{
    QFETCH(bool, replace);
    QFETCH(QStringList, marked);
    insertStudents(db());
    // 5550001 and 7770001 match no row, and 1400001 is listed twice.
    const compose::PastedCodes codes = compose::readPastedCodes(
        "1400001\n00123\n5550001\n1400002\n1400001\n7770001", Audience::Students);
    const compose::ListMarking m =
        compose::markListed(db(), Audience::Students, codes.codes, replace);
    QCOMPARE(markedCodes(db(), Audience::Students), marked);
    // listed counts distinct codes (five); marked counts rows: 2 for 1400001, 1 for 1400002 and 1
    // for the "00123" row, making 4.
    QCOMPARE(m.listed, 5);
    QCOMPARE(m.marked, 4);
    QCOMPARE(m.unknown, (QStringList{"5550001", "7770001"}));
    // shared lists each code that matched more than one row, with its row count.
    QCOMPARE(m.shared, (QList<std::pair<QString, int>>{{"1400001", 2}}));

    // repeated comes from the reader, not from markListed, so it is passed in separately. Counts
    // are written in Persian digits while codes keep Latin digits.
    const QString text = compose::listMarkingText(m, Audience::Students, codes.repeated);
    QCOMPARE(text.split('\n'),
             (QStringList{QStringLiteral("۵ کد در فهرست بود و ۴ دانش آموز علامت خورد."),
                          QStringLiteral("۱ کد تکراری یک بار شمرده شد."),
                          QStringLiteral("کد 1400001 از آن ۲ ردیف است و هر ۲ ردیف علامت خوردند."),
                          QStringLiteral("۲ کد با هیچ دانش آموزی جور نبود؛ این کدها در کادر پایین "
                                         "آمده اند.")}));
    // The temporary table is gone with its codes.
    QVERIFY(!db().tables(QSql::AllTables).contains("listed_codes"));
    // SQLite lists temporary tables in sqlite_temp_master, so this checks that the codes'
    // temporary table was dropped after marking.
    QSqlQuery temp = store::exec(db(), "SELECT count(*) FROM sqlite_temp_master "
                                       "WHERE name = 'listed_codes'");
    QVERIFY(temp.next());
    QCOMPARE(temp.value(0).toInt(), 0);
}

// Teachers' codes: a text code matches as written, zeros were dropped by
// the import; the students' marks are left alone.
void CodeListTest::teachersCodesWithLettersAndZeros()
{
    insertTeachers(db());
    insertStudents(db());
    const compose::PastedCodes codes =
        compose::readPastedCodes("T12\n7\nt12\n20001", Audience::Teachers);
    const compose::ListMarking m = compose::markListed(db(), Audience::Teachers, codes.codes, true);
    QCOMPARE(markedCodes(db(), Audience::Teachers), (QStringList{"T12", "7", "20001"}));
    // Text codes match with their case, so "t12" does not find T12.
    QCOMPARE(m.unknown, QStringList{"t12"});
    // Marking teachers leaves the students' table untouched.
    QCOMPARE(markedCodes(db(), Audience::Students), QStringList{"1400009"});
    QVERIFY(
        compose::listMarkingText(m, Audience::Teachers, 0).contains(QStringLiteral("هیچ دبیری")));
}

// Nothing to mark: even "replace" keeps the marks made.
void CodeListTest::emptyListChangesNoMark()
{
    insertStudents(db());
    // Even with replace, an empty list clears nothing.
    const compose::ListMarking m = compose::markListed(db(), Audience::Students, {}, true);
    QCOMPARE(m.listed, 0);
    QCOMPARE(markedCodes(db(), Audience::Students), QStringList{"1400009"});
    QCOMPARE(compose::listMarkingText(m, Audience::Students, 0),
             QStringLiteral("در متن هیچ کدی پیدا نشد؛ هیچ علامتی تغییر نکرد."));
}

// A failing statement leaves every mark as it was (clearing included), and
// the next marking works.
void CodeListTest::failureChangesNoMark()
{
    insertStudents(db());
    // The trigger aborts setting 1400002's mark partway through marking. Afterwards 1400009 is
    // still marked, so the clearing is undone together with the marks.
    store::exec(db(), "CREATE TRIGGER no_1400002 BEFORE UPDATE OF sel ON students "
                      "WHEN NEW.StudentCode = 1400002 AND NEW.sel = 1 "
                      "BEGIN SELECT RAISE(ABORT, 'locked row'); END");
    QVERIFY_THROWS_EXCEPTION(
        AppError, compose::markListed(db(), Audience::Students, {1400001, 1400002}, true));
    QCOMPARE(markedCodes(db(), Audience::Students), QStringList{"1400009"});
    store::exec(db(), "DROP TRIGGER no_1400002");
    // The next marking succeeds, showing the failed one left nothing behind that blocks later
    // statements.
    compose::markListed(db(), Audience::Students, {1400002}, true);
    QCOMPARE(markedCodes(db(), Audience::Students), QStringList{"1400002"});
}

// The dialog -------------------------------------------------------------

CodeListDialog *CodeListTest::openDialog(ui::Task task)
{
    // Built once per test, so a second openDialog reuses the same picker.
    if (!m_picker)
        m_picker = std::make_unique<Tminiselectformfrm>(*m_ctx);
    // The task is set before showing; it decides whether the picker serves students or teachers.
    m_ctx->setTask(task);
    m_picker->show();
    // Returning nullptr makes the caller's QVERIFY fail instead of driving a window that never
    // appeared.
    if (!QTest::qWaitForWindowExposed(m_picker.get()))
        return nullptr;
    testsupport::click(m_picker.get(), "listbtn");
    // The dialog may not exist after the click, hence the null check before waiting on it.
    CodeListDialog *dialog = m_picker->codeListDialog();
    if (dialog && !QTest::qWaitForWindowExposed(dialog))
        return nullptr;
    return dialog;
}

void CodeListTest::dialogMarksAndListsTheUnknown()
{
    insertStudents(db());
    CodeListDialog *d = openDialog(ui::Task::StudentMessages);
    QVERIFY(d && d->isModal());
    QCOMPARE(d->windowTitle(), QStringLiteral("انتخاب از فهرست"));
    QCOMPARE(d->layoutDirection(), Qt::RightToLeft);
    auto *replace = testsupport::child<QRadioButton>(d, "replaceR");
    auto *add = testsupport::child<QRadioButton>(d, "addR");
    QCOMPARE(replace->text(), QStringLiteral("جایگزینی انتخاب ها"));
    QCOMPARE(add->text(), QStringLiteral("افزودن به انتخاب ها"));
    QVERIFY(replace->isChecked());
    auto *result = testsupport::child<QLabel>(d, "resultlbl");
    auto *unknown = testsupport::child<QPlainTextEdit>(d, "unknowntxt");
    // The result label and the unknown-codes box stay hidden until a list has been marked.
    QVERIFY(!result->isVisible() && !unknown->isVisible());

    // The picker showed with no mark; a tick made by hand goes when replacing.
    grid::DataGrid *list = testsupport::child<grid::DataGrid>(m_picker.get(), "dbtable");
    QVERIFY(testsupport::chooseRow(list, "StudentCode", "1400002"));
    // Ticks 1400002 by hand through the model. Replace mode must then clear it, since it is
    // missing from the expected marks.
    list->model()->toggle(list->model()->index(list->view()->currentIndex().row(), 0));
    // The title line gives no code, the Persian-digit code matches both 1400001 rows, 00123
    // matches the "00123" row, and 5550001 is unknown.
    testsupport::child<QPlainTextEdit>(d, "codestxt")
        ->setPlainText(QStringLiteral("کد\n۱۴۰۰۰۰۱\n5550001\n00123"));
    testsupport::click(d, "okbtn");
    QCOMPARE(markedCodes(db(), Audience::Students), (QStringList{"1400001", "1400001", "123"}));
    QVERIFY(result->isVisible());
    // Three codes listed, including the unknown one, and three rows marked: two for 1400001 and
    // one for 123.
    QVERIFY(result->text().startsWith(QStringLiteral("۳ کد در فهرست بود و ۳ دانش آموز علامت")));
    QVERIFY(unknown->isVisible());
    QCOMPARE(unknown->toPlainText(), "5550001");
    testsupport::click(d, "copybtn");
    QCOMPARE(QGuiApplication::clipboard()->text(), "5550001");
    // The picker's ticks show the marks at once.
    QStringList ticked;
    // Column 0 carries the tick state and column 1 the code text. The list is sorted because the
    // model's row order need not match rowid order.
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        if (list->model()->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
            ticked << list->model()->cellText(r, 1);
    }
    ticked.sort();
    QCOMPARE(ticked, (QStringList{"123", "1400001", "1400001"}));

    // Adding keeps them; every code matched: no box of unknown codes.
    add->click();
    testsupport::child<QPlainTextEdit>(d, "codestxt")->setPlainText("1400002");
    testsupport::click(d, "okbtn");
    QCOMPARE(markedCodes(db(), Audience::Students),
             (QStringList{"1400001", "1400001", "1400002", "123"}));
    QVERIFY(!unknown->isVisible());

    // Teachers, in the same picker shown again.
    testsupport::click(d, "closebtn");
    QVERIFY(!d->isVisible());
    insertTeachers(db());
    m_picker->hide();
    d = openDialog(ui::Task::TeacherMessages);
    QVERIFY(d);
    // result is the label fetched before closing, so the reopened dialog is the same object, with
    // its last outcome hidden.
    QVERIFY(result->isHidden()); // the last outcome is not shown again
    testsupport::child<QPlainTextEdit>(d, "codestxt")->setPlainText("T12\n8");
    testsupport::click(d, "okbtn");
    QCOMPARE(markedCodes(db(), Audience::Teachers), (QStringList{"T12", "8"}));
    QVERIFY(result->text().contains(QStringLiteral("۲ دبیر علامت خورد")));
}

void CodeListTest::dialogReadsAWorkbookColumn()
{
    insertStudents(db());
    // An extra student with code 40000 matches the workbook's row 40,000, the last row read.
    store::exec(db(), "INSERT INTO students (sel, StudentCode) VALUES (0, 40000)");
    CodeListDialog *d = openDialog(ui::Task::StudentMessages);
    QVERIFY(d);
    auto *column = testsupport::child<QComboBox>(d, "columncmb");
    QCOMPARE(column->currentText(), "D"); // the roster workbook's code column
    QStringList asked;
    // The replaced file chooser returns the fixture path without a real dialog and records the
    // filter it was asked with.
    d->setFileChooser([&](QWidget *, const QString &, const QString &filter) {
        asked << filter;
        return kData + "students.xlsx";
    });
    testsupport::click(d, "fromxlsbtn");
    QCOMPARE(asked, QStringList{"Excel (*.xls *.xlsx)"});
    const QString text = testsupport::child<QPlainTextEdit>(d, "codestxt")->toPlainText();
    // The column arrives verbatim, one cell a line, title row included. The reader then skips 999
    // and the other too-short numbers, so only 123 and 40000 are marked.
    QVERIFY2(text.startsWith("999\n00123\n"), qPrintable(text.left(40)));
    testsupport::click(d, "okbtn");
    QCOMPARE(markedCodes(db(), Audience::Students), (QStringList{"123", "40000"}));

    // A column that is no column: said, nothing read.
    column->setCurrentText("");
    testsupport::click(d, "fromxlsbtn");
    const QStringList shown = MessageBox::takeRecordedTexts();
    // The empty column name is reported through kBadColumn, and asked still has one entry, so the
    // chooser was not called.
    QCOMPARE(shown, QStringList{CodeListDialog::kBadColumn.arg("")});
    QCOMPARE(asked.size(), 1);
    // The chooser cancelled: the text stays.
    column->setCurrentText("A");
    // An empty path stands for a cancelled choice, and the pasted text must stay as it was.
    d->setFileChooser([](QWidget *, const QString &, const QString &) { return QString(); });
    testsupport::click(d, "fromxlsbtn");
    QCOMPARE(testsupport::child<QPlainTextEdit>(d, "codestxt")->toPlainText(), text);
}

QTEST_MAIN(CodeListTest)
#include "tst_codelist.moc"
