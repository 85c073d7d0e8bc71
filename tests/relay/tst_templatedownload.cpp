// The template download end to end: relay-dev on loopback, Senderm, the
// parser and a real SQLite file.
#include "common/AppError.h"
#include "relay/Relay.h"
#include "store/Sql.h"
#include "support/RelaySettings.h"
#include "support/Rows.h"
#include "support/TempDatabase.h"

#include "RelayDevServer.h"

#include <QtTest>

#include <memory>

using namespace std::chrono_literals;
using relaydev::Failure;

// Runs relay::downloadTemplates end to end: a loopback relaydev::Server serves a template page,
// and the download parses it into the SmsPatern table of a temporary SQLite database. init creates
// the database, starts the server and builds settings that point at it with 2 s time-outs; cleanup
// stops the server before removing the database. Tests seed an old row with seedOldRow, run the
// download and read the table back through storedRows, so they can see whether the old row
// survives.
class TemplateDownloadTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void samplePageInEachCharset_data();
    void samplePageInEachCharset();
    void failedDownloadKeepsRows_data();
    void failedDownloadKeepsRows();
    void manyMegabytePage();

private:
    // Returns each row as its four columns joined by '|', e.g. "s|old|قدیمی|1", ordered by
    // paterncode.
    QStringList storedRows() const;
    void seedOldRow() const;

    std::unique_ptr<testsupport::TempDatabase> m_db;
    std::unique_ptr<relaydev::Server> m_relay;
    relay::Settings m_settings;
};

void TemplateDownloadTest::init()
{
    m_db = std::make_unique<testsupport::TempDatabase>(QStringLiteral("download-test"));
    m_relay = std::make_unique<relaydev::Server>();
    m_relay->start();
    // Points the settings at this test's server, with 2 s for the connect and 2 s for the answer.
    m_settings = testsupport::relaySettings(m_relay->baseUrl(), 2s, 2s);
}

void TemplateDownloadTest::cleanup()
{
    m_relay.reset();
    m_db.reset();
}

QStringList TemplateDownloadTest::storedRows() const
{
    return testsupport::rowTexts(m_db->connection(),
                                 QStringLiteral("SELECT sort, paterncode, paternmatn, panelcode "
                                                "FROM SmsPatern ORDER BY paterncode"));
}

void TemplateDownloadTest::seedOldRow() const
{
    store::exec(m_db->connection(),
                QStringLiteral("INSERT INTO SmsPatern VALUES ('s', 'old', 'قدیمی', '1')"));
}

void TemplateDownloadTest::samplePageInEachCharset_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::newRow("UTF-8") << QByteArray("UTF-8");
    QTest::newRow("windows-1256") << QByteArray("windows-1256");
}

void TemplateDownloadTest::samplePageInEachCharset()
{
    QFETCH(QByteArray, charset);
    // windows-1256 has no Farsi yeh: pages in it write the Arabic one.
    const bool legacy = charset != "UTF-8";
    auto inCharset = [legacy](QString text) {
        // The same replacement is applied to the served page and to the expected row, so both
        // sides match in either charset.
        return legacy ? text.replace(QChar(0x06CC), QChar(0x064A)) : text;
    };
    m_relay->setTemplatePage(inCharset(QString::fromUtf8(relaydev::Server::samplePage())));
    m_relay->setCharset(charset);
    seedOldRow();

    relay::downloadTemplates(m_db->connection(), m_settings);

    const QStringList rows = storedRows();
    // Nine rows in all, six with sort 's' and three with 't', as counted below.
    QCOMPARE(rows.size(), 9);
    QVERIFY(rows.contains(inCharset(QStringLiteral(
        "s|ghayeb101|ولی گرامی، فرزند شما %stuname% روز %day% مورخ %date% در مدرسه %school% غایب "
        "بوده است.|1_1_1_1_0_0_0_0_0_0_0"))));
    int students = 0, teachers = 0;
    for (const QString &r : rows) {
        const QStringList v = r.split(QLatin1Char('|'));
        students += v[0] == QLatin1String("s");
        teachers += v[0] == QLatin1String("t");
        // Each panelcode splits on '_' into exactly 11 fields.
        QCOMPARE(v[3].split(QLatin1Char('_')).size(), 11);
    }
    QCOMPARE(students, 6);
    QCOMPARE(teachers, 3);

    // The request: an empty POST to the template-download endpoint.
    const QList<relaydev::Request> got = m_relay->requests();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].target, QByteArray("/varzil/smsdown.php"));
    // The download sends an empty POST, so its Content-Length is 0.
    QCOMPARE(got[0].header("Content-Length"), QByteArray("0"));
}

void TemplateDownloadTest::failedDownloadKeepsRows_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("page"); // used when failure is None
    QTest::newRow("status 500") << int(Failure::Status500) << QString();
    QTest::newRow("connection closed") << int(Failure::CloseConnection) << QString();
    QTest::newRow("no answer") << int(Failure::NoAnswer) << QString();
    QTest::newRow("error page without a table")
        << int(Failure::None) << QStringLiteral("<html><body>سرویس در دسترس نیست</body></html>");
}

void TemplateDownloadTest::failedDownloadKeepsRows()
{
    QFETCH(int, failure);
    QFETCH(QString, page);
    seedOldRow();
    // 300 ms keeps the NoAnswer row short.
    m_settings.answerTimeout = 300ms;
    m_relay->setFailure(relaydev::Endpoint::Templates, Failure(failure));
    if (!page.isNull())
        m_relay->setTemplatePage(page);

    QVERIFY_THROWS_EXCEPTION(AppError, relay::downloadTemplates(m_db->connection(), m_settings));
    // Only the seeded row remains, so every failure, including a page without a table, leaves the
    // stored rows untouched.
    QCOMPARE(storedRows(), QStringList{QStringLiteral("s|old|قدیمی|1")});
}

void TemplateDownloadTest::manyMegabytePage()
{
    QString page = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><table>"
                                  "<tr><th>a</th><th>b</th><th>c</th><th>d</th></tr>\n");
    const int rows = 30'000;
    for (int i = 0; i < rows; ++i)
        page += QStringLiteral("<tr><td>s</td><td>code%1</td><td>ولی گرامی، این متن آزمایشی "
                               "شماره %1 برای سنجش یک پاسخ بزرگ است.</td>"
                               "<td>1_1_1_1_0_0_0_0_0_0_0</td></tr>\n")
                    .arg(i);
    page += QStringLiteral("</table></body></html>");
    m_relay->setTemplatePage(page);
    // Over 5 MB of UTF-8 checks that a many-megabyte answer is read in full.
    QVERIFY(page.toUtf8().size() > 5'000'000);

    relay::downloadTemplates(m_db->connection(), m_settings);

    QSqlQuery q = store::exec(m_db->connection(), QStringLiteral("SELECT count(*) FROM SmsPatern"));
    QVERIFY(q.next());
    // Every generated row must be stored, 30000 of them.
    QCOMPARE(q.value(0).toInt(), rows);
}

QTEST_GUILESS_MAIN(TemplateDownloadTest)
#include "tst_templatedownload.moc"
