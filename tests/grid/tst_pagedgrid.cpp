// Lists read as they are shown (DataSet::setPaged): only the rowids are held,
// rows are read a page at a time, and the database filters and sorts. The
// user must see what the in-memory grid shows for the same statement, so the
// main test runs both grids side by side over rows that trip SQL up (NULL and
// empty texts, letter case, LIKE's own characters, Persian letters outside
// the Arabic block, integers beside texts) and compares everything shown.
#include "store/Sql.h"
#include "support/TempDatabase.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/FillGrid.h"
#include "ui/grid/FilterHeader.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlQuery>
#include <QtTest>

using grid::DataGrid;
using grid::DataSet;
using ui::MessageBox;

namespace {

// Result columns (rowid aside): code, first name, last name, class, national
// code (hidden).
const QString kSql = QStringLiteral(
    "SELECT rowid, StudentCode, FirstName, LastName, ClassName, NationalCode FROM students "
    "ORDER BY ClassName, rowid DESC");
// One title for each result column after rowid, in the order kSql selects them; the fifth, for
// NationalCode, belongs to the column that kHidden hides.
const QStringList kTitles{QStringLiteral("کد"), QStringLiteral("نام"),
                          QStringLiteral("نام خانوادگی"), QStringLiteral("کلاس"),
                          QStringLiteral("کد ملی")};
// Named by its SQL column rather than its title; the "search leaves the hidden column out" row
// expects a search for a national code to show no row.
const QStringList kHidden{QStringLiteral("NationalCode")};

// Rows from a few values in turn; codes are integers, but for a few texts and
// NULLs.
void fillStudents(const QSqlDatabase &db, int rows)
{
    // Twelve values, cycled by i % 12: three letter cases of one name, an empty text and a NULL
    // for the blank filters, and "Alireza", which also contains "ali".
    const QVariantList first{QStringLiteral("Ali"),     QStringLiteral("ali"),
                             QStringLiteral("ALI"),     QStringLiteral("پریسا"),
                             QStringLiteral("وحید"),    QStringLiteral("هادی"),
                             QStringLiteral("یاسمن"),   QStringLiteral("گلاره"),
                             QStringLiteral(""),        QVariant(),
                             QStringLiteral("Alireza"), QStringLiteral("کاوه")};
    // Seven values, cycled by (i / 3) % 7, so each lasts three rows; "50a_x" and "50ab" sit beside
    // "50%_x" so that a filter whose % or _ acted as a LIKE wildcard would show extra rows.
    const QVariantList last{QStringLiteral("50%_x"), QStringLiteral("50a_x"),
                            QStringLiteral("50ab"),  QStringLiteral("O'Brien"),
                            QStringLiteral("احمدی"), QStringLiteral("رضایی"),
                            QStringLiteral("\\back")};
    // All rows go in under one transaction that is committed once they have all been inserted.
    store::Transaction t(db);
    // Prepared once and bound afresh for each row.
    QSqlQuery insert = store::prepare(
        db, QStringLiteral("INSERT INTO students (StudentCode, FirstName, LastName, ClassName, "
                           "NationalCode) VALUES (?, ?, ?, ?, ?)"));
    for (int i = 0; i < rows; ++i) {
        // The NULL test is checked first: i = 5 gives NULL, i = 3 gives the text "T3", and
        // otherwise an integer, e.g. i = 0 gives 1400000 and i = 1 gives 1400000 + 7919 % 5000 =
        // 1402919, so the code column mixes NULLs, integers and texts.
        const QVariant code = i % 97 == 5   ? QVariant()
                              : i % 89 == 3 ? QVariant(QStringLiteral("T%1").arg(i))
                                            : QVariant(1400000 + (i * 7919) % 5000);
        // Class is NULL on every fifth row (i % 5 == 4) and otherwise "100" to "103" by i % 4; the
        // national code is 9990000000 + i, one per row, so row i = 12 holds the 9990000012 the
        // hidden-column search looks for.
        store::exec(insert, {code, first[i % first.size()], last[(i / 3) % last.size()],
                             i % 5 == 4 ? QVariant() : QVariant(QStringLiteral("10%1").arg(i % 4)),
                             9990000000LL + i});
    }
    t.commit();
}

// Some names written as different keyboards write them: «علی» and «علي»,
// «قلی‌پور» with and without its non-joiner, «كريمي» with Arabic letters.
void spellNamesManyWays(const QSqlDatabase &db)
{
    // Only rows with rowid % 11 == 1 change; the first bound text goes to even rowids and the
    // second to odd ones, e.g. rowid 12 gets «علی» and rowid 1 gets «علي».
    store::exec(db,
                QStringLiteral("UPDATE students SET FirstName = CASE rowid % 2 WHEN 0 THEN ? "
                               "ELSE ? END WHERE rowid % 11 = 1"),
                {QStringLiteral("علی"), QStringLiteral("علي")});
    // Only rows with rowid % 13 == 2 change, and rowid % 3 picks the spelling: rowid 15 (15 % 3 =
    // 0) keeps the non-joiner, rowid 28 (28 % 3 = 1) drops it, and rowid 2 (2 % 3 = 2) gets the
    // Arabic letters.
    store::exec(
        db,
        QStringLiteral("UPDATE students SET LastName = CASE rowid % 3 WHEN 0 THEN ? WHEN 1 "
                       "THEN ? ELSE ? END WHERE rowid % 13 = 2"),
        {QStringLiteral("قلی\u200cپور"), QStringLiteral("قلیپور"), QStringLiteral("كريمي")});
}

// Everything a grid shows, row after row.
QStringList shown(DataGrid *grid)
{
    const grid::GridModel *m = grid->model();
    QStringList rows;
    // Every row and column the model reports, read through cellText, so comparing two results
    // compares text, row order and column count together.
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->cellText(r, c);
        rows << cells.join(u'|');
    }
    return rows;
}

// "2a,1d": sort by column 2 ascending, then column 1 descending.
QList<grid::SortKey> sortKeys(const QString &text)
{
    // Each key is a column number followed by one letter; chopped(1) drops the letter before
    // toInt, and only 'd' means descending, so "3d,1a" gives {3, descending}, {1, ascending}; an
    // empty text gives no keys, leaving the statement's order.
    QList<grid::SortKey> keys;
    for (const QString &k : text.split(u',', Qt::SkipEmptyParts))
        keys.append(
            {k.chopped(1).toInt(), k.endsWith(u'd') ? Qt::DescendingOrder : Qt::AscendingOrder});
    return keys;
}

} // namespace

// Runs the same data through an in-memory grid and a paged grid; init and cleanup give each test
// function a fresh database, window and pair of data sets.
class PagedGridTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsWhatTheInMemoryGridShows_data();
    void showsWhatTheInMemoryGridShows();
    void oneTextHoweverTyped_data();
    void oneTextHoweverTyped();
    void holdsFewRowsWhateverIsRead();
    void findReachesRowsNotReadYet();
    void typingWaitsForAPause();
    void longFilterListSaysItShowsSome();
    void rowsThatCannotBeReadAreSaidOnce();

private:
    DataGrid *makeGrid(DataSet &set, bool paged);

    std::unique_ptr<testsupport::TempDatabase> m_db;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<DataSet> m_memorySet;
    std::unique_ptr<DataSet> m_pagedSet;
    DataGrid *m_memory = nullptr;
    DataGrid *m_paged = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// Runs once, before any test function.
void PagedGridTest::initTestCase()
{
    ui::installFontSubstitutes();
    // Every QLocale made afterwards without arguments, in either grid, is Persian (Iran).
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
}

void PagedGridTest::init()
{
    // A new database for each test function, so rows written by one test never reach another.
    m_db = std::make_unique<testsupport::TempDatabase>(QStringLiteral("pagedgrid"));
    m_window = std::make_unique<QWidget>();
    m_window->setLayoutDirection(Qt::RightToLeft);
    m_window->resize(900, 500);
    // Both sets use the same connection, so both grids read the same rows.
    m_memorySet = std::make_unique<DataSet>(m_db->connection());
    m_pagedSet = std::make_unique<DataSet>(m_db->connection());
    // From here on, message boxes are recorded rather than shown; rowsThatCannotBeReadAreSaidOnce
    // reads what was recorded.
    MessageBox::startRecording();
}

void PagedGridTest::cleanup()
{
    // The tester goes first because it watches the paged grid's model, and the database goes last,
    // after everything that uses its connection.
    MessageBox::stopRecording();
    m_tester.reset();
    m_memorySet.reset();
    m_pagedSet.reset();
    m_window.reset();
    m_db.reset();
}

DataGrid *PagedGridTest::makeGrid(DataSet &set, bool paged)
{
    // Parented to the window, which deletes the grid in cleanup; the paged grid takes the right
    // half of the window and the in-memory grid the left.
    auto *grid = new DataGrid(m_window.get());
    grid->setGeometry(paged ? 450 : 0, 0, 450, 500);
    // The statement and the mode are set before open, and only the opened set is handed to
    // filldbgridR.
    set.setSql(kSql);
    set.setPaged(paged);
    set.open();
    grid::filldbgridR(set, grid, kTitles, kHidden);
    return grid;
}

void PagedGridTest::showsWhatTheInMemoryGridShows_data()
{
    // Five texts, one for each column from 0 to 4; an empty text leaves that column unfiltered.
    QTest::addColumn<QStringList>("filters"); // by column, as typed in the filter row
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<bool>("rows"); // whether any row passes

    // Five empty texts; cells() copies them and sets one column's filter.
    const QStringList none(5);
    auto cells = [&](int column, const QString &text) {
        QStringList f = none;
        f[column] = text;
        return f;
    };
    QTest::newRow("the statement's order") << none << QString() << QString() << true;
    QTest::newRow("contains, A-Z case ignored")
        << cells(1, "ali") << QString() << QString() << true;
    // Should keep only rows whose last name holds "50%_" literally, not "50a_x" or "50ab".
    QTest::newRow("LIKE's characters are literal")
        << cells(2, "50%_") << QString() << QString() << true;
    QTest::newRow("backslash") << cells(2, "\\b") << QString() << QString() << true;
    // A leading "=" asks for the whole text with its case, so only rows stored as "ali" are
    // expected.
    QTest::newRow("equals, case counts") << cells(1, "=ali") << QString() << QString() << true;
    // "=" with nothing after it asks for blank cells, which covers both the empty first name and
    // the NULL one.
    QTest::newRow("blank: empty or NULL") << cells(1, "=") << QString() << QString() << true;
    // On the class column, where every fifth row is NULL.
    QTest::newRow("non-blank") << cells(3, "<>") << QString() << QString() << true;
    QTest::newRow("not this value") << cells(3, "<>101") << QString() << QString() << true;
    // The code column holds integers, so "140" must match the integer's digits.
    QTest::newRow("integer column contains") << cells(0, "140") << QString() << QString() << true;
    QTest::newRow("Persian text") << cells(1, "ی") << QString() << QString() << true;
    // One text however it is typed (common::persianFold).
    QTest::newRow("without the non-joiner")
        << cells(2, QStringLiteral("قلیپور")) << QString() << QString() << true;
    QTest::newRow("equals, Arabic yeh")
        << cells(1, QStringLiteral("=علي")) << QString() << QString() << true;
    QTest::newRow("not this value, either yeh")
        << cells(1, QStringLiteral("<>علی")) << QString() << QString() << true;
    // Persian digits typed against integers stored with ASCII digits.
    QTest::newRow("Persian digits in an integer column")
        << cells(0, QStringLiteral("۱۴۰")) << QString() << QString() << true;
    QTest::newRow("search, Persian kaf and yeh")
        << none << QStringLiteral("کریمی") << QString() << true;
    QTest::newRow("search, a non-joiner typed")
        << none << QStringLiteral("قلی\u200cپ") << QStringLiteral("2a") << true;
    QTest::newRow("search the shown columns") << none << "o'B" << QString() << true;
    // The national code sits in the hidden column only, so no row is expected.
    QTest::newRow("search leaves the hidden column out")
        << none << "9990000012" << QString() << false;
    QTest::newRow("Persian alphabetical order") << none << QString() << "1a" << true;
    // The code column holds NULLs, integers and texts such as "T3", so this row checks how the two
    // grids order the mixed types.
    QTest::newRow("NULL, numbers, texts") << none << QString() << "0a" << true;
    QTest::newRow("two keys, one descending") << none << QString() << "3d,1a" << true;
    QTest::newRow("filter, search and sort")
        << cells(3, "10") << QStringLiteral("a") << QStringLiteral("2d,0a") << true;
}

void PagedGridTest::showsWhatTheInMemoryGridShows()
{
    QFETCH(QStringList, filters);
    QFETCH(QString, search);
    QFETCH(QString, sort);
    QFETCH(bool, rows);
    // The number of rows the fixture files under this test.
    fillStudents(m_db->connection(), 700); // some pages
    spellNamesManyWays(m_db->connection());
    m_memory = makeGrid(*m_memorySet, false);
    m_paged = makeGrid(*m_pagedSet, true);
    // Fails the running test, through QtTest, whenever the paged model breaks the item model's
    // rules while the grids are filtered and sorted.
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_paged->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(m_pagedSet->isPaged());

    // Both grids get the same filters, search and sort, in the same order.
    for (DataGrid *grid : {m_memory, m_paged}) {
        for (int c = 0; c < filters.size(); ++c) {
            if (!filters[c].isEmpty())
                grid->setColumnFilter(c, filters[c]);
        }
        grid->setSearchText(search);
        grid->model()->setSortKeys(sortKeys(sort));
    }
    const QStringList inMemory = shown(m_memory);
    // The data's "rows" column is checked on the in-memory grid; the paged grid must then match it
    // row for row.
    QCOMPARE(!inMemory.isEmpty(), rows);
    QCOMPARE(shown(m_paged), inMemory);
    QCOMPARE(m_paged->filteredRowIds(), m_memory->filteredRowIds());
    // The drop-down lists, each under the other columns' filters.
    for (int c = 0; c < 4; ++c)
        QCOMPARE(m_paged->filterList(c), m_memory->filterList(c));
    // "Mark all shown" reaches the same rows.
    const grid::Condition marked = m_paged->filterCondition();
    // The condition's SQL and bound values are run straight against students; since kSql has no
    // WHERE, its count must equal the number of rows shown.
    QSqlQuery q = store::exec(m_db->connection(),
                              "SELECT count(*) FROM students WHERE " + marked.sql, marked.values);
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), inMemory.size());
}

// «قلیپور» finds the rows stored as «قلی‌پور» and «علي» those stored as
// «علی», in memory and in the database alike; the texts shown stay as stored.
void PagedGridTest::oneTextHoweverTyped_data()
{
    QTest::addColumn<int>("column");
    // Any non-empty text, here "x", puts the typed text in the column's filter cell; an empty one
    // puts it in the search panel.
    QTest::addColumn<QString>("filter"); // in the filter row; empty: the search panel
    QTest::addColumn<QString>("typed");
    // Each distinct text the column shows, in any order.
    QTest::addColumn<QStringList>("found"); // the column's texts of the rows shown
    const QStringList gholipour{QStringLiteral("قلی\u200cپور"), QStringLiteral("قلیپور")};
    const QStringList ali{QStringLiteral("علی"), QStringLiteral("علي")};
    QTest::newRow("filter without the non-joiner")
        << 2 << QStringLiteral("x") << QStringLiteral("قلیپور") << gholipour;
    QTest::newRow("filter with it")
        << 2 << QStringLiteral("x") << QStringLiteral("قلی\u200cپور") << gholipour;
    QTest::newRow("equals, Arabic yeh")
        << 1 << QStringLiteral("x") << QStringLiteral("=علي") << ali;
    QTest::newRow("search, Arabic yeh") << 1 << QString() << QStringLiteral("علي") << ali;
    QTest::newRow("search, Arabic kaf and yeh")
        << 2 << QString() << QStringLiteral("كريمي") << QStringList{QStringLiteral("كريمي")};
}

void PagedGridTest::oneTextHoweverTyped()
{
    QFETCH(int, column);
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    // With 300 rows, rowid % 13 == 2 reaches rowids 2, 15 and 28, so all three spellings of the
    // last name occur.
    fillStudents(m_db->connection(), 300);
    spellNamesManyWays(m_db->connection());
    m_memory = makeGrid(*m_memorySet, false);
    m_paged = makeGrid(*m_pagedSet, true);
    for (DataGrid *grid : {m_memory, m_paged}) {
        if (filter.isEmpty())
            grid->setSearchText(typed);
        else
            grid->setColumnFilter(column, typed);
        QStringList texts;
        // Texts are collected once each, and both lists are sorted, so only which texts are shown
        // is compared, not how many rows or in what order.
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (!texts.contains(grid->model()->cellText(r, column)))
                texts << grid->model()->cellText(r, column);
        texts.sort();
        QStringList expected = found;
        expected.sort();
        QCOMPARE(texts, expected);
    }
    // Ctrl+F finds the same cells, with or without letter case.
    const QString sought = typed.startsWith(u'=') ? typed.mid(1) : typed;
    for (DataGrid *grid : {m_memory, m_paged}) {
        // Filter and search are cleared, so find works over every row.
        grid->setSearchText(QString());
        grid->setColumnFilter(column, QString());
        for (const bool matchCase : {false, true}) {
            QVERIFY(grid->find(sought, matchCase, false, false, column));
            const QModelIndex at = grid->view()->currentIndex();
            // On failure the message is the text of the cell find stopped at.
            QVERIFY2(found.contains(grid->model()->cellText(at.row(), at.column())),
                     qPrintable(grid->model()->cellText(at.row(), at.column())));
        }
    }
}

void PagedGridTest::holdsFewRowsWhateverIsRead()
{
    // 20000 rows made by a recursive CTE; NationalCode stays NULL.
    store::exec(m_db->connection(),
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                "INSERT INTO students (StudentCode, FirstName, LastName, ClassName) "
                "SELECT 1400000 + i, 'نام ' || i, 'خانواده ' || (i % 300), '10' || (i % 4) FROM n");
    m_memory = makeGrid(*m_memorySet, false);
    m_paged = makeGrid(*m_pagedSet, true);
    // The count is known even though only rowids are held.
    QCOMPARE(m_paged->model()->rowCount(), 20000);
    // Backwards, then forwards: every row right, read as it is reached.
    const grid::GridModel *paged = m_paged->model();
    const grid::GridModel *memory = m_memory->model();
    // Starting at row 19999 and stepping back 37 at a time, pages are reached out of order, and
    // each text must still be the in-memory grid's.
    for (int r = paged->rowCount() - 1; r >= 0; r -= 37)
        QCOMPARE(paged->cellText(r, 1), memory->cellText(r, 1));
    // After every row has been read forwards, the paged set must still hold under a quarter of the
    // memory the in-memory set holds.
    for (int r = 0; r < paged->rowCount(); ++r)
        QCOMPARE(paged->cellText(r, 2), memory->cellText(r, 2));
    // What is held stays a small part of the whole.
    QVERIFY2(m_pagedSet->memoryUsage() * 4 < m_memorySet->memoryUsage(),
             qPrintable(QStringLiteral("%1 of %2 bytes")
                            .arg(m_pagedSet->memoryUsage())
                            .arg(m_memorySet->memoryUsage())));
}

void PagedGridTest::findReachesRowsNotReadYet()
{
    fillStudents(m_db->connection(), 2000);
    // Two rows far apart get the same last name, so one of them lies past the first page, as the
    // check below requires.
    store::exec(m_db->connection(),
                "UPDATE students SET LastName = 'Zand' WHERE rowid IN (3, 1500)");
    m_paged = makeGrid(*m_pagedSet, true);
    m_window->show();
    // Rows from the last shown up: 1500 comes before 3 (rowid descending
    // within a class).
    const grid::GridModel *m = m_paged->model();
    // A linear scan over the set's rowids; gives -1 when the rowid is not shown.
    auto rowOf = [&](qint64 id) {
        for (int r = 0; r < m->rowCount(); ++r)
            if (m_pagedSet->rowId(r) == id)
                return r;
        return -1;
    };
    // The two rows are ordered by where they are shown, not by rowid.
    const int first = std::min(rowOf(3), rowOf(1500));
    const int second = std::max(rowOf(3), rowOf(1500));
    QVERIFY(second > DataSet::kPageRows);
    // Without case, the first search stops at the upper of the two rows and the next one at the
    // lower.
    QVERIFY(m_paged->find("zand", false, false, false));
    QCOMPARE(m_paged->view()->currentIndex(), m->index(first, 2));
    QVERIFY(m_paged->find("zand", false, false, false));
    QCOMPARE(m_paged->view()->currentIndex(), m->index(second, 2));
    // Limited to column 2 and with its other flags set, find comes back to the upper row.
    QVERIFY(m_paged->find("Zand", true, true, true, 2));
    QCOMPARE(m_paged->view()->currentIndex(), m->index(first, 2));
    // With case, "zand" matches nothing, since the rows hold "Zand".
    QVERIFY(!m_paged->find("zand", true, false, false));
    // With its third flag set, find does not stop at "Zan" inside "Zand".
    QVERIFY(!m_paged->find("Zan", false, true, false));
}

void PagedGridTest::typingWaitsForAPause()
{
    fillStudents(m_db->connection(), 300);
    m_paged = makeGrid(*m_pagedSet, true);
    m_window->show();
    // Typed keys reach the filter cell only once the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QLineEdit *cell = m_paged->filterHeader()->editor(1);
    QTest::keyClicks(cell, "ALI");
    // Not yet: the statement runs once typing pauses.
    QCOMPARE(m_paged->model()->rowCount(), 300);
    // Polls until the filter has run: "ALI" without case matches Ali, ali, ALI and Alireza, 4 of
    // the 12 first names, so 300 × 4 / 12 = 100 rows.
    QTRY_COMPARE(m_paged->model()->rowCount(), 100);
    // The search panel too; a list read before the pause sees the text typed.
    QTest::keyClicks(m_paged->searchBox()->lineEdit(), "Alir");
    // No pause yet, so the search has not narrowed the rows.
    QCOMPARE(m_paged->model()->rowCount(), 100);
    // Reading the list applies the typed search without waiting: only "Alireza", 1 of the 12
    // names, passes, so 300 / 12 = 25 rows.
    QCOMPARE(m_paged->filterList(1).first(), QStringLiteral("Alireza"));
    QCOMPARE(m_paged->model()->rowCount(), 25);
}

void PagedGridTest::longFilterListSaysItShowsSome()
{
    // 6000 distinct codes and a single first name.
    store::exec(m_db->connection(),
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                "INSERT INTO students (StudentCode, FirstName) SELECT i, 'x' FROM n");
    m_paged = makeGrid(*m_pagedSet, true);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    bool partial = false;
    // The code column has more values than the list holds, so it is cut at kMaxListValues and
    // reported as partial.
    QCOMPARE(m_paged->model()->filterListValues(0, &partial).size(),
             grid::GridModel::kMaxListValues);
    QVERIFY(partial);
    QCOMPARE(m_paged->model()->filterListValues(1, &partial), QStringList{"x"});
    QVERIFY(!partial);

    // Under the values the list says there are more; the note filters nothing.
    QLineEdit *cell = m_paged->filterHeader()->editor(0);
    // The editor's action named "filterlist" opens the list as a popup.
    cell->findChild<QAction *>("filterlist")->trigger();
    auto *list = qobject_cast<QListWidget *>(QApplication::activePopupWidget());
    QVERIFY(list);
    // The item right after the last value is the note.
    QListWidgetItem *note = list->item(grid::GridModel::kMaxListValues);
    QVERIFY(note->text().startsWith(QStringLiteral("…")));
    QVERIFY(!(note->flags() & Qt::ItemIsEnabled));
    // The values, the note and three more items.
    QCOMPARE(list->count(), grid::GridModel::kMaxListValues + 4);
    // Closed so the popup does not outlive the test.
    list->close();
}

void PagedGridTest::rowsThatCannotBeReadAreSaidOnce()
{
    fillStudents(m_db->connection(), 1000);
    m_paged = makeGrid(*m_pagedSet, true);
    // Read before the table goes, so the page holding row 0 is read while it still works.
    const QString first = m_paged->model()->cellText(0, 1);
    // Renaming the table makes every later read of a page fail.
    store::exec(m_db->connection(), "ALTER TABLE students RENAME TO gone");
    // Rows of pages not read yet show empty; the error is said once, later.
    QCOMPARE(m_paged->model()->cellText(900, 1), QString());
    QCOMPARE(m_paged->model()->cellText(600, 1), QString());
    QCOMPARE(MessageBox::takeRecorded().size(), 0);
    // Lets the report of the failed reads run; the two failures above give a single error, which
    // quotes the database's "no such table".
    QCoreApplication::processEvents();
    const QList<MessageBox::Shown> said = MessageBox::takeRecorded();
    QCOMPARE(said.size(), 1);
    QCOMPARE(said.first().kind, MessageBox::Kind::Error);
    QVERIFY2(said.first().text.contains(QStringLiteral("no such table")),
             qPrintable(said.first().text));
    // A filter the database cannot apply: said with its reason; the filter
    // row is emptied with the list, so what it says holds.
    m_paged->filterHeader()->editor(2)->setText(QStringLiteral("50"));
    QTest::qWait(DataGrid::kTypingPause + 100);
    const QList<MessageBox::Shown> failed = MessageBox::takeRecorded();
    QCOMPARE(failed.size(), 1);
    // The message begins as kNotSelected does; only its first 20 characters are compared.
    QVERIFY2(failed.first().text.startsWith(grid::GridModel::kNotSelected.left(20)),
             qPrintable(failed.first().text));
    // The filter text is cleared and the list left empty, so the grid shows no filter and no rows.
    QCOMPARE(m_paged->filterHeader()->editor(2)->text(), QString());
    QVERIFY(!m_paged->hasFilter());
    QCOMPARE(m_paged->model()->rowCount(), 0);
    // The table back, the list read again: the rows are there.
    store::exec(m_db->connection(), "ALTER TABLE gone RENAME TO students");
    // refresh reads the rowids again, now from the table under its own name.
    m_paged->refresh();
    QCOMPARE(m_paged->model()->rowCount(), 1000);
    QCOMPARE(m_paged->model()->cellText(0, 1), first);
    // Row 900 is read from a page never read before.
    QVERIFY(!m_paged->model()->cellText(900, 0).isEmpty());
    QCoreApplication::processEvents();
    // After the reread, no box is shown.
    QCOMPARE(MessageBox::takeRecorded().size(), 0);
}

// QTEST_MAIN makes a full application, since the tests build widgets and popups.
QTEST_MAIN(PagedGridTest)
#include "tst_pagedgrid.moc"
