// The preview shows what the recipient reads: a queue row generated from the
// compose dialog's values and sent to the local relay is filled there into
// exactly the preview's text for that recipient.
#include "compose/Generation.h"
#include "compose/Preview.h"
#include "compose/Templates.h"
#include "message/MobileNumber.h"
#include "relay/Senderm.h"
#include "relay/Settings.h"
#include "relay/TemplateParser.h"
#include "send/Dispatcher.h"
#include "store/Sql.h"
#include "support/TempDatabase.h"

#include "RelayDevServer.h"

#include <QSqlQuery>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// A template longer than the list shows (120 characters), every variable in it.
const QString kLongText = QStringLiteral(
    "ولی گرامی %stuname%، به آگاهی می رساند که مدرسه %school% روز %day% مورخ %date% ساعت "
    "%time% جلسه %jalase% درس %dars% و مراسم %marasem% را در %mahal% به علت %ellat% برگزار "
    "می کند؛ هزینه %mony% ریال. پایان");

} // namespace

class PreviewRelayTest : public QObject
{
    Q_OBJECT

private slots:
    void relayFillsWhatThePreviewShows();
};

void PreviewRelayTest::relayFillsWhatThePreviewShows()
{
    // The temporary database gives this test its own tables, which the template parser, the
    // generation step, the dispatcher and the preview all read and write.
    testsupport::TempDatabase database(QStringLiteral("previewrelay"));
    const QSqlDatabase db = database.connection();

    relaydev::Server relay;
    relay.start();
    QString page = QString::fromUtf8(relaydev::Server::samplePage());
    // The extra row goes just before the closing tbody tag, so the page keeps its sample rows and
    // gains one more; the check below stops the test if the sample page has no such tag.
    const qsizetype end = page.indexOf(QStringLiteral("</tbody>"));
    QVERIFY(end > 0);
    // The cells hold a marker, the pattern code long107, the full text, and eleven flags joined by
    // underscores, one for each of the eleven variables in kLongText.
    page.insert(end, QStringLiteral("<tr><td>s</td><td>long107</td><td>%1</td>"
                                    "<td>1_1_1_1_1_1_1_1_1_1_1</td></tr>\n")
                         .arg(kLongText));
    // The relay serves the edited page and the same page is parsed into the database, so the
    // compose side lists exactly the templates the relay knows.
    relay.setTemplatePage(page);
    relay::ParserHTMLSMS(page, db);
    relay::Settings settings;
    // Both send addresses point at the one local relay, so a send that falls back still lands in
    // the requests read below.
    settings.primaryUrl = settings.fallbackUrl = relay.baseUrl();
    settings.connectTimeout = 2s;
    settings.answerTimeout = 5s;

    // The school name carries guillemets and a percent sign, characters that must pass through
    // filling and the form body unchanged.
    store::exec(db, "INSERT INTO unit VALUES ('school1', 'pw', ?, 'm')",
                {QStringLiteral("دبیرستان «نمونه» 100%")});
    const auto student = [&](int sel, const QVariant &first, const QVariant &last,
                             const QString &number) {
        // The static counter keeps its value across calls, so the five students get the codes 101
        // to 105.
        static int code = 100;
        store::exec(db,
                    "INSERT INTO students (sel, StudentCode, FirstName, LastName, FatherName, "
                    "SmsNumber) VALUES (?, ?, ?, ?, 'F', ?)",
                    {sel, ++code, first, last, number});
    };
    // The numbers mix forms: a leading zero, no leading zero, a country prefix and a landline; the
    // second student has sel 0, and the fourth has a null last name.
    student(1, QStringLiteral("علی"), QStringLiteral("احمدی"), "09121234567");
    student(0, QStringLiteral("Not"), QStringLiteral("Marked"), "09120000000");
    student(1, QStringLiteral("Sean"), QStringLiteral("O'Hara"), "9351234567");
    student(1, QStringLiteral("سارا 🌸"), QVariant(), "989121112233");
    student(1, QStringLiteral("مریم"), QStringLiteral("کریمی"), "02188776655");
    store::exec(db, "INSERT INTO teachers (sel, teacherCode, FirstName, LastName, Telephone) "
                    "VALUES (1, 501, 'رضا', 'نوری', '09350001111'), "
                    "(1, 502, 'Ann', 'Lee & Co', '09350002222')");

    // The box values hold quotes, a newline, percent signs, an ampersand, equals, plus and a
    // question mark, and one value that looks like a variable, so any change made while filling or
    // encoding would show in the comparisons below.
    const compose::BoxValues boxes{
        QStringLiteral("1404/02/16"),    QStringLiteral(" ۱۰:۳۰ "),
        QStringLiteral("O'Hara's"),      QStringLiteral("ریاضی\nفیزیک"),
        QStringLiteral("جشن ۵۰٪ و 50%"), QStringLiteral("سالن & حیاط = + ?"),
        QStringLiteral("%stuname%"),     QStringLiteral("1,000,000")};

    int templates = 0;
    bool longChecked = false;
    for (const store::RosterKind audience :
         {store::RosterKind::Students, store::RosterKind::Teachers}) {
        const compose::TemplateListQuery list = compose::templateListQuery(audience);
        QSqlQuery listed = store::exec(db, list.sql, list.values);
        while (listed.next()) {
            const QString code = listed.value("paterncode").toString();
            const QStringList flags = compose::flagList(listed.value("panelcode"));
            // Emptying the queue before each template keeps the rows of earlier templates out of
            // this dispatcher run.
            store::exec(db, "DELETE FROM smstmp");
            compose::generateMessages(db, audience, {code, listed.value("paternmatn").toString()},
                                      flags, boxes, QStringLiteral("1404/02/16"));
            // Every generated row is marked before the run, so the dispatcher has this template's
            // whole queue to send.
            store::exec(db, "UPDATE smstmp SET sel = 1");
            // Cleared here so that the requests read below belong to this template alone.
            relay.clearRequests();
            sending::Dispatcher dispatcher(db, settings.primarySendUrl(),
                                           settings.fallbackSendUrl(),
                                           [&](const QString &body, const QString &url) {
                                               return relay::Senderm(body, url, settings);
                                           });
            dispatcher.run();

            // The preview, as the compose dialog makes it.
            const QString text =
                compose::wholeTemplateText(db, audience, listed.value("paterncode"),
                                           listed.value("panelcode"), listed.value("paternmatn"));
            // The values come from the same flags and boxes the generation used, plus the school
            // name read back from the unit table.
            const compose::VariableValues values =
                compose::variableValues(flags, boxes, compose::readSchoolname(db));
            const QList<compose::MarkedRecipient> recipients =
                compose::readMarkedRecipients(db, audience);
            // Every mobile number is requested in its one form; the landline
            // is not requested at all.
            const QList<relaydev::Request> sent = relay.requests();
            qsizetype mobile = 0;
            for (const compose::MarkedRecipient &r : recipients) {
                const std::optional<QString> number = message::canonicalMobile(r.number);
                const auto request =
                    std::find_if(sent.cbegin(), sent.cend(), [&](const relaydev::Request &q) {
                        // A recipient with no mobile form is looked for under its raw number, so
                        // the check below can prove that no request carries it.
                        return q.field(QStringLiteral("toNum")) == number.value_or(r.number);
                    });
                if (!number) {
                    QVERIFY2(request == sent.cend(), qPrintable(r.number));
                    continue;
                }
                ++mobile;
                QVERIFY2(request != sent.cend(), qPrintable(r.number));
                // An error the relay recorded for this request is printed with the template's
                // code.
                QVERIFY2(request->error.isNull(), qPrintable(code + ": " + request->error));
                // The relay's filled text must equal the preview filled with this recipient's
                // name, character for character.
                QCOMPARE(request->text, compose::previewText(text, values, r.name));
            }
            // Equal counts mean that no request went to a number outside the mobile recipients and
            // that none was sent twice.
            QCOMPARE(sent.size(), mobile);
            compose::MessagePreview preview;
            preview.setRecipients(recipients);
            // The dialog's summary shows the same text the relay filled for the first request.
            QCOMPARE(preview.summarize(text, values).text, sent.first().text);
            if (code == QLatin1String("long107")) {
                // The listed text is cut to kListedCut, while the request ends with the template's
                // last word, so the preview had to read the whole text and not the list's.
                QVERIFY(listed.value("paternmatn").toString().size() == compose::kListedCut);
                QVERIFY(sent.first().text.endsWith(QStringLiteral("پایان")));
                QVERIFY(sent.first().text.contains(QStringLiteral("سالن & حیاط = + ?")));
                longChecked = true;
            }
            ++templates;
        }
    }
    QCOMPARE(templates, 10); // the sample page's nine and the long one
    QVERIFY(longChecked);
}

QTEST_GUILESS_MAIN(PreviewRelayTest)
#include "tst_previewrelay.moc"
