// The history dialog as the user drives it: opened from the send dialog,
// the days chosen with the Solar Hijri pickers, and the export of what the
// grid shows (after its filter and sort) to an .xls workbook, read back with
// the program's workbook reader.
#include "app/Tmainfrm.h"
#include "common/PersianNumber.h"
#include "common/SolarCalendar.h"
#include "roster/WorkbookReader.h"
#include "send/SendLog.h"
#include "send/THistoryfrm.h"
#include "send/TSmsSenderfrm.h"
#include "store/Sql.h"
#include "support/Controls.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"

#include <QCollator>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using sending::SendRecord;
using ui::MessageBox;

namespace {

// The workbook's first sheet, as texts by row.
QList<QStringList> readBack(const QString &path)
{
    // Opens the workbook through the program's own reader, so the test checks that what the export
    // writes can be read back by that reader.
    const auto reader = roster::WorkbookReader::openFile(path);
    // Asks for sheet 0 within the bounds an .xls sheet can hold, 65536 rows by 256 columns, so no
    // written row or column is left out.
    const roster::SheetCells cells = reader->readSheet(0, 0, 65535, 256);
    // The width is one past the last column holding text in any row. Every row is padded to it, so
    // empty cells inside a row stay as empty strings: text in columns 0 and 12 of some row gives
    // 13 columns for all rows. A title row with text in every column therefore keeps empty
    // trailing data cells.
    int columns = 0;
    for (int r = cells.firstRow(); r < cells.rowEnd(); ++r)
        for (int c = 0; c < 256; ++c)
            if (!cells.text(r, c).isEmpty())
                columns = std::max(columns, c + 1);
    QList<QStringList> rows;
    for (int r = cells.firstRow(); r < cells.rowEnd(); ++r) {
        QStringList row;
        for (int c = 0; c < columns; ++c)
            row << cells.text(r, c);
        rows << row;
    }
    return rows;
}

// Formats a Gregorian date as the Solar Hijri text the tests expect in the date pickers, the date
// column and the proposed file name.
QString solarText(QDate date)
{
    return common::SolarCalendar(date).dateText();
}

} // namespace

// Each test gets a fresh folder, main form and log writer from init(), and cleanup() fails the
// test if a message it caused was not taken.
class HistoryDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensFromTheSendDialog();
    void daysFromThePickers();
    void impossibleDayIsRefused();
    void exportsWhatTheGridShows();
    void searchAndFilterAsTheOfficeTypes();
    void exportCancelledOrEmptyOrFailing();
    void relaysMessageNumberIsShownFoundAndExported();
    void exportWritesEveryRowOfTheRange();
    void exportOfMoreRowsThanASheetHoldsIsRefusedAtOnce();

private:
    // The writer and the dialog share the main form's connection, so records written by add() are
    // the ones the dialog reads.
    QSqlDatabase db() const { return m_main->Connection(); }
    // A record handled on the local day `daysAgo` before today at `time`.
    void add(int daysAgo, QTime time, const QString &name, const QString &outcome,
             const QString &endpoint = QString());
    // Every day offset in the tests counts back from this local date.
    QDate today() const { return QDate::currentDate(); }

    // Replaced in init(), so a test's folder is removed only when the next test starts or the test
    // object is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Tmainfrm> m_main;
    // Built on the main form's connection, so it is created after the form and reset before it.
    std::unique_ptr<sending::SendLogWriter> m_writer;
};

// Runs once before all tests; the default locale set here is what QCollator(QLocale()) uses when
// the export's name order is checked.
void HistoryDialogTest::initTestCase()
{
    // The office's locale: Persian names sort in the Persian alphabet's order.
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
}

void HistoryDialogTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Recording starts before the main form is built, so messages from then on are captured for
    // the test to take instead of waiting on the user.
    MessageBox::startRecording();
    m_main = std::make_unique<Tmainfrm>(m_dir->path());
    m_writer = std::make_unique<sending::SendLogWriter>(db());
}

void HistoryDialogTest::cleanup()
{
    // Checked while recording is still on, so a message a test did not take fails that test.
    testsupport::expectNoMessageLeft();
    MessageBox::stopRecording();
    // The writer goes first because it holds the form's connection.
    m_writer.reset();
    m_main.reset();
}

void HistoryDialogTest::add(int daysAgo, QTime time, const QString &name, const QString &outcome,
                            const QString &endpoint)
{
    SendRecord r;
    // Local time on the Gregorian day daysAgo back, so daysAgo 0 falls inside the dialog's default
    // range and 45 falls outside it.
    r.time = QDateTime(today().addDays(-daysAgo), time, Qt::LocalTime);
    // The code encodes the day offset: daysAgo 45 gives "1045", which daysFromThePickers expects
    // in column 2. Records added on the same day share a code.
    r.recipientCode = QString::number(1000 + daysAgo);
    r.recipientName = name;
    // Skipped records carry no number; the grid then shows the no-number outcome text in column 7.
    r.number = outcome == sending::kSkipped ? QString() : QStringLiteral("09121234567");
    r.templateCode = QStringLiteral("ghayeb101");
    r.text = QStringLiteral("ولی گرامی، فرزند شما %1 غایب بوده است.").arg(name);
    r.outcome = outcome;
    r.endpoint = endpoint;
    // Only answered records get a relay answer and only failed ones an error, here a two-line one.
    if (outcome == sending::kAnswered)
        r.answer = QStringLiteral("پیامک پذیرفته شد");
    if (outcome == sending::kFailed)
        r.error = QStringLiteral("نشانی اصلی: HTTP 500\nنشانی پشتیبان: HTTP 500");
    m_writer->write(r);
}

void HistoryDialogTest::opensFromTheSendDialog()
{
    add(0, QTime(9, 30), QStringLiteral("زهرا احمدی"), sending::kAnswered, sending::kPrimary);
    add(3, QTime(8, 0), QStringLiteral("علی رضایی"), sending::kFailed);
    add(45, QTime(8, 0), QStringLiteral("سارا کریمی"), sending::kAnswered, sending::kFallback);
    TSmsSenderfrm *sender = m_main->SmsSenderfrm();
    sender->show();
    auto *historybtn = sender->findChild<QPushButton *>(QStringLiteral("Historybtn"));
    QVERIFY(historybtn);
    QCOMPARE(historybtn->text(), QStringLiteral("سابقه ارسال"));
    QVERIFY(!historybtn->icon().isNull());

    QString title, from, to;
    QStringList names;
    bool rightToLeft = false, modal = false;
    // Queued before the click, because the click opens the dialog modally and blocks. The lambda
    // runs inside the dialog's event loop, copies what it shows and then closes it, which lets the
    // click return.
    QTimer::singleShot(0, this, [&] {
        // Nothing is captured if no modal widget is up, and the comparisons below then fail on
        // empty values.
        auto *history = qobject_cast<THistoryfrm *>(QApplication::activeModalWidget());
        if (!history)
            return;
        title = history->windowTitle();
        rightToLeft = history->layoutDirection() == Qt::RightToLeft;
        modal = history->isModal();
        from = history->findChild<QDateEdit *>(QStringLiteral("fromdateedt"))->text();
        to = history->findChild<QDateEdit *>(QStringLiteral("todateedt"))->text();
        auto *grid = history->findChild<grid::DataGrid *>(QStringLiteral("dbtable"));
        // Column 3 is the recipient's name.
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            names << grid->model()->cellText(row, 3);
        // Closing ends the modal loop so the test can go on to its checks.
        history->findChild<QPushButton *>(QStringLiteral("closebtn"))->click();
    });
    historybtn->click();

    QCOMPARE(title, QStringLiteral("سابقه ارسال"));
    QVERIFY(rightToLeft);
    QVERIFY(modal);
    // The last month up to today, in Solar Hijri days with Latin digits.
    QCOMPARE(to, solarText(today()));
    // The from-date is one month back counted in the Solar calendar, not the Gregorian one.
    QCOMPARE(from, solarText(today().addMonths(-1, common::jalali())));
    // Newest first; the record of 45 days ago is outside the days shown.
    QCOMPARE(names, (QStringList{QStringLiteral("زهرا احمدی"), QStringLiteral("علی رضایی")}));
}

void HistoryDialogTest::daysFromThePickers()
{
    add(0, QTime(9, 30), QStringLiteral("زهرا احمدی"), sending::kAnswered, sending::kPrimary);
    add(45, QTime(7, 5, 9), QStringLiteral("سارا کریمی"), sending::kAnswered, sending::kFallback);
    add(46, QTime(23, 59), QStringLiteral("رضا موسوی"), sending::kSkipped);
    THistoryfrm dialog(m_main->context());
    dialog.show();
    auto *grid = dialog.findChild<grid::DataGrid *>(QStringLiteral("dbtable"));
    // Only today's record is within the default month; 45 and 46 days ago are farther back than
    // any Solar month.
    QCOMPARE(grid->model()->rowCount(), 1);

    // The day of 45 days ago alone, typed in as the user would.
    for (const char *name : {"fromdateedt", "todateedt"}) {
        auto *edit = dialog.findChild<QDateEdit *>(QLatin1String(name));
        // Focus plus select-all makes the typed text replace the shown date instead of being
        // inserted into it.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, solarText(today().addDays(-45)));
    }
    // The pickers take Solar text but the dialog reports Gregorian dates.
    QCOMPARE(dialog.fromDate(), today().addDays(-45));
    QCOMPARE(dialog.toDate(), today().addDays(-45));
    dialog.findChild<QPushButton *>(QStringLiteral("Showbtn"))->click();

    // The shown titles must be the log's titles, in the same order.
    QCOMPARE(dialog.shownTitles(), sending::kHistoryTitles);
    // No template row exists in this test, so column 5 shows the template code. The fallback
    // endpoint shows as its own word, time keeps its seconds, and the three last columns are
    // empty.
    QCOMPARE(dialog.shownRows(),
             (QList<QStringList>{{solarText(today().addDays(-45)), QStringLiteral("07:05:09"),
                                  QStringLiteral("1045"), QStringLiteral("سارا کریمی"),
                                  QStringLiteral("09121234567"), QStringLiteral("ghayeb101"),
                                  QStringLiteral("ولی گرامی، فرزند شما سارا کریمی غایب بوده است."),
                                  QStringLiteral("پاسخ داده شد"), QStringLiteral("پشتیبان"),
                                  QStringLiteral("پیامک پذیرفته شد"), QString(), QString(),
                                  QString()}}));

    // Two days, one of them with the skipped record.
    dialog.setRange(today().addDays(-46), today().addDays(-45));
    dialog.findChild<QPushButton *>(QStringLiteral("Showbtn"))->click();
    // Newest first: the 45-day-ago record is row 0 and the skipped 23:59 record of 46 days ago is
    // row 1.
    QCOMPARE(grid->model()->rowCount(), 2);
    QCOMPARE(grid->model()->cellText(1, 7), QStringLiteral("بدون شماره"));

    // Enter in the search panel keeps the search (the list is not read
    // again, which would clear it).
    grid->searchBox()->setFocus();
    // Only the skipped record's name contains the searched text.
    grid->setSearchText(QStringLiteral("رضا"));
    QCOMPARE(grid->model()->rowCount(), 1);
    QTest::keyClick(grid->searchBox(), Qt::Key_Return);
    // One row must still be shown after Return, proving the search survived.
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->model()->cellText(0, 3), QStringLiteral("رضا موسوی"));
}

// A day the Solar calendar does not have is refused where it is typed, with
// the words the guide quotes, and the box keeps the day it had.
void HistoryDialogTest::impossibleDayIsRefused()
{
    THistoryfrm dialog(m_main->context());
    dialog.show();
    // The default from-date, which a refused entry must leave untouched.
    const QDate before = dialog.fromDate();
    auto *edit = dialog.findChild<QDateEdit *>(QStringLiteral("fromdateedt"));
    edit->setFocus();
    edit->selectAll();
    // Mehr has 30 days in every year.
    const QString mehr31 =
        QStringLiteral("%1/07/31").arg(before.year(common::jalali()));
    QTest::keyClicks(edit, mehr31);
    // The text is not rejected while typing; it is judged when Return is pressed.
    QCOMPARE(edit->text(), mehr31);
    QTest::keyClick(edit, Qt::Key_Return);
    QStringList said;
    // Polls because the refusal may come after an event-loop turn. The comma expression gathers
    // whatever was recorded, then tests that something was.
    QTRY_VERIFY((said << MessageBox::takeRecordedTexts(), !said.isEmpty()));
    QCOMPARE(said, QStringList{QStringLiteral("«%1» تاریخ معتبری نیست").arg(mehr31)});
    QCOMPARE(dialog.fromDate(), before);
    // The box shows the old day again, not the refused text.
    QCOMPARE(edit->text(), solarText(before));
}

void HistoryDialogTest::exportsWhatTheGridShows()
{
    const QStringList names{QStringLiteral("زهرا احمدی"), QStringLiteral("علی رضایی"),
                            QStringLiteral("سارا کریمی"), QStringLiteral("رضا موسوی"),
                            QStringLiteral("مریم نوری")};
    // Ten records on days 0 to 9 back, names cycling every five. i divisible by 3 (0, 3, 6, 9)
    // gives 4 failed records, and the other 6 are answered with the primary endpoint.
    for (int i = 0; i < 10; ++i)
        add(i, QTime(8 + i, 0), names.at(i % 5), i % 3 ? sending::kAnswered : sending::kFailed,
            i % 3 ? sending::kPrimary : QString());
    THistoryfrm dialog(m_main->context());
    dialog.show();
    auto *grid = dialog.findChild<grid::DataGrid *>(QStringLiteral("dbtable"));
    QCOMPARE(grid->model()->rowCount(), 10);

    // Answered ones only, by name.
    grid->setColumnFilter(7, QStringLiteral("=پاسخ داده شد"));
    // Sorts on the name column; the export must keep this order.
    grid->model()->toggleSort(3, false);
    QCOMPARE(grid->model()->rowCount(), 6);

    QString proposed, filter;
    // Given without an extension; the export appends ".xls", as the path checked below shows.
    const QString chosen = m_dir->filePath(QStringLiteral("سابقه"));
    // Replaces the save dialog: the lambda receives the parent, proposed path and filter and
    // returns the chosen path. An empty return is taken as cancel in later tests.
    dialog.setFileChooser([&](QWidget *, const QString &p, const QString &f) {
        proposed = p;
        filter = f;
        return chosen;
    });
    dialog.findChild<QPushButton *>(QStringLiteral("Exportbtn"))->click();

    QCOMPARE(filter, QStringLiteral("Excel|*.xls"));
    // The proposed name carries both days of the range, with slashes turned into dashes since a
    // slash cannot be in a file name.
    QVERIFY2(proposed.endsWith(QStringLiteral("سابقه ارسال %1 تا %2.xls")
                                   .arg(solarText(dialog.fromDate()).replace(u'/', u'-'),
                                        solarText(today()).replace(u'/', u'-'))),
             qPrintable(proposed));
    const QString written = chosen + QStringLiteral(".xls");
    QVERIFY(QFile::exists(written));
    const QStringList shown = MessageBox::takeRecordedTexts();
    QCOMPARE(shown.size(), 1);
    // The count is given in Persian digits, and the message ends with the written path in native
    // separators.
    QVERIFY(shown.first().startsWith(QStringLiteral("۶ ردیف")));
    QVERIFY(shown.first().endsWith(QDir::toNativeSeparators(written)));

    const QList<QStringList> rows = readBack(written);
    // One title row plus the 6 answered rows.
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows.first(), sending::kHistoryTitles);
    // The export matches the grid cell for cell, after filter and sort.
    QCOMPARE(rows.mid(1), dialog.shownRows());
    QStringList exportedNames;
    for (const QStringList &row : rows.mid(1)) {
        QCOMPARE(row.at(7), QStringLiteral("پاسخ داده شد"));
        exportedNames << row.at(3);
    }
    QStringList sorted = exportedNames;
    // A copy sorted with the Persian collator; equality proves the file kept the grid's name
    // order.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return QCollator(QLocale()).compare(a, b) < 0;
    });
    QCOMPARE(exportedNames, sorted);

    // Columns moved by the user come out in the order shown.
    QHeaderView *header = grid->view()->horizontalHeader();
    // Moves the name column to the first visual place, as dragging its header would.
    header->moveSection(header->visualIndex(3), 0);
    dialog.findChild<QPushButton *>(QStringLiteral("Exportbtn"))->click();
    // Taken so cleanup does not find this export's message.
    MessageBox::takeRecordedTexts();
    const QList<QStringList> moved = readBack(written);
    QCOMPARE(moved.first().first(), QStringLiteral("نام"));
    QCOMPARE(moved.at(1).first(), rows.at(1).at(3));
    // The columns that were before the name column now sit one place to the right.
    QCOMPARE(moved.first().mid(1, 3), sending::kHistoryTitles.mid(0, 3));
}

// The office searches as it types: «قلیپور» finds the rows stored as
// «قلی‌پور», «علي» those stored as «علی»; the template column shows the
// template's text, and the filter works on that text.
void HistoryDialogTest::searchAndFilterAsTheOfficeTypes()
{
    // With this template row, code ghayeb101 is shown as the template's text in column 5.
    store::exec(db(), "INSERT INTO SmsPatern (sort, paterncode, paternmatn, panelcode) VALUES "
                      "('s', 'ghayeb101', 'ولی گرامی، فرزند شما %stuname% غایب بوده است.', '1')");
    // The two family names contain a zero-width non-joiner, as stored.
    const QStringList names{QStringLiteral("حسین قلی\u200cپور"),
                            QStringLiteral("مریم قلی\u200cپور"), QStringLiteral("علی رضایی"),
                            QStringLiteral("زهرا احمدی")};
    // Days 0 to 3 back at the same hour, so newest-first order equals the list's order.
    for (int i = 0; i < names.size(); ++i)
        add(i, QTime(9, 0), names.at(i), sending::kAnswered, sending::kPrimary);
    THistoryfrm dialog(m_main->context());
    dialog.show();
    auto *grid = dialog.findChild<grid::DataGrid *>(QStringLiteral("dbtable"));
    const auto namesShown = [&] {
        QStringList shown;
        for (const QStringList &row : dialog.shownRows())
            shown << row.at(3);
        return shown;
    };
    // Typed without the non-joiner, the search still finds both names that have it.
    grid->setSearchText(QStringLiteral("قلیپور"));
    QCOMPARE(namesShown(), names.mid(0, 2));
    // Typed with Arabic yeh, the search finds the name stored with Persian yeh.
    grid->setSearchText(QStringLiteral("علي"));
    QCOMPARE(namesShown(), QStringList{names.at(2)});
    grid->setSearchText(QString());
    // The column filter given with the non-joiner finds the same two rows.
    grid->setColumnFilter(3, QStringLiteral("قلی\u200cپور"));
    QCOMPARE(namesShown(), names.mid(0, 2));
    grid->setColumnFilter(3, QString());

    // «الگو»: the template as the office chose it, filtered by that text.
    QCOMPARE(sending::kHistoryTitles.at(5), QStringLiteral("الگو"));
    QCOMPARE(dialog.shownRows().first().at(5),
             QStringLiteral("ولی گرامی، فرزند شما %stuname% غایب بوده است."));
    // The Arabic-yeh spelling matches the shown template text in every row.
    grid->setColumnFilter(5, QStringLiteral("غايب"));
    QCOMPARE(grid->model()->rowCount(), names.size());
    // No row matches the template code, so the filter works on the shown text, not the stored
    // code.
    grid->setColumnFilter(5, QStringLiteral("ghayeb"));
    QCOMPARE(grid->model()->rowCount(), 0);
}

// The relay's number for each message: its own column «شناسه پیامک», found
// by the filter row and the search, written by the export.
void HistoryDialogTest::relaysMessageNumberIsShownFoundAndExported()
{
    // Three accepted records written directly with message numbers 1743000100 to 1743000102; add()
    // cannot set a message number.
    for (int i = 0; i < 3; ++i) {
        SendRecord r;
        r.time = QDateTime(today(), QTime(9, i), Qt::LocalTime);
        r.recipientCode = QString::number(2000 + i);
        r.recipientName = QStringLiteral("دانش آموز %1").arg(i);
        r.number = QStringLiteral("0912123456%1").arg(i);
        r.templateCode = QStringLiteral("ghayeb101");
        r.outcome = sending::kAccepted;
        r.endpoint = sending::kPrimary;
        r.messageId = QString::number(1743000100 + i);
        r.answer = QStringLiteral("پذیرفته شد ") + r.messageId;
        m_writer->write(r);
    }
    // A failed record at 10:00 with no message number, the newest of the four.
    add(0, QTime(10, 0), QStringLiteral("رضا موسوی"), sending::kFailed);
    THistoryfrm dialog(m_main->context());
    dialog.show();
    auto *grid = dialog.findChild<grid::DataGrid *>(QStringLiteral("dbtable"));
    // The column is found by its title; the test also pins it at index 10.
    const int column = int(sending::kHistoryTitles.indexOf(QStringLiteral("شناسه پیامک")));
    QCOMPARE(column, 10);
    QCOMPARE(grid->model()->column(column).title, QStringLiteral("شناسه پیامک"));
    QCOMPARE(grid->model()->headerData(column, Qt::Horizontal).toString(),
             QStringLiteral("شناسه پیامک"));
    QCOMPARE(grid->model()->rowCount(), 4);
    QCOMPARE(grid->model()->cellText(0, column), QString()); // the failed one, newest

    // The filter row finds one record by its number.
    grid->setColumnFilter(column, QStringLiteral("1743000101"));
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->model()->cellText(0, 3), QStringLiteral("دانش آموز 1"));
    grid->setColumnFilter(column, QString());
    QCOMPARE(grid->model()->rowCount(), 4);
    grid->setSearchText(QStringLiteral("1743000102"));
    QCOMPARE(grid->model()->rowCount(), 1);
    // Search on the number also finds its row, and the cell holds that number unchanged.
    QCOMPARE(grid->model()->cellText(0, column), QStringLiteral("1743000102"));
    grid->setSearchText(QString());

    const QString chosen = m_dir->filePath(QStringLiteral("numbers.xls"));
    // Here the chosen path already ends in .xls, and it is read back as given.
    dialog.setFileChooser([&](QWidget *, const QString &, const QString &) { return chosen; });
    dialog.findChild<QPushButton *>(QStringLiteral("Exportbtn"))->click();
    MessageBox::takeRecordedTexts();
    const QList<QStringList> rows = readBack(chosen);
    // The title row plus all four records.
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.first().at(column), QStringLiteral("شناسه پیامک"));
    QStringList exported;
    for (const QStringList &row : rows.mid(1))
        exported << row.at(column);
    // Sorted because only the set of numbers matters here; the failed record's empty cell sorts
    // first.
    exported.sort();
    QCOMPARE(exported, (QStringList{QString(), QStringLiteral("1743000100"),
                                    QStringLiteral("1743000101"), QStringLiteral("1743000102")}));
}

void HistoryDialogTest::exportCancelledOrEmptyOrFailing()
{
    add(0, QTime(9, 30), QStringLiteral("زهرا احمدی"), sending::kAnswered, sending::kPrimary);
    THistoryfrm dialog(m_main->context());
    dialog.show();
    auto *exportbtn = dialog.findChild<QPushButton *>(QStringLiteral("Exportbtn"));
    int asked = 0;
    QString answer;
    // Counts every time a file is asked for; the answer starts empty, which is taken as cancel.
    dialog.setFileChooser([&](QWidget *, const QString &, const QString &) {
        ++asked;
        return answer;
    });

    // Cancelled: nothing written, nothing said.
    exportbtn->click();
    QCOMPARE(asked, 1);
    QCOMPARE(MessageBox::takeRecordedTexts(), QStringList());
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.xls")}), QStringList());

    // A folder that is not there: the system's reason, once, as an error.
    answer = m_dir->filePath(QStringLiteral("missing/h.xls"));
    exportbtn->click();
    const QList<MessageBox::Shown> failed = MessageBox::takeRecorded();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().kind, MessageBox::Kind::Error);

    // The rows cannot be read: said once, nothing written.
    store::exec(db(), QStringLiteral("ALTER TABLE sendlog RENAME TO gone"));
    answer = m_dir->filePath(QStringLiteral("h.xls"));
    // The file was asked for in this case, which the count below shows.
    exportbtn->click();
    const QList<MessageBox::Shown> unread = MessageBox::takeRecorded();
    QCOMPARE(unread.size(), 1);
    QCOMPARE(unread.first().kind, MessageBox::Kind::Error);
    QVERIFY2(unread.first().text.startsWith(QStringLiteral("ردیف های سابقه")),
             qPrintable(unread.first().text));
    // A failed read leaves no file behind.
    QVERIFY(!QFile::exists(answer));
    store::exec(db(), QStringLiteral("ALTER TABLE gone RENAME TO sendlog"));

    // Nothing shown, nothing to export: the user is told, no file is asked for.
    dialog.findChild<grid::DataGrid *>(QStringLiteral("dbtable"))
        ->setSearchText(QStringLiteral("نیست"));
    exportbtn->click();
    // Still 3 after four clicks: cancel, missing folder and unreadable rows each asked, but the
    // empty grid did not.
    QCOMPARE(asked, 3);
    QCOMPARE(MessageBox::takeRecordedTexts(),
             QStringList{QStringLiteral("جدول ردیفی ندارد؛ فایل اکسلی ساخته نشد.")});
}

void HistoryDialogTest::exportWritesEveryRowOfTheRange()
{
    // Far more rows than the grid reads to show the first screen.
    const QStringList names{QStringLiteral("یاسمن"), QStringLiteral("پریسا"),
                            QStringLiteral("وحید"), QStringLiteral("هادی")};
    {
        // One transaction around all 900 writes.
        store::Transaction t(db());
        // Days 0 to 2 back, one second apart from 08:00, names cycling every four. i divisible by
        // 5 gives 180 failed records, leaving 720 answered.
        for (int i = 0; i < 900; ++i)
            add(i % 3, QTime(8, 0).addSecs(i), names.at(i % 4),
                i % 5 ? sending::kAnswered : sending::kFailed, sending::kPrimary);
        t.commit();
    }
    THistoryfrm dialog(m_main->context());
    dialog.show();
    auto *grid = dialog.findChild<grid::DataGrid *>(QStringLiteral("dbtable"));
    grid->setColumnFilter(7, QStringLiteral("=پاسخ داده شد"));
    // Sorted ascending on the name column, which the file must keep across all 720 rows.
    grid->model()->setSortKeys({{3, Qt::AscendingOrder}});
    QCOMPARE(grid->model()->rowCount(), 720);
    // The count label shows the filtered total in Persian digits.
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("countlbl"))->text(),
             common::persianNumber(720) + QStringLiteral(" ردیف"));

    const QString path = m_dir->filePath(QStringLiteral("all.xls"));
    dialog.setFileChooser([&](QWidget *, const QString &, const QString &) { return path; });
    dialog.findChild<QPushButton *>(QStringLiteral("Exportbtn"))->click();
    // value(0) gives an empty string when nothing was said, so the check fails instead of reading
    // past the end.
    QVERIFY(MessageBox::takeRecordedTexts().value(0).startsWith(QStringLiteral("۷۲۰ ردیف")));
    // Drops the title row.
    const QList<QStringList> rows = readBack(path).mid(1);
    QCOMPARE(rows.size(), 720);
    // In the grid's order, Persian letters in their own order.
    QStringList shownNames;
    for (const QStringList &row : rows) {
        QCOMPARE(row.at(7), QStringLiteral("پاسخ داده شد"));
        // Runs of the same name are folded into one entry. Exactly four entries, in Persian
        // alphabet order, prove every row was sorted as one list.
        if (shownNames.isEmpty() || shownNames.last() != row.at(3))
            shownNames << row.at(3);
    }
    QCOMPARE(shownNames, (QStringList{QStringLiteral("پریسا"), QStringLiteral("وحید"),
                                      QStringLiteral("هادی"), QStringLiteral("یاسمن")}));
}

void HistoryDialogTest::exportOfMoreRowsThanASheetHoldsIsRefusedAtOnce()
{
    // A recursive query adds 65536 answered rows at the current time. With the title row that is
    // one row more than an .xls sheet holds.
    store::exec(
        db(),
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                       "WHERE i < 65536) INSERT INTO sendlog (senttime, recipientname, outcome) "
                       "SELECT ?, 'x', 'answered' FROM n"),
        {sending::timeText(QDateTime::currentDateTimeUtc())});
    THistoryfrm dialog(m_main->context());
    dialog.show();
    int asked = 0;
    dialog.setFileChooser([&](QWidget *, const QString &, const QString &) {
        ++asked;
        return m_dir->filePath(QStringLiteral("big.xls"));
    });
    dialog.findChild<QPushButton *>(QStringLiteral("Exportbtn"))->click();
    // Said before a file is asked for or a row is read.
    QCOMPARE(asked, 0);
    const QList<MessageBox::Shown> said = MessageBox::takeRecorded();
    QCOMPARE(said.size(), 1);
    QCOMPARE(said.first().kind, MessageBox::Kind::Error);
    // The message gives the row count in Persian digits.
    QVERIFY(said.first().text.contains(common::persianNumber(65536) + QStringLiteral(" ردیف")));
    // No file is written.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("big.xls"))));
}

QTEST_MAIN(HistoryDialogTest)
#include "tst_historydialog.moc"
