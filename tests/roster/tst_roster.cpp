#include "common/AppError.h"
#include "roster/CleanPhone.h"
#include "roster/Roster.h"
#include "roster/WorkbookError.h"
#include "roster/WorkbookReader.h"
#include "roster/XlsWriter.h"
#include "store/Sql.h"
#include "support/Files.h"
#include "support/Rows.h"
#include "support/TempDatabase.h"

#include "XlsDump.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using Kind = store::RosterKind;
using roster::StagedRow;

namespace {

const QString kData = QStringLiteral(VARZIL_TEST_DATA "/roster/");

// Every row of a table in rowid order: "typeof(code):code|col|col...", NULL as "<null>".
QStringList dump(const QSqlDatabase &db, Kind kind)
{
    const QString sql =
        kind == Kind::Teachers
            ? QStringLiteral("SELECT typeof(TeacherCode), TeacherCode, sel, FirstName, LastName, "
                             "FatherName, Telephone FROM teachers ORDER BY rowid")
            : QStringLiteral(
                  "SELECT typeof(StudentCode), StudentCode, sel, ClassName, Grade, Major, "
                  "FirstName, LastName, typeof(NationalCode), NationalCode, FatherName, "
                  "SmsNumber FROM students ORDER BY rowid");
    return testsupport::rowTexts(db, sql, QStringLiteral("<null>"));
}

// The row of one code: column name -> value as text ("<null>" for NULL).
QVariantMap row(const QSqlDatabase &db, Kind kind, const QVariant &code)
{
    const QString sql = kind == Kind::Teachers
                            ? QStringLiteral("SELECT * FROM teachers WHERE TeacherCode = ?")
                            : QStringLiteral("SELECT * FROM students WHERE StudentCode = ?");
    QSqlQuery q = store::exec(db, sql, {code});
    QVariantMap out;
    if (!q.next())
        return out;
    for (int i = 0; i < q.record().count(); ++i)
        out.insert(q.record().fieldName(i),
                   q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
    if (q.next())
        out.insert(QStringLiteral("duplicate"), true);
    return out;
}

} // namespace

class RosterTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanPhone_data();
    void cleanPhone();
    void columnMaps();
    void studentsFromAnotherProgramsWorkbook_data();
    void studentsFromAnotherProgramsWorkbook();
    void teachersFromAnotherProgramsWorkbook();
    void roundTripLeavesTheTablesAsTheyWere();
    void writtenWorkbookLayout();
    void emptyTableGivesTheTitleRowOnly();
    void writtenValuesAreWhatTheDatabaseGives_data();
    void writtenValuesAreWhatTheDatabaseGives();
    void studentsAppliedInTheWorkbooksOrder_data();
    void studentsAppliedInTheWorkbooksOrder();
    void longValuesCutWithoutSplittingACharacter();
    void failureKeepsTheRowsAppliedBeforeIt_data();
    void failureKeepsTheRowsAppliedBeforeIt();
    void triggerSeesEachRowInsertedThenUpdated();
    void uniqueCodesGoAsARowAtATime_data();
    void uniqueCodesGoAsARowAtATime();
    void failedCommitAppliesNothingAndSaysSo();
    void teachersFailureSaysHowManyRowsAreIn();
    void unreadableWorkbookAppliesNothing();
    void codesAreComparedAsTheDatabaseStoresThem_data();
    void codesAreComparedAsTheDatabaseStoresThem();
    void repeatedCodeRefusesTheWorkbook_data();
    void repeatedCodeRefusesTheWorkbook();
    void rowsWithoutACodeAreLeftOutAndNamed_data();
    void rowsWithoutACodeAreLeftOutAndNamed();
    void codesInOtherDigitsAreStoredWithLatinOnes();

private:
    std::unique_ptr<testsupport::TempDatabase> m_db;
    QSqlDatabase db() const { return m_db->connection(); }
};

void RosterTest::init()
{
    m_db = std::make_unique<testsupport::TempDatabase>(QStringLiteral("roster-test"));
}

void RosterTest::cleanup()
{
    m_db.reset();
}

void RosterTest::cleanPhone_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plus, blanks, dashes") << "+98 912-345 67 89"
                                          << "989123456789";
    QTest::newRow("brackets, letters, full stop") << "(021) 7788-99 ext. 5"
                                                  << "021778899.5";
    QTest::newRow("comma, point, slash kept") << "0912,0913/0914.1"
                                              << "0912,0913/0914.1";
    QTest::newRow("Persian digits") << "۰۹۱۲ ۱۲۳ ۴۵۶۷"
                                    << "09121234567";
    QTest::newRow("Arabic-Indic digits") << "٠٩١٢٥٥٥٦٦٦٧"
                                         << "09125556667";
    QTest::newRow("mixed scripts") << "۰912-١٢3"
                                   << "0912123";
    QTest::newRow("nothing left") << "ندارد"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
}

void RosterTest::cleanPhone()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(roster::CleanPhone(in), out);
}

void RosterTest::columnMaps()
{
    QCOMPARE(
        roster::columnMap(Kind::Students),
        QStringList({"ClassName=A2-A40000", "Grade=B2-B40000", "Major=C2-C40000",
                     "StudentCode=D2-D40000", "FirstName=E2-E40000", "LastName=F2-F40000",
                     "NationalCode=G2-G40000", "FatherName=H2-H40000", "SmsNumber=I2-I40000"}));
    QCOMPARE(roster::columnMap(Kind::Teachers),
             QStringList({"TeacherCode=A2-A40000", "FirstName=B2-B40000", "LastName=C2-C40000",
                          "Telephone=D2-D40000"}));
}

// students.xls (written by python3-xlwt) and students.xlsx (the same rows
// written by python3-openpyxl): junk in row 1, empty rows between filled
// ones, codes with leading zeros and blanks, an empty code, numbers typed as
// numbers, phones with signs and in Persian or Arabic-Indic digits, a
// 5000-character name, a row of blanks, rows 40000 and 40001.
void RosterTest::studentsFromAnotherProgramsWorkbook_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("xls") << "students.xls";
    QTest::newRow("xlsx") << "students.xlsx";
}

void RosterTest::studentsFromAnotherProgramsWorkbook()
{
    QFETCH(QString, file);
    const QString path = kData + file;
    const QByteArray before = testsupport::fileHash(path);
    store::exec(
        db(), QStringLiteral("INSERT INTO students (StudentCode, ClassName, FirstName, SmsNumber) "
                             "VALUES (456, 'قدیمی', 'مریم', '0911'), (999, 'ب', 'ج', '0912')"));
    const QStringList untouched = dump(db(), Kind::Students).filter(QStringLiteral("|999|"));

    roster::importWorkbook(db(), path, Kind::Students);
    QCOMPARE(testsupport::fileHash(path), before); // reading never changes the workbook

    // the row without a code (row 7) is left out
    QCOMPARE(testsupport::count(db(), QStringLiteral("students")), 6);
    QVariantMap r = row(db(), Kind::Students, 123);
    QCOMPARE(r.value("StudentCode"), "123");
    QCOMPARE(r.value("sel"), "0");
    QCOMPARE(r.value("ClassName"), "101");
    QCOMPARE(r.value("NationalCode"), "1234567890");
    QCOMPARE(r.value("SmsNumber"), "989123456789");
    // the empty class cell clears the stored class; "0012345678" is a number
    r = row(db(), Kind::Students, QStringLiteral("0456"));
    QCOMPARE(r.value("ClassName"), "");
    QCOMPARE(r.value("Grade"), "یازدهم");
    QCOMPARE(r.value("NationalCode"), "12345678");
    QCOMPARE(r.value("SmsNumber"), "09121234567");
    QCOMPARE(row(db(), Kind::Students, 789).value("SmsNumber"), "9121112233");
    QCOMPARE(row(db(), Kind::Students, 789).value("NationalCode"), "");
    QVERIFY(row(db(), Kind::Students, QStringLiteral("")).isEmpty());
    r = row(db(), Kind::Students, 42);
    QCOMPARE(r.value("FirstName").toString(), QStringLiteral("ا").repeated(50));
    QCOMPARE(r.value("SmsNumber"), "09125556667");
    QCOMPARE(row(db(), Kind::Students, 40000).value("LastName"), "خوانده");
    QVERIFY(row(db(), Kind::Students, 40001).isEmpty());
    QCOMPARE(dump(db(), Kind::Students).filter(QStringLiteral("|999|")), untouched);
    {
        QSqlQuery q = store::exec(db(), QStringLiteral("SELECT typeof(StudentCode) FROM students "
                                                       "WHERE FirstName = 'علی'"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), "integer");
    }

    // Importing it again changes nothing; a teachers' import reads only its own.
    const QStringList afterFirst = dump(db(), Kind::Students);
    roster::importWorkbook(db(), path, Kind::Students);
    QCOMPARE(dump(db(), Kind::Students), afterFirst);
    roster::importWorkbook(db(), kData + QStringLiteral("teachers.xls"), Kind::Teachers);
    QCOMPARE(dump(db(), Kind::Students), afterFirst);
    QCOMPARE(testsupport::count(db(), QStringLiteral("teachers")), 3);
    // no index is left behind
    QCOMPARE(testsupport::count(db(), QStringLiteral("sqlite_master"),
                                QStringLiteral("type = 'index' AND tbl_name NOT IN ('sendlog', 'queuedue')")),
             0);
}

// teachers.xls (python3-xlwt): a code with letters, a row without a code, a
// code "0007" with an empty first name and telephone, a telephone of letters.
void RosterTest::teachersFromAnotherProgramsWorkbook()
{
    store::exec(
        db(), QStringLiteral("INSERT INTO teachers (TeacherCode, FirstName, LastName, "
                             "FatherName, Telephone) VALUES (7, 'قدیم', 'قدیمی', 'پدر', '0911')"));
    const QString path = kData + QStringLiteral("teachers.xls");
    roster::importWorkbook(db(), path, Kind::Teachers);

    QCOMPARE(dump(db(), Kind::Teachers), QStringList({"integer|7|0|قدیم|نوری|پدر|0911",
                                                      "text|T12|0|زهرا|کریمی|<null>|09121112233",
                                                      "integer|8|0|حمید|صادقی|<null>|"}));
    const QStringList afterFirst = dump(db(), Kind::Teachers);
    roster::importWorkbook(db(), path, Kind::Teachers);
    QCOMPARE(dump(db(), Kind::Teachers), afterFirst);
}

// Written by our writer, imported unchanged: the tables stay as they were,
// except that NULL fields of students come back as empty texts.
void RosterTest::roundTripLeavesTheTablesAsTheyWere()
{
    store::exec(
        db(),
        QStringLiteral(
            "INSERT INTO students (StudentCode, ClassName, Grade, Major, FirstName, LastName, "
            "NationalCode, FatherName, SmsNumber) VALUES "
            "(1001, '101', 'دهم', 'ریاضی', 'علی', 'O''Brien', 1234567890, 'حسن', '09121234567'),"
            "(999999999999999, 'x', NULL, NULL, 'بزرگ', 'کد', NULL, NULL, NULL),"
            "('A-7', ' ', 'g', 'm', 'f', 'l', 5, 'p', '0912')"));
    store::exec(
        db(),
        QStringLiteral(
            "INSERT INTO teachers (TeacherCode, FirstName, LastName, FatherName, Telephone) VALUES "
            "(12, 'زهرا', 'کریمی', NULL, '0912'), ('T1', 'رضا', 'احمدی', NULL, NULL),"
            "(3, 'مینا', 'احمدی', 'پدر', '0913')"));
    QStringList students = dump(db(), Kind::Students);
    const QStringList teachers = dump(db(), Kind::Teachers);

    for (Kind kind : {Kind::Students, Kind::Teachers}) {
        const QString path = m_db->file(store::rosterTable(kind).workbookFileName);
        roster::writeWorkbook(db(), kind, path);
        roster::importWorkbook(db(), path, kind);
    }
    QCOMPARE(dump(db(), Kind::Teachers), teachers);
    // " " is stored trimmed; NULL comes back as ""; the typeof of an empty
    // national code changes with it.
    for (QString &r : students)
        r.replace(QStringLiteral("<null>"), QString())
            .replace(QStringLiteral("|null|"), QStringLiteral("|text|"))
            .replace(QStringLiteral("|0| |"), QStringLiteral("|0||"));
    QCOMPARE(dump(db(), Kind::Students), students);
}

// The students' workbook as xlrd and our reader read it: the Persian titles in
// bold, the codes as numbers shown "#,###,##0", texts as texts, the footer.
// Teachers come sorted by last name, then first name.
void RosterTest::writtenWorkbookLayout()
{
    store::exec(
        db(),
        QStringLiteral(
            "INSERT INTO students (StudentCode, ClassName, Grade, Major, FirstName, LastName, "
            "NationalCode, FatherName, SmsNumber) VALUES "
            "(2, 'c', 'g', 'm', 'f', 'l', 1234567890, 'p', '0912'), (1, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL, NULL)"));
    store::exec(db(),
                QStringLiteral("INSERT INTO teachers (TeacherCode, FirstName, LastName) VALUES "
                               "(1, 'ب', 'ک'), (2, 'الف', 'ک'), (3, 'ی', 'آ')"));
    const QString path = m_db->file(QStringLiteral("StudentPhone.xls"));
    roster::writeWorkbook(db(), Kind::Students, path);
    const QJsonObject d = xlrdDump(path);
    QCOMPARE(d.value("sheets").toArray(), QJsonArray{QStringLiteral("Sheet 1")});
    QCOMPARE(d.value("footer").toString(), QStringLiteral("Page &P of &N"));
    QCOMPARE(d.value("nrows").toInt(), 3); // no blank rows, no totals
    const QStringList titles = {"کلاس",         "پایه",   "رشته",    "کد دانش اموزی",    "نام",
                                "نام خانوادگی", "کد ملی", "نام پدر", "شماره مخصوص پیامک"};
    QJsonArray expected;
    for (int c = 0; c < titles.size(); ++c)
        expected.append(QJsonArray{0, c, "text", titles.at(c), true, "General"});
    const QStringList texts = {"c", "g", "m", "", "f", "l", "", "p", "0912"};
    for (int c = 0; c < texts.size(); ++c) {
        if (c == 3)
            expected.append(QJsonArray{1, 3, "number", 2.0, false, "#,###,##0"});
        else if (c == 6)
            expected.append(QJsonArray{1, 6, "number", 1234567890.0, false, "#,###,##0"});
        else
            expected.append(QJsonArray{1, c, "text", texts.at(c), false, "General"});
    }
    expected.append(QJsonArray{2, 3, "number", 1.0, false, "#,###,##0"}); // NULLs: empty cells
    QCOMPARE(d.value("cells").toArray(), expected);

    QCOMPARE(roster::WorkbookReader::openFile(path)->readSheet(0, 0, 10, 9).text(1, 6),
             QStringLiteral("1234567890"));

    const QString tpath = m_db->file(QStringLiteral("TeacherPhone.xls"));
    roster::writeWorkbook(db(), Kind::Teachers, tpath);
    const roster::SheetCells t = roster::WorkbookReader::openFile(tpath)->readSheet(0, 0, 10, 9);
    QStringList got;
    for (int r = 0; r < t.rowEnd(); ++r)
        got << t.text(r, 0) + u'|' + t.text(r, 1) + u'|' + t.text(r, 2) + u'|' + t.text(r, 3);
    QCOMPARE(got, QStringList({"کد دبیر|نام|نام خانوادگی|تلفن", "3|ی|آ|", "2|الف|ک|", "1|ب|ک|"}));

    // A second write replaces the first.
    store::exec(db(), QStringLiteral("DELETE FROM students WHERE StudentCode = 1"));
    roster::writeWorkbook(db(), Kind::Students, path);
    QCOMPARE(xlrdDump(path).value("nrows").toInt(), 2);
}

void RosterTest::emptyTableGivesTheTitleRowOnly()
{
    const QString path = m_db->file(QStringLiteral("StudentPhone.xls"));
    roster::writeWorkbook(db(), Kind::Students, path);
    const roster::SheetCells cells = roster::WorkbookReader::openFile(path)->readSheet(0, 0, 10, 9);
    QCOMPARE(cells.rowEnd(), 1);
    QCOMPARE(cells.text(0, 8), QStringLiteral("شماره مخصوص پیامک"));
    QVERIFY(roster::readWorkbook(path, Kind::Students).isEmpty());
    roster::applyRows(db(), Kind::Students, {});
    QCOMPARE(testsupport::count(db(), QStringLiteral("students")), 0);
}

// The workbook's cells hold what the Qt driver reads from each stored
// value, whatever its bytes: texts as SQLite turns them into UTF-16 (a
// character outside the BMP whole, U+FFFF and bytes that are no UTF-8 as
// U+FFFD, a NUL kept), integers and reals as numbers below 10^15 and as
// their text beyond, a blob as its text. Read back by our reader, as text.
void RosterTest::writtenValuesAreWhatTheDatabaseGives_data()
{
    QTest::addColumn<QString>("value"); // an SQL expression, stored as NationalCode
    const char *values[] = {"'plain'",
                            "'نام خانوادگی'",
                            "char(0x1F600, 0x62)",
                            "char(0xFFFF)",
                            "char(0xFFFE) || 'x'",
                            "char(0xD800) || 'x'",
                            "CAST(X'EDA080' AS TEXT)",
                            "CAST(X'41FF42' AS TEXT)",
                            "CAST(X'C0AF' AS TEXT)",
                            "CAST(X'F4908080' AS TEXT)",
                            "CAST(X'41E282' AS TEXT)",
                            "CAST(X'F09F98' AS TEXT)",
                            "'a' || char(0) || 'b'",
                            "'éà'",
                            "X'414243'",
                            "42",
                            "-999999999999999",
                            "1000000000000000",
                            "12.5",
                            "1e20"};
    for (const char *v : values)
        QTest::newRow(v) << QString::fromLatin1(v);
}

void RosterTest::writtenValuesAreWhatTheDatabaseGives()
{
    QFETCH(QString, value);
    store::exec(db(),
                QStringLiteral("INSERT INTO students (StudentCode, NationalCode) VALUES (1, %1)")
                    .arg(value));
    QSqlQuery q = store::exec(db(), QStringLiteral("SELECT NationalCode FROM students"));
    QVERIFY(q.next());
    const QVariant stored = q.value(0);
    const bool number = stored.typeId() != QMetaType::QString &&
                        stored.typeId() != QMetaType::QByteArray &&
                        std::abs(stored.toDouble()) < 1e15;
    const QString path = m_db->file(QStringLiteral("StudentPhone.xls"));
    roster::writeWorkbook(db(), Kind::Students, path);
    const QString cell = roster::WorkbookReader::openFile(path)->readSheet(0, 1, 1, 9).text(1, 6);
    QCOMPARE(stored.typeId() == QMetaType::LongLong || stored.typeId() == QMetaType::Double,
             value.front().isDigit() || value.front() == u'-');
    if (number)
        QCOMPARE(cell.toDouble(), stored.toDouble());
    else
        QCOMPARE(cell, stored.toString());
}

// Students' rows as an import applies them: each row in the workbook's
// order inserts its code when no student has it yet and then updates every
// student with that code; an empty cell stores the empty text, the number
// is cleaned. Written out for rows that try what can go wrong: codes equal
// as numbers but written differently, codes that look like numbers and are
// not, the empty code, a code on several rows (in one batch of the import
// and in two), several stored students with one code, values with quotes,
// backslashes, control characters, a NUL, characters outside the BMP, a
// lone surrogate. Each case runs as it is and with a trigger on students
// (which makes the import go a row at a time): the same tables.
void RosterTest::studentsAppliedInTheWorkbooksOrder_data()
{
    QTest::addColumn<QList<StagedRow>>("rows");
    QTest::addColumn<QStringList>("expected");

    const QString nul(QChar(0));
    auto staged = [](const QString &code, const QString &first) {
        return StagedRow{"c", "g", "m", code, first, "l", "", "p", "0912"};
    };
    // A row of the dump whose other values are those of staged().
    auto line = [](const QString &type, const QString &code, const QString &sel,
                   const QString &first) {
        return QStringList{type, code, sel, "c", "g", "m", first, "l", "text", "", "p", "0912"}
            .join(u'|');
    };
    const QString untouched =
        "integer|777|1|f|<null>|<null>|not in the file|<null>|null|<null>|<null>|<null>";

    // Each code once (a code on two rows refuses the workbook, a row
    // without one is left out): stored as the code column's type stores it.
    QTest::newRow("codes")
        << QList<StagedRow>{staged("00123", "a"),
                            staged("1e3", "b"),
                            staged("t12", "c"),
                            staged("", "d"),
                            staged("5", "e"),
                            staged("12.5", "f"),
                            staged("99999999999999999999", "g"),
                            staged("0x10", "h"),
                            staged("۱۲۴", "i"),
                            staged(" 7 ", "j"),
                            staged("12 34", "k"),
                            staged("126.0", "l"),
                            staged("+8", "m"),
                            staged("T12", "n")}
        << QStringList{line("integer", "5", "1", "e"),
                       line("integer", "5", "0", "e"),
                       "text||1|c|<null>|<null>|no code|<null>|null|<null>|<null>|<null>",
                       line("text", "T12", "1", "n"),
                       line("real", "12.5", "0", "f"),
                       untouched,
                       line("integer", "123", "0", "a"),
                       line("integer", "1000", "0", "b"),
                       line("text", "t12", "0", "c"),
                       line("real", "1e+20", "0", "g"),
                       line("text", "0x10", "0", "h"),
                       line("integer", "124", "0", "i"),
                       line("integer", "7", "0", "j"),
                       line("text", "12 34", "0", "k"),
                       line("integer", "126", "0", "l"),
                       line("integer", "8", "0", "m")};

    // One batch holding a NUL: U+FFFF, which SQLite reads back as U+FFFD,
    // stays what it is beside it.
    const QString pair = QString::fromUtf16(u"\U0001F600 \u0628");
    QTest::newRow("values")
        << QList<StagedRow>{{"O'Brien \"q\"", "back\\slash", "tab\there", "1", "line\nbreak\r",
                             "[1,2]", "null", "-1", "+98 912-345 67 89"},
                            {pair, QString(QChar(0xD800)) + "lone", "x" + QString(QChar(0xDC00)),
                             "2", "  inner  blanks  ", "", QString(QChar(0xFFFF)) + "0",
                             "\u0001\u001f", "۰۹۱۲"},
                            {"", "", "", "3", "", "", "", "", ""},
                            {"c", "g", "m", "4" + nul, "nul" + nul + "x", nul, "5" + nul,
                             QString(QChar(0xFFFF)) + "1", "0912" + nul + "1"}}
        << QStringList{"integer|5|1|a|<null>|<null>|first five|<null>|null|<null>|<null>|<null>",
                       "integer|5|0|b|<null>|<null>|second five|<null>|null|<null>|<null>|<null>",
                       "text||1|c|<null>|<null>|no code|<null>|null|<null>|<null>|<null>",
                       "text|T12|1|d|<null>|<null>|text|<null>|null|<null>|<null>|<null>",
                       "real|12.5|0|e|<null>|<null>|real|<null>|null|<null>|<null>|<null>",
                       untouched,
                       "integer|1|0|O'Brien \"q\"|back\\slash|tab\there|line\nbreak|[1,2]|text|"
                       "null|-1|989123456789",
                       "integer|2|0|" + pair +
                           "|\uFFFDlone|x\uFFFD|inner  blanks||text|\uFFFD0|"
                           "\u0001\u001f|0912",
                       "integer|3|0||||||text|||",
                       "text|4" + nul + "|0|c|g|m|nul" + nul + "x|" + nul + "|text|5" + nul +
                           "|\uFFFD1|09121"};

    // Two batches: a new code in each keeps the workbook's order.
    QList<StagedRow> rows{staged("42", "first")};
    QStringList expected = {
        "integer|5|1|a|<null>|<null>|first five|<null>|null|<null>|<null>|<null>",
        "integer|5|0|b|<null>|<null>|second five|<null>|null|<null>|<null>|<null>",
        "text||1|c|<null>|<null>|no code|<null>|null|<null>|<null>|<null>",
        "text|T12|1|d|<null>|<null>|text|<null>|null|<null>|<null>|<null>",
        "real|12.5|0|e|<null>|<null>|real|<null>|null|<null>|<null>|<null>",
        untouched,
        line("integer", "42", "0", "first")};
    for (int i = 1; i < 150; ++i) {
        rows << staged(QString::number(1000 + i), QString::number(i));
        expected << line("integer", QString::number(1000 + i), "0", QString::number(i));
    }
    rows << staged("043", "last");
    expected << line("integer", "43", "0", "last");
    QTest::newRow("two batches") << rows << expected;
}

void RosterTest::studentsAppliedInTheWorkbooksOrder()
{
    QFETCH(QList<StagedRow>, rows);
    QFETCH(QStringList, expected);
    const QString seed = QStringLiteral(
        "INSERT INTO students (sel, StudentCode, FirstName, ClassName) VALUES "
        "(1, 5, 'first five', 'a'), (0, 5, 'second five', 'b'), (1, '', 'no code', 'c'), "
        "(1, 'T12', 'text', 'd'), (0, 12.5, 'real', 'e'), (1, 777, 'not in the file', 'f')");

    store::exec(db(), seed);
    roster::applyRows(db(), Kind::Students, rows);
    QCOMPARE(dump(db(), Kind::Students), expected);
    QCOMPARE(testsupport::count(db(), QStringLiteral("sqlite_temp_master")), 0);

    testsupport::TempDatabase withTrigger(QStringLiteral("roster-test-trigger"));
    store::exec(withTrigger.connection(), seed);
    store::exec(withTrigger.connection(),
                QStringLiteral("CREATE TEMP TRIGGER never AFTER UPDATE ON main.students WHEN 0 "
                               "BEGIN SELECT 1; END"));
    roster::applyRows(withTrigger.connection(), Kind::Students, rows);
    QCOMPARE(dump(withTrigger.connection(), Kind::Students), expected);
}

// A value longer than its staging column is cut to the column's width
// without splitting a character outside the BMP, then trimmed again.
void RosterTest::longValuesCutWithoutSplittingACharacter()
{
    const QString emoji = QString::fromUtf16(u"\U0001F600");
    const QString b = QStringLiteral("ب");
    const QString path = m_db->file(QStringLiteral("long.xls"));
    roster::XlsWriter w(QStringLiteral("Sheet 1"), QStringList(9, QStringLiteral("t")));
    w.addRow({"c", "g", "m", "1234567890123456789", b.repeated(49) + emoji, b.repeated(48) + emoji,
              "", QStringLiteral("x").repeated(49) + " y", "0912"});
    w.save(path);
    roster::importWorkbook(db(), path, Kind::Students);
    QCOMPARE(dump(db(), Kind::Students),
             QStringList{"integer|123456789012345|0|c|g|m|" + b.repeated(49) + "|" +
                         b.repeated(48) + emoji + "|text||" + QStringLiteral("x").repeated(49) +
                         "|0912"});
}

// A statement failing half way: the rows before it stay, the failing row
// keeps what its own first statement did (its code), nothing after it runs,
// and the database is left outside any transaction.
void RosterTest::failureKeepsTheRowsAppliedBeforeIt_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("says");
    QTest::addColumn<int>("before");
    // A trigger makes the rows go one at a time; a check of the table lets
    // them go in a batch, which fails and is done again a row at a time.
    const QString trigger =
        "CREATE TRIGGER refuse BEFORE UPDATE ON students WHEN new.FirstName = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END";
    const QString check =
        "DROP TABLE students\nCREATE TABLE students (sel bit DEFAULT 0 NULL, StudentCode "
        "bigint NULL, FirstName nvarchar(40), LastName nvarchar(40), NationalCode bigint, "
        "FatherName nvarchar(40), SmsNumber nvarchar(20) NULL, ClassName nvarchar(50) NULL, "
        "Major nvarchar(50) NULL, Grade nvarchar(20) NULL, CHECK (FirstName IS NOT 'boom'))";
    QTest::newRow("a row at a time") << trigger << "refused" << 1;
    QTest::newRow("in a batch, then a row at a time") << check << "CHECK" << 1;
    QTest::newRow("in the second batch, after a whole one") << check << "CHECK" << 150;
}

void RosterTest::failureKeepsTheRowsAppliedBeforeIt()
{
    QFETCH(QString, refusal);
    QFETCH(QString, says);
    QFETCH(int, before);
    for (const QString &sql : refusal.split(u'\n'))
        store::exec(db(), sql);
    auto staged = [](int code, const QString &first) {
        return StagedRow{"c", "g", "m", QString::number(code), first, "l", "", "p", "0912"};
    };
    QList<StagedRow> rows;
    QStringList applied;
    for (int code = 1; code <= before; ++code) {
        rows << staged(code, "a");
        applied << QStringLiteral("integer|%1|0|c|g|m|a|l|text||p|0912").arg(code);
    }
    rows << staged(before + 1, "boom") << staged(before + 2, "c");
    try {
        roster::applyRows(db(), Kind::Students, rows);
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(says), qPrintable(e.message()));
        // where it stopped, and how many rows are in
        QVERIFY2(e.message().contains(QStringLiteral("ورود اطلاعات در ردیف با کد «%1» متوقف شد: "
                                                     "%2 ردیف پیش از آن وارد شد و ماند")
                                          .arg(before + 1)
                                          .arg(before)),
                 qPrintable(e.message()));
    }
    QCOMPARE(dump(db(), Kind::Students),
             applied + QStringList{QStringLiteral("integer|%1|0|<null>|<null>|<null>|<null>|<null>|"
                                                  "null|<null>|<null>|<null>")
                                       .arg(before + 1)});
    QCOMPARE(testsupport::count(db(), QStringLiteral("sqlite_master"),
                                QStringLiteral("type = 'index' AND tbl_name NOT IN ('sendlog', 'queuedue')")),
             0);
    QCOMPARE(testsupport::count(db(), QStringLiteral("sqlite_temp_master")), 0);
    store::exec(db(), QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
    roster::applyRows(db(), Kind::Students, {rows.last()});
    QCOMPARE(testsupport::count(db(), QStringLiteral("students")), before + 2);
}

// A trigger on students sees what each row's own statements do, row after
// row: a new code inserted alone, then the update of every student with
// the code.
void RosterTest::triggerSeesEachRowInsertedThenUpdated()
{
    store::exec(db(), QStringLiteral("INSERT INTO students (StudentCode, FirstName) VALUES "
                                     "(5, 'old'), (5, 'old too')"));
    store::exec(db(), QStringLiteral("CREATE TABLE seen (what text, code, first text)"));
    for (const QString &what : {QStringLiteral("INSERT"), QStringLiteral("UPDATE")})
        store::exec(db(), QStringLiteral("CREATE TRIGGER seen_%1 AFTER %1 ON students BEGIN "
                                         "INSERT INTO seen VALUES ('%1', new.StudentCode, "
                                         "new.FirstName); END")
                              .arg(what));
    auto staged = [](const QString &code, const QString &first) {
        return StagedRow{"c", "g", "m", code, first, "l", "", "p", "0912"};
    };
    roster::applyRows(db(), Kind::Students,
                      {staged("7", "a"), staged("5", "b"), staged("008", "c")});
    QCOMPARE(testsupport::rowTexts(db(), QStringLiteral("SELECT * FROM seen ORDER BY rowid"),
                                   QStringLiteral("<null>")),
             QStringList({"INSERT|7|<null>", "UPDATE|7|a", "UPDATE|5|b", "UPDATE|5|b",
                          "INSERT|8|<null>", "UPDATE|8|c"}));
}

// When no two students share a code, the rows go through a unique index
// (one statement a row, whether the code is new or not); a trigger makes
// them go a row at a time with each row's own two statements. Both leave
// the same table: codes equal as numbers, codes that only look like
// numbers, a code again in a later batch, new and known codes in turn,
// NUL, characters outside the BMP and a lone surrogate.
void RosterTest::uniqueCodesGoAsARowAtATime_data()
{
    QTest::addColumn<QList<StagedRow>>("rows");
    auto staged = [](const QString &code, const QString &first) {
        return StagedRow{"c", "g", "m", code, first, "l", "", "p", "0912"};
    };
    // Each code once: a workbook with a code on two rows is refused before
    // anything is written (checkRows).
    QList<StagedRow> codes;
    for (const char *code : {"00123", "1e3", "t12", "", "5", "12.5", "99999999999999999999", "0x10",
                             "۱۲۴", " 7 ", "12 34", "126.0", "+8", "T12", "777", "1001"})
        codes << staged(QString::fromUtf8(code), QString::fromUtf8(code) + "!");
    QTest::newRow("codes") << codes;

    const QString nul(QChar(0));
    QTest::newRow("values") << QList<StagedRow>{
        {QString::fromUtf16(u"\U0001F600"), QString(QChar(0xD800)) + "lone", "tab\there", "1",
         "line\nbreak\r", "[1,2]", "null", "-1", "+98 912-345 67 89"},
        {"c", "g", "m", "4" + nul, "nul" + nul + "x", nul, "5" + nul, QString(QChar(0xFFFF)) + "1",
         "0912" + nul + "1"},
        {"", "", "", "5", "", "", "", "", ""}};

    QList<StagedRow> batches;
    for (int i = 0; i < 350; ++i) {
        // new codes and known ones (the seed's) in turn, each once
        const QString code = i == 3       ? QStringLiteral("5")
                             : i % 5 == 0 ? QString::number(3000 + i / 5)
                                          : QString::number(2000 + i);
        batches << staged(code, QString::number(i));
    }
    QTest::newRow("batches, new and known codes in turn") << batches;
}

void RosterTest::uniqueCodesGoAsARowAtATime()
{
    QFETCH(QList<StagedRow>, rows);
    const QString seed = QStringLiteral(
        "INSERT INTO students (sel, StudentCode, FirstName, ClassName) VALUES "
        "(1, 5, 'five', 'a'), (1, '', 'no code', 'c'), (1, 'T12', 'text', 'd'), "
        "(0, 12.5, 'real', 'e'), (1, 777, 'not in the file', 'f'), (0, NULL, 'null', 'g'), "
        "(0, NULL, 'null too', 'h')");
    // and the codes 3000 to 3069, known to the batches' workbook
    const QString known = QStringLiteral(
        "WITH RECURSIVE n(x) AS (SELECT 3000 UNION ALL SELECT x + 1 FROM n WHERE x < 3069) "
        "INSERT INTO students (StudentCode, FirstName) SELECT x, 'known' FROM n");
    store::exec(db(), seed);
    store::exec(db(), known);
    const roster::ImportCounts counts = roster::applyRows(db(), Kind::Students, rows);

    testsupport::TempDatabase alone(QStringLiteral("roster-test-alone"));
    store::exec(alone.connection(), seed);
    store::exec(alone.connection(), known);
    store::exec(alone.connection(),
                QStringLiteral("CREATE TEMP TRIGGER never AFTER UPDATE ON main.students WHEN 0 "
                               "BEGIN SELECT 1; END"));
    const roster::ImportCounts aloneCounts =
        roster::applyRows(alone.connection(), Kind::Students, rows);
    QCOMPARE(dump(db(), Kind::Students), dump(alone.connection(), Kind::Students));
    QCOMPARE(counts.added, aloneCounts.added);
    QCOMPARE(counts.updated, aloneCounts.updated);
    QCOMPARE(testsupport::count(db(), QStringLiteral("sqlite_master"),
                                QStringLiteral("type = 'index' AND tbl_name NOT IN ('sendlog', 'queuedue')")),
             0);
}

// When the transaction itself cannot be committed (here a deferred foreign
// key that a trigger breaks), nothing of the workbook stays and the message
// says so; the connection is usable afterwards.
void RosterTest::failedCommitAppliesNothingAndSaysSo()
{
    store::exec(db(), QStringLiteral("PRAGMA foreign_keys = ON"));
    store::exec(db(), QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
    store::exec(db(), QStringLiteral("CREATE TABLE child (p INTEGER REFERENCES parent(id) "
                                     "DEFERRABLE INITIALLY DEFERRED)"));
    store::exec(db(), QStringLiteral("CREATE TRIGGER orphan AFTER INSERT ON teachers "
                                     "BEGIN INSERT INTO child VALUES (42); END"));
    const QList<StagedRow> rows{{"1", "a", "b", "0912"}, {"2", "c", "d", ""}};
    try {
        roster::applyRows(db(), Kind::Teachers, rows);
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("هیچ ردیفی از این فایل وارد نشد.")),
                 qPrintable(e.message()));
    }
    QCOMPARE(testsupport::count(db(), QStringLiteral("teachers")), 0);
    QCOMPARE(testsupport::count(db(), QStringLiteral("sqlite_master"),
                                QStringLiteral("type = 'index' AND tbl_name NOT IN ('sendlog', 'queuedue')")),
             0);
    store::exec(db(), QStringLiteral("DROP TRIGGER orphan"));
    roster::applyRows(db(), Kind::Teachers, rows);
    QCOMPARE(testsupport::count(db(), QStringLiteral("teachers")), 2);
}

// Rows without a code are skipped and not counted as applied.
void RosterTest::teachersFailureSaysHowManyRowsAreIn()
{
    store::exec(db(), QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON teachers WHEN "
                                     "new.Telephone = '666' BEGIN SELECT RAISE(ABORT, 'refused'); "
                                     "END"));
    const QList<StagedRow> rows{{"1", "a", "b", "0912"},
                                {"", "no", "code", ""},
                                {"2", "c", "", ""},
                                {"3", "d", "e", "666"},
                                {"4", "f", "g", "0913"}};
    try {
        roster::applyRows(db(), Kind::Teachers, rows);
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("refused")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("ورود اطلاعات در ردیف با کد «3» متوقف شد: 2 "
                                                     "ردیف پیش از آن وارد شد و ماند")),
                 qPrintable(e.message()));
    }
    QCOMPARE(testsupport::count(db(), QStringLiteral("teachers")), 3); // 1, 2 and the bare code 3
    QCOMPARE(row(db(), Kind::Teachers, 3).value("FirstName").toString(), "<null>");
}

// A file that is no workbook, a missing one, and a workbook with one
// unreadable cell among the rows read: an error, and nothing is applied.
void RosterTest::unreadableWorkbookAppliesNothing()
{
    const QString path = m_db->file(QStringLiteral("notes.xls"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("101,10,math,1,Ali\n");
    f.close();
    QVERIFY_THROWS_EXCEPTION(AppError, roster::importWorkbook(db(), path, Kind::Students));
    QVERIFY_THROWS_EXCEPTION(AppError,
                             roster::importWorkbook(db(), m_db->file("none.xls"), Kind::Teachers));
    // A formula's error value in D3 (a code), after a good row 2.
    const QString bad = m_db->file(QStringLiteral("bad.xls"));
    {
        roster::XlsWriter w(QStringLiteral("Sheet 1"), {"a", "b", "c", "d"});
        w.addRow({1, 2, 3, 4});
        w.addRow({5, 6, 7, 8});
        QByteArray file = w.toBytes();
        // The NUMBER record of D3 (row 2, column 3) becomes a BOOLERR #N/A
        // of the same length.
        const QByteArray number = QByteArray::fromHex("03020e00020003001100");
        const qsizetype at = file.indexOf(number);
        QVERIFY(at > 0);
        file.replace(at, 18, QByteArray::fromHex("05020e000200030011002a01000000000000"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    try {
        roster::importWorkbook(db(), bad, Kind::Students);
        QFAIL("no error");
    } catch (const roster::WorkbookError &e) {
        QCOMPARE(e.cell(), QStringLiteral("D3"));
        QVERIFY2(e.message().contains(QStringLiteral("#N/A")), qPrintable(e.message()));
    }
    QCOMPARE(testsupport::count(db(), QStringLiteral("students")), 0);
    QCOMPARE(testsupport::count(db(), QStringLiteral("teachers")), 0);
}

// Two codes are one code when the roster's code column would hold them as one
// value: the refusal of a workbook with a repeated code rests on it, so it
// is held against SQLite's own reading, not restated.
void RosterTest::codesAreComparedAsTheDatabaseStoresThem_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    const QStringList codes = {"123",
                               "00123",
                               "123.0",
                               "1.23e2",
                               "+123",
                               "-0",
                               "0",
                               "0.0",
                               "12.5",
                               "12.50",
                               "1e3",
                               "1000",
                               "T12",
                               "t12",
                               "0x10",
                               "16",
                               "12 34",
                               "1234",
                               ".5",
                               "0.5",
                               "5.",
                               "5",
                               "1e400",
                               "2e400",
                               "1e-400",
                               "99999999999999999999",
                               "1e20",
                               "9223372036854775807",
                               "9223372036854775808",
                               "9.223372036854775807e18",
                               "-9223372036854775808",
                               "1e",
                               "e5",
                               "nan",
                               "inf",
                               "١٢٣",
                               ""};
    for (const QString &a : codes)
        for (const QString &b : codes)
            if (a < b)
                QTest::newRow(qPrintable(QStringLiteral("%1 | %2").arg(a, b))) << a << b;
}

void RosterTest::codesAreComparedAsTheDatabaseStoresThem()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    // A column of the codes' type, in memory: the database says whether it
    // holds the two as one value.
    QSqlDatabase memory = QSqlDatabase::database(QStringLiteral("codes"), false);
    if (!memory.isValid()) {
        memory = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("codes"));
        memory.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(memory.open());
        store::exec(memory, QStringLiteral("CREATE TABLE codes (c bigint)"));
    }
    store::exec(memory, QStringLiteral("DELETE FROM codes"));
    store::exec(memory, QStringLiteral("INSERT INTO codes VALUES (?), (?)"), {a, b});
    QSqlQuery q = store::exec(memory, QStringLiteral("SELECT min(c) IS max(c) AND count(DISTINCT "
                                                     "typeof(c)) = 1 FROM codes"));
    QVERIFY(q.next());
    QCOMPARE(roster::storedCodeKey(a) == roster::storedCodeKey(b), q.value(0).toBool());
}

// A code on two rows would leave one child's name and number in place of
// another's: the workbook is refused before anything is written, and the
// warning names each repeated code with its rows and names. "00123",
// "123" and "۱۲۳" are one code, as the table stores them.
void RosterTest::repeatedCodeRefusesTheWorkbook_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<QVariantList>>("cells"); // from row 2, empty rows included
    QTest::addColumn<QStringList>("named");
    auto student = [](const QVariant &code, const QString &first, const QString &last) {
        return QVariantList{"101", "10", "r", code, first, last, "", "p", "09121234567"};
    };
    QTest::newRow("students")
        << int(Kind::Students)
        << QList<QVariantList>{student("00123", "علی", "رضایی"),
                               student(77, "مینا", "احمدی"),
                               QVariantList(9, QString()),
                               student(123, "رضا", "کاظمی"),
                               student("T5", "سارا", "نوری"),
                               student("۱۲۳", "زهرا", "کریمی"),
                               student("t5", "حمید", "صادقی"),
                               student("T5", "", "")}
        << QStringList{"کد 00123: ردیف ۲ (علی رضایی)، ردیف ۵ (رضا کاظمی)، ردیف ۷ (زهرا کریمی)",
                       "کد T5: ردیف ۶ (سارا نوری)، ردیف ۹"};
    QTest::newRow("teachers") << int(Kind::Teachers)
                              << QList<QVariantList>{{"7", "زهرا", "کریمی", "0912"},
                                                     {"8", "رضا", "احمدی", "0913"},
                                                     {7.0, "مینا", "", ""}}
                              << QStringList{"کد 7: ردیف ۲ (زهرا کریمی)، ردیف ۴ (مینا)"};
}

void RosterTest::repeatedCodeRefusesTheWorkbook()
{
    QFETCH(int, kind);
    QFETCH(QList<QVariantList>, cells);
    QFETCH(QStringList, named);
    const Kind k = Kind(kind);
    store::exec(db(), QStringLiteral("INSERT INTO students (StudentCode, FirstName) VALUES (123, "
                                     "'before'), (77, 'before')"));
    store::exec(db(), QStringLiteral("INSERT INTO teachers (teacherCode, FirstName) VALUES (7, "
                                     "'before')"));
    const QStringList students = dump(db(), Kind::Students);
    const QStringList teachers = dump(db(), Kind::Teachers);
    const QString path = m_db->file(QStringLiteral("repeated.xls"));
    roster::XlsWriter w(QStringLiteral("Sheet 1"),
                        QStringList(store::rosterTable(k).staging.size(), QStringLiteral("t")));
    for (const QVariantList &row : cells)
        w.addRow(row);
    w.save(path);

    QList<int> sheetRows;
    const QList<StagedRow> rows = roster::readWorkbook(path, k, nullptr, &sheetRows);
    const roster::CheckedRows checked = roster::checkRows(k, rows, sheetRows);
    QStringList lines;
    for (const roster::RepeatedCode &r : checked.repeated)
        lines << QStringLiteral("کد %1: %2").arg(r.code, roster::sheetRowsText(r.rows, 99));
    QCOMPARE(lines, named);
    try {
        roster::importWorkbook(db(), path, k);
        QFAIL("the workbook was taken");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), roster::repeatedCodesText(k, checked.repeated));
        for (const QString &line : named)
            QVERIFY2(e.message().contains(line), qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("هیچ اطلاعاتی وارد نشد")));
    }
    QCOMPARE(dump(db(), Kind::Students), students);
    QCOMPARE(dump(db(), Kind::Teachers), teachers);
}

// A row with names but no code is left out, for both rosters: no row with
// an empty code is made, and the counts say how many and which.
void RosterTest::rowsWithoutACodeAreLeftOutAndNamed_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<StagedRow>>("rows");
    QTest::addColumn<QList<int>>("sheetRows");
    QTest::addColumn<QList<roster::SheetRow>>("left");
    QTest::newRow("students")
        << int(Kind::Students)
        << QList<StagedRow>{{"101", "10", "r", "1", "a", "b", "", "p", "0912"},
                            {"101", "10", "r", "", "علی", "رضایی", "", "p", "0913"},
                            {"101", "10", "r", "  ", "", "", "", "", "0914"},
                            {"101", "10", "r", "2", "c", "d", "", "p", "0915"}}
        << QList<int>{2, 5, 6, 9} << QList<roster::SheetRow>{{5, "علی رضایی"}, {6, ""}};
    QTest::newRow("teachers") << int(Kind::Teachers)
                              << QList<StagedRow>{{"", "بی", "کد", "0912"}, {"3", "a", "b", ""}}
                              << QList<int>{3, 4} << QList<roster::SheetRow>{{3, "بی کد"}};
}

void RosterTest::rowsWithoutACodeAreLeftOutAndNamed()
{
    QFETCH(int, kind);
    QFETCH(QList<StagedRow>, rows);
    QFETCH(QList<int>, sheetRows);
    QFETCH(QList<roster::SheetRow>, left);
    const Kind k = Kind(kind);
    const roster::ImportCounts counts = roster::applyRows(db(), k, rows, sheetRows);
    QCOMPARE(counts.noCode, int(left.size()));
    QVERIFY(counts.withoutCode == left);
    QCOMPARE(counts.added, int(rows.size() - left.size()));
    const store::RosterTable &r = store::rosterTable(k);
    QCOMPARE(testsupport::count(db(), r.table), int(rows.size() - left.size()));
    QCOMPARE(testsupport::count(db(), r.table,
                                QStringLiteral("%1 IS NULL OR trim(%1) = ''").arg(r.codeColumn)),
             0);
}

// Codes typed with Persian or Arabic-Indic digits are stored with 0 to 9,
// numbers where they are digits alone, as the same codes typed in Latin
// digits; the next import with Latin digits finds them.
void RosterTest::codesInOtherDigitsAreStoredWithLatinOnes()
{
    roster::applyRows(db(), Kind::Students,
                      {{"101", "10", "r", "۴۰۰۱۰۳۴۵", "a", "b", "۰۰۱۲۳۴۵۶۷۸", "p", "0912"},
                       {"101", "10", "r", "٤٠٠١٠٣٤٦", "c", "d", "", "p", "0913"}});
    roster::applyRows(db(), Kind::Teachers, {{"T۱۲", "e", "f", "0914"}, {"۷", "g", "h", "0915"}});
    QCOMPARE(testsupport::rowTexts(db(), QStringLiteral("SELECT typeof(StudentCode), StudentCode, "
                                                        "typeof(NationalCode), NationalCode FROM "
                                                        "students ORDER BY rowid")),
             QStringList({"integer|40010345|integer|12345678", "integer|40010346|text|"}));
    QCOMPARE(testsupport::rowTexts(db(), QStringLiteral("SELECT typeof(teacherCode), teacherCode "
                                                        "FROM teachers ORDER BY rowid")),
             QStringList({"text|T12", "integer|7"}));
    const roster::ImportCounts again = roster::applyRows(
        db(), Kind::Students, {{"101", "10", "r", "40010345", "x", "y", "", "p", "0912"}});
    QCOMPARE(again.added, 0);
    QCOMPARE(again.updated, 1);
    QCOMPARE(row(db(), Kind::Students, 40010345).value("FirstName"), "x");
}

QTEST_GUILESS_MAIN(RosterTest)
#include "tst_roster.moc"
