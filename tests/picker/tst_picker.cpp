/*
 * Tests the Tminiselectformfrm picker and the compose helpers behind it, using a temporary
 * database made for each test. A test fills the students or teachers table through insertRoster or
 * insertTeachers and shows the picker through open with a task number. It then drives the radio
 * buttons, class grid, list grid and tool buttons. Finally it checks the sel marks stored in the
 * tables, the codes the grid lists, the clipboard and the recorded message boxes. The helpers find
 * child widgets by object name, so they depend on the names the picker gives its widgets.
 */
#include "compose/CodeListDialog.h"
#include "compose/Recipients.h"
#include "compose/Tminiselectformfrm.h"
#include "message/OptOut.h"
#include "store/Sql.h"
#include "support/Controls.h"
#include "support/TempContext.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/FilterHeader.h"

#include <QClipboard>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolButton>
#include <QtTest>

#include <optional>

using grid::DataGrid;
using ui::MessageBox;

namespace {

// One roster row as insertRoster writes it. cls, grade and major are QVariants so a row can hold
// SQL NULL (a QString-typed variant with no value) as well as an empty string, and the class label
// rules treat these two differently.
struct Student
{
    // Written as StudentCode; shownCodes and marked return these values for comparison.
    int code;
    QString last;
    QVariant cls; // ClassName
    QVariant grade;
    QVariant major;
};

// Six students in three labelled classes and one without a label.
const QList<Student> kRoster{
    {1, "Rezaei", "101", {}, {}},
    {2, "Ahmadi", "101", {}, {}},
    {3, "Ahmadi", "102", {}, {}},
    {4, "Karimi", "", "10", QStringLiteral("تجربی")},
    {5, "Ahmadi", "", "10", QStringLiteral("تجربی")},
    {6, "Karimi", QVariant(QMetaType::fromType<QString>()), {}, {}},
};
// The label the class list builds for a student with an empty ClassName, grade "10" and this
// major: grade, underscore, major. Because "_" is also a LIKE wildcard, a restriction to this
// label matches one other character in that place too.
const QString kTajrobi = QStringLiteral("10_تجربی");

using Codes = QList<int>;

} // namespace

// QtTest runs each private slot as a test, with init before it and cleanup after it; each slot
// ending in _data supplies rows for the slot of the same name.
class PickerTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once for the whole run, before any picker is built.
    void initTestCase();
    void init();
    void cleanup();

    void classLabelForms_data();
    void classLabelForms();
    void classRestrictionMatchesWithLike_data();
    void classRestrictionMatchesWithLike();

    void studentsLook();
    void teachersLook();
    void showingClearsTheMarksOfTheTableInUseOnly_data();
    void showingClearsTheMarksOfTheTableInUseOnly();
    void markAllMarksExactlyTheRowsShown_data();
    void markAllMarksExactlyTheRowsShown();
    void clearAllReachesEveryClass();
    void theListFollowsTheClassRow();
    void clipboardHoldsTheStatementThatRan();
    void tickThenConfirmIsStoredBeforeComposeOpens();
    void ticksFollowTheMarksTakenInTheComposeDialog();
    void failingStatementIsShownOnce();
    void listCellsAreEditedInPlace();
    void codeTypedInOtherDigitsIsStoredWithLatinOnes();
    void markCountFollowsTheTicks();
    void listedRowsShowAndAreListedFromThePicker();

private:
    // The connection belongs to m_ctx, so it is usable only between init and cleanup.
    QSqlDatabase db() const { return m_ctx->Connection(); }
    void insertRoster(const QList<Student> &rows);
    void insertTeachers();
    // Sets the task and shows the picker as the main window does.
    void open(int task);
    // Looked up by object name on every call, so it needs m_picker to exist, which means open must
    // have run first.
    DataGrid *dbtable() const { return m_picker->findChild<DataGrid *>("dbtable"); }
    DataGrid *clsgrid() const { return m_picker->findChild<DataGrid *>("clsgrid"); }
    QRadioButton *radio(const char *name) const
    {
        return m_picker->findChild<QRadioButton *>(name);
    }
    // The default QAbstractButton covers both the push and the tool buttons; a caller can ask for
    // a subtype through T.
    template <typename T = QAbstractButton> T *button(const char *name) const
    {
        return m_picker->findChild<T *>(name);
    }
    void chooseClass(const QString &label);
    // With no grid given, the list grid is read.
    Codes shownCodes(DataGrid *grid = nullptr) const;
    Codes marked(const QString &table, const QString &codeColumn);
    Codes markedStudents() { return marked("students", "StudentCode"); }

    // Made new in init and reset last in cleanup, after the picker that was built from it.
    std::unique_ptr<testsupport::TempContext> m_ctx;
    // Built on the first open and kept across later open calls within a test, so a test can hide
    // the same picker and show it again.
    std::unique_ptr<Tminiselectformfrm> m_picker;
    // Set by a test that leaves an error box recorded on purpose; cleanup then skips the check
    // that every recorded message was taken.
    bool m_expectError = false;
};

void PickerTest::initTestCase()
{
    ui::installFontSubstitutes();
}

void PickerTest::init()
{
    // A new context for every test; the one from the test before was reset in cleanup.
    m_ctx =
        std::make_unique<testsupport::TempContext>(QDate(2024, 3, 20), QStringLiteral("picker"));
    m_expectError = false;
    // Recording starts before any picker exists, so boxes raised while the picker loads its list
    // are recorded too.
    MessageBox::startRecording();
}

void PickerTest::cleanup()
{
    // Unless a test expects an error, every message box it caused must have been taken by then.
    if (!m_expectError)
        testsupport::expectNoMessageLeft();
    MessageBox::stopRecording();
    // The picker was built from *m_ctx, so it is destroyed first and never outlives the context.
    m_picker.reset();
    m_ctx.reset();
}

void PickerTest::insertRoster(const QList<Student> &rows)
{
    // One INSERT per row. FirstName is made from the code, so each row gets its own first name.
    // Columns that are not named keep their table defaults.
    for (const Student &s : rows)
        store::exec(db(),
                    "INSERT INTO students (StudentCode, FirstName, LastName, ClassName, Grade, "
                    "Major) VALUES (?, ?, ?, ?, ?, ?)",
                    {s.code, QStringLiteral("نام%1").arg(s.code), s.last, s.cls, s.grade, s.major});
}

void PickerTest::insertTeachers()
{
    // Three teachers, two of them sharing a last name, so the name filter in
    // markAllMarksExactlyTheRowsShown shows codes 11 and 13.
    for (const auto &[code, last] :
         QList<std::pair<int, QString>>{{11, "Ahmadi"}, {12, "Jafari"}, {13, "Ahmadi"}})
        store::exec(db(),
                    "INSERT INTO teachers (teacherCode, FirstName, LastName) VALUES (?, ?, ?)",
                    {code, QStringLiteral("دبیر"), last});
}

void PickerTest::open(int task)
{
    // Only the first call builds the picker; later calls reuse it.
    if (!m_picker)
        m_picker = std::make_unique<Tminiselectformfrm>(*m_ctx);
    // The task is set before show, so the picker's showing sees the new task. The tests use 3 for
    // students and 4 for teachers.
    m_ctx->setTask(ui::Task(task));
    m_picker->show();
    // Waits until the window is exposed, so clicks placed by position land on laid-out widgets.
    QVERIFY(QTest::qWaitForWindowExposed(m_picker.get()));
}

void PickerTest::chooseClass(const QString &label)
{
    // Scans column 0 of the class grid for the exact label and clicks its cell's centre as a user
    // would. It then checks that the grid's current ClassName is that label. Because QCOMPARE and
    // QFAIL inside a helper only return from the helper, the calling test goes on after a failure
    // here.
    DataGrid *g = clsgrid();
    QTableView *v = g->view();
    for (int r = 0; r < g->model()->rowCount(); ++r) {
        if (g->model()->cellText(r, 0) == label) {
            // A row outside the visible area has a visualRect outside the viewport, so the row is
            // scrolled in before the click.
            v->scrollTo(g->model()->index(r, 0));
            QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                              v->visualRect(g->model()->index(r, 0)).center());
            QCOMPARE(g->currentValue("ClassName").toString(), label);
            return;
        }
    }
    QFAIL(qPrintable("no class " + label));
}

Codes PickerTest::shownCodes(DataGrid *grid) const
{
    grid = grid ? grid : dbtable();
    Codes codes;
    // Column 1 holds the code in both the student and the teacher list; column 0 is the tick. The
    // codes are sorted so comparisons do not depend on the grid's display order.
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        codes << grid->model()->cellText(r, 1).toInt();
    std::sort(codes.begin(), codes.end());
    return codes;
}

Codes PickerTest::marked(const QString &table, const QString &codeColumn)
{
    Codes codes;
    // Table and column names are pasted into the SQL text, so only fixed names from the tests are
    // passed. ORDER BY already sorts the result, and a row counts as marked when sel is 1.
    QSqlQuery q = store::exec(db(), "SELECT " + codeColumn + " FROM " + table +
                                        " WHERE sel = 1 ORDER BY " + codeColumn);
    while (q.next())
        codes << q.value(0).toInt();
    return codes;
}

// Class labels -------------------------------------------------------------

void PickerTest::classLabelForms_data()
{
    // Each row gives the stored ClassName, Grade and Major and the label that both the list
    // statement and the class list must produce from them.
    QTest::addColumn<QVariant>("className");
    QTest::addColumn<QVariant>("grade");
    QTest::addColumn<QVariant>("major");
    QTest::addColumn<QVariant>("label");

    // A QString-typed variant with no value, bound as SQL NULL, unlike "" which is an empty
    // string.
    const QVariant null(QMetaType::fromType<QString>());
    const QString riazi = QStringLiteral("ریاضی");
    QTest::newRow("ClassName") << QVariant("101") << QVariant("10") << QVariant(riazi)
                               << QVariant("101");
    // An empty ClassName gives way to the grade and major joined by "_".
    QTest::newRow("empty ClassName: grade_major")
        << QVariant("") << QVariant("10") << QVariant(QStringLiteral("تجربی"))
        << QVariant(kTajrobi);
    // An integer grade of 10 still yields the text label "10_" followed by the major.
    QTest::newRow("grade stored as a number")
        << QVariant("") << QVariant(10) << QVariant(riazi) << QVariant(QStringLiteral("10_ریاضی"));
    // A single space is not empty, so that ClassName is the label as it stands.
    QTest::newRow("blank ClassName is not empty")
        << QVariant(" ") << QVariant("10") << QVariant(riazi) << QVariant(" ");
    // A NULL ClassName stays NULL even though grade and major are present.
    QTest::newRow("NULL ClassName") << null << QVariant("10") << QVariant(riazi) << null;
    // With an empty ClassName the label is made from grade and major, and a NULL grade makes the
    // whole label NULL.
    QTest::newRow("empty ClassName, NULL grade") << QVariant("") << null << QVariant(riazi) << null;
}

void PickerTest::classLabelForms()
{
    QFETCH(QVariant, className);
    QFETCH(QVariant, grade);
    QFETCH(QVariant, major);
    QFETCH(QVariant, label);
    // A single row with code 1; the columns that are not named keep their defaults.
    store::exec(db(),
                "INSERT INTO students (StudentCode, ClassName, Grade, Major) VALUES (1,?,?,?)",
                {className, grade, major});

    // std::nullopt asks for the unrestricted list. Null-ness and text are both compared, because
    // toString of NULL is "" and alone would not tell "" from NULL.
    QSqlQuery list = store::exec(db(), compose::studentList(std::nullopt).sql);
    QVERIFY(list.next());
    QCOMPARE(list.record().fieldName(6), "ClassName");
    QCOMPARE(list.value("ClassName").isNull(), label.isNull());
    QCOMPARE(list.value("ClassName").toString(), label.toString());

    // The class list must have exactly one column, named ClassName, and here exactly one row.
    QSqlQuery classes = store::exec(db(), compose::classListSql());
    QVERIFY(classes.next());
    QCOMPARE(classes.record().count(), 1);
    QCOMPARE(classes.value("ClassName").isNull(), label.isNull());
    QCOMPARE(classes.value(0).toString(), label.toString());
    QVERIFY(!classes.next());
}

void PickerTest::classRestrictionMatchesWithLike_data()
{
    // Each row gives the label passed to studentList and the sorted codes that must be listed.
    QTest::addColumn<QString>("label");
    QTest::addColumn<Codes>("listed");

    QTest::newRow("plain label") << "101" << Codes{1};
    // kTajrobi matches code 2, whose label is built from grade and major, and code 3, which has
    // another character where "_" is. Code 4 has two underscores and does not match, because "_"
    // stands for exactly one character.
    QTest::newRow("_ stands for any one character") << kTajrobi << Codes{2, 3};
    QTest::newRow("quote in the label") << "O'Brien 1" << Codes{5};
    // SQLite's LIKE ignores case for ASCII letters, so "a1" matches codes 7 and 8.
    QTest::newRow("ASCII letters in either case") << "a1" << Codes{7, 8};
    // "%" matches every non-NULL label. Code 6 has a NULL ClassName, so its label stays NULL
    // despite its grade and major, and it is left out.
    QTest::newRow("% lists every label, never a NULL one") << "%" << Codes{1, 2, 3, 4, 5, 7, 8, 9};
    // The label is bound as a value, so its quote and SQL text match no row.
    QTest::newRow("SQL in the label is a value") << "x' OR 1=1 --" << Codes{};
    // An empty label could only match an empty label, and here no row has one: the empty ClassName
    // of code 2 became a grade_major label.
    QTest::newRow("empty label lists nothing") << "" << Codes{};
}

void PickerTest::classRestrictionMatchesWithLike()
{
    QFETCH(QString, label);
    QFETCH(Codes, listed);
    const QVariant null(QMetaType::fromType<QString>());
    // Nine rows, each chosen to probe one LIKE rule from the data rows.
    insertRoster({{1, "a", "101", {}, {}},
                  {2, "b", "", "10", QStringLiteral("تجربی")},
                  {3, "c", QStringLiteral("10xتجربی"), {}, {}},
                  {4, "d", QStringLiteral("10__تجربی"), {}, {}},
                  {5, "e", "O'Brien 1", {}, {}},
                  {6, "f", null, "10", "x"},
                  {7, "g", "a1", {}, {}},
                  {8, "h", "A1", {}, {}},
                  {9, "i", "50%", {}, {}}});

    // s holds the statement with placeholders and its bound values, and clipboardText, the same
    // statement with the label written in.
    const compose::ListStatement s = compose::studentList(label);
    // Runs a statement and returns its StudentCode values sorted, so the bound form and the
    // clipboard form can be compared.
    auto run = [&](const QString &sql, const QVariantList &values) {
        Codes codes;
        QSqlQuery q = store::exec(db(), sql, values);
        while (q.next())
            codes << q.value("StudentCode").toInt();
        std::sort(codes.begin(), codes.end());
        return codes;
    };
    QCOMPARE(run(s.sql, s.values), listed);
    // The clipboard's form, with the label written into it, lists the same.
    QCOMPARE(run(s.clipboardText, {}), listed);

    // Mark-all restricted to that class marks the same rows.
    compose::markAll(db(), store::RosterKind::Students, {"1=1", {}}, label);
    QCOMPARE(markedStudents(), listed);
}

// The dialog ---------------------------------------------------------------

void PickerTest::studentsLook()
{
    // Task 3 is the student list.
    insertRoster(kRoster);
    open(3);
    QCOMPARE(m_picker->windowTitle(), QStringLiteral("انتخاب"));
    QCOMPARE(m_picker->layoutDirection(), Qt::RightToLeft);

    auto *clsbox = m_picker->findChild<QGroupBox *>("clsbox");
    QVERIFY(clsbox && clsbox->isVisible());
    QCOMPARE(clsbox->title(), QStringLiteral("گزینه های انتخاب"));
    QCOMPARE(radio("R1")->text(), QStringLiteral("همه دانش اموزان"));
    QCOMPARE(radio("R2")->text(), QStringLiteral("پایه , کلاس انتخابی "));
    // The picker starts on its first option, with the class grid both hidden and disabled.
    QVERIFY(radio("R1")->isChecked());
    QVERIFY(!clsgrid()->isVisible() && !clsgrid()->isEnabled());

    QCOMPARE(button("RzToolButton1")->text(), QStringLiteral("انتخاب همه "));
    QCOMPARE(button("RzToolButton2")->text(), QStringLiteral("برداشتن همه انتخاب ها"));
    QVERIFY(button("RzToolButton1")->isVisible() && button("RzToolButton2")->isVisible());
    QCOMPARE(button("Addbtn")->text(), QStringLiteral("تایید"));
    QCOMPARE(button("RzBitBtn1")->text(), QStringLiteral("بستن"));
    // Both action buttons carry the same tooltip and sit in the same group box.
    for (const char *name : {"Addbtn", "RzBitBtn1"}) {
        QCOMPARE(button(name)->toolTip(),
                 QStringLiteral("جهت اعمال تغییرات انجام شده کلیک نمایید"));
        QCOMPARE(qobject_cast<QGroupBox *>(button(name)->parentWidget())->title(),
                 QStringLiteral("عملیات"));
    }
    QVERIFY(!button("Addbtn")->icon().isNull());

    // Six columns, titled as the list's titles with blanks made "_".
    grid::GridModel *m = dbtable()->model();
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c)
        titles << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"انتخاب", "کددانش_آموز", "نام", "نام_خانوادگی", "نام_پدر", "کلاس",
                                  "شماره"}));
    // Column 0 is a bit column, shown as the tick box.
    QVERIFY(m->isBitColumn(0));
    QCOMPARE(shownCodes(), (Codes{1, 2, 3, 4, 5, 6}));

    // The class list: one column titled "نام_کلاس" across the whole grid; the
    // NULL label is a row of its own.
    radio("R2")->click();
    QVERIFY(clsgrid()->isVisible() && clsgrid()->isEnabled());
    grid::GridModel *cm = clsgrid()->model();
    QCOMPARE(cm->columnCount(), 1);
    QCOMPARE(cm->headerData(0, Qt::Horizontal).toString(), QStringLiteral("نام_کلاس"));
    // Four rows from the roster: "101", "102", kTajrobi shared by codes 4 and 5, and the NULL
    // label of code 6.
    QCOMPARE(cm->rowCount(), 4);
    // The single column is stretched to the viewport's full width.
    QCOMPARE(clsgrid()->view()->horizontalHeader()->sectionSize(0),
             clsgrid()->view()->viewport()->width());
}

void PickerTest::teachersLook()
{
    insertTeachers();
    open(4);
    // Task 4 is the teacher list, which has no class options.
    QVERIFY(m_picker->findChild<QGroupBox *>("clsbox")->isHidden());
    grid::GridModel *m = dbtable()->model();
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c)
        titles << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"انتخاب", "کددبیر", "نام", "نام_خانوادگی", "نام_پدر", "شماره"}));
    // The last teacher column is the Telephone field.
    QCOMPARE(m->column(5).fieldName, "Telephone");
    QCOMPARE(shownCodes(), (Codes{11, 12, 13}));
    QVERIFY(button("RzToolButton1")->isVisible() && button("RzToolButton2")->isVisible());

    // Back to students in the same picker: the option group returns.
    insertRoster(kRoster);
    // Hidden first, so the next open shows the picker again and its showing runs for task 3.
    m_picker->hide();
    open(3);
    QVERIFY(m_picker->findChild<QGroupBox *>("clsbox")->isVisible());
    // The student list has seven columns, one more than the teacher list: the class column.
    QCOMPARE(dbtable()->model()->columnCount(), 7);
}

void PickerTest::showingClearsTheMarksOfTheTableInUseOnly_data()
{
    QTest::addColumn<int>("task");
    QTest::newRow("students") << 3;
    QTest::newRow("teachers") << 4;
}

void PickerTest::showingClearsTheMarksOfTheTableInUseOnly()
{
    QFETCH(int, task);
    insertRoster(kRoster);
    insertTeachers();
    // As left by a generation for both: every row marked.
    store::exec(db(), "update students set sel=1");
    store::exec(db(), "update teachers set sel=1");

    // Showing clears sel only in the table of the task shown; the other table keeps every mark.
    open(task);
    const Codes students = markedStudents();
    const Codes teachers = marked("teachers", "teacherCode");
    QCOMPARE(students, (task == 3 ? Codes{} : Codes{1, 2, 3, 4, 5, 6}));
    QCOMPARE(teachers, (task == 4 ? Codes{} : Codes{11, 12, 13}));

    // Closing keeps the marks; the next showing clears them again, and a
    // student showing starts on R1 whatever was chosen before.
    store::exec(db(), "update students set sel=1");
    store::exec(db(), "update teachers set sel=1");
    if (task == 3) {
        radio("R2")->click();
        // A class is chosen before closing, to check that the next showing goes back to the first
        // option.
        chooseClass("101");
    }
    button("RzBitBtn1")->click();
    QVERIFY(!m_picker->isVisible());
    // 6 students plus 3 teachers: closing cleared no mark.
    QCOMPARE(markedStudents().size() + marked("teachers", "teacherCode").size(), qsizetype(9));
    open(task);
    QCOMPARE(markedStudents().isEmpty(), task == 3);
    QCOMPARE(marked("teachers", "teacherCode").isEmpty(), task == 4);
    if (task == 3) {
        QVERIFY(radio("R1")->isChecked());
        QVERIFY(clsgrid()->isHidden());
        QCOMPARE(shownCodes(), (Codes{1, 2, 3, 4, 5, 6}));
    }
}

void PickerTest::markAllMarksExactlyTheRowsShown_data()
{
    // The filter strings start with "=" and go to column 3 through setColumnFilter.
    QTest::addColumn<int>("task");
    QTest::addColumn<QString>("cls");    // empty: all students
    QTest::addColumn<QString>("filter"); // on LastName; empty: none
    QTest::addColumn<Codes>("shown");

    QTest::newRow("students, neither") << 3 << ""
                                       << "" << Codes{1, 2, 3, 4, 5, 6};
    QTest::newRow("students, filter") << 3 << ""
                                      << "=Ahmadi" << Codes{2, 3, 5};
    QTest::newRow("students, class") << 3 << "101"
                                     << "" << Codes{1, 2};
    // The grade_major label lists codes 4 and 5, which have empty ClassNames.
    QTest::newRow("students, class from grade and major") << 3 << kTajrobi << "" << Codes{4, 5};
    QTest::newRow("students, class and filter") << 3 << kTajrobi << "=Ahmadi" << Codes{5};
    QTest::newRow("students, filter shows nothing") << 3 << ""
                                                    << "=Nobody" << Codes{};
    QTest::newRow("teachers, neither") << 4 << ""
                                       << "" << Codes{11, 12, 13};
    QTest::newRow("teachers, filter") << 4 << ""
                                      << "=Ahmadi" << Codes{11, 13};
}

void PickerTest::markAllMarksExactlyTheRowsShown()
{
    QFETCH(int, task);
    QFETCH(QString, cls);
    QFETCH(QString, filter);
    QFETCH(Codes, shown);
    insertRoster(kRoster);
    insertTeachers();
    open(task);
    if (!cls.isEmpty()) {
        radio("R2")->click();
        chooseClass(cls);
    }
    if (!filter.isEmpty())
        dbtable()->setColumnFilter(3, filter);
    QCOMPARE(shownCodes(), shown);

    // One row outside what is shown, ticked earlier, stays marked.
    const QString table = task == 3 ? "students" : "teachers";
    const QString code = task == 3 ? "StudentCode" : "teacherCode";
    // Code 6 (NULL class) or 12 lies outside every shown set except the unfiltered one. When it is
    // shown anyway, it is already in expected and is not marked beforehand.
    const int earlier = task == 3 ? 6 : 12;
    Codes expected = shown;
    if (!expected.contains(earlier)) {
        store::exec(db(), "update " + table + " set sel=1 where " + code + " = ?", {earlier});
        expected << earlier;
        std::sort(expected.begin(), expected.end());
    }

    // Mark-all marks the shown rows and leaves the earlier mark in place, so expected is the shown
    // codes plus the earlier one.
    button("RzToolButton1")->click();
    QCOMPARE(marked(table, code), expected);
    // The list shows the marks and still shows the same rows.
    QCOMPARE(shownCodes(), shown);
    // Every shown row's tick reads Checked, so the grid was reread after the marks were written.
    for (int r = 0; r < dbtable()->model()->rowCount(); ++r)
        QCOMPARE(dbtable()->model()->index(r, 0).data(Qt::CheckStateRole).toInt(),
                 int(Qt::Checked));
    // The other table is untouched.
    if (task == 3)
        QCOMPARE(marked("teachers", "teacherCode"), Codes{});
    else
        QCOMPARE(markedStudents(), Codes{});
}

void PickerTest::clearAllReachesEveryClass()
{
    insertRoster(kRoster);
    open(3);
    // After open has cleared them, every student is marked again, in all classes.
    store::exec(db(), "update students set sel=1");
    radio("R2")->click();
    chooseClass("102");
    QCOMPARE(shownCodes(), Codes{3});
    // The filter hides the only shown row, so clear-all runs with nothing shown and must still
    // unmark all six students.
    dbtable()->setColumnFilter(3, "=Nobody");

    button("RzToolButton2")->click();
    QCOMPARE(markedStudents(), Codes{});
    // The filter is removed so that row 0 can be read and seen unticked.
    dbtable()->setColumnFilter(3, QString());
    QCOMPARE(dbtable()->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
}

void PickerTest::theListFollowsTheClassRow()
{
    insertRoster(kRoster);
    open(3);
    // No class is listed while the first option is chosen.
    QVERIFY(!m_picker->listedClass());

    // Choosing R2 lists the class of the class grid's first row at once, so
    // the highlighted class and the list agree.
    radio("R2")->click();
    const QString first = clsgrid()->currentValue("ClassName").toString();
    QCOMPARE(m_picker->listedClass(), std::optional<QString>(first));
    // Column 5 is the class column; every listed row carries the current class label.
    for (int r = 0; r < dbtable()->model()->rowCount(); ++r)
        QCOMPARE(dbtable()->model()->cellText(r, 5), first);

    // A click on another class row, then the arrow keys.
    chooseClass(kTajrobi);
    QCOMPARE(shownCodes(), (Codes{4, 5}));
    const int row = clsgrid()->view()->currentIndex().row();
    // Moves to a neighbouring row, down from the top and up otherwise, so the current row changes
    // either way.
    QTest::keyClick(clsgrid()->view(), row == 0 ? Qt::Key_Down : Qt::Key_Up);
    const QString moved = clsgrid()->currentValue("ClassName").toString();
    QVERIFY(moved != kTajrobi);
    QCOMPARE(m_picker->listedClass(), std::optional<QString>(moved));

    // The NULL label's row lists nobody.
    QCOMPARE(clsgrid()->model()->rowCount(), 4);
    // In this roster the NULL label is the only class row with empty text, since codes 4 and 5
    // show their grade_major label.
    for (int r = 0; r < 4; ++r) {
        if (clsgrid()->model()->cellText(r, 0).isEmpty())
            clsgrid()->view()->setCurrentIndex(clsgrid()->model()->index(r, 0));
    }
    QCOMPARE(shownCodes(), Codes{});

    // Filtering the class grid moves its current row too.
    clsgrid()->setColumnFilter(0, "=101");
    QCOMPARE(shownCodes(), (Codes{1, 2}));

    // R1 hides the class grid and lists every student again.
    // (its indicator is at the right-hand end, reading right to left)
    QTest::mouseClick(radio("R1"), Qt::LeftButton, {},
                      QPoint(radio("R1")->width() - 8, radio("R1")->height() / 2));
    QVERIFY(clsgrid()->isHidden());
    QVERIFY(!m_picker->listedClass());
    QCOMPARE(shownCodes(), (Codes{1, 2, 3, 4, 5, 6}));
    // With R1 chosen, moving in the hidden class grid changes nothing.
    clsgrid()->setColumnFilter(0, QString());
    QCOMPARE(shownCodes(), (Codes{1, 2, 3, 4, 5, 6}));
}

void PickerTest::clipboardHoldsTheStatementThatRan()
{
    insertRoster(kRoster);
    // Two labels that differ only where the first has "_", so a LIKE on the first one matches
    // both.
    insertRoster({{7, "Nouri", "O'Brien_1", {}, {}}, {8, "Nouri", "O'BrienX1", {}, {}}});
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Text the clipboard held before; the first showing replaces it.
    clipboard->setText("the user's text");
    open(3);
    const QString all = clipboard->text();
    QCOMPARE(all, compose::studentList(std::nullopt).clipboardText);
    // The unrestricted statement starts with the list's columns, rowid and sel first.
    QVERIFY(all.startsWith("SELECT rowid, sel, StudentCode, FirstName, LastName, FatherName, "));

    radio("R2")->click();
    chooseClass("O'Brien_1");
    const QString text = clipboard->text();
    // The label is written into the text as a quoted LIKE literal, its quote doubled.
    QVERIFY2(text.endsWith(" LIKE 'O''Brien_1'"), qPrintable(text));
    // What the user pastes lists what the picker lists.
    Codes pasted;
    // The clipboard text is run as it is, as a user pasting it would run it.
    QSqlQuery q = store::exec(db(), text);
    while (q.next())
        pasted << q.value("StudentCode").toInt();
    std::sort(pasted.begin(), pasted.end());
    QCOMPARE(pasted, shownCodes());
    QCOMPARE(pasted, (Codes{7, 8}));

    // The teacher list leaves the clipboard alone.
    insertTeachers();
    // Showing the teacher list leaves the last student statement on the clipboard.
    m_picker->hide();
    open(4);
    QCOMPARE(clipboard->text(), text);
}

void PickerTest::tickThenConfirmIsStoredBeforeComposeOpens()
{
    insertRoster(kRoster);
    Codes seen;
    int opened = 0;
    QDialog compose;
    // The factory reads the marks at the moment the compose dialog is asked for. The timer fires
    // once an event loop runs after that, and counts one opening only if the dialog is then
    // visible and modal, then accepts it to end the run.
    m_ctx->composeDialog = [&]() -> QDialog * {
        seen = markedStudents();
        QTimer::singleShot(0, &compose, [&] {
            opened += compose.isVisible() && compose.isModal();
            compose.accept();
        });
        return &compose;
    };
    open(3);
    QTableView *v = dbtable()->view();
    const QModelIndex tick = dbtable()->model()->index(2, 0);
    // Clicks the tick of row 2.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(tick).center());
    QTest::mouseClick(button("Addbtn"), Qt::LeftButton);
    // The code is read from row 2 so the test does not depend on the list's order.
    const int code = dbtable()->model()->cellText(2, 1).toInt();
    QCOMPARE(seen, Codes{code});
    QCOMPARE(opened, 1);
    // The picker stays open with its list as it was.
    QVERIFY(m_picker->isVisible());
    QCOMPARE(dbtable()->model()->index(2, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // No compose dialog set: the button does nothing.
    m_ctx->composeDialog = nullptr;
    button("Addbtn")->click();
    QVERIFY(m_picker->isVisible());
}

// The compose dialog's list of recipients without a mobile number can take
// marks away: when it closes, the picker's ticks show what the table holds.
void PickerTest::ticksFollowTheMarksTakenInTheComposeDialog()
{
    insertRoster(kRoster);
    QDialog compose;
    m_ctx->composeDialog = [&]() -> QDialog * {
        QTimer::singleShot(0, &compose, [&] {
            // While the dialog runs, the marked row with the lowest rowid is unmarked directly in
            // the table.
            store::exec(db(), "UPDATE students SET sel = 0 WHERE rowid = "
                              "(SELECT min(rowid) FROM students WHERE sel = 1)");
            compose.accept();
        });
        return &compose;
    };
    open(3);
    button("RzToolButton1")->click(); // mark all
    const int rows = dbtable()->model()->rowCount();
    QCOMPARE(markedStudents().size(), rows);
    button("Addbtn")->click();
    QCOMPARE(markedStudents().size(), rows - 1);
    int ticked = 0;
    // Counts the ticked rows. rows - 1 shows that the grid was reread after the dialog closed.
    for (int r = 0; r < rows; ++r)
        ticked += dbtable()->model()->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    QCOMPARE(ticked, rows - 1);
    // The factory captures the local dialog by reference, so it is cleared before that dialog is
    // destroyed.
    m_ctx->composeDialog = nullptr;
}

void PickerTest::failingStatementIsShownOnce()
{
    insertRoster(kRoster);
    open(3);
    // Closed first, so the next open shows the picker again after the table has gone.
    button("RzBitBtn1")->click();
    // With the table renamed, the statement run on the next showing fails.
    store::exec(db(), "ALTER TABLE students RENAME TO students_old");
    m_expectError = true;
    open(3);
    const QStringList shown = MessageBox::takeRecordedTexts();
    // The failure gives exactly one recorded box, and its text names the table.
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains("students"), qPrintable(shown.first()));
}

// The code, the names and the number are edited in place and written by
// rowid; the class label is not. A number typed in Persian digits is stored
// in 0-9; one that is no mobile number is stored and shown in red; a number
// still in editing is written before the compose dialog reads the marks.
void PickerTest::listCellsAreEditedInPlace()
{
    insertRoster(kRoster);
    // Every student starts with the same mobile number.
    store::exec(db(), "UPDATE students SET SmsNumber = '09120000000'");
    QString seen;
    QDialog compose;
    m_ctx->composeDialog = [&]() -> QDialog * {
        // Reads code 2's SmsNumber at the moment compose is asked for, to see whether a pending
        // edit was written first.
        QSqlQuery q = store::exec(db(), "SELECT SmsNumber FROM students WHERE StudentCode = 2");
        seen = q.next() ? q.value(0).toString() : QString();
        QTimer::singleShot(0, &compose, &QDialog::accept);
        return &compose;
    };
    open(3);
    grid::GridModel *m = dbtable()->model();
    const int number = m->columnOfField("SmsNumber");
    // The number column is the last one.
    QCOMPARE(number, m->columnCount() - 1);
    QVERIFY(testsupport::chooseRow(dbtable(), "StudentCode", "2"));
    const int row = dbtable()->view()->currentIndex().row();
    for (const char *field : {"StudentCode", "FirstName", "LastName", "FatherName", "SmsNumber"})
        QVERIFY2(m->flags(m->index(row, m->columnOfField(field))) & Qt::ItemIsEditable, field);
    const QModelIndex cls = m->index(row, m->columnOfField("ClassName"));
    QVERIFY(!(m->flags(cls) & Qt::ItemIsEditable));
    // The class label is computed, so it cannot be edited and its tooltip ends with
    // kComputedColumn.
    QVERIFY(cls.data(Qt::ToolTipRole).toString().endsWith(grid::GridModel::kComputedColumn));

    // A landline, typed in Persian digits: stored as 0-9, shown in red.
    QVERIFY(m->setData(m->index(row, number), QStringLiteral(" ۰۲۱۸۸۷۷۶۶۵۵ "), Qt::EditRole));
    QVERIFY(m->submitRow());
    QSqlQuery q = store::exec(db(), "SELECT SmsNumber FROM students WHERE StudentCode = 2");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), "02188776655");
    QVERIFY(m->index(row, number).data(Qt::BackgroundRole).isValid());
    QCOMPARE(m->index(row, number).data(Qt::ToolTipRole).toString(),
             QStringLiteral("«02188776655» شماره همراه نیست؛ پیامکی به آن فرستاده نمی شود."));

    // A mobile number typed and not yet written when "تایید" is pressed.
    QVERIFY(m->setData(m->index(row, number), "09121112233", Qt::EditRole));
    QVERIFY(m->isEditing());
    QVERIFY(!m->index(row, number).data(Qt::BackgroundRole).isValid());
    // Confirm writes the pending row before compose opens, so seen holds the new number and
    // editing has ended.
    button("Addbtn")->click();
    QCOMPARE(seen, "09121112233");
    QVERIFY(!m->isEditing());
    m_ctx->composeDialog = nullptr;

    // A code typed in Persian digits is the code in 0-9: a number, as the
    // import stores codes and as a pasted list finds them.
    QVERIFY(testsupport::chooseRow(dbtable(), "StudentCode", "3"));
    const int edited = dbtable()->view()->currentIndex().row();
    QVERIFY(m->setData(m->index(edited, m->columnOfField("StudentCode")), QStringLiteral("۳۰۳"),
                       Qt::EditRole));
    QVERIFY(m->submitRow());
    // typeof must be integer, not text, so code lookups compare numbers.
    q = store::exec(db(), "SELECT typeof(StudentCode) FROM students WHERE StudentCode = 303");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), "integer");
}

// A code typed or pasted into the list in Persian or Arabic-Indic digits is
// stored with 0 to 9, as the number it is, so that a list of codes finds it.
void PickerTest::codeTypedInOtherDigitsIsStoredWithLatinOnes()
{
    insertRoster(kRoster);
    open(3);
    grid::GridModel *m = dbtable()->model();
    QVERIFY(testsupport::chooseRow(dbtable(), "StudentCode", "2"));
    const int row = dbtable()->view()->currentIndex().row();
    // Persian digits with spaces around them, typed as an edit and submitted.
    QVERIFY(m->setData(m->index(row, m->columnOfField("StudentCode")), QStringLiteral(" ۴۰۰۱۰۳۴۵ "),
                       Qt::EditRole));
    QVERIFY(m->submitRow());
    QVERIFY(testsupport::chooseRow(dbtable(), "StudentCode", "3"));
    // Arabic-Indic digits, written through writeCells as a paste would be.
    QVERIFY(m->writeCells({{dbtable()->view()->currentIndex().row(),
                            m->columnOfField("StudentCode"), QStringLiteral("٤٠٠١٠٣٤٦")}}));
    // Reads the untouched row with code 1 and the two edited rows, in rowid order; all three must
    // be stored as integers.
    QSqlQuery q = store::exec(db(), "SELECT typeof(StudentCode), StudentCode FROM students WHERE "
                                    "LastName = 'Rezaei' OR StudentCode > 40000000 ORDER BY rowid");
    QStringList stored;
    while (q.next())
        stored << q.value(0).toString() + '|' + q.value(1).toString();
    QCOMPARE(stored, (QStringList{"integer|1", "integer|40010345", "integer|40010346"}));
    // A list holding the edited code as a number marks exactly one row.
    const compose::ListMarking marking =
        compose::markListed(db(), store::RosterKind::Students, {qint64(40010345)}, true);
    QCOMPARE(marking.marked, 1);
}

// Under the list: how many of the table's rows are marked, as ticks come
// and go, with mark-all, a list of codes and clear-all; for teachers too.
void PickerTest::markCountFollowsTheTicks()
{
    insertRoster(kRoster);
    insertTeachers();
    open(3);
    // The label gives, in Persian digits, the marked count and the table's row count.
    auto *count = m_picker->findChild<QLabel *>("selcountlbl");
    QVERIFY(count);
    QVERIFY(count->isVisible());
    QCOMPARE(count->text(), QStringLiteral("۰ از ۶ انتخاب شده"));
    QTableView *v = dbtable()->view();
    // The same tick clicked twice: the count goes up by one, then back.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      v->visualRect(dbtable()->model()->index(2, 0)).center());
    QCOMPARE(count->text(), QStringLiteral("۱ از ۶ انتخاب شده"));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      v->visualRect(dbtable()->model()->index(2, 0)).center());
    QCOMPARE(count->text(), QStringLiteral("۰ از ۶ انتخاب شده"));
    // One class listed: the count is still of the whole table.
    radio("R2")->click();
    chooseClass("101");
    // Mark-all with class 101 shown marks codes 1 and 2, and the count is still out of all six
    // rows.
    button("RzToolButton1")->click();
    QCOMPARE(count->text(), QStringLiteral("۲ از ۶ انتخاب شده"));
    button("listbtn")->click();
    CodeListDialog *list = m_picker->codeListDialog();
    QVERIFY(list);
    // With this option, the listed codes add to the existing marks: the count becomes 2 + 2 = 4.
    list->findChild<QRadioButton *>("addR")->setChecked(true);
    // Every code is shifted by 10000, so the listed 10005 and 10006 match only the rows that had
    // codes 5 and 6.
    store::exec(db(), "UPDATE students SET StudentCode = StudentCode + 10000");
    list->findChild<QPlainTextEdit *>("codestxt")->setPlainText("10005\n10006");
    list->markListed();
    QCOMPARE(count->text(), QStringLiteral("۴ از ۶ انتخاب شده"));
    list->close();
    button("RzToolButton2")->click();
    QCOMPARE(count->text(), QStringLiteral("۰ از ۶ انتخاب شده"));

    button("RzBitBtn1")->click();
    // The same count label is reused for teachers and counts against their three rows.
    open(4);
    QCOMPARE(count->text(), QStringLiteral("۰ از ۳ انتخاب شده"));
    button("RzToolButton1")->click();
    QCOMPARE(count->text(), QStringLiteral("۳ از ۳ انتخاب شده"));
}

// A row whose number is on the stop list, however the roster writes it, is
// greyed with its tooltip and may still be marked; «افزودن به فهرست لغو
// ارسال» lists the chosen rows' numbers, and says what is no mobile number.
void PickerTest::listedRowsShowAndAreListedFromThePicker()
{
    insertTeachers();
    // Teacher 11's number is in 98 form; 12 has a mobile number in 09 form; 13 has a landline.
    store::exec(db(), "UPDATE teachers SET Telephone = '989121111111' WHERE teacherCode = 11");
    store::exec(db(), "UPDATE teachers SET Telephone = '09122222222' WHERE teacherCode = 12");
    store::exec(db(), "UPDATE teachers SET Telephone = '02188776655' WHERE teacherCode = 13");
    // Added with spaces and Persian digits, yet it still matches teacher 11's 98 form, as
    // tip("11") checks.
    message::addToOptOut(db(), QStringLiteral("۰۹۱۲ ۱۱۱ ۱۱۱۱"), QStringLiteral("1403/01/01"));
    open(4);
    grid::GridModel *m = dbtable()->model();
    const int name = m->columnOfField("LastName");
    // Chooses the row with the given code and returns its LastName tooltip, or "no row" if none
    // has that code.
    const auto tip = [&](const QString &code) {
        if (!testsupport::chooseRow(dbtable(), "teacherCode", code))
            return QString("no row");
        return m->index(dbtable()->view()->currentIndex().row(), name)
            .data(Qt::ToolTipRole)
            .toString();
    };
    QCOMPARE(tip("11"), message::kOptedOutTip);
    QCOMPARE(tip("12"), "Jafari"); // the grid's own tooltip
    QVERIFY(button("optoutbtn")->isVisible());

    // Marking a listed row is allowed.
    QVERIFY(testsupport::chooseRow(dbtable(), "teacherCode", "11"));
    const QModelIndex tick = m->index(dbtable()->view()->currentIndex().row(), 0);
    // A row on the stop list can still be ticked, and the tick is stored as sel.
    QVERIFY(m->setData(tick, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(marked("teachers", "teacherCode"), Codes{11});

    // Rows 12 and 13 chosen: one listed, one listed back.
    QVERIFY(testsupport::chooseRow(dbtable(), "teacherCode", "12"));
    const QModelIndex twelve = dbtable()->view()->currentIndex();
    QVERIFY(testsupport::chooseRow(dbtable(), "teacherCode", "13"));
    // Rows 12 and 13 are added to the selection, so the button acts on both.
    for (const QModelIndex &i : {twelve, dbtable()->view()->currentIndex()})
        dbtable()->view()->selectionModel()->select(
            i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    testsupport::click(m_picker.get(), "optoutbtn");
    const QStringList said = MessageBox::takeRecordedTexts();
    QCOMPARE(said.size(), 1);
    // One box reports one number added and names the landline, which is not a mobile number.
    QVERIFY2(said[0].startsWith(QStringLiteral("۱ شماره به «فهرست لغو ارسال» افزوده شد")),
             qPrintable(said[0]));
    QVERIFY2(said[0].contains(QStringLiteral("02188776655")), qPrintable(said[0]));
    // The stop list holds both mobile numbers in 09 form, with 0-9 digits.
    QCOMPARE(message::readOptOut(db()), (QSet<QString>{"09121111111", "09122222222"}));
    QCOMPARE(tip("12"), message::kOptedOutTip);
    // Row 13 is not on the list and keeps the grid's own tooltip.
    QCOMPARE(tip("13"), "Ahmadi");
}

// Creates the application object that the widgets and the clipboard need, then runs every private
// slot.
QTEST_MAIN(PickerTest)
#include "tst_picker.moc"
