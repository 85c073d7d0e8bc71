// What a recipient will read and what it costs: the rendering of the preview
// and the per-recipient count of parts.
#include "compose/Generation.h"
#include "compose/Preview.h"
#include "compose/Templates.h"
#include "message/OptOut.h"
#include "message/SmsParts.h"
#include "store/Sql.h"
#include "support/TempDatabase.h"

#include <QSqlQuery>
#include <QtTest>

#include <optional>

using message::SmsEncoding;

namespace {

// Tests the message preview. previewText fills a template's %name% tokens from the values that
// variableValues builds out of a flag string, the box values and the school name. MessagePreview
// takes the marked recipients through setRecipients and then sums messages and SMS parts per
// recipient, and counts shared, non-mobile and opted-out numbers. Several tests run
// generateMessages on a temporary database and compare its stored rows or its returned count with
// the preview, so the two paths must agree. readMarkedRecipients, recipientRowsQuery,
// unmarkRecipients and the template list with wholeTemplateText are checked on the same tables.
const QString kEmoji = QStringLiteral("😀"); // U+1F600: two UTF-16 units

// The eight box values, in the order the expected rows show: date, time, jalase, dars, marasem,
// mahal, ellat, mony. Time and dars carry blanks or line breaks at both ends, and the expected
// output shows that only the ends are trimmed.
const compose::BoxValues kBoxes{QStringLiteral("1404/02/16"), QStringLiteral(" 10:30 "),
                                QStringLiteral("سوم"),        QStringLiteral("\n ریاضی\nفیزیک \n"),
                                QStringLiteral("جشن"),        QStringLiteral("سالن"),
                                QStringLiteral("بیماری"),     QStringLiteral("50%")};
// Eleven 1s, one per token in the order stuname, school, day, date, time, jalase, dars, marasem,
// mahal, ellat, mony, so every variable is used.
const QString kAllSet = QStringLiteral("1_1_1_1_1_1_1_1_1_1_1");

} // namespace

// Each data-driven slot pairs with a _data method that adds the QTest rows it runs over.
class PreviewTest : public QObject
{
    Q_OBJECT

private slots:
    void rendering_data();
    void rendering();
    void renderingFollowsGeneration();
    void partsAreCountedForEachRecipient_data();
    void partsAreCountedForEachRecipient();
    void markedRecipientsAndUnmarking();
    void sharedNumbersAreTheSameNumber_data();
    void sharedNumbersAreTheSameNumber();
    void wholeTemplateText();
    void listedRecipientsAreCountedApart();
};

void PreviewTest::rendering_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("time");   // horsedt
    QTest::addColumn<QString>("mony");   // moneyedt
    // A QVariant lets a row tell "no recipient" (an invalid variant) apart from a recipient whose
    // name is NULL (a valid variant holding a null QString).
    QTest::addColumn<QVariant>("name");  // invalid: no recipient marked
    QTest::addColumn<QString>("school"); // Schoolname
    QTest::addColumn<QString>("expected");

    // Every known token once, separated by |, so one expected string checks each substitution at
    // its position.
    const QString every =
        QStringLiteral("%stuname%|%school%|%day%|%date%|%time%|%jalase%|%dars%|%marasem%|"
                       "%mahal%|%ellat%|%mony%");
    const QVariant ali = QStringLiteral("علی احمدی");
    const QString school = QStringLiteral("مدرسه «نمونه»");
    QTest::newRow("every token")
        << every << kAllSet << " 10:30 "
        << "50%" << ali << school
        << QStringLiteral("علی احمدی|مدرسه «نمونه»|سه شنبه|1404/02/16|10:30|سوم|ریاضی\nفیزیک|"
                          "جشن|سالن|بیماری|50%");
    // Flags 0_1_0_1_0_0_0_0_1_0_0 switch on only positions 2, 4 and 9, so only %school%, %date%
    // and %mahal% are filled and the other eight tokens stay as written.
    QTest::newRow("unused variables stay as tokens")
        << every << "0_1_0_1_0_0_0_0_1_0_0"
        << "10"
        << "50" << ali << school
        << QStringLiteral("%stuname%|مدرسه «نمونه»|%day%|1404/02/16|%time%|%jalase%|%dars%|"
                          "%marasem%|سالن|%ellat%|%mony%");
    // Every occurrence is replaced, not just the first. The empty time value plays no part because
    // the text has no %time%.
    QTest::newRow("repeated tokens")
        << QStringLiteral("%stuname%، %stuname%! %mony%+%mony%") << kAllSet << ""
        << "7" << ali << school << QStringLiteral("علی احمدی، علی احمدی! 7+7");
    // Names the preview does not fill are untouched, and so is %StuName%, so token matching is
    // case-sensitive.
    QTest::newRow("unknown tokens are left alone")
        << QStringLiteral("%user% %pass% %toNum% %pattern_code% %foo% %StuName% %stuname%")
        << kAllSet << ""
        << "" << ali << school
        << QStringLiteral("%user% %pass% %toNum% %pattern_code% %foo% %StuName% علی احمدی");
    QTest::newRow("a % in the text")
        << QStringLiteral("100% %school% 5%") << kAllSet << ""
        << "" << ali << school << QStringLiteral("100% مدرسه «نمونه» 5%");
    // Substitution is one pass over the template. The %date% that arrives inside the mony value is
    // written out literally and not replaced again.
    QTest::newRow("% in values is not read again")
        << QStringLiteral("%time%%mony%") << kAllSet << "20%"
        << "%date%" << ali << school << QStringLiteral("20%%date%");
    // A value that trims to -1 marks the variable as unused, so its token stays. -10 is an
    // ordinary value and is filled in.
    QTest::newRow("a typed -1 leaves the variable out")
        << QStringLiteral("[%time%] [%mony%]") << kAllSet << " -1 "
        << "-10" << ali << school << QStringLiteral("[%time%] [-10]");
    // Blanks trim to an empty value, which replaces the token with nothing instead of keeping it.
    QTest::newRow("an empty box is sent empty") << QStringLiteral("[%time%]") << kAllSet << "  "
                                                << "" << ali << school << QStringLiteral("[]");
    QTest::newRow("a NULL name is sent empty")
        << QStringLiteral("[%stuname%]") << kAllSet << ""
        << "" << QVariant(QString()) << school << QStringLiteral("[]");
    // The -1 marker applies to the recipient's name too, after trimming.
    QTest::newRow("a name that reads -1 is left out")
        << QStringLiteral("[%stuname%]") << kAllSet << ""
        << "" << QVariant(QStringLiteral(" -1")) << school << QStringLiteral("[%stuname%]");
    QTest::newRow("no recipient: the name stays a token")
        << QStringLiteral("[%stuname%] %school%") << kAllSet << ""
        << "" << QVariant() << school << QStringLiteral("[%stuname%] مدرسه «نمونه»");
    // An empty school name is filled in as empty, the same as an empty box.
    QTest::newRow("no school") << QStringLiteral("[%school%]") << kAllSet << ""
                               << "" << ali << QString() << QStringLiteral("[]");
}

void PreviewTest::rendering()
{
    QFETCH(QString, text);
    QFETCH(QString, flags);
    QFETCH(QString, time);
    QFETCH(QString, mony);
    QFETCH(QVariant, name);
    QFETCH(QString, school);
    QFETCH(QString, expected);
    // Start from the shared boxes and override only the two boxes each row varies.
    compose::BoxValues boxes = kBoxes;
    boxes[message::TimeFlag] = time;
    boxes[message::MonyFlag] = mony;
    const compose::VariableValues values =
        compose::variableValues(compose::flagList(flags), boxes, school);
    // Any valid variant, even one holding a null string, becomes a recipient name. Only an invalid
    // one becomes nullopt.
    const std::optional<QString> recipient =
        name.isValid() ? std::optional(name.toString()) : std::nullopt;
    QCOMPARE(compose::previewText(text, values, recipient), expected);
}

// The values the preview fills in are the ones generation stores.
void PreviewTest::renderingFollowsGeneration()
{
    // A separate temporary database, so rows left by other tests cannot reach smstmp or students.
    testsupport::TempDatabase database(QStringLiteral("rendering"));
    const QSqlDatabase db = database.connection();
    // The doubled quotes store School 'A' and O'Hara, so a quote in a value must survive both
    // generation and preview.
    store::exec(db, "INSERT INTO unit VALUES ('u', 'p', 'School ''A''', 'm')");
    store::exec(db, "INSERT INTO students (sel, StudentCode, FirstName, LastName, SmsNumber) "
                    "VALUES (1, 1, 'Sean', 'O''Hara', '09121234567')");
    // Column i of smstmp corresponds to flag position i, the same order as the tokens.
    const QStringList columns{"stuname", "school",  "day",   "date",  "time", "jalase",
                              "dars",    "marasem", "mahal", "ellat", "mony"};
    QString text;
    for (const QString &c : columns)
        text += u'%' + c + QStringLiteral("%|");
    // Three flag sets: all on, then two that are each other's complement, so every variable is
    // seen both used and unused.
    for (const QString &flags : {kAllSet, QStringLiteral("0_1_0_1_1_0_1_0_0_1_0"),
                                 QStringLiteral("1_0_1_0_0_1_0_1_1_0_1")}) {
        // Clearing the queue first lets the single q.next() read the row from this pass.
        store::exec(db, "DELETE FROM smstmp");
        compose::generateMessages(db, store::RosterKind::Students, {"P1", "x"},
                                  compose::flagList(flags), kBoxes, "1404/02/16");
        QSqlQuery q = store::exec(db, "SELECT " + columns.join(", ") + " FROM smstmp");
        QVERIFY(q.next());
        QString stored;
        // Generation stores -1 for an unused variable. Turning it back into its token gives what
        // the preview shows for the same flags.
        for (int i = 0; i < columns.size(); ++i)
            stored +=
                (q.value(i).toString() == "-1" ? u'%' + columns[i] + u'%' : q.value(i).toString()) +
                u'|';
        const compose::VariableValues values =
            compose::variableValues(compose::flagList(flags), kBoxes, compose::readSchoolname(db));
        const QList<compose::MarkedRecipient> marked =
            compose::readMarkedRecipients(db, store::RosterKind::Students);
        // value(0) is the only marked student; the preview with that name must equal the stored
        // row.
        QCOMPARE(compose::previewText(text, values, marked.value(0).name), stored);
    }
}

void PreviewTest::partsAreCountedForEachRecipient_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QStringList>("names");

    // Names around the part boundaries of the two templates below, in both
    // alphabets, with emoji, extension characters, NULL and the marker.
    QStringList names;
    // For n from 0 to 29 there are four names: n Latin letters, n Persian letters, Latin plus '{'
    // (a GSM extension character costing two septets), and Persian plus an emoji of two UTF-16
    // units.
    for (int n = 0; n < 30; ++n) {
        names << QStringLiteral("x").repeated(n) << QStringLiteral("ع").repeated(n);
        names << QStringLiteral("x").repeated(n) + QStringLiteral("{");
        names << QStringLiteral("ع").repeated(n) + kEmoji;
    }
    // A NULL name, the -1 marker and a name given twice add edge cases to the same list.
    names << QString() << QStringLiteral(" -1") << QStringLiteral("علی احمدی")
          << QStringLiteral("علی احمدی") << QStringLiteral("Ali Ahmadi");
    // Persian: 60 units without the name, so names of 10 and 11 units fall on
    // both sides of 70, of 74 and 75 on both sides of 134.
    QTest::newRow("Persian template, name used")
        << QStringLiteral("%stuname% ") + QStringLiteral("ب").repeated(59) << kAllSet << names;
    // GSM: 150 septets without the name, around 160 and 306.
    QTest::newRow("Latin template, name used")
        << QStringLiteral("Dear %stuname%, ") + QStringLiteral("a").repeated(143) << kAllSet
        << names;
    // With every flag off the token stays literal. Each text is then 10 + 80 = 90 units, which is
    // two UCS-2 parts for every recipient.
    QTest::newRow("name not used")
        << QStringLiteral("%stuname% ") + QStringLiteral("ب").repeated(80)
        << QStringLiteral("0_0_0_0_0_0_0_0_0_0_0") << names;
    // An empty list gives zero messages and zero parts, and the summary text is the preview with
    // no recipient.
    QTest::newRow("nobody marked")
        << QStringLiteral("%stuname% %school%") << kAllSet << QStringList();
}

void PreviewTest::partsAreCountedForEachRecipient()
{
    QFETCH(QString, text);
    QFETCH(QString, flags);
    QFETCH(QStringList, names);
    QList<compose::MarkedRecipient> recipients;
    // One recipient per name, in the names' order, with row ids from 1 and codes from 0.
    for (qsizetype i = 0; i < names.size(); ++i)
        recipients.append({i + 1, names[i], QString::number(i), QStringLiteral("09121234567")});
    compose::MessagePreview preview;
    preview.setRecipients(recipients);
    const compose::VariableValues values =
        compose::variableValues(compose::flagList(flags), kBoxes, QStringLiteral("S"));

    // The expected total renders each name separately and adds up its parts. A summary that
    // multiplied one recipient's part count by the message count would fail here.
    qint64 parts = 0;
    for (const QString &name : names)
        parts += message::smsSize(compose::previewText(text, values, name)).parts;
    const compose::MessagePreview::Summary s = preview.summarize(text, values);
    QCOMPARE(s.messages, names.size());
    QCOMPARE(s.parts, parts);
    // The summary text is the first recipient's preview, or the preview with the token left in
    // when nobody is marked.
    const std::optional<QString> first =
        names.isEmpty() ? std::nullopt : std::optional(names.first());
    QCOMPARE(s.text, compose::previewText(text, values, first));
    QCOMPARE(s.size, message::smsSize(s.text));
    // Guards the data. If no name pushed a text past one part, the boundaries would go untested.
    if (!names.isEmpty())
        QVERIFY(parts > names.size()); // the boundaries are crossed
}

// A number that gets more than one message is counted once, however each
// recipient's row writes it; blank numbers are none, and a number that is
// no mobile number is compared as written.
void PreviewTest::sharedNumbersAreTheSameNumber_data()
{
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<int>("shared");
    QTest::newRow("all different") << QStringList{"09121111111", "09122222222", ""} << 0;
    // The local form, the 98 prefix, +98 with spaces, and Persian digits with dashes all reduce to
    // one mobile number, so one number is shared.
    QTest::newRow("one number, four ways")
        << QStringList{"09121111111", "989121111111", "+98 912 111 1111",
                       QStringLiteral("۰۹۱۲-۱۱۱-۱۱۱۱")}
        << 1;
    // The form without the leading zero and the 0098 form both match the local form, and blanks
    // around or inside a mobile number are ignored, which gives two shared numbers.
    QTest::newRow("two numbers, two ways each")
        << QStringList{"9121111111", "00989121111111", "09122222222", " 0912 222 2222 "} << 2;
    // The three landline spellings give one shared number, not three.
    QTest::newRow("landlines as written")
        << QStringList{"02188776655", " 02188776655", "021 8877 6655"} << 1;
    // An empty, blank, null or tab-only number is no number, so it never counts as shared.
    QTest::newRow("blanks are no number") << QStringList{"", " ", QString(), "\t"} << 0;
}

void PreviewTest::sharedNumbersAreTheSameNumber()
{
    QFETCH(QStringList, numbers);
    QFETCH(int, shared);
    QList<compose::MarkedRecipient> recipients;
    for (qsizetype i = 0; i < numbers.size(); ++i)
        recipients.append({i + 1, QStringLiteral("n"), QString::number(i), numbers[i]});
    compose::MessagePreview preview;
    preview.setRecipients(recipients);
    QCOMPARE(preview.sharedNumberCount(), shared);
}

void PreviewTest::markedRecipientsAndUnmarking()
{
    testsupport::TempDatabase database(QStringLiteral("recipients"));
    const QSqlDatabase db = database.connection();
    // QVariant parameters let a row pass NULL for LastName or SmsNumber.
    const auto student = [&](int sel, int code, const QVariant &last, const QVariant &number) {
        store::exec(db,
                    "INSERT INTO students (sel, StudentCode, FirstName, LastName, SmsNumber) "
                    "VALUES (?, ?, 'Ali', ?, ?)",
                    {sel, code, last, number});
    };
    student(1, 11, "Ahmadi", "09121234567");
    // Code 12 is unmarked (sel 0), so it must appear in no result. 13 has a NULL last name, 14 a
    // NULL number, and 15 a 98-prefixed mobile.
    student(0, 12, "Unmarked", "02188776655");
    student(1, 13, QVariant(), "02188776655");
    student(1, 14, "O'Hara", QVariant());
    student(1, 15, "Karimi", "989351234567");
    // A marked teacher checks that the student roster reads only students, and that teachers take
    // their number from Telephone.
    store::exec(db, "INSERT INTO teachers (sel, teacherCode, FirstName, LastName, Telephone) "
                    "VALUES (1, 501, 'T', 'One', '0935')");

    QList<compose::MarkedRecipient> marked =
        compose::readMarkedRecipients(db, store::RosterKind::Students);
    // Four marked students in code order: 11, 13, 14, 15.
    QCOMPARE(marked.size(), 4);
    QCOMPARE(marked[0].name, "Ali Ahmadi");
    QCOMPARE(marked[0].code, "11");
    QVERIFY(marked[1].name.isNull()); // FirstName || ' ' || NULL
    QCOMPARE(marked[1].number, "02188776655");
    QVERIFY(marked[2].number.isNull());
    QCOMPARE(marked[2].name, "Ali O'Hara");

    compose::MessagePreview preview;
    preview.setRecipients(marked);
    // 13 has a landline and 14 no number, so two of the four lack a mobile. 15's 98-prefixed
    // number counts as mobile.
    QCOMPARE(preview.withoutMobileNumberCount(), 2);
    const QList<compose::MarkedRecipient> missing = preview.withoutMobileNumber();
    QCOMPARE(missing.size(), 2);
    QCOMPARE(missing[0].code, "13");
    QCOMPARE(missing[1].code, "14");

    // Builds SQL with bound values that return the student rows for the given row ids, with a
    // computed stuname column.
    const compose::RecipientRowsQuery list = compose::recipientRowsQuery(
        store::RosterKind::Students, {missing[0].rowid, missing[1].rowid});
    QSqlQuery rows = store::exec(db, list.sql, list.values);
    QVERIFY(rows.next());
    QCOMPARE(rows.value("StudentCode").toInt(), 13);
    // Being listed does not change sel; the row is still marked.
    QCOMPARE(rows.value("sel").toInt(), 1);
    QVERIFY(rows.next());
    QCOMPARE(rows.value("stuname").toString(), "Ali O'Hara");
    QVERIFY(!rows.next());

    // Returns the number of rows it unmarked, which is both.
    QCOMPARE(compose::unmarkRecipients(db, store::RosterKind::Students,
                                       {missing[0].rowid, missing[1].rowid}),
             2);
    marked = compose::readMarkedRecipients(db, store::RosterKind::Students);
    // Only 11 and 15 stay marked.
    QCOMPARE(marked.size(), 2);
    QCOMPARE(marked[1].code, "15");

    const QList<compose::MarkedRecipient> teachers =
        compose::readMarkedRecipients(db, store::RosterKind::Teachers);
    QCOMPARE(teachers.size(), 1);
    QCOMPARE(teachers[0].code, "501");
    QCOMPARE(teachers[0].number, "0935");
    // The teacher roster is unmarked by its own row id. An empty id list changes nothing and
    // reports 0.
    QCOMPARE(compose::unmarkRecipients(db, store::RosterKind::Teachers, {teachers[0].rowid}), 1);
    QCOMPARE(compose::unmarkRecipients(db, store::RosterKind::Teachers, {}), 0);
}

// The list shows a long template cut; the preview fills the whole text.
void PreviewTest::wholeTemplateText()
{
    testsupport::TempDatabase database(QStringLiteral("whole"));
    const QSqlDatabase db = database.connection();
    // Both texts share their first 120 units (119 letters and a space) and differ only after them,
    // so the cut list text is the same for both.
    const QString longText = QStringLiteral("آ").repeated(119) + QStringLiteral(" %stuname% پایان");
    const QString otherEnd = QStringLiteral("آ").repeated(119) + QStringLiteral(" %school% پایان");
    const auto add = [&](const QString &sort, const QString &code, const QString &text) {
        // Column order is sort, code, text, flags, with sort naming the audience. Every template
        // uses kAllSet.
        store::exec(db, "INSERT INTO SmsPatern VALUES (?, ?, ?, ?)", {sort, code, text, kAllSet});
    };
    add("t", "L1", otherEnd); // another audience
    add("s", "L1", longText);
    add("s", "L1", otherEnd); // same code and cut text: the first stored counts
    add("s", "S1", QStringLiteral("کوتاه"));
    // The list for students only, so the row with sort t is not returned.
    const compose::TemplateListQuery list = compose::templateListQuery(store::RosterKind::Students);
    QSqlQuery q = store::exec(db, list.sql, list.values);
    QStringList whole;
    // For each listed row, the full text is looked up from its code, its flags and its cut text.
    while (q.next())
        whole << compose::wholeTemplateText(db, store::RosterKind::Students, q.value("paterncode"),
                                            q.value("panelcode"), q.value("paternmatn"));
    whole.sort(); // the list has no order
    QStringList expected{longText, QStringLiteral("کوتاه")};
    expected.sort();
    QCOMPARE(whole, expected);
    // A code with no stored template falls back to the listed text it was given.
    QCOMPARE(compose::wholeTemplateText(db, store::RosterKind::Students, "gone", kAllSet,
                                        QStringLiteral("listed")),
             QStringLiteral("listed"));
}

// Marked recipients on the stop list are counted apart and in none of the
// figures: the messages are those generation queues.
void PreviewTest::listedRecipientsAreCountedApart()
{
    testsupport::TempDatabase database(QStringLiteral("listed"));
    const QSqlDatabase db = database.connection();
    // 11 and 14 are one mobile written two ways; 12 and 13 are another mobile written two ways.
    const QList<std::pair<int, QString>> rows{{11, "09121234567"},
                                              {12, "989121111111"},
                                              {13, "0912 111 1111"},
                                              {14, "+98 912 123 4567"}};
    for (const auto &[code, number] : rows)
        store::exec(db,
                    "INSERT INTO students (sel, StudentCode, FirstName, LastName, SmsNumber) "
                    "VALUES (1, ?, 'Ali', 'Ahmadi', ?)",
                    {code, number});
    // A number listed in Persian digits must still match both 12 and 13 once normalised.
    message::addToOptOut(db, QStringLiteral("۰۹۱۲۱۱۱۱۱۱۱"), QStringLiteral("1404/02/16"));
    const QList<compose::MarkedRecipient> marked =
        compose::readMarkedRecipients(db, store::RosterKind::Students);
    QCOMPARE(marked.size(), 4);
    QVERIFY(!marked[0].optedOut);
    QVERIFY(marked[1].optedOut);
    QVERIFY(marked[2].optedOut);
    compose::MessagePreview preview;
    preview.setRecipients(marked);
    QCOMPARE(preview.optedOutCount(), 2);
    // 11 and 14 share a number; the two listed siblings are no shared number.
    QCOMPARE(preview.sharedNumberCount(), 1);
    const compose::VariableValues values =
        compose::variableValues(compose::flagList("1_0_0_0_0_0_0_0_0_0_0"), kBoxes, "S");
    // The two recipients left have the same name, so their texts are equal and the total parts
    // equal twice one text's parts.
    const compose::MessagePreview::Summary s = preview.summarize(QStringLiteral("سلام %stuname%"), values);
    // generateMessages returns how many messages it queued. The preview's count leaves out listed
    // recipients exactly as generation does.
    QCOMPARE(s.messages, compose::generateMessages(db, store::RosterKind::Students,
                                                   {"P1", QStringLiteral("سلام %stuname%")},
                                                   compose::flagList("1_0_0_0_0_0_0_0_0_0_0"),
                                                   kBoxes, QStringLiteral("1404/02/16")));
    QCOMPARE(s.messages, 2);
    QCOMPARE(s.parts, 2 * s.size.parts);
}

QTEST_GUILESS_MAIN(PreviewTest)
#include "tst_preview.moc"
