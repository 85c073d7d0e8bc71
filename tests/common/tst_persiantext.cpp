// Persian text as the office types it on different keyboards: the spellings
// of one name or number fold to one text, and different names stay apart.
#include "common/PersianText.h"
#include "store/Sql.h"
#include "support/TempDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

class PersianTextTest : public QObject
{
    Q_OBJECT

private slots:
    void spellingsOfOneText_data();
    void spellingsOfOneText();
    void differentTextsStayApart_data();
    void differentTextsStayApart();
    void unchangedTextIsNotCopied();
    void everyCharacterFoldsAlikeInSql();
};

void PersianTextTest::spellingsOfOneText_data()
{
    // As typed, and the folded text every spelling of it gives.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("folded");

    // The zero-width non-joiner, typed or left out.
    QTest::newRow("قلی‌پور with the non-joiner")
        << QStringLiteral("قلی\u200cپور") << QStringLiteral("قلیپور");
    QTest::newRow("قلیپور without it") << QStringLiteral("قلیپور") << QStringLiteral("قلیپور");
    QTest::newRow("می‌شود") << QStringLiteral("می\u200cشود") << QStringLiteral("میشود");
    QTest::newRow("دانش‌آموز with a joiner as well")
        << QStringLiteral("دانش\u200c\u200dآموز") << QStringLiteral("دانشآموز");
    // Arabic letters from an Arabic keyboard layout, or an old Windows one.
    QTest::newRow("علي with Arabic yeh") << QStringLiteral("علي") << QStringLiteral("علی");
    QTest::newRow("علی with Persian yeh") << QStringLiteral("علی") << QStringLiteral("علی");
    QTest::newRow("موسى with alef maksura") << QStringLiteral("موسى") << QStringLiteral("موسی");
    QTest::newRow("كريمي with Arabic kaf and yeh")
        << QStringLiteral("كريمي") << QStringLiteral("کریمی");
    QTest::newRow("ياسين كاظمي") << QStringLiteral("ياسين كاظمي") << QStringLiteral("یاسین کاظمی");
    QTest::newRow("both and the non-joiner")
        << QStringLiteral("علي\u200cاكبر") << QStringLiteral("علیاکبر");
    // Digits of three scripts.
    QTest::newRow("Persian digits") << QStringLiteral("کلاس ۱۰۲") << QStringLiteral("کلاس 102");
    QTest::newRow("Arabic-Indic digits")
        << QStringLiteral("کلاس ١٠٢") << QStringLiteral("کلاس 102");
    QTest::newRow("Latin digits") << QStringLiteral("کلاس 102") << QStringLiteral("کلاس 102");
    QTest::newRow("a mobile number in Persian digits")
        << QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷") << QStringLiteral("09121234567");
    QTest::newRow("a Solar date") << QStringLiteral("۱۴۰۳/۰۷/۱۵") << QStringLiteral("1403/07/15");
    // Marks a copy from a right-to-left text brings, a stretched word.
    QTest::newRow("direction marks")
        << QStringLiteral("\u200fزهرا احمدی\u200e") << QStringLiteral("زهرا احمدی");
    QTest::newRow("isolates around a number")
        << QStringLiteral("کد \u20661234\u2069") << QStringLiteral("کد 1234");
    QTest::newRow("byte order mark") << QStringLiteral("\ufeffرضا") << QStringLiteral("رضا");
    QTest::newRow("soft hyphen") << QStringLiteral("ریاضی\u00adات") << QStringLiteral("ریاضیات");
    QTest::newRow("kashida") << QStringLiteral("محمـــد") << QStringLiteral("محمد");
    // What stays: Latin text and its letter case, blanks, other letters.
    QTest::newRow("Latin text") << QStringLiteral("Reza T12") << QStringLiteral("Reza T12");
    QTest::newRow("blanks stay") << QStringLiteral("علي  رضا") << QStringLiteral("علی  رضا");
    QTest::newRow("the empty text") << QString() << QString();
}

void PersianTextTest::spellingsOfOneText()
{
    QFETCH(QString, typed);
    QFETCH(QString, folded);
    QCOMPARE(common::persianFold(typed), folded);
    QCOMPARE(common::persianFold(QStringView(typed)), folded);
    QVERIFY(common::samePersianText(typed, folded));
    // Folding a folded text changes nothing.
    QCOMPARE(common::persianFold(folded), folded);
    // The scan of the bytes the database holds agrees.
    const QByteArray utf8 = typed.toUtf8();
    QCOMPARE(common::persianFoldKeepsUtf8(utf8.constData(), utf8.size()), typed == folded);
    const QByteArray foldedUtf8 = folded.toUtf8();
    QVERIFY(common::persianFoldKeepsUtf8(foldedUtf8.constData(), foldedUtf8.size()));

    // The connection's SQL function folds the same, a value it keeps
    // included, and leaves NULL and numbers alone.
    testsupport::TempDatabase db(QStringLiteral("fold"));
    QSqlQuery q = store::exec(db.connection(),
                              QStringLiteral("SELECT %1(?), %1(NULL), %1(1403), typeof(%1(?))")
                                  .arg(QLatin1String(common::kPersianFoldSql)),
                              {typed, typed});
    QVERIFY(q.next());
    QCOMPARE(store::textOf(q.value(0)), folded);
    QVERIFY(q.value(1).isNull());
    QCOMPARE(q.value(2).toString(), QStringLiteral("1403"));
    QCOMPARE(q.value(3).toString(),
             typed.isNull() ? QStringLiteral("null") : QStringLiteral("text"));
}

void PersianTextTest::differentTextsStayApart_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("a blank is no non-joiner")
        << QStringLiteral("قلی پور") << QStringLiteral("قلی\u200cپور");
    QTest::newRow("letter case counts") << QStringLiteral("reza") << QStringLiteral("Reza");
    QTest::newRow("heh and teh marbuta") << QStringLiteral("فاطمه") << QStringLiteral("فاطمة");
    QTest::newRow("alef with madda") << QStringLiteral("آرش") << QStringLiteral("ارش");
    QTest::newRow("another digit") << QStringLiteral("۱۲") << QStringLiteral("13");
    QTest::newRow("yeh with hamza") << QStringLiteral("ئ") << QStringLiteral("ی");
}

void PersianTextTest::differentTextsStayApart()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QVERIFY(!common::samePersianText(a, b));
}

void PersianTextTest::unchangedTextIsNotCopied()
{
    const QString name = QStringLiteral("زهرا احمدی 0912");
    QCOMPARE(common::persianFold(name).constData(), name.constData());
    const QString typed = QStringLiteral("علي");
    QVERIFY(common::persianFold(typed).constData() != typed.constData());
    QCOMPARE(typed, QStringLiteral("علي")); // the typed text itself is left as it is
}

// The database's function takes a short cut for a value it keeps (a scan of
// its UTF-8 bytes) and folds the others as C++ does: both must agree with
// persianFold for every character, not only for the ones listed above.
void PersianTextTest::everyCharacterFoldsAlikeInSql()
{
    QJsonArray characters;
    for (char32_t u = 1; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue; // no character by itself
        const QString c{QChar(char16_t(u))};
        const QByteArray utf8 = c.toUtf8();
        const bool kept = common::persianFold(c) == c;
        if (common::persianFoldKeepsUtf8(utf8.constData(), utf8.size()) != kept)
            QFAIL(qPrintable(QStringLiteral("U+%1").arg(uint(u), 4, 16, QLatin1Char('0'))));
        characters.append(c);
    }
    // Beyond the basic plane (a pair of surrogates), nothing folds.
    const QString emoji = QStringLiteral("\U0001F600 ۱");
    const QByteArray emojiUtf8 = emoji.toUtf8();
    QVERIFY(!common::persianFoldKeepsUtf8(emojiUtf8.constData(), emojiUtf8.size()));
    QCOMPARE(common::persianFold(emoji), QStringLiteral("\U0001F600 1"));
    // Bytes that are no UTF-8, or a character cut off at the end: not kept,
    // so the database converts them as it would without the short cut.
    for (const QByteArray &bad : {QByteArray("\xff"), QByteArray("a\xdb"), QByteArray("\xe2\x80")})
        QVERIFY(!common::persianFoldKeepsUtf8(bad.constData(), bad.size()));

    testsupport::TempDatabase db(QStringLiteral("fold-all"));
    QSqlQuery q =
        store::exec(db.connection(),
                    QStringLiteral("SELECT value, %1(value) FROM json_each(?) ORDER BY key")
                        .arg(QLatin1String(common::kPersianFoldSql)),
                    {QString::fromUtf8(QJsonDocument(characters).toJson(QJsonDocument::Compact))});
    int read = 0;
    while (q.next()) {
        const QString c = q.value(0).toString();
        const QString folded = store::textOf(q.value(1));
        if (folded != common::persianFold(c))
            QFAIL(
                qPrintable(QStringLiteral("U+%1").arg(c.at(0).unicode(), 4, 16, QLatin1Char('0'))));
        ++read;
    }
    QCOMPARE(read, characters.size());
}

QTEST_GUILESS_MAIN(PersianTextTest)
#include "tst_persiantext.moc"
