// What a message costs and where it can go: the SMS parts of a text and the
// mobile-number check.
#include "message/MobileNumber.h"
#include "message/SmsParts.h"

#include <QtTest>

using message::SmsEncoding;

namespace {

// One Persian letter: outside the GSM alphabet, so it forces UCS-2, and it counts as one UTF-16
// unit.
const QString kPersian = QStringLiteral("س");
const QString kEmoji = QStringLiteral("😀"); // U+1F600: two UTF-16 units

QString times(const QString &s, int n)
{
    return s.repeated(n);
}

} // namespace

class SmsPartsTest : public QObject
{
    Q_OBJECT

private slots:
    void parts_data();
    void parts();
    void mobileNumbers_data();
    void mobileNumbers();
};

void SmsPartsTest::parts_data()
{
    // units are septets for GSM-7 and UTF-16 units for UCS-2. The parts thresholds are 160 septets
    // for one part and 153 per part beyond that (306 fits two parts, 307 needs three); UCS-2 uses
    // 70 and 67 (134 fits two parts).
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("gsm");
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("parts");

    const QString a = QStringLiteral("a");
    // Empty text still costs one part and counts as GSM-7.
    QTest::newRow("empty") << QString() << true << 0 << 1;
    QTest::newRow("GSM 160") << times(a, 160) << true << 160 << 1;
    QTest::newRow("GSM 161") << times(a, 161) << true << 161 << 2;
    QTest::newRow("GSM 306") << times(a, 306) << true << 306 << 2;
    QTest::newRow("GSM 307") << times(a, 307) << true << 307 << 3;
    QTest::newRow("GSM alphabet beyond ASCII")
        << QStringLiteral("@£$¥èéùìòÇØøÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ¤¡ÄÖÑÜ§¿äöñüà\r\n") << true << 44 << 1;
    // Extension-table characters take two septets each: an escape plus the character. So 80 braces
    // make 160 and fit one part, while 81 make 162 and need two.
    QTest::newRow("80 braces: 160 septets") << times(QStringLiteral("{"), 80) << true << 160 << 1;
    QTest::newRow("81 braces: 162 septets") << times(QStringLiteral("}"), 81) << true << 162 << 2;
    QTest::newRow("159 and the euro sign")
        << times(a, 159) + QStringLiteral("€") << true << 161 << 2;
    QTest::newRow("159 and a form feed")
        << times(a, 159) + QStringLiteral("\f") << true << 161 << 2;
    QTest::newRow("every extension character") << QStringLiteral("^{}\\[~]|€\f") << true << 20 << 1;
    // 152 septets, then an escape pair that does not fit the first part.
    QTest::newRow("extension character at a part boundary")
        << times(a, 152) + QStringLiteral("[") + times(a, 152) << true << 306 << 3;
    // An escape pair is never split between parts. After 151 letters the pair fills septets
    // 152–153 of the first part and the rest fits a second part. After 152 letters only one septet
    // is free, so the pair moves to part two and pushes one letter into a third.
    QTest::newRow("extension character ending a part")
        << times(a, 151) + QStringLiteral("]") + times(a, 153) << true << 306 << 2;
    // One character outside the alphabet makes the whole text UCS-2.
    QTest::newRow("back quote is not GSM") << QStringLiteral("`") << false << 1 << 1;

    QTest::newRow("Persian 70") << times(kPersian, 70) << false << 70 << 1;
    QTest::newRow("Persian 71") << times(kPersian, 71) << false << 71 << 2;
    QTest::newRow("Persian 134") << times(kPersian, 134) << false << 134 << 2;
    QTest::newRow("Persian 135") << times(kPersian, 135) << false << 135 << 3;
    // A single Persian letter switches all 101 characters to UCS-2, and 101 units is more than 70,
    // so the text needs two parts.
    QTest::newRow("one Persian letter makes it UCS-2")
        << times(a, 100) + kPersian << false << 101 << 2;
    QTest::newRow("Persian digits and the zero-width non-joiner")
        << QStringLiteral("۱۴۰۴ می‌شود") << false << 11 << 1;
    // Each emoji is a surrogate pair and counts two units: 35 × 2 = 70 fits one part.
    QTest::newRow("35 emoji: 70 units") << times(kEmoji, 35) << false << 70 << 1;
    QTest::newRow("36 emoji: 72 units") << times(kEmoji, 36) << false << 72 << 2;
    // The first part has room for one unit only: the emoji goes whole to the
    // second part, pushing one letter into a third.
    QTest::newRow("emoji at a part boundary")
        << times(kPersian, 66) + kEmoji + times(kPersian, 66) << false << 134 << 3;
    // 65 letters plus the emoji's two units make exactly 67, filling the first part, and 67
    // letters fill the second: two parts.
    QTest::newRow("emoji ending a part")
        << times(kPersian, 65) + kEmoji + times(kPersian, 67) << false << 134 << 2;
    // A high surrogate with no partner counts as one unit and is not held back, so 66 + 1 fills
    // the first part exactly.
    QTest::newRow("a lone surrogate counts one")
        << times(kPersian, 66) + QChar(0xD83D) + times(kPersian, 67) << false << 134 << 2;
}

void SmsPartsTest::parts()
{
    QFETCH(QString, text);
    QFETCH(bool, gsm);
    QFETCH(int, units);
    QFETCH(int, parts);
    const message::SmsSize size = message::smsSize(text);
    QCOMPARE(size.encoding, gsm ? SmsEncoding::Gsm7 : SmsEncoding::Ucs2);
    QCOMPARE(size.units, units);
    QCOMPARE(size.parts, parts);
    // isGsm7 must agree with the encoding smsSize picks.
    QCOMPARE(message::isGsm7(text), gsm);
}

void SmsPartsTest::mobileNumbers_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("mobile");
    // A mobile number is 9 followed by nine digits, bare or after 0, 98 or 0098. A wrong digit
    // count or a non-9 start fails.
    QTest::newRow("09 and nine digits") << "09121234567" << true;
    QTest::newRow("9 and nine digits") << "9121234567" << true;
    QTest::newRow("98, 9 and nine digits") << "989121234567" << true;
    QTest::newRow("0098, 9 and nine digits") << "00989121234567" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("null") << QString() << false;
    QTest::newRow("Tehran landline") << "02188776655" << false;
    QTest::newRow("landline without the 0") << "2188776655" << false;
    QTest::newRow("09 and eight digits") << "0912123456" << false;
    QTest::newRow("09 and ten digits") << "091212345678" << false;
    QTest::newRow("98 and a landline") << "982188776655" << false;
    QTest::newRow("0098 and a landline") << "00982188776655" << false;
    QTest::newRow("98 and eight digits after the 9") << "98912123456" << false;
    QTest::newRow("0098 and ten digits after the 9") << "009891212345678" << false;
    // A 0 before 98 is not one of the accepted prefixes.
    QTest::newRow("0 and 98") << "0989121234567" << false;
    // Written otherwise, still a mobile number: it is sent in its one form.
    QTest::newRow("a plus sign") << "+989121234567" << true;
    QTest::newRow("blanks") << "0912 123 4567" << true;
    QTest::newRow("a trailing blank") << "09121234567 " << true;
    QTest::newRow("Persian digits") << QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷") << true;
    // Plus signs, blanks and Persian digits are accepted, but a landline fails however it is
    // written. Two joined numbers and a letter fail as well.
    QTest::newRow("a landline with its dash") << "021-88776655" << false;
    QTest::newRow("two numbers") << "09121234567,09351234567" << false;
    QTest::newRow("a letter") << "0912123456a" << false;
}

void SmsPartsTest::mobileNumbers()
{
    QFETCH(QString, number);
    QFETCH(bool, mobile);
    QCOMPARE(message::isMobileNumber(number), mobile);
}

QTEST_GUILESS_MAIN(SmsPartsTest)
#include "tst_smsparts.moc"
