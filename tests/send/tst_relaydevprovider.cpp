// relay-dev as the SMS provider: a send's pattern code looked up in the page
// it serves, the template filled by the program's own rendering, the final
// text recorded, refusals answered with a Persian error.
#include "common/AppError.h"
#include "message/Render.h"
#include "message/SendRequest.h"
#include "relay/Senderm.h"
#include "relay/TemplateParser.h"

#include "RelayDevServer.h"

#include <QJsonDocument>
#include <QtTest>

using namespace std::chrono_literals;
using message::Field;

namespace {

// Cleanup checks that this value never appears in any request's JSON record.
const QString kPassword = QStringLiteral("pw-7781");

// These are the four fields every post starts with. pattern_code is always at index 3, which
// refusals() relies on to drop it.
QList<Field> head(const QString &code)
{
    return {{QStringLiteral("user"), QStringLiteral("school1")},
            {QStringLiteral("pass"), kPassword},
            {QStringLiteral("toNum"), QStringLiteral("09121234567")},
            {QStringLiteral("pattern_code"), code}};
}

// Builds a one-template page: a header row of four cells, then one row with the code in its second
// cell and the template text in its third.
QString page(const QString &code, const QString &text)
{
    return QStringLiteral("<table><tr><th>a</th><th>b</th><th>c</th><th>d</th></tr>"
                          "<tr><td>s</td><td>%1</td><td>%2</td><td>1_1</td></tr></table>")
        .arg(code, text);
}

} // namespace

class RelayDevProviderTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sampleTemplatesAreFilledAsTheProgramRendersThem();
    void refusals_data();
    void refusals();
    void passwordIsNoVariable();
    void onlyAcceptedSendsHaveAText();
    void fixedAnswerStillRecordsTheText();

private:
    QString post(const QList<Field> &fields, const QString &path = QStringLiteral("/"));

    std::unique_ptr<relaydev::Server> m_relay;
    relay::Settings m_settings;
};

void RelayDevProviderTest::init()
{
    // A fresh server per test keeps recorded requests, injected failures and template pages from
    // carrying over.
    m_relay = std::make_unique<relaydev::Server>();
    m_relay->start();
    // Short timeouts bound how long a post to a failing endpoint can block the test.
    m_settings.connectTimeout = 2s;
    m_settings.answerTimeout = 5s;
}

void RelayDevProviderTest::cleanup()
{
    // Every request that reached the relay is checked, refused ones included, so a password leak
    // in an error record also fails.
    for (const relaydev::Request &r : m_relay->requests())
        QVERIFY(!QJsonDocument(r.toJson()).toJson().contains(kPassword.toUtf8()));
    m_relay.reset();
}

QString RelayDevProviderTest::post(const QList<Field> &fields, const QString &path)
{
    // Form-encodes the fields and posts them to the relay's base URL plus path, returning the
    // answer text. A failed post throws AppError, as onlyAcceptedSendsHaveAText shows.
    return relay::Senderm(message::encodeForm(fields), m_relay->baseUrl() + path, m_settings);
}

void RelayDevProviderTest::sampleTemplatesAreFilledAsTheProgramRendersThem()
{
    const QList<relay::TemplateRow> templates =
        relay::parseTemplatePage(QString::fromUtf8(relaydev::Server::samplePage())).rows;
    // The sample page must yield at least nine templates, so the loop below covers more than a
    // trivial page.
    QVERIFY(templates.size() >= 9);
    QList<Field> variables;
    for (const message::Variable &v : message::kVariables)
        variables.append({QString(v.token), QStringLiteral("«%1 ٪ 50%»").arg(v.token)});
    for (const relay::TemplateRow &t : templates) {
        // Cleared per template so constLast() is the request just made.
        m_relay->clearRequests();
        const QString answer = post(head(t.code) + variables);
        const relaydev::Request r = m_relay->requests().constLast();
        QVERIFY2(r.error.isNull(), qPrintable(r.error));
        QCOMPARE(r.text, message::renderTemplate(t.text, variables));
        QVERIFY(!r.text.contains(QStringLiteral("%stuname%")));
        QVERIFY(answer.contains(QStringLiteral("پذیرفته")));
        QCOMPARE(QJsonDocument(r.toJson()).object().value(QStringLiteral("text")).toString(),
                 r.text);
    }
    // One by hand: the sample page's first template.
    m_relay->clearRequests();
    // The second path is posted to and must fill the text just as the default path does. The
    // result for these four variables is checked word for word.
    post(head(QStringLiteral("ghayeb101")) + QList<Field>{{"stuname", "سارا"},
                                                          {"school", "فردوسی"},
                                                          {"day", "دوشنبه"},
                                                          {"date", "1403/08/01"}},
         QStringLiteral("/varzil/smsender.php"));
    QCOMPARE(m_relay->requests().constLast().text,
             QStringLiteral("ولی گرامی، فرزند شما سارا روز دوشنبه مورخ 1403/08/01 در مدرسه "
                            "فردوسی غایب بوده است."));
}

void RelayDevProviderTest::refusals_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("error");
    const QString sample = QString::fromUtf8(relaydev::Server::samplePage());
    // The four refusals cover an unknown code, which the error quotes back, no code at all, a
    // variable the template needs, and a page with no table.
    QTest::newRow("unknown pattern code")
        << sample << QStringLiteral("nosuch9") << QStringLiteral("کد الگوی «nosuch9»");
    QTest::newRow("no pattern code") << sample << QString() << QStringLiteral("کد الگوی");
    // takhir102 uses a variable not among the four sent, and the error must name it, time.
    QTest::newRow("a variable the template uses is missing")
        << sample << QStringLiteral("takhir102") << QStringLiteral("time");
    QTest::newRow("the page cannot be read")
        << QStringLiteral("<p>no table</p>") << QStringLiteral("ghayeb101")
        << QStringLiteral("فهرست قالب ها خوانده نشد");
}

void RelayDevProviderTest::refusals()
{
    QFETCH(QString, page);
    QFETCH(QString, code);
    QFETCH(QString, error);
    m_relay->setTemplatePage(page);
    QList<Field> fields = head(code);
    // A null code drops pattern_code entirely (index 3 in head), rather than sending it empty.
    if (code.isNull())
        fields.removeAt(3);
    fields += QList<Field>{
        {"stuname", "سارا"}, {"school", "فردوسی"}, {"day", "دوشنبه"}, {"date", "1403/08/01"}};
    const QString answer = post(fields);
    const relaydev::Request r = m_relay->requests().constLast();
    // A refusal records no text. Its error starts with the Persian word for error, and the same
    // error is the answer the sender gets back.
    QVERIFY(r.text.isNull());
    QVERIFY2(r.error.contains(error), qPrintable(r.error));
    QVERIFY(r.error.startsWith(QStringLiteral("خطا")));
    QCOMPARE(answer, r.error);
    QCOMPARE(QJsonDocument(r.toJson()).object().value(QStringLiteral("error")).toString(), r.error);
}

// Only template variables are filled: %user%, %pass% and %toNum% stay literal even though fields
// with those names were posted.
void RelayDevProviderTest::passwordIsNoVariable()
{
    // Nor is any other field that is not a template variable.
    m_relay->setTemplatePage(
        page(QStringLiteral("p1"), QStringLiteral("%user% %pass% %toNum% %stuname%")));
    post(head(QStringLiteral("p1")) + QList<Field>{{"stuname", "سارا"}});
    QCOMPARE(m_relay->requests().constLast().text, QStringLiteral("%user% %pass% %toNum% سارا"));
}

void RelayDevProviderTest::onlyAcceptedSendsHaveAText()
{
    // A 500 from the primary endpoint makes the post throw. That request is recorded with neither
    // text nor error, and its JSON has no "text" key.
    m_relay->setFailure(relaydev::Endpoint::Primary, relaydev::Failure::Status500);
    const QList<Field> fields =
        head(QStringLiteral("shahrie105")) +
        QList<Field>{{"stuname", "سارا"}, {"school", "فردوسی"}, {"mony", "120000"}};
    QVERIFY_THROWS_EXCEPTION(AppError, post(fields));
    // The same fields on the other path are accepted, and only that request gets the filled text.
    post(fields, QStringLiteral("/varzil/smsender.php"));
    const QList<relaydev::Request> requests = m_relay->requests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(requests.at(0).text.isNull() && requests.at(0).error.isNull());
    QVERIFY(!QJsonDocument(requests.at(0).toJson()).object().contains(QStringLiteral("text")));
    QVERIFY(requests.at(1).text.contains(QStringLiteral("مبلغ 120000 ریال")));
}

void RelayDevProviderTest::fixedAnswerStillRecordsTheText()
{
    // A fixed answer replaces the relay's own. The text is still recorded for p1, and p2, which is
    // not on the page, still records an error behind the same "OK".
    m_relay->setSendAnswer(QStringLiteral("OK"));
    // The page is served as raw UTF-8 bytes with an explicit charset, so the Persian template is
    // read from bytes rather than handed over as a QString.
    m_relay->setTemplatePageBytes(
        page(QStringLiteral("p1"), QStringLiteral("سلام %stuname%")).toUtf8(),
        "text/html; charset=utf-8");
    QCOMPARE(post(head(QStringLiteral("p1")) + QList<Field>{{"stuname", "سارا"}}),
             QStringLiteral("OK"));
    QCOMPARE(m_relay->requests().constLast().text, QStringLiteral("سلام سارا"));
    QCOMPARE(post(head(QStringLiteral("p2"))), QStringLiteral("OK"));
    QVERIFY(!m_relay->requests().constLast().error.isNull());
}

QTEST_GUILESS_MAIN(RelayDevProviderTest)
#include "tst_relaydevprovider.moc"
