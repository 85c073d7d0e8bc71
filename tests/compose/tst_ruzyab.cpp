/*
 * Tests compose::ruzyab, which turns a Solar date text into a Persian weekday name, and
 * common::SolarCalendar, which writes a Gregorian date as Solar text with a chosen divider.
 * Data-driven rows check named weekdays, month lengths and the leap day. Malformed texts must
 * throw an AppError that names the input. A loop over two whole Solar years checks every day
 * against Qt's Jalali calendar, with SolarCalendar producing each text that ruzyab reads.
 */
#include "common/AppError.h"
#include "common/SolarCalendar.h"
#include "compose/Ruzyab.h"

#include <QtTest>

using compose::ruzyab;

class RuzyabTest : public QObject
{
    Q_OBJECT

private slots:
    void weekdays_data();
    void weekdays();
    void conversionErrors_data();
    void conversionErrors();
    void agreesWithTheCalendarForTwoYears();
    void smReadsTheStartDay_data();
    void smReadsTheStartDay();
};

void RuzyabTest::weekdays_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("name");

    QTest::newRow("1404/02/16 Tuesday") << "1404/02/16" << QStringLiteral("سه شنبه");
    QTest::newRow("1404/01/01 Friday") << "1404/01/01" << QStringLiteral("جمعه");
    QTest::newRow("1403/12/30 leap day") << "1403/12/30" << QStringLiteral("پنجشنبه");
    QTest::newRow("1404/02/31 Ordibehesht has 31") << "1404/02/31" << QStringLiteral("چهارشنبه");
    QTest::newRow("1404/02/18 Thursday") << "1404/02/18" << QStringLiteral("پنجشنبه");
    QTest::newRow("1404/02/19 Friday") << "1404/02/19" << QStringLiteral("جمعه");
    QTest::newRow("1404/02/20 Saturday") << "1404/02/20" << QStringLiteral("شنبه");
    QTest::newRow("1404/02/21 Sunday") << "1404/02/21" << QStringLiteral("یکشنبه");
    QTest::newRow("1404/02/22 Monday") << "1404/02/22" << QStringLiteral("دوشنبه");
    // The parts are read at fixed places and the characters between them are never compared, so
    // "-" and "x" work as well as "/"; anything after the day is ignored too.
    QTest::newRow("dividers not examined") << "1404-02x16" << QStringLiteral("سه شنبه");
    QTest::newRow("text after day ignored") << "1404/02/16 10:30" << QStringLiteral("سه شنبه");
    // An empty or all-blank text gives an empty name rather than an error.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks") << "   "
                            << "";
}

void RuzyabTest::weekdays()
{
    QFETCH(QString, date);
    QFETCH(QString, name);
    QCOMPARE(ruzyab(date), name);
}

void RuzyabTest::conversionErrors_data()
{
    QTest::addColumn<QString>("date");
    QTest::newRow("Mehr has 30 days") << "1404/07/31";
    QTest::newRow("1404 is no leap year") << "1404/12/30";
    QTest::newRow("month 0") << "1404/00/10";
    QTest::newRow("month 13") << "1404/13/01";
    QTest::newRow("day 0") << "1404/01/00";
    // Each part must fill its full width, so a one-digit month or a leading blank (below) moves
    // the digits out of their places and is rejected.
    QTest::newRow("one-digit month") << "1404/2/16";
    QTest::newRow("letters") << "abcd/02/16";
    QTest::newRow("negative month") << "1404/-1/16";
    QTest::newRow("too short") << "1404/02";
    QTest::newRow("leading blank shifts the parts") << " 1404/02/16";
    // Only Latin digits are read; the same date in Persian digits is an error.
    QTest::newRow("Persian digits") << QStringLiteral("۱۴۰۴/۰۲/۱۶");
}

void RuzyabTest::conversionErrors()
{
    QFETCH(QString, date);
    // Returning at all fails the row; the AppError's message has to quote the input so the user
    // can see which date was wrong.
    try {
        ruzyab(date);
        QFAIL("expected a conversion error");
    } catch (const AppError &e) {
        QVERIFY(e.message().contains(date));
    }
}

// Every day of 1403 and 1404, written by sm's reading, gives the weekday of
// the Gregorian day it stands for.
void RuzyabTest::agreesWithTheCalendarForTwoYears()
{
    const QCalendar jalali = common::jalali();
    QDate day(1403, 1, 1, jalali);
    const QDate end(1405, 1, 1, jalali);
    // Anchors the loop: 1403/01/01 is the Gregorian 2024-03-20.
    QCOMPARE(day, QDate(2024, 3, 20));
    int days = 0;
    for (; day < end; day = day.addDays(1), ++days) {
        const QString text = common::SolarCalendar(day).dateText("/");
        // Qt numbers Monday 1 to Sunday 7; "% 7 + 1" shifts this to Sunday 1 … Saturday 7 (Sunday:
        // 7 % 7 + 1 = 1; Saturday: 6 % 7 + 1 = 7), the numbering weekdayName takes.
        const int sundayFirst = day.dayOfWeek() % 7 + 1;
        QCOMPARE(ruzyab(text), compose::weekdayName(sundayFirst));
    }
    // 1403 is a leap year (its 1403/12/30 appears in the weekday rows) and 1404 is not, so the
    // loop must run 731 days.
    QCOMPARE(days, 366 + 365);
}

void RuzyabTest::smReadsTheStartDay_data()
{
    QTest::addColumn<QDate>("gregorian");
    QTest::addColumn<QString>("divider");
    QTest::addColumn<QString>("text");
    QTest::newRow("2025-05-06") << QDate(2025, 5, 6) << "/"
                                << "1404/02/16";
    QTest::newRow("nowruz 1404") << QDate(2025, 3, 21) << "/"
                                 << "1404/01/01";
    QTest::newRow("leap day 1403") << QDate(2025, 3, 20) << "/"
                                   << "1403/12/30";
    // With "-" as the divider the text keeps the same zero-padded widths: 2026-12-14 becomes
    // 1405-09-23.
    QTest::newRow("other divider") << QDate(2026, 12, 14) << "-"
                                   << "1405-09-23";
}

void RuzyabTest::smReadsTheStartDay()
{
    QFETCH(QDate, gregorian);
    QFETCH(QString, divider);
    QFETCH(QString, text);
    const common::SolarCalendar sm(gregorian);
    QCOMPARE(sm.dateText(divider), text);
    QCOMPARE(sm.date(), gregorian); // held, not refreshed from the clock
}

QTEST_GUILESS_MAIN(RuzyabTest)
#include "tst_ruzyab.moc"
