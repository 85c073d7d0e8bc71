// The program's trims, each for its own kind of text: what each takes off
// the ends of a text, and where they differ on purpose.
#include "common/Trim.h"

#include <QtTest>

class TrimTest : public QObject
{
    Q_OBJECT

private slots:
    void ends_data();
    void ends();
    void innerCharactersStay();
    void nothingToTrim();
};

void TrimTest::ends_data()
{
    // One character put at both ends of "x", and whether each trim takes it
    // off: at or below U+0020, controls, blanks and controls, spaces.
    QTest::addColumn<QChar>("c");
    QTest::addColumn<bool>("atOrBelowSpace");
    QTest::addColumn<bool>("controls");
    QTest::addColumn<bool>("blanksAndControls");
    QTest::addColumn<bool>("spaces");

    QTest::newRow("blank") << QChar(u' ') << true << true << true << true;
    QTest::newRow("tab") << QChar(u'\t') << true << true << true << true;
    QTest::newRow("line feed") << QChar(u'\n') << true << true << true << true;
    QTest::newRow("carriage return") << QChar(u'\r') << true << true << true << true;
    QTest::newRow("U+0001") << QChar(0x01) << true << true << true << false;
    QTest::newRow("NUL") << QChar(0x00) << true << true << true << false;
    QTest::newRow("DEL U+007F") << QChar(0x7F) << false << true << true << false;
    QTest::newRow("U+0085 next line") << QChar(0x85) << false << true << true << true;
    QTest::newRow("U+0090") << QChar(0x90) << false << true << true << false;
    QTest::newRow("no-break space") << QChar(0xA0) << false << false << true << true;
    QTest::newRow("U+2003 em space") << QChar(0x2003) << false << false << true << true;
    QTest::newRow("U+3000 ideographic space") << QChar(0x3000) << false << false << true << true;
    QTest::newRow("zero-width non-joiner") << QChar(0x200C) << false << false << false << false;
    QTest::newRow("Persian letter") << QChar(0x0633) << false << false << false << false;
}

void TrimTest::ends()
{
    QFETCH(QChar, c);
    QFETCH(bool, atOrBelowSpace);
    QFETCH(bool, controls);
    QFETCH(bool, blanksAndControls);
    QFETCH(bool, spaces);
    const QString text = QString(c) + QStringLiteral("x") + QString(c);
    const auto expected = [&](bool taken) { return taken ? QStringLiteral("x") : text; };
    QCOMPARE(common::trimAtOrBelowSpace(text).toString(), expected(atOrBelowSpace));
    QCOMPARE(common::trimControls(text), expected(controls));
    QCOMPARE(common::trimBlanksAndControls(text), expected(blanksAndControls));
    QCOMPARE(common::trimSpaces(text), expected(spaces));
    QCOMPARE(common::trimSpaces(QStringView(text)).toString(), expected(spaces));
    // The workbook's trim is QString::trimmed, without the copy.
    QCOMPARE(common::trimSpaces(text), text.trimmed());
}

void TrimTest::innerCharactersStay()
{
    const QString text = QStringLiteral(" \n درس اول\n\tدرس دوم \r\n");
    const QString inner = QStringLiteral("درس اول\n\tدرس دوم");
    QCOMPARE(common::trimAtOrBelowSpace(text).toString(), inner);
    QCOMPARE(common::trimControls(text), inner);
    QCOMPARE(common::trimBlanksAndControls(text), inner);
    QCOMPARE(common::trimSpaces(text), inner);
    QCOMPARE(common::trimControls(QStringLiteral(" \t ")), QString(""));
}

void TrimTest::nothingToTrim()
{
    // A null text stays null (a NULL column), and a text without blanks at
    // its ends is the same text, not a copy.
    QVERIFY(common::trimControls(QString()).isNull());
    QVERIFY(common::trimBlanksAndControls(QString()).isNull());
    const QString cell = QStringLiteral("۰۹۱۲");
    QCOMPARE(common::trimSpaces(cell).constData(), cell.constData());
}

QTEST_GUILESS_MAIN(TrimTest)
#include "tst_trim.moc"
