// The template page parser and the replacement of SmsPatern, on a real
// SQLite file.
#include "common/AppError.h"
#include "relay/TemplateParser.h"
#include "store/Sql.h"
#include "support/Rows.h"
#include "support/TempDatabase.h"

#include <QtTest>

#include <memory>

namespace {

// A header row of four header cells, and a table around rows.
const QString kHead = QStringLiteral("<tr><th>نوع</th><th>کد</th><th>متن</th><th>پرچم</th></tr>");
// Wraps the rows in a table whose first row is kHead, so each case built with it has four header
// cells. The column count then comes from the header, not from the first data row.
QString table(const QString &rows)
{
    return QStringLiteral("<table>") + kHead + rows + QStringLiteral("</table>");
}
// Builds one tr of td cells in list order. The cells go in as written, unescaped, so a cell can
// carry markup such as "<b>bold</b>".
QString row(const QStringList &cells)
{
    QString r = QStringLiteral("<tr>");
    for (const QString &c : cells)
        r += QStringLiteral("<td>") + c + QStringLiteral("</td>");
    return r + QStringLiteral("</tr>");
}

// Fields are joined by "|" as sort|paterncode|paternmatn|panelcode. init stores this row before
// each test. It is also the expected table whenever a page must leave SmsPatern as it was.
const QStringList kOldRows{QStringLiteral("s|old1|قالب قدیمی|1_1_1_1_0_0_0_0_0_0_0")};

} // namespace

class TemplateParserTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pages_data();
    void pages();
    void manyRowsAcrossStatementSlices();
    void databaseFailureKeepsOldRows();

private:
    // Reads SmsPatern back as one text per row and sorts it. Expected lists are written in the
    // same "|"-joined form, so comparisons do not depend on insertion order.
    QStringList storedRows() const;

    // Made in init and dropped in cleanup, so each test function and each data row of pages gets a
    // fresh SQLite file holding only kOldRows.
    std::unique_ptr<testsupport::TempDatabase> m_db;
};

void TemplateParserTest::init()
{
    m_db = std::make_unique<testsupport::TempDatabase>(QStringLiteral("parser-test"));
    for (const QString &r : kOldRows) {
        const QStringList v = r.split(QLatin1Char('|'));
        store::exec(m_db->connection(),
                    QStringLiteral("INSERT INTO SmsPatern(sort, paterncode, paternmatn, panelcode) "
                                   "VALUES (?, ?, ?, ?)"),
                    {v[0], v[1], v[2], v[3]});
    }
}

void TemplateParserTest::cleanup()
{
    m_db.reset();
}

QStringList TemplateParserTest::storedRows() const
{
    QStringList rows = testsupport::rowTexts(
        m_db->connection(),
        QStringLiteral("SELECT sort, paterncode, paternmatn, panelcode FROM SmsPatern"));
    rows.sort();
    return rows;
}

void TemplateParserTest::pages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("rows"); // SmsPatern afterwards, sorted
    // When error is empty, the parse must not throw. Otherwise the message must start with error,
    // and a "LineNum:" message must match it whole.
    QTest::addColumn<QString>("error");    // start of the error text; empty: none

    const QString none;
    // The third row repeats the first and is expected once. The header row is not stored, and the
    // old row is replaced.
    QTest::newRow("expected page: one row a template, duplicates once, no header")
        << QStringLiteral("<!DOCTYPE html><html><body>") +
               table(row({"s", "p1", "متن یک", "1_0"}) + row({"t", "p2", "متن دو", "0_1"}) +
                     row({"s", "p1", "متن یک", "1_0"})) +
               QStringLiteral("</body></html>")
        << QStringList{"s|p1|متن یک|1_0", "t|p2|متن دو|0_1"} << none;
    QTest::newRow("tags in upper case, attributes and line breaks between tags")
        << QStringLiteral("<TABLE class=\"x\">\n<TR>\n<TH>a</TH><TH>b</TH><TH>c</TH><TH>d</TH>\n"
                          "</TR>\n<TR><TD align=\"right\">s</TD>\n<TD>p</TD><TD>m</TD><TD>f</TD>"
                          "</TR>\n</TABLE>")
        << QStringList{"s|p|m|f"} << none;
    // With no th cells, the first row fixes four columns. The five-cell row loses "extra", and the
    // three-cell row gets "_" for its missing fourth value.
    QTest::newRow("no header cells: the first row is stored and fixes the columns")
        << QStringLiteral("<table>") + row({"s", "a", "x", "1"}) +
               row({"t", "b", "y", "2", "extra"}) + row({"s", "c", "z"}) +
               QStringLiteral("</table>")
        << QStringList{"s|a|x|1", "s|c|z|_", "t|b|y|2"} << none;
    QTest::newRow("under a header: extra cells dropped, missing ones the placeholder")
        << table(row({"s", "a", "x", "1", "9"}) + row({"t", "b"}))
        << QStringList{"s|a|x|1", "t|b|_|_"} << none;
    // The five td cells inside thead are neither stored nor used for the width. The first tbody
    // row fixes four columns, so the "3" is dropped.
    QTest::newRow("head section of data cells skipped; first body row fixes the columns")
        << QStringLiteral("<table><thead>") + row({"h1", "h2", "h3", "h4", "h5"}) +
               QStringLiteral("</thead><tbody>") + row({"s", "a", "x", "1"}) +
               row({"t", "b", "y", "2", "3"}) + QStringLiteral("</tbody></table>")
        << QStringList{"s|a|x|1", "t|b|y|2"} << none;
    // The empty cell is skipped, so later cells shift left: "p" becomes the code, the "\n" cell
    // becomes "_", and "1_1" fills the fourth column.
    QTest::newRow("empty cell adds nothing, line-break cell is the placeholder")
        << table(row({"s", "", "p", "\n", "1_1"})) << QStringList{"s|p|_|1_1"} << none;
    // A single-space cell becomes "*" in the sort and flag columns but stays a space in the
    // template text.
    QTest::newRow("one space: asterisk, a space in the template text")
        << table(row({" ", "c", " ", " "})) << QStringList{"*|c| |*"} << none;
    QTest::newRow("text inside bold adds no value")
        << table(row({"s", "<b>bold</b>", "c", "t", "f"})) << QStringList{"s|c|t|f"} << none;
    // Spaces at the ends become "*" except in the template text, and "/" becomes "." in every
    // column: " p/2 " gives "*p.2*".
    QTest::newRow("spaces at the ends and slashes")
        << table(row({" s/1 ", " p/2 ", " m/3 ", "f/4"})) << QStringList{"*s.1*|*p.2*| m.3 |f.4"}
        << none;
    // In the code and the text, "_" becomes "=", and "*" in the text becomes a space. In the
    // flags, "=" becomes "_": "1=0_1" gives "1_0_1".
    QTest::newRow("underscores, equals signs and asterisks")
        << table(row({"s", "a_b", "x_y*z=w", "1=0_1"})) << QStringList{"s|a=b|x=y z=w|1_0_1"}
        << none;
    // Only the first 256 of the 300 characters are kept.
    QTest::newRow("template text of 300 characters keeps 256")
        << table(row({"s", "c", QString(300, QChar(0x0645)), "f"}))
        << QStringList{"s|c|" + QString(256, QChar(0x0645)) + "|f"} << none;
    // The tab and CR LF at the ends are trimmed, and the inner leading space becomes "*". CR LF
    // inside "a\r\nb" is removed, while a lone LF stays.
    QTest::newRow("control characters trimmed, CR LF removed inside, LF kept")
        << table(row({"\t s\r\n", "a\r\nb", "x\ny", "f"})) << QStringList{"*s|ab|x\ny|f"} << none;
    QTest::newRow("character entities stay as written")
        << table(row({"s", "c", "&amp;&#1587;&nbsp;", "f"}))
        << QStringList{"s|c|&amp;&#1587;&nbsp;|f"} << none;
    QTest::newRow("quoted \">\" inside an attribute")
        << table(QStringLiteral("<tr><td title=\"a>b\">s</td><td>c</td><td>m</td><td>f</td></tr>"))
        << QStringList{"s|c|m|f"} << none;
    // Without double quotes, the first ">" ends the tag, so "b'>s" becomes the first cell's text.
    QTest::newRow("single quotes do not protect \">\"")
        << table(QStringLiteral("<tr><td title='a>b'>s</td><td>c</td><td>m</td><td>f</td></tr>"))
        << QStringList{"b'>s|c|m|f"} << none;
    QTest::newRow("comment with spaces, line breaks and \">\" skipped")
        << table(QStringLiteral("<tr><td>s</td><!-- a note\n with > and -- --><td>c</td>"
                                "<td>m</td><td>f</td></tr>"))
        << QStringList{"s|c|m|f"} << none;
    // The comment "<!--<td>-->" counts as a td opening, so "c" is still the second value.
    QTest::newRow("comment holding a data cell tag acts as one")
        << table(QStringLiteral("<tr><td>s</td><!--<td>-->c</td><td>m</td><td>f</td></tr>"))
        << QStringList{"s|c|m|f"} << none;
    // The text after the k-input input still becomes the fourth value, "1_0".
    QTest::newRow("k-input class captures a value")
        << table(QStringLiteral("<tr><td>s</td><td>c</td><td>m</td><td><input class=\"k-input\">"
                                "1_0</td></tr>"))
        << QStringList{"s|c|m|1_0"} << none;
    QTest::newRow("processing instruction and CDATA section skipped")
        << QStringLiteral("<?xml version=\"1.0\"?><![CDATA[ a > b ]]>") +
               table(row({"s", "c", "m", "f"}))
        << QStringList{"s|c|m|f"} << none;
    // Only the first table is read; the second table's row is never stored.
    QTest::newRow("two tables: only the first is stored")
        << table(row({"s", "c1", "m", "f"})) + table(row({"t", "c2", "m", "f"}))
        << QStringList{"s|c1|m|f"} << none;
    // The quote and the statement text are stored verbatim, and the old row is replaced, so none
    // of it ran as SQL.
    QTest::newRow("values holding SQL are stored as text")
        << table(row({"s", "c'", "it's'); delete from SmsPatern; --", "f"}))
        << QStringList{"s|c'|it's'); delete from SmsPatern; --|f"} << none;
    // The "<td" after U+0000 is never read, so no unterminated-tag error is raised.
    QTest::newRow("U+0000 ends the text")
        << table(row({"s", "c", "m", "f"})) + QChar(0) + QStringLiteral("<td")
        << QStringList{"s|c|m|f"} << none;
    // The first table has only a thead row of one cell, and the later table is not used. No error
    // is raised, and kOldRows remain.
    QTest::newRow("first table with rows at a later slot: old rows stay, no error")
        << QStringLiteral("<table><thead>") + row({"a"}) + QStringLiteral("</thead></table>") +
               table(row({"s", "c", "m", "f"}))
        << kOldRows << none;

    // The fixed text between the line number and the page excerpt in each unterminated message. It
    // is compared exactly as written here.
    const QString unterminated = QStringLiteral("خق·¨صزµ½Tag½لتّµم:");
    QTest::newRow("text ends inside a tag: LineNum message")
        << QStringLiteral("<table>\n<tr><th>a</th></tr>\n<tr><td>s</td><td class_a b") << kOldRows
        << QStringLiteral("LineNum:3") + unterminated + QStringLiteral("<td*class=a*b");
    // The excerpt is 100 characters: "<td" and "*" take 4, leaving 96 of the 150 "a"s.
    QTest::newRow("unterminated message holds 100 characters of the page")
        << QStringLiteral("<table><tr><td ") + QString(150, QLatin1Char('a')) << kOldRows
        << QStringLiteral("LineNum:1") + unterminated + QStringLiteral("<td*") +
               QString(96, QLatin1Char('a'));
    QTest::newRow("unterminated comment")
        << table(row({"s", "c", "m", "f"})) + QStringLiteral("<!-- not closed >") << kOldRows
        << QStringLiteral("LineNum:1") + unterminated + QStringLiteral("<!--*not*closed*>");
    QTest::newRow("page without a table") << QStringLiteral("<html><body>خطا در سرور</body></html>")
                                          << kOldRows << QStringLiteral("در پاسخ سرور جدولی");
    QTest::newRow("empty answer") << QString() << kOldRows << QStringLiteral("در پاسخ سرور جدولی");
    QTest::newRow("first table of fewer than four columns")
        << QStringLiteral("<table><tr><th>a</th><th>b</th></tr>") + row({"s", "c"}) +
               QStringLiteral("</table>")
        << kOldRows << QStringLiteral("جدول قالب پیامک ها در پاسخ سرور کمتر");
    QTest::newRow("first table without rows: old rows stay")
        << table(QString()) << kOldRows << QStringLiteral("جدول قالب پیامک ها در پاسخ سرور هیچ");
    QTest::newRow("data row under a header with no table")
        << QStringLiteral("<table><th>a</th>") + row({"s"}) + QStringLiteral("</table>") << kOldRows
        << QStringLiteral("صفحه قالب پیامک ها در سطر 1 ردیفی");
    QTest::newRow("table body ended after data cells with no table")
        << QStringLiteral("<table>\n<tr><td>s</td></tbody></table>") << kOldRows
        << QStringLiteral("صفحه قالب پیامک ها در سطر 2 بدنه");
}

void TemplateParserTest::pages()
{
    QFETCH(QString, page);
    QFETCH(QStringList, rows);
    QFETCH(QString, error);

    // Only AppError is caught here; any other exception escapes and fails the row.
    try {
        relay::ParserHTMLSMS(page, m_db->connection());
        QVERIFY2(error.isEmpty(), "no error");
    } catch (const AppError &e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
        QVERIFY2(e.message().startsWith(error), qPrintable(e.message()));
        // Other errors are matched by prefix only, since their text after the expected start is
        // not fixed here.
        if (error.startsWith(QLatin1String("LineNum:")))
            QCOMPARE(e.message(), error);
    }
    // Checked on both paths, so every failing page must leave exactly kOldRows.
    QCOMPARE(storedRows(), rows);
}

// 1234 distinct rows, then repeats of 7 and 1000 over a thousand rows after their first copies.
// Each repeat must still be stored once, and old1 must be gone.
void TemplateParserTest::manyRowsAcrossStatementSlices()
{
    // More rows than one compound SELECT may hold, with duplicates far apart.
    QString rows;
    QStringList expected;
    for (int i = 0; i < 1234; ++i) {
        rows += row({"s", QString::number(i), QStringLiteral("متن ") + QString::number(i), "1_0"});
        expected << QStringLiteral("s|%1|متن %1|1_0").arg(i);
    }
    rows += row({"s", "7", "متن 7", "1_0"}) + row({"s", "1000", "متن 1000", "1_0"});
    relay::ParserHTMLSMS(table(rows), m_db->connection());
    expected.sort();
    QCOMPARE(storedRows(), expected);
}

// The trigger aborts only the row coded 'boom', so the "ok" row's insert and the delete of
// kOldRows happen before the failure.
void TemplateParserTest::databaseFailureKeepsOldRows()
{
    // The delete succeeds, the insert fails: the whole replacement is undone.
    store::exec(
        m_db->connection(),
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON SmsPatern "
                       "WHEN NEW.paterncode = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    try {
        relay::ParserHTMLSMS(table(row({"s", "ok", "m", "f"}) + row({"s", "boom", "m", "f"})),
                             m_db->connection());
        QFAIL("no error");
    } catch (const AppError &e) {
        // The RAISE text "refused" has to appear in the AppError message.
        QVERIFY2(e.message().contains(QLatin1String("refused")), qPrintable(e.message()));
    }
    // Neither the "ok" row nor the deletion of old1 may remain.
    QCOMPARE(storedRows(), kOldRows);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no widgets or display are needed.
QTEST_GUILESS_MAIN(TemplateParserTest)
#include "tst_templateparser.moc"
