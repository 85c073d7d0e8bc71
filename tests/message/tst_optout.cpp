// The stop list: what a typed or pasted text adds, numbers kept once in
// their canonical form, entries that are no mobile number listed back, and
// the condition every statement uses to find a listed roster or queue row.
#include "common/AppError.h"
#include "message/OptOut.h"
#include "store/Sql.h"
#include "support/Rows.h"
#include "support/TempDatabase.h"

#include <QtTest>

using message::OptOutAdded;
using message::OptOutEntries;

// Each test that writes uses its own temporary database.
class OptOutTest : public QObject
{
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
    void numberListedTwiceIsKeptOnceWithItsFirstDate();
    void reasonIsTrimmedAndBlankIsNull();
    void removeTakesOnlyTheGivenNumbers();
    void conditionFindsTheNumberHoweverStored_data();
    void conditionFindsTheNumberHoweverStored();
    void nothingIsAddedWhenTheStatementFails();
};

void OptOutTest::entries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QStringList>("notMobile");

    // The canonical form every row below expects for this number.
    const QString n1 = QStringLiteral("09123456789");
    QTest::newRow("Persian digits with blanks: one entry")
        << QStringLiteral("۰۹۱۲ ۳۴۵ ۶۷۸۹") << QStringList{n1} << QStringList{};
    // One number written three ways, on lines ended by \n and \r\n, is kept once.
    QTest::newRow("one number in three forms, kept once")
        << QStringLiteral("09123456789\n+98 912 345 6789\r\n۰۰۹۸۹۱۲۳۴۵۶۷۸۹")
        << QStringList{n1} << QStringList{};
    // Commas, the Persian comma and semicolon, and tabs all split entries; numbers without the 0,
    // or with 98, come out in the 09 form.
    QTest::newRow("commas, Persian comma and semicolons, tabs")
        << QStringLiteral("09121111111،09122222222؛ 9123333333\t989124444444, 0912-555-5555")
        << QStringList{"09121111111", "09122222222", "09123333333", "09124444444",
                       "09125555555"}
        << QStringList{};
    // Blank lines give nothing; the title, the landline and the ten-digit number are listed back
    // as typed but trimmed.
    QTest::newRow("a column with its title, a landline, a short number and blank lines")
        << QStringLiteral("شماره همراه\n\n  02188776655  \n0912345678\n09123456789\n\n")
        << QStringList{n1} << QStringList{"شماره همراه", "02188776655", "0912345678"};
    // A blank inside an entry does not split it, so the whole entry is listed back as one text
    // that is no mobile number.
    QTest::newRow("two numbers in one entry are none")
        << QStringLiteral("09121111111 09122222222") << QStringList{}
        << QStringList{"09121111111 09122222222"};
    QTest::newRow("a wrong entry listed twice is listed back once")
        << QStringLiteral("abc\nabc\n 09123456789") << QStringList{n1} << QStringList{"abc"};
    // Separators alone give neither numbers nor wrong entries.
    QTest::newRow("only blanks and separators") << QStringLiteral(" \n\t,;، ") << QStringList{}
                                               << QStringList{};
}

void OptOutTest::entries()
{
    QFETCH(QString, text);
    QFETCH(QStringList, numbers);
    QFETCH(QStringList, notMobile);
    // Reads the text only; no database is used.
    const OptOutEntries e = message::readOptOutEntries(text);
    QCOMPARE(e.numbers, numbers);
    QCOMPARE(e.notMobile, notMobile);
}

void OptOutTest::numberListedTwiceIsKeptOnceWithItsFirstDate()
{
    testsupport::TempDatabase db;
    const QSqlDatabase c = db.connection();
    // Two numbers are added and the one wrong entry is listed back.
    OptOutAdded first = message::addToOptOut(
        c, QStringLiteral("09121111111\n۰۹۱۲ ۲۲۲ ۲۲۲۲\nتلفن"), QStringLiteral("1404/02/16"),
        QStringLiteral("درخواست پدر"));
    QCOMPARE(first.added, 2);
    QCOMPARE(first.already, 0);
    QCOMPARE(first.notMobile, QStringList{"تلفن"});

    // Again, written otherwise, with a new one: the listed keep their date
    // and reason.
    OptOutAdded again = message::addToOptOut(c, QStringLiteral("+989121111111\n09123333333"),
                                             QStringLiteral("1404/03/01"), QStringLiteral("دیگر"));
    QCOMPARE(again.added, 1);
    QCOMPARE(again.already, 1);
    QVERIFY(again.notMobile.isEmpty());
    // The list gives number, date and reason joined by '|'; the two earlier rows keep the date and
    // reason of the first call.
    QCOMPARE(testsupport::rowTexts(c, message::kOptOutListSql),
             (QStringList{"09123333333|1404/03/01|دیگر", "09121111111|1404/02/16|درخواست پدر",
                          "09122222222|1404/02/16|درخواست پدر"}));
    // The set holds the canonical numbers.
    QCOMPARE(message::readOptOut(c),
             (QSet<QString>{"09121111111", "09122222222", "09123333333"}));
}

void OptOutTest::reasonIsTrimmedAndBlankIsNull()
{
    testsupport::TempDatabase db;
    const QSqlDatabase c = db.connection();
    // A reason of blanks only is stored as NULL.
    message::addToOptOut(c, QStringLiteral("09121111111"), QStringLiteral("1404/02/16"),
                         QStringLiteral("  \t"));
    // The blanks around the reason are trimmed, while its Persian digits stay as typed.
    message::addToOptOut(c, QStringLiteral("09122222222"), QStringLiteral("1404/02/16"),
                         QStringLiteral("  لغو ۱۱ \n"));
    // The third argument is the text rowTexts shows for NULL.
    QCOMPARE(testsupport::rowTexts(c, QStringLiteral("SELECT number, reason FROM optout ORDER BY "
                                                     "number"),
                                   QStringLiteral("NULL")),
             (QStringList{"09121111111|NULL", "09122222222|لغو ۱۱"}));
}

void OptOutTest::removeTakesOnlyTheGivenNumbers()
{
    testsupport::TempDatabase db;
    const QSqlDatabase c = db.connection();
    message::addToOptOut(c, QStringLiteral("09121111111\n09122222222\n09123333333"),
                         QStringLiteral("1404/02/16"));
    // Only the listed 09122222222 is removed: the unlisted number removes nothing, and the text
    // with a quote and a statement in it removes nothing either, the table surviving for the read
    // below.
    QCOMPARE(message::removeFromOptOut(c, {"09122222222", "09129999999", "x'); DROP TABLE optout"}),
             1);
    QCOMPARE(message::readOptOut(c), (QSet<QString>{"09121111111", "09123333333"}));
    // An empty list removes nothing and returns 0.
    QCOMPARE(message::removeFromOptOut(c, {}), 0);
}

void OptOutTest::conditionFindsTheNumberHoweverStored_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("listed");
    QTest::newRow("98 and nine digits, as an import stores it") << QVariant("989123456789") << true;
    QTest::newRow("0 and ten digits") << QVariant("09123456789") << true;
    QTest::newRow("+98 with blanks") << QVariant("+98 912 345 6789") << true;
    QTest::newRow("Persian digits") << QVariant("۰۹۱۲۳۴۵۶۷۸۹") << true;
    // Stored as an integer, without its leading 0.
    QTest::newRow("a number stored as an integer") << QVariant(qint64(9123456789)) << true;
    QTest::newRow("another number") << QVariant("09123456780") << false;
    QTest::newRow("a landline") << QVariant("02188776655") << false;
    QTest::newRow("empty") << QVariant("") << false;
    // A NULL value of type QString.
    QTest::newRow("NULL") << QVariant(QMetaType(QMetaType::QString)) << false;
}

void OptOutTest::conditionFindsTheNumberHoweverStored()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, listed);
    testsupport::TempDatabase db;
    const QSqlDatabase c = db.connection();
    // Lists 09123456789, typed in Persian digits with blanks.
    message::addToOptOut(c, QStringLiteral("۰۹۱۲ ۳۴۵ ۶۷۸۹"), QStringLiteral("1404/02/16"));
    store::exec(c, QStringLiteral("INSERT INTO students (StudentCode, SmsNumber) VALUES (1, ?)"),
                {stored});
    // The condition and its negation split the rows: never NULL.
    QCOMPARE(testsupport::count(c, QStringLiteral("students"), message::optedOutSql("SmsNumber")),
             listed ? 1 : 0);
    QCOMPARE(testsupport::count(c, QStringLiteral("students"),
                                QStringLiteral("NOT ") + message::optedOutSql("SmsNumber")),
             listed ? 0 : 1);
    // The set read from the database and the stored value's text give the same answer as the SQL
    // condition.
    QCOMPARE(message::isOptedOut(message::readOptOut(c), store::textOf(stored)), listed);
    // Asked for this number alone, among others that are no mobile number.
    const QSet<QString> among = message::readOptOutAmong(
        c, {store::textOf(stored), QStringLiteral("x"), QString(), QStringLiteral("09129999999")});
    QCOMPARE(message::isOptedOut(among, store::textOf(stored)), listed);
    QCOMPARE(among.size(), listed ? 1 : 0);
}

void OptOutTest::nothingIsAddedWhenTheStatementFails()
{
    testsupport::TempDatabase db;
    const QSqlDatabase c = db.connection();
    // The trigger aborts the insert of the second number only.
    store::exec(c, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON optout WHEN "
                                  "new.number = '09122222222' BEGIN SELECT RAISE(ABORT, 'full'); "
                                  "END"));
    // The failure comes out as AppError.
    QVERIFY_THROWS_EXCEPTION(AppError,
                             message::addToOptOut(c, QStringLiteral("09121111111\n09122222222"),
                                                  QStringLiteral("1404/02/16")));
    // The first number, inserted before the failure, is not kept either.
    QCOMPARE(testsupport::count(c, QStringLiteral("optout")), 0);
}

// No widgets are made, so the test runs without a GUI.
QTEST_GUILESS_MAIN(OptOutTest)
#include "tst_optout.moc"
