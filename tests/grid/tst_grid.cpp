#include "common/AppError.h"
#include "store/Sql.h"
#include "support/Rows.h"
#include "support/TempDatabase.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/FillGrid.h"
#include "ui/grid/FilterHeader.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSqlQuery>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>

using grid::DataGrid;
using grid::DataSet;
using grid::filldbgridR;
using ui::MessageBox;

namespace {

struct Student
{
    QVariant code;
    QVariant first;
    QVariant last;
    QVariant cls;
};

const QStringList kTitles{QStringLiteral("انتخاب"), QStringLiteral("کددانش آموز"),
                          QStringLiteral("نام"), QStringLiteral("نام_خانوادگی"),
                          QStringLiteral("کلاس")};

} // namespace

class GridTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void titlesAndHiddenColumns_data();
    void titlesAndHiddenColumns();
    void tooFewTitlesStopsWithIndexError();
    void reloadClearsTheFilter();
    void emptyResultAddsNoRow();
    void tickIsStoredAtOnce();
    void tickOnIdenticalRowsChangesOneRow();
    void failedStoreIsShownAndNotKept();
    void filterListValues();
    void filterListFollowsTheOtherFilters();
    void filterCellsTypedAndChosen();
    void conditionMarksExactlyTheFilteredRows_data();
    void conditionMarksExactlyTheFilteredRows();
    void noFilterConditionIsEverything();
    void sortByTwoColumns();
    void filterRowIsMirroredRightToLeft();
    void searchPanelRemembersSearches();
    void findMovesToTheNextMatch();
    void refreshKeepsFilterAndCurrentRow();
    void decoratorsSeeTheRowAndMayReplaceTheText();
    void numbersReadAsTheyWereTyped_data();
    void numbersReadAsTheyWereTyped();

    void editIsStoredByRowIdOnLeavingTheRowOrEnter();
    void failedEditKeepsTheRowInEditing();
    void computedAndUnnamedColumnsAreReadOnly();
    void editingLeavesFilterAndSortAlone();
    void keyboardCutCopyPasteDeleteOnCells();

private:
    void insert(const QList<Student> &rows);
    // Opens the student list (rowid, sel, code, names, class) and fills it.
    void fill(const QStringList &titles = kTitles, const QStringList &hidden = {});
    // The same list with the code and both names editable.
    void fillEditable();
    QStringList column(const QString &field);
    void type(int viewRow, int column, const QString &text);
    QList<qint64> marked();
    QStringList shownColumn(int column);

    std::unique_ptr<testsupport::TempDatabase> m_db;
    std::unique_ptr<QWidget> m_dialog;
    DataGrid *m_grid = nullptr;
    std::unique_ptr<DataSet> m_query;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void GridTest::initTestCase()
{
    ui::installFontSubstitutes();
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
}

void GridTest::init()
{
    m_db = std::make_unique<testsupport::TempDatabase>(QStringLiteral("grid"));
    m_dialog = std::make_unique<QWidget>();
    m_dialog->setLayoutDirection(Qt::RightToLeft);
    m_dialog->resize(700, 500);
    m_grid = new DataGrid(m_dialog.get());
    m_grid->setObjectName(QStringLiteral("dbtable"));
    m_grid->setGeometry(0, 0, 700, 500);
    m_query = std::make_unique<DataSet>(m_db->connection());
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    MessageBox::startRecording();
}

void GridTest::cleanup()
{
    MessageBox::stopRecording();
    m_tester.reset();
    m_query.reset(); // a dialog's query goes before its grid
    m_dialog.reset();
    m_db.reset();
}

void GridTest::insert(const QList<Student> &rows)
{
    const QSqlDatabase db = m_db->connection();
    for (const Student &s : rows)
        store::exec(db,
                    "INSERT INTO students (StudentCode, FirstName, LastName, ClassName) "
                    "VALUES (?, ?, ?, ?)",
                    {s.code, s.first, s.last, s.cls});
}

void GridTest::fill(const QStringList &titles, const QStringList &hidden)
{
    m_query->setSql("SELECT rowid, sel, StudentCode, FirstName, LastName, ClassName "
                    "FROM students");
    m_query->setUpdateTable("students");
    m_query->open();
    filldbgridR(*m_query, m_grid, titles, hidden);
}

void GridTest::fillEditable()
{
    m_query->setEditableFields({"StudentCode", "FirstName", "LastName"});
    fill();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

// A column of the table, in rowid order.
QStringList GridTest::column(const QString &field)
{
    QStringList texts;
    QSqlQuery q =
        store::exec(m_db->connection(), "SELECT " + field + " FROM students ORDER BY rowid");
    while (q.next())
        texts << store::textOf(q.value(0));
    return texts;
}

// Types into a cell as the user does: the cell made current, the text typed
// (the first key opens the editor), the editor left open.
void GridTest::type(int viewRow, int column, const QString &text)
{
    QTableView *v = m_grid->view();
    const QModelIndex cell = m_grid->model()->index(viewRow, column);
    // Tab has opened the next cell's editor already: type over its text.
    auto *open = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!open || open->objectName() != "celleditor" || v->currentIndex() != cell) {
        v->setFocus();
        v->setCurrentIndex(cell);
    }
    // Key events carry the text, Persian letters too.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.left(1));
    QApplication::sendEvent(QApplication::focusWidget(), &key);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->text(), text.left(1)); // the old text replaced
    for (const QChar c : text.mid(1)) {
        QKeyEvent k(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(editor, &k);
    }
    QCOMPARE(editor->text(), text);
}

QList<qint64> GridTest::marked()
{
    QList<qint64> ids;
    QSqlQuery q =
        store::exec(m_db->connection(), "SELECT rowid FROM students WHERE sel = 1 ORDER BY rowid");
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

QStringList GridTest::shownColumn(int column)
{
    QStringList texts;
    for (int r = 0; r < m_grid->model()->rowCount(); ++r)
        texts << m_grid->model()->cellText(r, column);
    return texts;
}

void GridTest::titlesAndHiddenColumns_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("shownTitles");
    QTest::addColumn<QStringList>("hiddenFields");

    const QStringList shown{QStringLiteral("انتخاب"), QStringLiteral("کددانش_آموز"),
                            QStringLiteral("نام"), QStringLiteral("نام_خانوادگی"),
                            QStringLiteral("کلاس")};
    QTest::newRow("blanks become _, _ kept") << kTitles << QStringList() << shown << QStringList();
    QTest::newRow("extra titles ignored")
        << (kTitles + QStringList{"x", "y"}) << QStringList() << shown << QStringList();
    QTest::newRow("several blanks") << QStringList{"a  b", " c", "d", "e", "f "} << QStringList()
                                    << QStringList{"a__b", "_c", "d", "e", "f_"} << QStringList();
    QTest::newRow("hide in any letter case") << kTitles << QStringList{"studentcode", "LASTNAME"}
                                             << shown << QStringList{"StudentCode", "LastName"};
    QTest::newRow("name not in the result hides nothing")
        << kTitles << QStringList{"Timeyear", "smstype", ""} << shown << QStringList();
}

void GridTest::titlesAndHiddenColumns()
{
    QFETCH(QStringList, titles);
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, shownTitles);
    QFETCH(QStringList, hiddenFields);
    insert({{1, "Ali", "Rezaei", "101"}});
    fill(titles, hidden);
    QVERIFY(MessageBox::takeRecorded().isEmpty());

    grid::GridModel *m = m_grid->model();
    QCOMPARE(m->columnCount(), 5); // rowid is no column
    QStringList got, gotHidden;
    for (int c = 0; c < m->columnCount(); ++c) {
        got << m->headerData(c, Qt::Horizontal).toString();
        if (m_grid->view()->isColumnHidden(c))
            gotHidden << m->column(c).fieldName;
        QCOMPARE(m_grid->filterHeader()->editor(c)->isHidden(), m_grid->view()->isColumnHidden(c));
    }
    QCOMPARE(got, shownTitles);
    QCOMPARE(gotHidden, hiddenFields);
    QVERIFY(m->isBitColumn(0));
    QVERIFY(!m->isBitColumn(1));
}

void GridTest::tooFewTitlesStopsWithIndexError()
{
    insert({{1, "Ali", "Rezaei", "101"}});
    try {
        fill({"a", "b"});
        QFAIL("no error");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), "List index out of bounds (2)");
    }
    // Columns 0 and 1 titled, column 2 made with its name, nothing after it.
    grid::GridModel *m = m_grid->model();
    QCOMPARE(m->columnCount(), 3);
    QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), "b");
    QCOMPARE(m->headerData(2, Qt::Horizontal).toString(), "FirstName");
    QCOMPARE(m->rowCount(), 1);
}

void GridTest::reloadClearsTheFilter()
{
    insert(
        {{1, "Ali", "Rezaei", "101"}, {2, "Reza", "Ahmadi", "102"}, {3, "Sara", "Ahmadi", "101"}});
    fill();
    m_grid->setColumnFilter(3, "=Ahmadi");
    m_grid->setSearchText("Sara");
    m_grid->model()->toggleSort(2, false);
    QCOMPARE(m_grid->model()->rowCount(), 1);

    fill();
    QCOMPARE(m_grid->model()->rowCount(), 3);
    QVERIFY(!m_grid->hasFilter());
    QCOMPARE(m_grid->filterHeader()->editor(3)->text(), QString());
    QCOMPARE(m_grid->searchBox()->currentText(), QString());
    QVERIFY(m_grid->model()->sortKeys().isEmpty());
}

void GridTest::emptyResultAddsNoRow()
{
    fill();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QCOMPARE(m_grid->model()->rowCount(), 0);
    QCOMPARE(m_grid->model()->columnCount(), 5);
    QTest::mouseClick(m_grid->view()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QTest::keyClick(m_grid->view(), Qt::Key_Space);
    QTest::keyClick(m_grid->view(), Qt::Key_Down);
    QCOMPARE(m_grid->filterList(2),
             (QStringList{DataGrid::kAllEntry, DataGrid::kBlankEntry, DataGrid::kNonBlankEntry}));
    QCOMPARE(testsupport::count(m_db->connection(), "students"), 0);
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void GridTest::tickIsStoredAtOnce()
{
    insert({{1, "Ali", "Rezaei", "101"}, {2, "Reza", "Ahmadi", "102"}});
    fill();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QTableView *v = m_grid->view();
    const QRect cell = v->visualRect(m_grid->model()->index(1, 0));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(m_grid->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // A later query, on a connection of its own, sees the tick.
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(m_db->filePath());
        QVERIFY(other.open());
        QSqlQuery q = store::exec(other, "SELECT StudentCode FROM students WHERE sel = 1");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        QVERIFY(!q.next());
    }
    QSqlDatabase::removeDatabase("other");

    // A press on one row and release on another toggles nothing.
    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {},
                        v->visualRect(m_grid->model()->index(0, 0)).center());
    QCOMPARE(marked().size(), 1);
    // Clicking a text cell stores nothing; clicking the tick again clears it.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      v->visualRect(m_grid->model()->index(0, 2)).center());
    QCOMPARE(marked().size(), 1);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(marked().isEmpty());
    // The space bar toggles the current row's box and stores it too.
    v->setCurrentIndex(m_grid->model()->index(0, 0));
    QTest::keyClick(v, Qt::Key_Space);
    QCOMPARE(marked().size(), 1);
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void GridTest::tickOnIdenticalRowsChangesOneRow()
{
    insert({{7, "Ali", "Rezaei", "101"}, {7, "Ali", "Rezaei", "101"}});
    fill();
    QVERIFY(
        m_grid->model()->setData(m_grid->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(marked(), QList<qint64>{m_query->rowId(m_grid->model()->sourceRow(0))});
}

void GridTest::failedStoreIsShownAndNotKept()
{
    insert({{1, "Ali", "Rezaei", "101"}});
    fill();
    store::exec(m_db->connection(), "CREATE TRIGGER no_marks BEFORE UPDATE OF sel ON students "
                                    "BEGIN SELECT RAISE(ABORT, 'marks are locked'); END");
    QVERIFY(
        !m_grid->model()->setData(m_grid->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Error);
    QVERIFY2(shown[0].text.contains("marks are locked"), qPrintable(shown[0].text));
    QCOMPARE(m_grid->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(marked().isEmpty());
}

void GridTest::filterListValues()
{
    insert({{1, "Ali", "x", "101"},
            {2, "ali", "x", QVariant()},
            {3, "ali", "x", "101"},
            {4, QStringLiteral("بهرام"), "x", QVariant()},
            {5, QStringLiteral("آرش"), "x", ""},
            {10, QStringLiteral("آرش"), "x", "102"}});
    fill();
    const QStringList standard{DataGrid::kAllEntry, DataGrid::kBlankEntry,
                               DataGrid::kNonBlankEntry};
    // Two texts differing only in case each once, in the locale's order
    // (Persian: Persian script first, lower case before upper), then the
    // standard entries.
    QCOMPARE(m_grid->filterList(2),
             QStringList({QStringLiteral("آرش"), QStringLiteral("بهرام"), "ali", "Ali"}) +
                 standard);
    // NULL and the empty text are one empty entry.
    QCOMPARE(m_grid->filterList(4), QStringList({"", "101", "102"}) + standard);
    // Codes are listed as texts.
    QCOMPARE(m_grid->filterList(1), QStringList({"1", "10", "2", "3", "4", "5"}) + standard);

    // Choosing a value keeps exactly that text; the blank entry NULL and "".
    m_grid->chooseFilterEntry(2, "ali");
    QCOMPARE(m_grid->filterHeader()->editor(2)->text(), "=ali");
    QCOMPARE(shownColumn(1), QStringList({"2", "3"}));
    m_grid->chooseFilterEntry(2, DataGrid::kAllEntry);
    m_grid->chooseFilterEntry(4, "");
    QCOMPARE(shownColumn(1), QStringList({"2", "4", "5"}));
    m_grid->chooseFilterEntry(4, DataGrid::kNonBlankEntry);
    QCOMPARE(shownColumn(1), QStringList({"1", "3", "10"}));
}

void GridTest::filterListFollowsTheOtherFilters()
{
    insert(
        {{1, "Ali", "Rezaei", "101"}, {2, "Reza", "Ahmadi", "102"}, {3, "Sara", "Ahmadi", "101"}});
    fill();
    m_grid->setColumnFilter(4, "=101");
    m_grid->setColumnFilter(2, "=Sara");
    // The class list ignores its own filter but not the name filter, and
    // the name list ignores its own.
    QCOMPARE(m_grid->filterList(4).mid(0, 1), QStringList{"101"});
    QCOMPARE(m_grid->filterList(2).mid(0, 2), QStringList({"Ali", "Sara"}));
}

void GridTest::filterCellsTypedAndChosen()
{
    insert(
        {{1, "Ali", "Rezaei", "101"}, {2, "Reza", "Ahmadi", "102"}, {3, "Sara", "Ahmadi", "101"}});
    fill();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QLineEdit *cell = m_grid->filterHeader()->editor(3);
    // Typing filters at once.
    QTest::keyClicks(cell, "AHM");
    QCOMPARE(shownColumn(1), QStringList({"2", "3"}));
    // The drop-down list: values, then the standard entries; a click filters.
    cell->findChild<QAction *>("filterlist")->trigger();
    auto *list = qobject_cast<QListWidget *>(QApplication::activePopupWidget());
    QVERIFY(list);
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    QCOMPARE(items, QStringList({"Ahmadi", "Rezaei", DataGrid::kAllEntry, DataGrid::kBlankEntry,
                                 DataGrid::kNonBlankEntry}));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(cell->text(), "=Rezaei");
    QCOMPARE(shownColumn(1), QStringList({"1"}));
    // The cell's clear button shows every row again.
    QAction *clear = cell->findChild<QAction *>("_q_qlineeditclearaction");
    for (QToolButton *b : cell->findChildren<QToolButton *>()) {
        if (b->defaultAction() == clear)
            QTest::mouseClick(b, Qt::LeftButton);
    }
    QCOMPARE(cell->text(), QString());
    QCOMPARE(m_grid->model()->rowCount(), 3);
    QVERIFY(!m_grid->hasFilter());
}

void GridTest::conditionMarksExactlyTheFilteredRows_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<int>>("codes");

    QTest::newRow("chosen value with a quote") << 3 << "=O'Brien"
                                               << "" << QList<int>{1};
    QTest::newRow("chosen value with %") << 3 << "=50%"
                                         << "" << QList<int>{2};
    QTest::newRow("chosen value with _") << 3 << "=a_b"
                                         << "" << QList<int>{4};
    QTest::newRow("typed % is no wildcard") << 3 << "%"
                                            << "" << QList<int>{2, 3};
    QTest::newRow("typed _ is no wildcard") << 3 << "_"
                                            << "" << QList<int>{4};
    QTest::newRow("typed quote") << 3 << "'"
                                 << "" << QList<int>{1, 6};
    QTest::newRow("typed text, any case") << 3 << "BRIEN"
                                          << "" << QList<int>{1};
    QTest::newRow("not equal") << 3 << "<>a_b"
                               << "" << QList<int>{1, 2, 3, 5, 6};
    QTest::newRow("search with quote") << -1 << ""
                                       << "'" << QList<int>{1, 6};
    QTest::newRow("search with %") << -1 << ""
                                   << "0%" << QList<int>{2};
    QTest::newRow("search and cell") << 3 << "'"
                                     << "x" << QList<int>{6};
    QTest::newRow("nothing passes") << 3 << "=zzz"
                                    << "" << QList<int>{};
}

void GridTest::conditionMarksExactlyTheFilteredRows()
{
    QFETCH(int, column);
    QFETCH(QString, cell);
    QFETCH(QString, search);
    QFETCH(QList<int>, codes);
    insert({{1, "A", "O'Brien", "1"},
            {2, "B", "50%", "1"},
            {3, "C", "a%b", "1"},
            {4, "D", "a_b", "1"},
            {5, "E", "axb", "1"},
            {6, "F", "x'", "1"}});
    fill();
    // One row marked before stays marked.
    store::exec(m_db->connection(), "UPDATE students SET sel = 1 WHERE StudentCode = 5");
    if (column >= 0)
        m_grid->setColumnFilter(column, cell);
    m_grid->setSearchText(search);
    QVERIFY(m_grid->hasFilter());

    const grid::Condition c = m_grid->filterCondition();
    QVERIFY(!c.sql.contains('\''));
    store::exec(m_db->connection(), " update students set sel=1  where " + c.sql, c.values);

    QList<int> got;
    QSqlQuery q = store::exec(m_db->connection(),
                              "SELECT StudentCode FROM students WHERE sel = 1 ORDER BY 1");
    while (q.next())
        got << q.value(0).toInt();
    QList<int> expected = codes;
    if (!expected.contains(5))
        expected << 5;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(got, expected);
    QCOMPARE(shownColumn(1).size(), codes.size());
}

void GridTest::noFilterConditionIsEverything()
{
    insert({{1, "A", "x", "1"}, {2, "B", "y", "2"}});
    fill();
    m_grid->setColumnFilter(3, "   ");
    const grid::Condition c = m_grid->filterCondition();
    QCOMPARE(c.sql, "1=1");
    QVERIFY(c.values.isEmpty());
    QCOMPARE(m_grid->filteredRowIds().size(), 2);

    // A list without rowid can show a filter but not turn it into a condition.
    DataSet classes(m_db->connection());
    classes.setSql("SELECT DISTINCT ClassName FROM students");
    classes.open();
    filldbgridR(classes, m_grid, {QStringLiteral("نام کلاس")}, {});
    m_grid->setColumnFilter(0, "=1");
    QCOMPARE(m_grid->model()->rowCount(), 1);
    QVERIFY_THROWS_EXCEPTION(AppError, m_grid->filterCondition());
}

void GridTest::sortByTwoColumns()
{
    insert({{10, "Sara", "b", "2"},
            {9, "Ali", "a", "1"},
            {11, "Reza", "a", "2"},
            {2, "Zahra", "b", "1"},
            {12, "Ali", "b", QVariant()}});
    fill();
    grid::GridModel *m = m_grid->model();
    m->toggleSort(1, false); // codes as numbers
    QCOMPARE(shownColumn(1), QStringList({"2", "9", "10", "11", "12"}));
    m->toggleSort(1, false); // again: descending
    QCOMPARE(shownColumn(1), QStringList({"12", "11", "10", "9", "2"}));

    // Clicking titles: class, then Ctrl+click first name.
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QHeaderView *h = m_grid->filterHeader();
    const auto titleOf = [h](int c) {
        return QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, 10);
    };
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, titleOf(4));
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::ControlModifier, titleOf(2));
    QCOMPARE(m->sortKeys(),
             (QList<grid::SortKey>{{4, Qt::AscendingOrder}, {2, Qt::AscendingOrder}}));
    QCOMPARE(shownColumn(1), QStringList({"12", "9", "2", "11", "10"}));
    m->toggleSort(2, true); // reverses the second key only
    QCOMPARE(shownColumn(1), QStringList({"12", "2", "9", "10", "11"}));

    // The current row stays on its record across a sort.
    m_grid->view()->setCurrentIndex(m->index(1, 2));
    QCOMPARE(m_grid->currentValue("studentcode").toInt(), 2);
    m->toggleSort(1, false);
    QCOMPARE(m_grid->currentValue("studentcode").toInt(), 2);
    QCOMPARE(m_grid->view()->currentIndex().row(), 0);
}

void GridTest::filterRowIsMirroredRightToLeft()
{
    insert({{1, "Ali", "Rezaei", "101"}});
    fill();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QCOMPARE(m_grid->view()->layoutDirection(), Qt::RightToLeft);
    grid::FilterHeader *h = m_grid->filterHeader();
    QTableView *v = m_grid->view();
    int total = 0;
    for (int c = 0; c < 5; ++c) {
        const QLineEdit *e = h->editor(c);
        const QRect cellRect = v->visualRect(m_grid->model()->index(0, c));
        QVERIFY(e->isVisible());
        // Under its own column: the same horizontal span as the column's cells.
        QVERIFY2(qAbs(e->geometry().center().x() - cellRect.center().x()) <= 2,
                 qPrintable(QString("column %1").arg(c)));
        QVERIFY(h->sectionSize(c) >= DataGrid::kMinColumnWidth);
        total += h->sectionSize(c);
        QCOMPARE(e->font().family(), "B Nazanin");
    }
    // The first column is at the right; the columns fill the width.
    QVERIFY(h->editor(0)->geometry().left() > h->editor(4)->geometry().left());
    QCOMPARE(total, v->viewport()->width());
    QCOMPARE(v->palette().color(QPalette::AlternateBase), QColor(192, 192, 192));
    QVERIFY(v->alternatingRowColors());

    // Resizing the grid fits the columns again; moving one keeps its cell.
    m_grid->resize(500, 400);
    QApplication::processEvents();
    total = 0;
    for (int c = 0; c < 5; ++c)
        total += h->sectionSize(c);
    QCOMPARE(total, v->viewport()->width());
    h->moveSection(0, 4);
    QVERIFY(qAbs(h->editor(0)->geometry().center().x() -
                 v->visualRect(m_grid->model()->index(0, 0)).center().x()) <= 2);
    // Too narrow for the columns: they keep 30 pixels and scroll, the filter
    // cells with them.
    m_grid->resize(100, 400);
    QApplication::processEvents();
    QVERIFY(v->horizontalScrollBar()->maximum() > 0);
    v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->maximum());
    for (int c = 0; c < 5; ++c) {
        QCOMPARE(h->sectionSize(c), DataGrid::kMinColumnWidth);
        QVERIFY(qAbs(h->editor(c)->geometry().center().x() -
                     v->visualRect(m_grid->model()->index(0, c)).center().x()) <= 2);
    }
}

void GridTest::searchPanelRemembersSearches()
{
    insert({{1, "Ali", "Rezaei", "101"}, {2, "Reza", "Ahmadi", "102"}});
    fill();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QLineEdit *edit = m_grid->searchBox()->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, "rez");
    QCOMPARE(m_grid->model()->rowCount(), 2); // Rezaei and Reza
    QTest::keyClick(edit, Qt::Key_A);
    QTest::keyClick(edit, Qt::Key_E);
    QCOMPARE(shownColumn(1), QStringList{"1"});
    QTest::keyClick(edit, Qt::Key_Return);
    edit->clear();
    QTest::keyClicks(edit, "ahm");
    QTest::keyClick(edit, Qt::Key_Return);
    m_grid->rememberSearch("reza e"); // a search typed earlier again moves up
    m_grid->rememberSearch("rezae");
    QCOMPARE(m_grid->recentSearches(), QStringList({"rezae", "reza e", "ahm"}));
    QCOMPARE(shownColumn(1), QStringList{"2"});
}

void GridTest::findMovesToTheNextMatch()
{
    insert(
        {{1, "Ali", "Rezaei", "101"}, {2, "Reza", "Ahmadi", "102"}, {3, "ali", "Karimi", "101"}});
    fill();
    m_grid->view()->setCurrentIndex(m_grid->model()->index(0, 1));
    QVERIFY(m_grid->find("ali", true, true, false));
    QCOMPARE(m_grid->currentValue("StudentCode").toInt(), 3);
    QVERIFY(m_grid->find("ali", false, true, false)); // wraps to Ali
    QCOMPARE(m_grid->currentValue("StudentCode").toInt(), 1);
    QVERIFY(m_grid->find("REZ", false, false, false)); // Rezaei, same row
    QCOMPARE(m_grid->view()->currentIndex().column(), 3);
    QVERIFY(m_grid->find("REZ", false, false, true, 2)); // backward in first names
    QCOMPARE(m_grid->currentValue("StudentCode").toInt(), 2);
    QVERIFY(!m_grid->find("nobody", false, false, false));
    QTest::keySequence(m_grid->view(), QKeySequence::Find);
    auto *dialog = m_grid->findChild<QDialog *>("finddialog");
    QVERIFY(dialog && dialog->isVisible());
}

void GridTest::refreshKeepsFilterAndCurrentRow()
{
    insert(
        {{1, "Ali", "Rezaei", "101"}, {2, "Reza", "Ahmadi", "102"}, {3, "Sara", "Ahmadi", "101"}});
    fill();
    m_grid->setColumnFilter(3, "=Ahmadi");
    m_grid->model()->toggleSort(1, false);
    m_grid->view()->setCurrentIndex(m_grid->model()->index(1, 2));
    QCOMPARE(m_grid->currentValue("StudentCode").toInt(), 3);
    const grid::Condition c = m_grid->filterCondition();
    store::exec(m_db->connection(), "update students set sel=1 where " + c.sql, c.values);
    QSignalSpy changed(m_grid, &DataGrid::dataChange);
    m_grid->refresh();
    QVERIFY(!changed.isEmpty());
    QCOMPARE(shownColumn(1), QStringList({"2", "3"}));
    QCOMPARE(m_grid->currentValue("StudentCode").toInt(), 3);
    QCOMPARE(m_grid->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(m_grid->filterHeader()->editor(3)->text(), "=Ahmadi");
}

// A cell decorator and a row decorator: both get the data-set row; a
// field's own decorator wins; a text shown in place of the value leaves
// filtering to the value.
void GridTest::decoratorsSeeTheRowAndMayReplaceTheText()
{
    insert({{1, "Ali", "-1", "101"}, {2, "Reza", "Ahmadi", "102"}});
    fill();
    grid::GridModel *model = m_grid->model();
    const int last = model->columnOfField("LastName");
    const int first = model->columnOfField("FirstName");
    QList<int> asked;
    model->setCellDecorator("LastName", [&](int row, const QVariant &v, int role) -> QVariant {
        asked << row;
        if (role == Qt::DisplayRole && v.toString() == "-1")
            return QStringLiteral("(%1)").arg(
                m_query->value(row, m_query->fieldIndex("FirstName")).toString());
        return role == Qt::ToolTipRole ? QVariant("cell") : QVariant();
    });
    model->setRowDecorator([](int row, const QVariant &, int role) -> QVariant {
        if (row == 0 && (role == Qt::ToolTipRole || role == Qt::BackgroundRole))
            return QVariant("row");
        return {};
    });
    const int ali = model->viewRow(0);
    QCOMPARE(model->index(ali, last).data().toString(), "(Ali)");
    QCOMPARE(model->index(ali, last).data(Qt::ToolTipRole).toString(), "cell");
    QCOMPARE(model->index(ali, first).data(Qt::ToolTipRole).toString(), "row");
    QCOMPARE(model->index(ali, first).data(Qt::BackgroundRole).toString(), "row");
    QCOMPARE(model->index(model->viewRow(1), first).data(Qt::ToolTipRole).toString(), "Reza");
    QVERIFY(asked.contains(0));
    // The filter row reads the value, not the text shown for it.
    m_grid->filterHeader()->editor(last)->setText("=-1");
    QCOMPARE(model->rowCount(), 1);
}

// Whether `text`, laid out right to left as the grid lays out its cells,
// shows its first character to the left of its last: read left to right.
static bool drawnLeftToRight(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    // The cursor after the first and before the last character that is not
    // an invisible mark (positions inside a run: at the edge of a run the
    // cursor could stand at either end).
    qsizetype first = 0;
    qsizetype last = text.size() - 1;
    while (text.at(first).category() == QChar::Other_Format)
        ++first;
    while (text.at(last).category() == QChar::Other_Format)
        --last;
    return line.cursorToX(int(first + 1)) < line.cursorToX(int(last));
}

// The grid is right to left. A number written in groups, or a Latin text
// with a number, is drawn as it was typed, not with its groups in reverse
// order; a Persian text stays right to left. The stored text is unchanged.
void GridTest::numbersReadAsTheyWereTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("leftToRight");  // as the office reads it
    QTest::addColumn<bool>("wrongWithout"); // drawn in the wrong order as it is
    QTest::newRow("+98 in groups") << "+98 912 345 6789" << true << true;
    QTest::newRow("groups with blanks") << "0912 345 6789" << true << true;
    QTest::newRow("brackets") << "(0912) 345 6789" << true << true;
    QTest::newRow("Persian digits in groups") << QStringLiteral("۰۹۱۲ ۳۴۵ ۶۷۸۹") << true << true;
    QTest::newRow("Latin name and number") << "Reza 12" << true << false;
    QTest::newRow("one number") << "09123456789" << true << false;
    QTest::newRow("Persian name and number") << QStringLiteral("کلاس ۱۰۱ الف") << false << false;
}

void GridTest::numbersReadAsTheyWereTyped()
{
    QFETCH(QString, text);
    QFETCH(bool, leftToRight);
    QFETCH(bool, wrongWithout);
    insert({{1, text, "x", "101"}});
    fill();
    QVERIFY(m_grid->isRightToLeft());
    const QModelIndex cell = m_grid->model()->index(0, m_grid->model()->columnOfField("FirstName"));
    QCOMPARE(cell.data().toString(), text);
    auto *delegate = qobject_cast<QStyledItemDelegate *>(m_grid->view()->itemDelegate());
    QVERIFY(delegate);
    const QString drawn = delegate->displayText(cell.data(), QLocale());
    QCOMPARE(drawnLeftToRight(drawn, m_grid->view()->font()), leftToRight);
    QCOMPARE(drawnLeftToRight(text, m_grid->view()->font()) != leftToRight, wrongWithout);
    QCOMPARE(grid::cellDisplayText(text), drawn);
}

// Editing --------------------------------------------------------------------

// Two identical rows: the edit reaches the one row it was made in, and only
// when the row is left or Enter is pressed; the copy shows what the table
// holds (a code typed with leading zeros in an integer column).
void GridTest::editIsStoredByRowIdOnLeavingTheRowOrEnter()
{
    insert(
        {{7, "Ali", "Rezaei", "101"}, {7, "Ali", "Rezaei", "101"}, {8, "Sara", "Ahmadi", "102"}});
    fillEditable();
    grid::GridModel *m = m_grid->model();
    const int first = m->columnOfField("FirstName");
    QVERIFY(m->flags(m->index(0, first)) & Qt::ItemIsEditable);

    type(1, first, "Reza");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // next cell, same row
    QVERIFY(m->isEditing());
    QCOMPARE(column("FirstName"), QStringList({"Ali", "Ali", "Sara"})); // not yet
    QCOMPARE(m->cellText(1, first), "Reza");
    // Leaving the row writes it, to its own row only.
    m_grid->view()->setCurrentIndex(m->index(2, first));
    QVERIFY(!m->isEditing());
    QCOMPARE(column("FirstName"), QStringList({"Ali", "Reza", "Sara"}));

    // Two cells of a row go in one write on Enter; the code reads back as
    // the table stores it.
    const int code = m->columnOfField("StudentCode");
    type(0, code, "00123");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    type(0, first, QStringLiteral("علی"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor hands its text over queued
    QVERIFY(!m->isEditing());
    QCOMPARE(column("StudentCode"), QStringList({"123", "7", "8"}));
    QCOMPARE(column("FirstName"), QStringList({QStringLiteral("علی"), "Reza", "Sara"}));
    QCOMPARE(m->index(0, code).data(Qt::EditRole).typeId(), QMetaType::LongLong);
    QCOMPARE(m->cellText(0, code), "123");
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

// A write that fails: one error box, the row stays current with its change
// shown and not stored; Escape drops the change.
void GridTest::failedEditKeepsTheRowInEditing()
{
    insert({{1, "Ali", "Rezaei", "101"}, {2, "Reza", "Ahmadi", "102"}});
    fillEditable();
    store::exec(m_db->connection(), "CREATE TRIGGER no_names BEFORE UPDATE OF FirstName ON "
                                    "students BEGIN SELECT RAISE(ABORT, 'names are locked'); END");
    grid::GridModel *m = m_grid->model();
    const int first = m->columnOfField("FirstName");
    type(0, first, "Sara");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    m_grid->view()->setCurrentIndex(m->index(1, 2)); // leave the row

    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Error);
    QVERIFY2(shown[0].text.contains("names are locked"), qPrintable(shown[0].text));
    QCOMPARE(m_grid->view()->currentIndex().row(), 0);
    QVERIFY(m->isEditing());
    QVERIFY(m->isPending(m->index(0, first)));
    QCOMPARE(m->cellText(0, first), "Sara");
    QCOMPARE(column("FirstName"), QStringList({"Ali", "Reza"}));
    // Enter tries again: the same error, still in editing.
    QTest::keyClick(m_grid->view(), Qt::Key_Return);
    QCOMPARE(MessageBox::takeRecorded().size(), 1);
    QVERIFY(m->isEditing());
    // A dialog reading the table first is told the change is not stored.
    QVERIFY(!m_grid->submit());
    QCOMPARE(MessageBox::takeRecorded().size(), 1);

    QTest::keyClick(m_grid->view(), Qt::Key_Escape);
    QVERIFY(!m->isEditing());
    QCOMPARE(m->cellText(0, first), "Ali");
    m_grid->view()->setCurrentIndex(m->index(1, 2));
    QCOMPARE(m_grid->view()->currentIndex().row(), 1);
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

// Only plain columns of the table that the list names are editable: a
// computed column (even one named as a table column) and a column not named
// are read-only and say why.
void GridTest::computedAndUnnamedColumnsAreReadOnly()
{
    insert({{1, "Ali", "Rezaei", "101"}});
    m_query->setSql("SELECT rowid, sel, StudentCode, FirstName, LastName, "
                    "ClassName || '!' AS ClassName FROM students");
    m_query->setUpdateTable("students");
    m_query->setEditableFields({"FirstName", "ClassName", "sel", "Nowhere"});
    m_query->open();
    filldbgridR(*m_query, m_grid, kTitles, {});
    grid::GridModel *m = m_grid->model();
    const auto editable = [m](const char *field) {
        return bool(m->flags(m->index(0, m->columnOfField(field))) & Qt::ItemIsEditable);
    };
    QVERIFY(editable("FirstName"));
    QVERIFY(!editable("ClassName"));
    QVERIFY(!editable("LastName"));
    QVERIFY(!editable("sel"));
    const auto tip = [m](const char *field) {
        return m->index(0, m->columnOfField(field)).data(Qt::ToolTipRole).toString();
    };
    QCOMPARE(tip("ClassName"), "101!\n" + grid::GridModel::kComputedColumn);
    QCOMPARE(tip("LastName"), "Rezaei\n" + grid::GridModel::kReadOnlyColumn);
    QCOMPARE(tip("FirstName"), "Ali");

    const int cls = m->columnOfField("ClassName");
    QVERIFY(!m->setData(m->index(0, cls), "999", Qt::EditRole));
    QVERIFY(!m->writeCells({{0, cls, "999"}, {0, m->columnOfField("LastName"), "X"}}) ||
            !m->isEditing());
    QVERIFY_THROWS_EXCEPTION(
        AppError, m_query->storeRow(0, {{m_query->fieldIndex("ClassName"), QVariant("999")}}));
    QSqlQuery q = store::exec(m_db->connection(), "SELECT ClassName, LastName FROM students");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), "101");
    QCOMPARE(q.value(1).toString(), "Rezaei");

    // A list with nothing editable adds no such tooltips.
    m_query->setEditableFields({});
    m_query->open();
    filldbgridR(*m_query, m_grid, kTitles, {});
    QCOMPARE(m->index(0, m->columnOfField("LastName")).data(Qt::ToolTipRole).toString(), "Rezaei");
}

// An edit under a filter and a sort keeps every row in its place, the
// edited one too, though it no longer passes; the filter and sort stay and
// take the new value when the list is read again.
void GridTest::editingLeavesFilterAndSortAlone()
{
    insert({{1, "Ali", "Rezaei", "101"},
            {2, "Reza", "Ahmadi", "102"},
            {3, "Sara", "Ahmadi", "101"},
            {4, "Nima", "Bahrami", "102"}});
    fillEditable();
    grid::GridModel *m = m_grid->model();
    const int last = m->columnOfField("LastName");
    const int code = m->columnOfField("StudentCode");
    m_grid->setColumnFilter(last, "ah");
    m->setSortKeys({{last, Qt::AscendingOrder}, {code, Qt::DescendingOrder}});
    QCOMPARE(shownColumn(code), QStringList({"3", "2", "4"}));

    type(0, last, "Zand");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(column("LastName"), QStringList({"Rezaei", "Ahmadi", "Zand", "Bahrami"}));
    QCOMPARE(shownColumn(code), QStringList({"3", "2", "4"}));
    QCOMPARE(m_grid->currentValue("StudentCode").toInt(), 3);
    QCOMPARE(m_grid->view()->currentIndex().row(), 0);
    QCOMPARE(m_grid->filterHeader()->editor(last)->text(), "ah");
    QCOMPARE(m->sortKeys().size(), 2);
    // Moving on and editing another row: still no jump.
    type(2, last, "Aa");
    m_grid->view()->setCurrentIndex(m->index(1, last));
    QCOMPARE(shownColumn(code), QStringList({"3", "2", "4"}));

    m_grid->refresh();
    QCOMPARE(shownColumn(code), QStringList({"2"}));
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void GridTest::keyboardCutCopyPasteDeleteOnCells()
{
    insert(
        {{1, "Ali", "Rezaei", "101"}, {2, "Reza", "Ahmadi", "102"}, {3, "Sara", "Karimi", "101"}});
    fillEditable();
    grid::GridModel *m = m_grid->model();
    QTableView *v = m_grid->view();
    QClipboard *clipboard = QApplication::clipboard();
    const int code = m->columnOfField("StudentCode");
    const int first = m->columnOfField("FirstName");
    const int last = m->columnOfField("LastName");
    const int cls = m->columnOfField("ClassName");
    v->setFocus();
    auto select = [&](int row0, int col0, int row1, int col1) {
        v->setCurrentIndex(m->index(row0, col0));
        v->selectionModel()->select(QItemSelection(m->index(row0, col0), m->index(row1, col1)),
                                    QItemSelectionModel::ClearAndSelect);
    };

    // Copy: the selected block, rows by lines, cells by tabs.
    select(0, first, 1, last);
    QTest::keySequence(v, QKeySequence::Copy);
    QCOMPARE(clipboard->text(), "Ali\tRezaei\nReza\tAhmadi");

    // Paste a column copied from a spreadsheet (with its line end) from the
    // current cell down: every row written at once.
    clipboard->setText("Omid\r\nNeda\r\n");
    select(1, first, 1, first);
    QTest::keySequence(v, QKeySequence::Paste);
    QCOMPARE(column("FirstName"), QStringList({"Ali", "Omid", "Neda"}));
    QVERIFY(!m->isEditing());
    // Two columns from the code: the read-only class is skipped, not shifted.
    clipboard->setText("x\ty\tz\tw");
    select(0, last, 0, last);
    QTest::keySequence(v, QKeySequence::Paste);
    QCOMPARE(column("LastName"), QStringList({"x", "Ahmadi", "Karimi"}));
    QCOMPARE(column("ClassName"), QStringList({"101", "102", "101"}));
    // One value into several selected cells.
    clipboard->setText("Same");
    select(0, first, 2, first);
    QTest::keySequence(v, QKeySequence::Paste);
    QCOMPARE(column("FirstName"), QStringList({"Same", "Same", "Same"}));

    // Delete empties the selected editable cells; cut copies them first.
    select(1, code, 1, cls);
    QTest::keyClick(v, Qt::Key_Delete);
    QCOMPARE(column("FirstName"), QStringList({"Same", "", "Same"}));
    QCOMPARE(column("ClassName"), QStringList({"101", "102", "101"}));
    select(2, last, 2, last);
    QTest::keySequence(v, QKeySequence::Cut);
    QCOMPARE(clipboard->text(), "Karimi");
    QCOMPARE(column("LastName"), QStringList({"x", "", ""}));

    // Select-all takes every cell shown.
    QTest::keySequence(v, QKeySequence::SelectAll);
    QCOMPARE(v->selectionModel()->selectedIndexes().size(), m->rowCount() * m->columnCount());
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

QTEST_MAIN(GridTest)
#include "tst_grid.moc"
