// Which mobile number a text is: every way the import and the grids take
// the same number gives the same canonical form, anything else none.
#include "message/MobileNumber.h"

#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<QString>)

class MobileNumberTest : public QObject
{
    Q_OBJECT

private slots:
    void canonicalForm_data();
    void canonicalForm();
    void everyFormIsAMobileNumber_data();
    void everyFormIsAMobileNumber();
};

void MobileNumberTest::canonicalForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("canonical");
    const std::optional<QString> one = QStringLiteral("09121234567");
    const std::optional<QString> none;

    // As the import stores it (CleanPhone: digits only) and as typed.
    QTest::newRow("09 and nine digits") << "09121234567" << one;
    QTest::newRow("9 and nine digits") << "9121234567" << one;
    QTest::newRow("98") << "989121234567" << one;
    QTest::newRow("0098") << "00989121234567" << one;
    QTest::newRow("+98") << "+989121234567" << one;
    QTest::newRow("another number") << "09351234567" << std::optional<QString>("09351234567");
    // Digits of other scripts, as a grid or a workbook may hold them.
    QTest::newRow("Persian digits") << QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷") << one;
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("٠٩١٢١٢٣٤٥٦٧") << one;
    QTest::newRow("Persian digits after +98") << QStringLiteral("+۹۸۹۱۲۱۲۳۴۵۶۷") << one;
    QTest::newRow("scripts mixed") << QStringLiteral("09۱۲123٤٥٦٧") << one;
    // Written in groups.
    QTest::newRow("blanks") << "0912 123 4567" << one;
    QTest::newRow("dashes") << "0912-123-4567" << one;
    QTest::newRow("+98, blanks and dashes") << "+98 912-123 4567" << one;
    QTest::newRow("0098 with blanks") << "0098 912 123 4567" << one;
    QTest::newRow("blanks at both ends, a tab") << " \t09121234567 " << one;
    QTest::newRow("no-break spaces") << QStringLiteral("0912\u00a0123\u00a04567") << one;
    QTest::newRow("direction marks of a copied right-to-left text")
        << QStringLiteral("\u200f0912\u200c123\u200e4567\u202c") << one;
    QTest::newRow("brackets and full stops") << "(0912) 123.4567" << one;
    QTest::newRow("en dash and minus sign") << QStringLiteral("0912\u2013123\u22124567") << one;

    // Not a mobile number.
    QTest::newRow("null") << QString() << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("only blanks") << "   " << none;
    QTest::newRow("Tehran landline") << "02188776655" << none;
    QTest::newRow("landline without the 0") << "2188776655" << none;
    QTest::newRow("98 and a landline") << "982188776655" << none;
    QTest::newRow("09 and eight digits") << "0912123456" << none;
    QTest::newRow("09 and ten digits") << "091212345678" << none;
    QTest::newRow("0 and 98") << "0989121234567" << none;
    QTest::newRow("+ without 98") << "+09121234567" << none;
    QTest::newRow("+0098") << "+00989121234567" << none;
    QTest::newRow("+ inside") << "98+9121234567" << none;
    QTest::newRow("two plus signs") << "++989121234567" << none;
    QTest::newRow("a letter") << "0912123456a" << none;
    QTest::newRow("two numbers") << "09121234567,09351234567" << none;
    QTest::newRow("two numbers on two lines") << "09121234567\n09351234567" << none;
    QTest::newRow("a slash") << "0912/1234567" << none;
    QTest::newRow("far too many digits") << "0912123456709121234567" << none;
}

void MobileNumberTest::canonicalForm()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, canonical);
    QCOMPARE(message::canonicalMobile(text), canonical);
}

// Every way of writing a mobile number is one: each is a mobile number to
// the grids and the preview, and none of them is shown as wrong.
void MobileNumberTest::everyFormIsAMobileNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("09") << "09121234567";
    QTest::newRow("9") << "9121234567";
    QTest::newRow("98") << "989121234567";
    QTest::newRow("0098") << "00989121234567";
    QTest::newRow("+98") << "+989121234567";
    QTest::newRow("blanks") << "0912 123 4567";
    QTest::newRow("Persian digits") << QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷");
}

void MobileNumberTest::everyFormIsAMobileNumber()
{
    QFETCH(QString, text);
    QVERIFY(message::isMobileNumber(text));
    QCOMPARE(message::canonicalMobile(text), std::optional<QString>("09121234567"));
    QVERIFY(!message::isMobileNumber(QStringLiteral("021-88776655")));
    QVERIFY(!message::isMobileNumber(QString()));
}

QTEST_GUILESS_MAIN(MobileNumberTest)
#include "tst_mobilenumber.moc"
