/*
 * Exercises message generation against a temporary SQLite database, without any dialog. Each test
 * starts from the rows init puts into a fresh database, calls generateMessages through the
 * generate helper with a template, a panel-code flag string and the box values, and then reads the
 * queued rows back from smstmp. compose::flagList splits the flag string into entries, one per
 * protocol variable, and only an entry of exactly "1" lets a box value into its column; an unused
 * variable holds "-1". For teachers the statement is also handed over as text, and run as it
 * stands it must write the same rows. Failures raise AppError and leave smstmp empty.
 */
#include "common/AppError.h"
#include "compose/Generation.h"
#include "compose/Templates.h"
#include "message/OptOut.h"
#include "store/Sql.h"
#include "support/Protocol.h"
#include "support/Rows.h"
#include "support/TempDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using Audience = store::RosterKind;
using compose::BoxValues;
using compose::generateMessages;

namespace {

// The queue date passed as today; recipientColumns and pressingTwiceQueuesTwice expect it in
// tarikh whatever the date box holds.
const QString kToday = QStringLiteral("1404/02/16");
// Eleven underscore-separated entries, one for each protocol variable; every variable is used.
const QString kAllSet = QStringLiteral("1_1_1_1_1_1_1_1_1_1_1");
// The same eleven entries with none set, so every variable column must read "-1".
const QString kNoneSet = QStringLiteral("0_0_0_0_0_0_0_0_0_0_0");

BoxValues filled()
{
    // Boxes in BoxValues order: date, time, session, lesson and so on. The blanks and the tab
    // around the time and the session show the trim: the variables test expects "10:30" and "3".
    return {"1404/02/16", " 10:30 ", "\t3 ", "ریاضی", "جشن", "سالن", "بیماری", "5000"};
}

// The date alone; every other box empty.
BoxValues dated(const QString &date)
{
    // Every box other than the date keeps the text a default BoxValues gives it.
    BoxValues values;
    values[message::DateFlag] = date;
    return values;
}

} // namespace

// QTest::addColumn needs both types registered before a data row can carry a BoxValues or an
// Audience.
Q_DECLARE_METATYPE(BoxValues)
Q_DECLARE_METATYPE(Audience)

class GenerationTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function, so rows one test adds never reach the next.
    void init();
    void cleanup();

    void variables_data();
    void variables();
    void recipientColumns_data();
    void recipientColumns();
    void clipboardStatementRunsAsTheBoundOne();
    void nothingWrittenOnFailure_data();
    void nothingWrittenOnFailure();
    void noRecipientMarked();
    void pressingTwiceQueuesTwice();
    void waitingDuplicates_data();
    void waitingDuplicates();
    void leavingOutDuplicatesOnTheClipboard();
    void listedNumbersGetNoMessage();
    void teachersStatementLeavesListedNumbersOut();
    void schoolFromTheFirstUnitRow_data();
    void schoolFromTheFirstUnitRow();
    void templateListing_data();
    void templateListing();
    void flagList_data();
    void flagList();

private:
    // Valid only between init and cleanup, while m_db holds the temporary database.
    QSqlDatabase db() const { return m_db->connection(); }
    int generate(Audience audience, const QString &panelcode, const BoxValues &values,
                 QString *statement = nullptr);
    // Ordered by rowid by default, which is the order the rows were inserted.
    QList<QSqlRecord> queued(const QString &order = "rowid");

    // Owned here and released in cleanup, which closes the temporary database.
    std::unique_ptr<testsupport::TempDatabase> m_db;
};

void GenerationTest::init()
{
    // A new temporary database for every test function, with the program's tables and no rows in
    // them.
    m_db = std::make_unique<testsupport::TempDatabase>(QStringLiteral("generation"));
    // The third column is the school name; schoolFromTheFirstUnitRow shows that the school
    // variable is read from it.
    store::exec(db(), "INSERT INTO unit VALUES ('u', 'p', ?, 'm')", {QStringLiteral("دبستان نور")});
    // Two of three students marked; the third is not queued.
    const QString insert =
        "INSERT INTO students (sel, StudentCode, FirstName, LastName, FatherName, "
        "SmsNumber) VALUES (?, ?, ?, ?, ?, ?)";
    store::exec(db(), insert,
                {1, 1001, QStringLiteral("علی"), QStringLiteral("احمدی"), QStringLiteral("رضا"),
                 "09120000001"});
    // Unmarked (sel = 0), so only 1001 and 1003 are queued and generate returns 2 in the variables
    // test.
    store::exec(db(), insert, {0, 1002, "Not", "Marked", "X", "09120000002"});
    store::exec(db(), insert,
                {1, 1003, QStringLiteral("سارا"), QStringLiteral("نوری"), QStringLiteral("حسن"),
                 "09120000003"});
}

void GenerationTest::cleanup()
{
    // Dropping the database here keeps init's next database free of this test's rows.
    m_db.reset();
}

int GenerationTest::generate(Audience audience, const QString &panelcode, const BoxValues &values,
                             QString *statement)
{
    // Always uses template P100 and kToday. flagList turns the flag string into its entries, and
    // the return value is the number of rows queued.
    return generateMessages(db(), audience, {"P100", QStringLiteral("متن قالب")},
                            compose::flagList(panelcode), values, kToday,
                            [statement](const QString &text) {
                                // Callers that pass no pointer ignore the handed-over text; the
                                // callback only copies it when there is somewhere to put it.
                                if (statement)
                                    *statement = text;
                            });
}

QList<QSqlRecord> GenerationTest::queued(const QString &order)
{
    // order is pasted into the SQL text as it stands, so only column names written in these tests
    // are passed here.
    return testsupport::records(db(), "SELECT * FROM smstmp ORDER BY " + order);
}

void GenerationTest::variables_data()
{
    QTest::addColumn<QString>("panelcode");
    QTest::addColumn<BoxValues>("values");
    // Column order follows testsupport::kProtocolVariables: name, school, day, date, time,
    // session, lesson, ceremony, place, reason, amount.
    QTest::addColumn<QStringList>("expected"); // the eleven variables of the first student

    const QString school = QStringLiteral("دبستان نور");
    const QString ali = QStringLiteral("علی احمدی");
    // The boxes are all filled, yet with no flag set none of their values gets through.
    QTest::newRow("all flags 0: every variable -1")
        << kNoneSet << filled() << QStringList(11, "-1");
    // The name joins first and last name with a blank, the school comes from the unit row, and the
    // day is the weekday name of the date box; time and session come out trimmed.
    QTest::newRow("all flags 1: values trimmed") << kAllSet << filled()
                                                 << QStringList{ali,
                                                                school,
                                                                QStringLiteral("سه شنبه"),
                                                                "1404/02/16",
                                                                "10:30",
                                                                "3",
                                                                QStringLiteral("ریاضی"),
                                                                QStringLiteral("جشن"),
                                                                QStringLiteral("سالن"),
                                                                QStringLiteral("بیماری"),
                                                                "5000"};
    // The date flag alone does not bring the day in; each of the eleven flags stands on its own.
    QTest::newRow("date without day: day -1")
        << "0_0_0_1_0_0_0_0_0_0_0" << filled()
        << QStringList{"-1", "-1", "-1", "1404/02/16", "-1", "-1", "-1", "-1", "-1", "-1", "-1"};
    // The month's 31st here is a day the seventh Solar month does not have. Without the day flag
    // it is stored as typed; nothingWrittenOnFailure shows the same text failing once the day is
    // wanted.
    QTest::newRow("date alone is not checked")
        << "0_0_0_1_0_0_0_0_0_0_0" << dated("1404/07/31")
        << QStringList{"-1", "-1", "-1", "1404/07/31", "-1", "-1", "-1", "-1", "-1", "-1", "-1"};

    // Dates with the weekday name each must yield, among them the last day of a leap year's
    // twelfth month and the 31st of the second month.
    const struct
    {
        const char *date;
        const char16_t *day;
    } weekdays[] = {
        {"1404/01/01", u"جمعه"}, {"1403/12/30", u"پنجشنبه"}, {"1404/02/31", u"چهارشنبه"}};
    // addRow formats the row name from the date with %s.
    for (const auto &w : weekdays)
        QTest::addRow("day of %s", w.date) << "0_0_1_1_0_0_0_0_0_0_0" << dated(w.date)
                                           << QStringList{"-1",   "-1", QString::fromUtf16(w.day),
                                                          w.date, "-1", "-1",
                                                          "-1",   "-1", "-1",
                                                          "-1",   "-1"};

    // The dialog's initial box texts. With their flags set they are copied as they stand: an empty
    // time stays empty text, not NULL, and "-" is not turned into "-1".
    BoxValues untouched{"1404/02/16", "", "-", "-", "-", "-", "-", "-"};
    QTest::newRow("boxes left at their initial texts")
        << "0_0_0_0_1_1_1_1_1_1_1" << untouched
        << QStringList{"-1", "-1", "-1", "-1", "", "-", "-", "-", "-", "-", "-"};

    // Values are bound, not pasted into SQL, so the quote and the SQL-looking reason reach their
    // columns unchanged; the variables test also checks that students still has 3 rows.
    BoxValues quoted = filled();
    quoted[message::MahalFlag] = "O'Hara";
    quoted[message::EllatFlag] = "x'); DELETE FROM students; --";
    // Blanks and line breaks at both ends go, while the line break between the two lesson lines
    // stays.
    quoted[message::DarsFlag] = QStringLiteral(" \r\n  درس اول\nدرس دوم \n\t");
    quoted[message::MonyFlag] = "-1"; // the user's own -1 makes the variable unused
    // The control characters U+0001 and U+007F at the ends are trimmed, while the zero-width
    // non-joiner inside is kept.
    quoted[message::JalaseFlag] = QStringLiteral("\x01 جلسه\u200c اول\x7f");
    QTest::newRow("quotes, two-line lesson, control characters")
        << "0_0_0_0_0_1_1_0_1_1_1" << quoted
        << QStringList{"-1",
                       "-1",
                       "-1",
                       "-1",
                       "-1",
                       QStringLiteral("جلسه\u200c اول"),
                       QStringLiteral("درس اول\nدرس دوم"),
                       "-1",
                       "O'Hara",
                       "x'); DELETE FROM students; --",
                       "-1"};

    // Entries such as " 1", "01", "1 ", "true" and "2" are not exactly "1", so every variable
    // stays unused.
    QTest::newRow("set only when exactly 1")
        << " 1_01_1 _true_0_0_0_0_0_0_2" << filled() << QStringList(11, "-1");
    // Thirteen entries: only the first eleven are read. The eleventh, "1", sets the amount to
    // "5000", and the trailing "1" and "x" change nothing.
    QTest::newRow("entries after the eleventh ignored")
        << "0_0_0_0_0_0_0_0_0_0_1_1_x" << filled()
        << QStringList{"-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "5000"};
}

void GenerationTest::variables()
{
    QFETCH(QString, panelcode);
    QFETCH(BoxValues, values);
    QFETCH(QStringList, expected);

    // Students 1001 and 1003 are the two marked rows init adds.
    QCOMPARE(generate(Audience::Students, panelcode, values), 2);
    const QList<QSqlRecord> rows = queued();
    QCOMPARE(rows.size(), 2);
    QStringList got;
    for (const QString &column : testsupport::kProtocolVariables) {
        // An unused or empty variable is still a text, so each column is checked for NULL before
        // its value is read.
        QVERIFY2(!rows[0].isNull(column), qPrintable(column)); // empty text, never NULL
        got << rows[0].value(column).toString();
    }
    QCOMPARE(got, expected);
    // The second student differs only in the name.
    for (const QString &column : testsupport::kProtocolVariables.mid(1))
        QCOMPARE(rows[1].value(column), rows[0].value(column));
    // The SQL-looking reason text from the quoted row did not delete anything.
    QCOMPARE(testsupport::count(db(), "students"), 3);
}

void GenerationTest::recipientColumns_data()
{
    QTest::addColumn<Audience>("audience");
    QTest::newRow("students") << Audience::Students;
    QTest::newRow("teachers") << Audience::Teachers;
}

// Code, father's name and phone copied as stored (NULL too), the name joined
// in SQL (NULL when a part is NULL), the kind letter, and the marks kept.
void GenerationTest::recipientColumns()
{
    QFETCH(Audience, audience);
    const bool teachers = audience == Audience::Teachers;
    // Clears init's students, so the only rows read are the four added below.
    store::exec(db(), "DELETE FROM students");
    const QString table = teachers ? "teachers" : "students";
    const QString columns = teachers
                                ? "sel, teacherCode, FirstName, LastName, FatherName, Telephone"
                                : "sel, StudentCode, FirstName, LastName, FatherName, SmsNumber";
    const QString insert = "INSERT INTO " + table + " (" + columns + ") VALUES (?, ?, ?, ?, ?, ?)";
    // A quote in the last name, and a phone with a blank in it that must be copied without change.
    store::exec(db(), insert, {1, 7, "Sean", "O'Hara", "Pat", "0912 111"});
    // A NULL first name makes the joined name NULL; the NULL father's name and phone stay NULL
    // too.
    store::exec(db(), insert, {1, 8, QVariant(), "Last", QVariant(), QVariant()});
    // A text code and a NULL last name, so this name is NULL as well.
    store::exec(db(), insert, {1, "A-9", "First", QVariant(), "Ann", "0935"});
    // Unmarked, so it is not queued, and the count of 3 below leaves it out.
    store::exec(db(), insert, {0, 10, "Not", "Marked", "X", "0900"});
    // The other table's marks are not read.
    store::exec(db(), teachers ? "INSERT INTO students (sel, StudentCode) VALUES (1, 99)"
                               : "INSERT INTO teachers (sel, teacherCode) VALUES (1, 99)");

    QString statement;
    // Only the name flag is set, and the boxes are empty.
    QCOMPARE(generate(audience, "1_0_0_0_0_0_0_0_0_0_0", {}, &statement), 3);
    QCOMPARE(statement.isEmpty(), !teachers); // the text is handed over for teachers only

    // SQLite sorts integers before text, so the rows come out as 7, 8 and then "A-9", matching the
    // lists below.
    const QList<QSqlRecord> rows = queued("studentcode");
    QCOMPARE(rows.size(), 3);
    const QVariantList codes{7, 8, "A-9"};
    const QVariantList names{"Sean O'Hara", QVariant(), QVariant()};
    const QVariantList fathers{"Pat", QVariant(), "Ann"};
    const QVariantList phones{"0912 111", QVariant(), "0935"};
    for (int i = 0; i < 3; ++i) {
        const QSqlRecord &r = rows[i];
        // Each queued row has sel 0, not NULL, whatever the recipient's own mark was.
        QCOMPARE(r.value("sel").toInt(), 0);
        QVERIFY(!r.isNull("sel"));
        QCOMPARE(r.value("studentcode").toString(), codes[i].toString());
        QCOMPARE(r.isNull("stuname"), names[i].isNull());
        QCOMPARE(r.value("stuname").toString(), names[i].toString());
        QCOMPARE(r.isNull("fathername"), fathers[i].isNull());
        QCOMPARE(r.value("fathername").toString(), fathers[i].toString());
        QCOMPARE(r.isNull("SmsRecivier"), phones[i].isNull());
        QCOMPARE(r.value("SmsRecivier").toString(), phones[i].toString());
        // tarikh is the today argument, not any date box.
        QCOMPARE(r.value("tarikh").toString(), kToday);
        QCOMPARE(r.value("paterncode").toString(), "P100");
        QCOMPARE(r.value("paternmatn").toString(), QStringLiteral("متن قالب"));
        // The kind letter: "t" for teachers, "s" for students.
        QCOMPARE(r.value("smstype").toString(), teachers ? "t" : "s");
    }
    // Integer codes stay integers.
    QSqlQuery type = store::exec(db(), "SELECT typeof(studentcode) FROM smstmp WHERE stuname "
                                       "= 'Sean O''Hara'");
    QVERIFY(type.next());
    // The code is bound as an integer and copied, so SQLite stores it as one.
    QCOMPARE(type.value(0).toString(), "integer");
    // The marks stay as they were.
    QCOMPARE(testsupport::count(db(), table, "sel = 1"), 3);
}

// For teachers the statement is handed over with its values as literals; run
// as it stands it writes exactly the rows the bound statement wrote.
void GenerationTest::clipboardStatementRunsAsTheBoundOne()
{
    // A marked teacher whose last name holds a quote, written as an SQL literal with the quote
    // doubled.
    store::exec(db(), "INSERT INTO teachers (sel, teacherCode, FirstName, LastName, Telephone) "
                      "VALUES (1, 5, 'Sean', 'O''Hara', '0912')");
    // Every kind of text that has to survive literal quoting: a quote with a possessive, a
    // two-line lesson, and an SQL-looking reason.
    BoxValues values = filled();
    values[message::MahalFlag] = "O'Hara's hall";
    values[message::DarsFlag] = QStringLiteral("خط اول\nخط دوم");
    values[message::EllatFlag] = "'); DROP TABLE teachers; --";
    QString statement;
    // kAllSet puts every box value into the statement as a literal.
    QCOMPARE(generate(Audience::Teachers, kAllSet, values, &statement), 1);
    // Each single quote inside a literal is doubled.
    QVERIFY(statement.contains("'O''Hara''s hall'"));
    QVERIFY(statement.contains("from teachers where sel = 1"));
    // The rows the bound statement wrote are kept, and the queue is emptied so that only the
    // pasted statement's rows are compared.
    const QList<QSqlRecord> bound = queued();
    store::exec(db(), "DELETE FROM smstmp");

    QSqlQuery pasted(db());
    // The statement must run as it stands, with no values to bind.
    QVERIFY2(pasted.exec(statement), qPrintable(pasted.lastError().text()));
    const QList<QSqlRecord> literal = queued();
    QCOMPARE(literal.size(), 1);
    // Compared column by column, so each value written from the literal must equal the bound one.
    for (int c = 0; c < bound[0].count(); ++c)
        QCOMPARE(literal[0].value(c), bound[0].value(c));
    // The SQL-looking reason was stored as text; the teachers table is still there with its one
    // row.
    QCOMPARE(testsupport::count(db(), "teachers"), 1);
}

void GenerationTest::nothingWrittenOnFailure_data()
{
    QTest::addColumn<QString>("panelcode");
    QTest::addColumn<QString>("date");
    QTest::addColumn<bool>("brokenQueue");
    // Compared with contains, so only a part of the AppError text has to match.
    QTest::addColumn<QString>("message"); // a part of the message

    // An empty flag string gives no entries at all (see flagList_data).
    QTest::newRow("no template: no flags")
        << ""
        << "1404/02/16" << false << QStringLiteral("انتخاب نشده");
    // Ten entries, one short of the eleven needed.
    QTest::newRow("ten flags") << "0_0_0_0_0_0_0_0_0_0"
                               << "1404/02/16" << false << QStringLiteral("بخش 11");
    QTest::newRow("three flags") << "1_0_1"
                                 << "1404/02/16" << false << QStringLiteral("3 بخش");
    // All flags set, so the day is wanted and the impossible date fails; the message quotes the
    // date.
    QTest::newRow("1404/07/31 is no date") << kAllSet << "1404/07/31" << false << "1404/07/31";
    // A date without a day part cannot give a weekday.
    QTest::newRow("day of a short date") << kAllSet << "1404/02" << false << "1404/02";
    // The queue table is rebuilt with only two columns, so the insert fails; the error mentions
    // the studentcode column.
    QTest::newRow("statement fails") << kNoneSet << "1404/02/16" << true << "studentcode";
}

void GenerationTest::nothingWrittenOnFailure()
{
    QFETCH(QString, panelcode);
    QFETCH(QString, date);
    QFETCH(bool, brokenQueue);
    QFETCH(QString, message);
    if (brokenQueue) {
        // The failure has to come from the insert statement itself, after everything before it has
        // succeeded.
        store::exec(db(), "DROP TABLE smstmp");
        store::exec(db(), "CREATE TABLE smstmp (sel bit, tarikh text)");
    }
    // A marked teacher, so the teachers' run also reaches the statement.
    store::exec(db(), "INSERT INTO teachers (sel, teacherCode) VALUES (1, 5)");
    BoxValues values = filled();
    values[message::DateFlag] = date;
    // The same failure is checked for both audiences.
    for (Audience audience : {Audience::Students, Audience::Teachers}) {
        QString statement;
        try {
            generate(audience, panelcode, values, &statement);
            // Reached only when generate returns without throwing.
            QFAIL("expected a failure");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // Failures before the statement hand nothing over.
        QCOMPARE(statement.isEmpty(), !brokenQueue || audience == Audience::Students);
        // Whether the failure comes before or inside the statement, no row is left in the queue.
        QCOMPARE(testsupport::count(db(), "smstmp"), 0);
    }
}

void GenerationTest::noRecipientMarked()
{
    store::exec(db(), "UPDATE students SET sel = NULL WHERE StudentCode = 1001");
    store::exec(db(), "UPDATE students SET sel = 0");
    // No marked recipient is not an error: 0 is returned and nothing is written.
    QCOMPARE(generate(Audience::Students, kAllSet, filled()), 0);
    QCOMPARE(testsupport::count(db(), "smstmp"), 0);
}

void GenerationTest::pressingTwiceQueuesTwice()
{
    // Without a Duplicates argument, a second run queues the same recipients again.
    QCOMPARE(generate(Audience::Students, kAllSet, filled()), 2);
    QCOMPARE(generate(Audience::Students, kAllSet, filled()), 2);
    QSqlQuery q = store::exec(db(), "SELECT studentcode, count(*), count(DISTINCT tarikh), "
                                    "count(DISTINCT paterncode) FROM smstmp GROUP BY studentcode");
    int recipients = 0;
    while (q.next()) {
        ++recipients;
        // Two rows per recipient, sharing one tarikh and one template code.
        QCOMPARE(q.value(1).toInt(), 2);
        QCOMPARE(q.value(2).toInt(), 1);
        QCOMPARE(q.value(3).toInt(), 1);
    }
    QCOMPARE(recipients, 2);
}

void GenerationTest::waitingDuplicates_data()
{
    // One row waits in the queue for 1001 (number 09120000001, template
    // P100, today); 1003 has nothing waiting. The row is changed as given.
    QTest::addColumn<QString>("change"); // SET ... of the waiting row
    // The count waitingDuplicates should report for the changed waiting row.
    QTest::addColumn<int>("duplicates");
    // A no-op change: the waiting row matches 1001 exactly.
    QTest::newRow("the same message") << "sel = sel" << 1;
    QTest::newRow("another template") << "paterncode = 'P200'" << 0;
    QTest::newRow("queued another day") << "tarikh = '1404/02/15'" << 0;
    QTest::newRow("another number") << "SmsRecivier = '09120000009'" << 0;
    // The 98 form of the same mobile number still matches, since numbers are compared in their
    // canonical form (see canonical_mobile in the statement checked below).
    QTest::newRow("the same number written with 98") << "SmsRecivier = '989120000001'" << 1;
    // Persian digits and blanks in the waiting row still give the same canonical number.
    QTest::newRow("the same number in Persian digits, with blanks")
        << QStringLiteral("SmsRecivier = '۰۹۱۲ ۰۰۰ ۰۰۰۱'") << 1;
    // Only code, number, template and queue date decide a match; other variables do not.
    QTest::newRow("other variables: still the same message") << "date = 'x', stuname = 'y'" << 1;
    // Neither number has a canonical form, so both fall back to quote(NULL), which is the same
    // text on both sides, and they match.
    QTest::newRow("both numbers NULL") << "SmsRecivier = NULL" << 1;
}

void GenerationTest::waitingDuplicates()
{
    QFETCH(QString, change);
    QFETCH(int, duplicates);
    // Only 1001 is marked, so the first run queues a single waiting row.
    store::exec(db(), "UPDATE students SET sel = 0 WHERE StudentCode = 1003");
    QCOMPARE(generate(Audience::Students, kAllSet, filled()), 1);
    // change is pasted into the UPDATE as written in the data rows.
    store::exec(db(), "UPDATE smstmp SET " + change);
    if (change.contains("NULL"))
        store::exec(db(), "UPDATE students SET SmsNumber = NULL WHERE StudentCode = 1001");
    store::exec(db(), "UPDATE students SET sel = 1 WHERE StudentCode = 1003");
    const compose::Template chosen{"P100", QStringLiteral("متن قالب")};
    // 1003 is marked again but has nothing waiting, so at most one duplicate can be found.
    QCOMPARE(compose::waitingDuplicates(db(), Audience::Students, chosen, kToday), duplicates);

    // Left out, in the same statement: only the others are queued.
    QCOMPARE(generateMessages(db(), Audience::Students, chosen, compose::flagList(kAllSet),
                              filled(), kToday, {}, compose::Duplicates::LeaveOut),
             2 - duplicates);
    QCOMPARE(testsupport::count(db(), "smstmp"), 3 - duplicates);
    // Afterwards both marked students have a row for P100 and today, so both count as waiting.
    QCOMPARE(compose::waitingDuplicates(db(), Audience::Students, chosen, kToday), 2);
}

// For teachers the statement that leaves the duplicates out goes to the
// clipboard too, and run as it stands it writes what the bound one wrote.
void GenerationTest::leavingOutDuplicatesOnTheClipboard()
{
    // Two teachers with different numbers and codes.
    store::exec(db(), "INSERT INTO teachers (sel, teacherCode, Telephone) VALUES "
                      "(1, 5, '0912'), (1, 6, '0913')");
    // The template code holds a quote and a question mark, so the literal must double the quote
    // and the ? must not be read as a placeholder.
    const compose::Template chosen{"O'Hara?", "t"};
    // The callback always gets a pointer here; each call overwrites the text from the previous
    // one.
    const auto generateLeavingOut = [&](QString *statement) {
        return generateMessages(
            db(), Audience::Teachers, chosen, compose::flagList(kNoneSet), filled(), kToday,
            [statement](const QString &s) { *statement = s; }, compose::Duplicates::LeaveOut);
    };
    QString statement;
    // Only teacher 5 is marked, so the first run queues one row.
    store::exec(db(), "UPDATE teachers SET sel = 0 WHERE teacherCode = 6");
    QCOMPARE(generateLeavingOut(&statement), 1);
    store::exec(db(), "UPDATE teachers SET sel = 1");
    // Both are marked now; teacher 5 already waits for this template and date.
    QCOMPARE(compose::waitingDuplicates(db(), Audience::Teachers, chosen, kToday), 1);
    // Teacher 5 is left out and teacher 6 alone is queued.
    QCOMPARE(generateLeavingOut(&statement), 1);
    // Code and number are compared as quoted text and canonical mobile number, with the quoted
    // number used when there is no canonical one; the template and date use "is", so NULL matches
    // NULL.
    QVERIFY(statement.contains(
        "from teachers where sel = 1 and not (quote(teacherCode), "
        "coalesce(canonical_mobile(Telephone), quote(Telephone))) in (select "
        "quote(q.studentcode), coalesce(canonical_mobile(q.SmsRecivier), quote(q.SmsRecivier)) "
        "from smstmp q where q.paterncode is 'O''Hara?' and q.tarikh is '1404/02/16')"));
    // The queue now holds teacher 5's row and teacher 6's row.
    const QList<QSqlRecord> bound = queued();
    // Removes teacher 6's newer row; the pasted statement must write it again and leave teacher 5
    // out once more.
    store::exec(db(), "DELETE FROM smstmp WHERE rowid = (SELECT max(rowid) FROM smstmp)");
    QSqlQuery pasted(db());
    QVERIFY2(pasted.exec(statement), qPrintable(pasted.lastError().text()));
    // Exactly one row written, teacher 6's.
    QCOMPARE(pasted.numRowsAffected(), 1);
    QCOMPARE(queued().size(), bound.size());
    QCOMPARE(queued().constLast().value("studentcode").toInt(), 6);
}

void GenerationTest::listedNumbersGetNoMessage()
{
    // 1001 stored as an import stores it, listed as the office pasted it;
    // 1003 listed in another form; a marked row with a landline and one
    // without a number are not listed and are queued as before.
    store::exec(db(), "UPDATE students SET SmsNumber = '989123456789' WHERE StudentCode = 1001");
    // A landline and a NULL number: neither is on the list, so both are queued.
    store::exec(db(), "INSERT INTO students (sel, StudentCode, SmsNumber) VALUES "
                      "(1, 1004, '02188776655'), (1, 1005, NULL)");
    // One paste with two numbers on separate lines: Persian digits with blanks, and a +98 form.
    message::addToOptOut(db(), QStringLiteral("۰۹۱۲ ۳۴۵ ۶۷۸۹\n+98 912 000 0003"), kToday);
    // 1001 and 1003 are marked and on the list; 1002 is unmarked.
    QCOMPARE(compose::optedOutMarked(db(), Audience::Students), 2);
    // Of the four marked students, only 1004 and 1005 are queued.
    QCOMPARE(generate(Audience::Students, kNoneSet, filled()), 2);
    // rowTexts joins the columns with "|" and writes a NULL as "NULL".
    QCOMPARE(testsupport::rowTexts(db(), "SELECT studentcode, SmsRecivier FROM smstmp ORDER BY "
                                         "rowid",
                                   "NULL"),
             (QStringList{"1004|02188776655", "1005|NULL"}));
    // The marks stay: the list leaves the row out, not the office's choice.
    QCOMPARE(testsupport::count(db(), "students", "sel = 1"), 4);
    // An unmarked listed row is not counted.
    store::exec(db(), "UPDATE students SET sel = 0 WHERE StudentCode = 1001");
    QCOMPARE(compose::optedOutMarked(db(), Audience::Students), 1);
}

void GenerationTest::teachersStatementLeavesListedNumbersOut()
{
    // Teacher 6 is stored without the leading 0, yet it must still match the listed number.
    store::exec(db(), "INSERT INTO teachers (sel, teacherCode, Telephone) VALUES "
                      "(1, 5, '09125550000'), (1, 6, '9125550001')");
    // The same number written with its leading 0.
    message::addToOptOut(db(), QStringLiteral("09125550001"), kToday);
    QString statement;
    QCOMPARE(generate(Audience::Teachers, kNoneSet, filled(), &statement), 1);
    // The statement handed over carries the opt-out test, so pasting it leaves the same numbers
    // out.
    QVERIFY(statement.contains(QStringLiteral("and not ") + message::optedOutSql("Telephone")));
    // Run as shown, the statement leaves the same teacher out.
    store::exec(db(), "DELETE FROM smstmp");
    QSqlQuery pasted(db());
    QVERIFY2(pasted.exec(statement), qPrintable(pasted.lastError().text()));
    // Teacher 6 is left out again, and only 5 is written.
    QCOMPARE(testsupport::rowTexts(db(), "SELECT studentcode FROM smstmp"), QStringList{"5"});
}

void GenerationTest::schoolFromTheFirstUnitRow_data()
{
    // Inserted in this order, each as the Schoolname of a new unit row.
    QTest::addColumn<QVariantList>("schools"); // unit rows, in order
    QTest::addColumn<QString>("school");
    // With no unit row the school is an empty text, not NULL.
    QTest::newRow("no unit row") << QVariantList{} << "";
    QTest::newRow("NULL school name") << QVariantList{QVariant()} << "";
    // Only the first row counts, and its quote is kept.
    QTest::newRow("first of two rows") << QVariantList{"O'Neil", "second"} << "O'Neil";
}

void GenerationTest::schoolFromTheFirstUnitRow()
{
    QFETCH(QVariantList, schools);
    QFETCH(QString, school);
    // Clears init's unit row so only the rows in the data are present.
    store::exec(db(), "DELETE FROM unit");
    for (const QVariant &s : schools)
        store::exec(db(), "INSERT INTO unit (Schoolname) VALUES (?)", {s});
    // Only the second flag, the school, is set.
    generate(Audience::Students, "0_1_0_0_0_0_0_0_0_0_0", filled());
    QSqlQuery q = store::exec(db(), "SELECT school FROM smstmp");
    QVERIFY(q.next());
    // The school column is never NULL, even when nothing could be read.
    QVERIFY(!q.isNull(0));
    QCOMPARE(q.value(0).toString(), school);
}

void GenerationTest::templateListing_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("listed");
    QTest::newRow("100 whole") << 100 << 100;
    QTest::newRow("101 whole") << 101 << 101;
    QTest::newRow("110 whole") << 110 << 110;
    QTest::newRow("120 whole") << 120 << 120;
    // Anything past 120 characters is cut from the listing; 120 or fewer are listed whole.
    QTest::newRow("121 cut") << 121 << 120;
    QTest::newRow("130 cut") << 130 << 120;
    QTest::newRow("246 cut") << 246 << 120;
}

// Characters, not bytes: a Persian text is cut after 120 letters.
void GenerationTest::templateListing()
{
    QFETCH(int, length);
    QFETCH(int, listed);
    QString text;
    // Repeats five Persian letters, so the text is length QChars long, with no surrogate pairs.
    for (int i = 0; i < length; ++i)
        text += QChar(u"پیامک"[i % 5]);
    // Sort 's' puts the template in the students' list.
    store::exec(db(), "INSERT INTO SmsPatern VALUES ('s', 'c', ?, '0')", {text});
    // The listing query comes with its bound values and is run exactly as returned.
    const compose::TemplateListQuery list = compose::templateListQuery(store::RosterKind::Students);
    QSqlQuery q = store::exec(db(), list.sql, list.values);
    QVERIFY(q.next());
    // left(listed) counts QChars, i.e. letters here, not UTF-8 bytes.
    QCOMPARE(q.value("paternmatn").toString(), text.left(listed));
}

void GenerationTest::flagList_data()
{
    QTest::addColumn<QVariant>("panelcode");
    QTest::addColumn<QStringList>("flags");
    // Both NULL and an empty text give no entries.
    QTest::newRow("NULL") << QVariant() << QStringList{};
    QTest::newRow("empty") << QVariant("") << QStringList{};
    QTest::newRow("1_0_1") << QVariant("1_0_1") << QStringList{"1", "0", "1"};
    // Entries are not trimmed or dropped: "1__ _" splits into "1", "", " " and "".
    QTest::newRow("empty entries kept") << QVariant("1__ _") << QStringList{"1", "", " ", ""};
}

void GenerationTest::flagList()
{
    QFETCH(QVariant, panelcode);
    QFETCH(QStringList, flags);
    // Called with the QVariant straight, just as generate passes a panel code.
    QCOMPARE(compose::flagList(panelcode), flags);
}

// No widgets are needed, so no QApplication.
QTEST_GUILESS_MAIN(GenerationTest)
#include "tst_generation.moc"
