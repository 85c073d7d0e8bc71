#include "common/AppError.h"
#include "roster/CleanPhone.h"
#include "roster/Roster.h"
#include "roster/XlsReader.h"
#include "store/Database.h"
#include "store/Sql.h"

#include "XlsDump.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using roster::Kind;
using roster::StagedRow;

namespace {

const QString kData = QStringLiteral(VARZIL_TEST_DATA "/roster/");

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Every row of a table in rowid order: "typeof(code):code|col|col...", NULL as "<null>".
QStringList dump(const QSqlDatabase &db, Kind kind)
{
    const QString sql =
        kind == Kind::Teachers
            ? QStringLiteral("SELECT typeof(TeacherCode), TeacherCode, sel, FirstName, LastName, "
                             "FatherName, Telephone FROM teachers ORDER BY rowid")
            : QStringLiteral("SELECT typeof(StudentCode), StudentCode, sel, ClassName, Grade, Major, "
                             "FirstName, LastName, typeof(NationalCode), NationalCode, FatherName, "
                             "SmsNumber FROM students ORDER BY rowid");
    QSqlQuery q = store::exec(db, sql);
    QStringList rows;
    while (q.next()) {
        QStringList cols;
        for (int i = 0; i < q.record().count(); ++i)
            cols << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
        rows << cols.join(u'|');
    }
    return rows;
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
        out.insert(q.record().fieldName(i), q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
    if (q.next())
        out.insert(QStringLiteral("duplicate"), true);
    return out;
}

int count(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q = store::exec(db, QStringLiteral("SELECT count(*) FROM %1").arg(table));
    q.next();
    return q.value(0).toInt();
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
    void studentsFromAnotherProgramsWorkbook();
    void teachersFromAnotherProgramsWorkbook();
    void roundTripLeavesTheTablesAsTheyWere();
    void writtenWorkbookLayout();
    void emptyTableGivesTheTitleRowOnly();
    void failureKeepsTheRowsAppliedBeforeIt();
    void failedCommitAppliesNothingAndSaysSo();
    void unreadableWorkbookAppliesNothing();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<store::Database> m_db;
    QSqlDatabase db() const { return m_db->connection(); }
};

void RosterTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = std::make_unique<store::Database>(QStringLiteral("roster-test"));
    m_db->open(m_dir->path());
}

void RosterTest::cleanup()
{
    m_db.reset();
    m_dir.reset();
}

void RosterTest::cleanPhone_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plus, blanks, dashes") << "+98 912-345 67 89" << "989123456789";
    QTest::newRow("brackets, letters, full stop") << "(021) 7788-99 ext. 5" << "021778899.5";
    QTest::newRow("comma, point, slash kept") << "0912,0913/0914.1" << "0912,0913/0914.1";
    QTest::newRow("Persian digits") << "۰۹۱۲ ۱۲۳ ۴۵۶۷" << "09121234567";
    QTest::newRow("Arabic-Indic digits") << "٠٩١٢٥٥٥٦٦٦٧" << "09125556667";
    QTest::newRow("mixed scripts") << "۰912-١٢3" << "0912123";
    QTest::newRow("nothing left") << "ندارد" << "";
    QTest::newRow("empty") << "" << "";
}

void RosterTest::cleanPhone()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(roster::CleanPhone(in), out);
}

void RosterTest::columnMaps()
{
    QCOMPARE(roster::columnMap(Kind::Students),
             QStringList({"ClassName=A2-A40000", "Grade=B2-B40000", "Major=C2-C40000",
                          "StudentCode=D2-D40000", "FirstName=E2-E40000", "LastName=F2-F40000",
                          "NationalCode=G2-G40000", "FatherName=H2-H40000", "SmsNumber=I2-I40000"}));
    QCOMPARE(roster::columnMap(Kind::Teachers),
             QStringList({"TeacherCode=A2-A40000", "FirstName=B2-B40000", "LastName=C2-C40000",
                          "Telephone=D2-D40000"}));
}

// students.xls (written by python3-xlwt): junk in row 1, empty rows between
// filled ones, codes with leading zeros and blanks, an empty code, numbers
// typed as numbers, phones with signs and in Persian or Arabic-Indic digits,
// a 5000-character name, a row of blanks, rows 40000 and 40001.
void RosterTest::studentsFromAnotherProgramsWorkbook()
{
    const QString path = kData + QStringLiteral("students.xls");
    const QByteArray before = fileHash(path);
    store::exec(db(), QStringLiteral("INSERT INTO students (StudentCode, ClassName, FirstName, SmsNumber) "
                                     "VALUES (456, 'قدیمی', 'مریم', '0911'), (999, 'ب', 'ج', '0912')"));
    const QStringList untouched = dump(db(), Kind::Students).filter(QStringLiteral("|999|"));

    roster::importWorkbook(db(), path, Kind::Students);
    QCOMPARE(fileHash(path), before); // reading never changes the workbook

    QCOMPARE(count(db(), QStringLiteral("students")), 7);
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
    r = row(db(), Kind::Students, QStringLiteral(""));
    QCOMPARE(r.value("FirstName"), "بی");
    QCOMPARE(r.value("SmsNumber"), "09120001111");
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
    QCOMPARE(count(db(), QStringLiteral("teachers")), 3);
    // no index is left behind
    QCOMPARE(count(db(), QStringLiteral("sqlite_master WHERE type = 'index' "
                                        "AND tbl_name <> 'sendlog'")),
             0);
}

// teachers.xls (python3-xlwt): a code with letters, a row without a code, a
// code "0007" with an empty first name and telephone, a telephone of letters.
void RosterTest::teachersFromAnotherProgramsWorkbook()
{
    store::exec(db(), QStringLiteral("INSERT INTO teachers (TeacherCode, FirstName, LastName, "
                                     "FatherName, Telephone) VALUES (7, 'قدیم', 'قدیمی', 'پدر', '0911')"));
    const QString path = kData + QStringLiteral("teachers.xls");
    roster::importWorkbook(db(), path, Kind::Teachers);

    QCOMPARE(dump(db(), Kind::Teachers),
             QStringList({"integer|7|0|قدیم|نوری|پدر|0911",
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
    store::exec(db(), QStringLiteral(
        "INSERT INTO students (StudentCode, ClassName, Grade, Major, FirstName, LastName, "
        "NationalCode, FatherName, SmsNumber) VALUES "
        "(1001, '101', 'دهم', 'ریاضی', 'علی', 'O''Brien', 1234567890, 'حسن', '09121234567'),"
        "(999999999999999, 'x', NULL, NULL, 'بزرگ', 'کد', NULL, NULL, NULL),"
        "('A-7', ' ', 'g', 'm', 'f', 'l', 5, 'p', '0912')"));
    store::exec(db(), QStringLiteral(
        "INSERT INTO teachers (TeacherCode, FirstName, LastName, FatherName, Telephone) VALUES "
        "(12, 'زهرا', 'کریمی', NULL, '0912'), ('T1', 'رضا', 'احمدی', NULL, NULL),"
        "(3, 'مینا', 'احمدی', 'پدر', '0913')"));
    QStringList students = dump(db(), Kind::Students);
    const QStringList teachers = dump(db(), Kind::Teachers);

    for (Kind kind : {Kind::Students, Kind::Teachers}) {
        const QString path = m_dir->filePath(roster::workbookFileName(kind));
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

// The students' workbook as xlrd and FreeXL read it: the Persian titles in
// bold, the codes as numbers shown "#,###,##0", texts as texts, the footer.
// Teachers come sorted by last name, then first name.
void RosterTest::writtenWorkbookLayout()
{
    store::exec(db(), QStringLiteral(
        "INSERT INTO students (StudentCode, ClassName, Grade, Major, FirstName, LastName, "
        "NationalCode, FatherName, SmsNumber) VALUES "
        "(2, 'c', 'g', 'm', 'f', 'l', 1234567890, 'p', '0912'), (1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"));
    store::exec(db(), QStringLiteral(
        "INSERT INTO teachers (TeacherCode, FirstName, LastName) VALUES "
        "(1, 'ب', 'ک'), (2, 'الف', 'ک'), (3, 'ی', 'آ')"));
    const QString path = m_dir->filePath(QStringLiteral("StudentPhone.xls"));
    roster::writeWorkbook(db(), Kind::Students, path);
    const QJsonObject d = xlrdDump(path);
    QCOMPARE(d.value("sheets").toArray(), QJsonArray{QStringLiteral("Sheet 1")});
    QCOMPARE(d.value("footer").toString(), QStringLiteral("Page &P of &N"));
    QCOMPARE(d.value("nrows").toInt(), 3); // no blank rows, no totals
    const QStringList titles = {"کلاس", "پایه", "رشته", "کد دانش اموزی", "نام",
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

    roster::XlsReader reader(path);
    reader.selectSheet(0);
    QCOMPARE(reader.cellText(1, 6), QStringLiteral("1234567890"));

    const QString tpath = m_dir->filePath(QStringLiteral("TeacherPhone.xls"));
    roster::writeWorkbook(db(), Kind::Teachers, tpath);
    roster::XlsReader t(tpath);
    t.selectSheet(0);
    QStringList got;
    for (int r = 0; r < t.rowCount(); ++r)
        got << t.cellText(r, 0) + u'|' + t.cellText(r, 1) + u'|' + t.cellText(r, 2) + u'|' + t.cellText(r, 3);
    QCOMPARE(got, QStringList({"کد دبیر|نام|نام خانوادگی|تلفن", "3|ی|آ|", "2|الف|ک|", "1|ب|ک|"}));

    // A second write replaces the first.
    store::exec(db(), QStringLiteral("DELETE FROM students WHERE StudentCode = 1"));
    roster::writeWorkbook(db(), Kind::Students, path);
    QCOMPARE(xlrdDump(path).value("nrows").toInt(), 2);
}

void RosterTest::emptyTableGivesTheTitleRowOnly()
{
    const QString path = m_dir->filePath(QStringLiteral("StudentPhone.xls"));
    roster::writeWorkbook(db(), Kind::Students, path);
    roster::XlsReader reader(path);
    reader.selectSheet(0);
    QCOMPARE(reader.rowCount(), 1);
    QCOMPARE(reader.cellText(0, 8), QStringLiteral("شماره مخصوص پیامک"));
    QVERIFY(roster::readWorkbook(path, Kind::Students).isEmpty());
    roster::applyRows(db(), Kind::Students, {});
    QCOMPARE(count(db(), QStringLiteral("students")), 0);
}

// A statement failing half way: the rows before it stay, the failing row
// keeps what its own first statement did (its code), nothing after it runs,
// and the database is left outside any transaction.
void RosterTest::failureKeepsTheRowsAppliedBeforeIt()
{
    store::exec(db(), QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON students "
                                     "WHEN new.FirstName = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    auto staged = [](const QString &code, const QString &first) {
        return StagedRow{"c", "g", "m", code, first, "l", "", "p", "0912"};
    };
    try {
        roster::applyRows(db(), Kind::Students,
                          {staged("1", "a"), staged("2", "boom"), staged("3", "c")});
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains("refused"), qPrintable(e.message()));
    }
    QCOMPARE(dump(db(), Kind::Students),
             QStringList({"integer|1|0|c|g|m|a|l|text||p|0912",
                          "integer|2|0|<null>|<null>|<null>|<null>|<null>|null|<null>|<null>|<null>"}));
    QCOMPARE(count(db(), QStringLiteral("sqlite_master WHERE type = 'index' "
                                        "AND tbl_name <> 'sendlog'")),
             0);
    store::exec(db(), QStringLiteral("DROP TRIGGER refuse"));
    roster::applyRows(db(), Kind::Students, {staged("3", "c")});
    QCOMPARE(count(db(), QStringLiteral("students")), 3);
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
    QCOMPARE(count(db(), QStringLiteral("teachers")), 0);
    QCOMPARE(count(db(), QStringLiteral("sqlite_master WHERE type = 'index' "
                                        "AND tbl_name <> 'sendlog'")),
             0);
    store::exec(db(), QStringLiteral("DROP TRIGGER orphan"));
    roster::applyRows(db(), Kind::Teachers, rows);
    QCOMPARE(count(db(), QStringLiteral("teachers")), 2);
}

void RosterTest::unreadableWorkbookAppliesNothing()
{
    const QString path = m_dir->filePath(QStringLiteral("notes.xls"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("101,10,math,1,Ali\n");
    f.close();
    QVERIFY_THROWS_EXCEPTION(AppError, roster::importWorkbook(db(), path, Kind::Students));
    QVERIFY_THROWS_EXCEPTION(AppError, roster::importWorkbook(db(), m_dir->filePath("none.xls"),
                                                              Kind::Teachers));
    QCOMPARE(count(db(), QStringLiteral("students")), 0);
    QCOMPARE(count(db(), QStringLiteral("teachers")), 0);
}

QTEST_GUILESS_MAIN(RosterTest)
#include "tst_roster.moc"
