// The send request: its fields in the relay protocol's order with the
// not-used marker, the form encoding of its body, and the template rendering
// the local relay and the preview share.
#include "account/Account.h"
#include "message/Render.h"
#include "message/SendRequest.h"
#include "support/Protocol.h"
#include "support/TempDatabase.h"

#include <QUrlQuery>
#include <QtTest>

using message::QueuedMessage;

namespace {

// A row whose eleven variables all hold `value`.
QueuedMessage rowWithVariables(const QString &value)
{
    QueuedMessage m;
    m.number = QStringLiteral("09121234567");
    m.templateCode = QStringLiteral("p1");
    // The brace list of pointers lets one loop write all eleven variable fields. A variable added
    // to QueuedMessage but not to this list keeps its default value in every row built here.
    for (QString *v : {&m.recipientName, &m.schoolName, &m.weekday, &m.date, &m.time, &m.session,
                       &m.lesson, &m.ceremony, &m.place, &m.reason, &m.amount})
        *v = value;
    return m;
}

// The four fields every expected body starts with, in the order requestBody emits them. user and
// pass come from the Account built in body(); toNum and pattern_code come from rowWithVariables.
const QString kHead = QStringLiteral("user=u&pass=p&toNum=09121234567&pattern_code=p1");

} // namespace

// A data-driven test: each *_data slot fills a table of named rows, and QtTest runs the matching
// slot once per row, which reads the columns back with QFETCH.
class SendRequestTest : public QObject
{
    Q_OBJECT

private slots:
    void body_data();
    void body();
    void noAccountRowSendsEmptyUserAndPass();
    void encoding_data();
    void encoding();
    void render_data();
    void render();
};

void SendRequestTest::body_data()
{
    QTest::addColumn<QueuedMessage>("row");
    QTest::addColumn<QString>("expected");

    // When every variable holds the not-used marker "-1", no variable pair is written at all, so
    // the whole body is just the head.
    QTest::newRow("all markers") << rowWithVariables(QStringLiteral("-1")) << kHead;
    // The marker is still recognised with blanks, tabs and line breaks around it. Only the trimmed
    // text "-1" counts, as the "-10" row below shows.
    QTest::newRow("-1 among blanks and controls")
        << rowWithVariables(QStringLiteral(" \t-1\r\n ")) << kHead;
    // Expected body built from kProtocolVariables, so each variable is listed in the protocol's
    // order, whatever order the row's fields were set in.
    QString all = kHead;
    for (const QString &name : testsupport::kProtocolVariables)
        all += QStringLiteral("&%1=-10").arg(name);
    QTest::newRow("-10 is sent") << rowWithVariables(QStringLiteral("-10")) << all;
    QString empty = kHead;
    for (const QString &name : testsupport::kProtocolVariables)
        empty += QStringLiteral("&%1=").arg(name);
    // An empty value is sent as a bare "name=" pair, not dropped. Only the marker leaves a
    // variable out.
    QTest::newRow("empty is sent") << rowWithVariables(QStringLiteral("")) << empty;
    // A null QString is treated exactly like an empty one.
    QTest::newRow("NULL is sent empty") << rowWithVariables(QString()) << empty;
    QString blanks = kHead;
    for (const QString &name : testsupport::kProtocolVariables)
        blanks += QStringLiteral("&%1=+x+").arg(name);
    QTest::newRow("sent values keep their blanks")
        << rowWithVariables(QStringLiteral(" x ")) << blanks;

    // Three variables are set and the rest stay markers. The expected order is stuname, date, mony
    // even though amount is assigned first, and the slash is encoded as %2F.
    QueuedMessage some = rowWithVariables(QStringLiteral("-1"));
    some.amount = QStringLiteral("500");
    some.recipientName = QStringLiteral("a");
    some.date = QStringLiteral("1403/01/02");
    QTest::newRow("order of the protocol, used ones only")
        << some << kHead + QStringLiteral("&stuname=a&date=1403%2F01%2F02&mony=500");

    // A mobile number however the queue holds it goes in its one form.
    const std::pair<const char *, QString> forms[] = {
        {"09", QStringLiteral("09121234567")},
        {"9 without the 0", QStringLiteral("9121234567")},
        {"98", QStringLiteral("989121234567")},
        {"0098", QStringLiteral("00989121234567")},
        {"+98 in groups", QStringLiteral("+98 912 123 4567")},
        {"dashes, blanks at the ends", QStringLiteral(" 0912-123-4567 ")},
        {"Persian digits", QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷")},
        {"Arabic-Indic digits", QStringLiteral("٠٩١٢١٢٣٤٥٦٧")},
    };
    // Whether stored as 9…, 98…, 0098…, +98 with groups, with dashes and outer blanks, or in
    // Persian or Arabic-Indic digits, each mobile number must come out as toNum=09121234567,
    // matching kHead.
    for (const auto &[name, stored] : forms) {
        QueuedMessage mobile = rowWithVariables(QStringLiteral("-1"));
        mobile.number = stored;
        // addRow formats the row name printf-style, giving each form its own row name.
        QTest::addRow("toNum canonical: %s", name) << mobile << kHead;
    }
    // Not a mobile number (the send run does not request it): as stored.
    QueuedMessage number = rowWithVariables(QStringLiteral("-1"));
    // " 0912 " fails the mobile check, so it is sent untrimmed with its blanks as "+". A null
    // template code becomes an empty pattern_code.
    number.number = QStringLiteral(" 0912 ");
    number.templateCode = QString();
    QTest::newRow("no mobile number as stored, NULL pattern code empty")
        << number << QStringLiteral("user=u&pass=p&toNum=+0912+&pattern_code=");

    // Number and template code set to "-1" are still sent, because the marker rule is applied to
    // the eleven variables only.
    QueuedMessage marker = rowWithVariables(QStringLiteral("-1"));
    marker.number = QStringLiteral("-1");
    marker.templateCode = QStringLiteral("-1");
    QTest::newRow("the marker rule is for variables only")
        << marker << QStringLiteral("user=u&pass=p&toNum=-1&pattern_code=-1");
}

void SendRequestTest::body()
{
    QFETCH(QueuedMessage, row);
    QFETCH(QString, expected);
    // Only user "u" and pass "p" are set. The two remaining Account members stay default, and no
    // expected body contains anything else taken from the account.
    const account::Account account{QStringLiteral("u"), QStringLiteral("p"), {}, {}};
    QCOMPARE(message::requestBody(account, row), expected);
}

void SendRequestTest::noAccountRowSendsEmptyUserAndPass()
{
    // A fresh temporary database with no account row. readAccount still returns an Account, with
    // empty user and pass, and the request keeps both fields.
    testsupport::TempDatabase db(QStringLiteral("noaccount"));
    const account::Account account = account::readAccount(db.connection());
    const QList<message::Field> fields =
        message::requestFields(account, rowWithVariables(QStringLiteral("-1")));
    // Four fields: user, pass, toNum and pattern_code. Every variable holds the marker, so none is
    // added.
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields.at(0), message::Field(QStringLiteral("user"), QStringLiteral("")));
    QCOMPARE(fields.at(1), message::Field(QStringLiteral("pass"), QStringLiteral("")));
    QVERIFY(message::requestBody(account, rowWithVariables(QStringLiteral("-1")))
                .startsWith(QLatin1String("user=&pass=&toNum=09121234567")));
}

void SendRequestTest::encoding_data()
{
    // Characters with a meaning in a form (&, =, +, %) are percent-encoded, and a blank becomes
    // "+". Letters, digits and *-._ are kept. Every other character, non-ASCII included, is
    // written as its UTF-8 bytes, each as upper-case %XX.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("ampersand") << QStringLiteral("a&b") << QStringLiteral("a%26b");
    QTest::newRow("equals") << QStringLiteral("a=b") << QStringLiteral("a%3Db");
    QTest::newRow("plus") << QStringLiteral("1+1") << QStringLiteral("1%2B1");
    QTest::newRow("percent") << QStringLiteral("50%") << QStringLiteral("50%25");
    QTest::newRow("blank") << QStringLiteral("a b") << QStringLiteral("a+b");
    QTest::newRow("line breaks") << QStringLiteral("a\r\nb") << QStringLiteral("a%0D%0Ab");
    QTest::newRow("kept as they are") << QStringLiteral("Az09*-._") << QStringLiteral("Az09*-._");
    QTest::newRow("others") << QStringLiteral("~/?#'\"") << QStringLiteral("%7E%2F%3F%23%27%22");
    QTest::newRow("Persian") << QStringLiteral("علی") << QStringLiteral("%D8%B9%D9%84%DB%8C");
    QTest::newRow("emoji") << QStringLiteral("😀") << QStringLiteral("%F0%9F%98%80");
}

void SendRequestTest::encoding()
{
    QFETCH(QString, value);
    QFETCH(QString, encoded);
    // encodeForm takes a list of name/value pairs and joins each as name=value.
    const QString body = message::encodeForm({{QStringLiteral("a_b"), value}});
    QCOMPARE(body, QStringLiteral("a_b=") + encoded);
    // A form decoder gets the value back.
    QUrlQuery query(QString(body).replace(u'+', QStringLiteral("%20")));
    // Full decoding must give back the exact input, showing the encoding loses nothing, including
    // for surrogate pairs.
    QCOMPARE(query.queryItemValue(QStringLiteral("a_b"), QUrl::FullyDecoded), value);
}

void SendRequestTest::render_data()
{
    using Fields = QList<QPair<QString, QString>>;
    QTest::addColumn<QString>("text");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("unfilled");

    // Shared fields. The "mony" value holds a percent sign so a row can show that inserted values
    // are not scanned again for tokens.
    const Fields f{{QStringLiteral("stuname"), QStringLiteral("علی")},
                   {QStringLiteral("day"), QStringLiteral("شنبه")},
                   {QStringLiteral("mony"), QStringLiteral("50%")}};
    QTest::newRow("every token") << QStringLiteral("%stuname% روز %day%") << f
                                 << QStringLiteral("علی روز شنبه") << QStringList();
    // A token with no matching field is left in the text as written, and its name is reported
    // through the unfilled list.
    QTest::newRow("absent field stays")
        << QStringLiteral("%day% مورخ %date%") << f << QStringLiteral("شنبه مورخ %date%")
        << QStringList{QStringLiteral("date")};
    QTest::newRow("repeated") << QStringLiteral("%day%، %day%") << f << QStringLiteral("شنبه، شنبه")
                              << QStringList();
    QTest::newRow("adjacent") << QStringLiteral("%day%%stuname%") << f << QStringLiteral("شنبهعلی")
                              << QStringList();
    // Each unfilled name is reported once, in the order it is first met.
    QTest::newRow("unknown listed once")
        << QStringLiteral("%foo% و %foo% و %bar%") << f << QStringLiteral("%foo% و %foo% و %bar%")
        << QStringList{QStringLiteral("foo"), QStringLiteral("bar")};
    // Scanning resumes after the replaced token, so in "%mony%day%" the "%" coming from "50%"
    // cannot pair with "day%". The result is "50%day%".
    QTest::newRow("percent in a value is not read again")
        << QStringLiteral("%mony%day%") << f << QStringLiteral("50%day%") << QStringList();
    QTest::newRow("a lone percent sign") << QStringLiteral("۵۰% تخفیف برای %stuname%") << f
                                         << QStringLiteral("۵۰% تخفیف برای علی") << QStringList();
    // The first two signs enclose no name, so the first "%" stays literal. The second opens
    // "%stuname%", and the last "%" stays as well.
    QTest::newRow("doubled percent signs")
        << QStringLiteral("%%stuname%%") << f << QStringLiteral("%علی%") << QStringList();
    // A blank inside, only digits, or a blank before the closing sign means there is no name. Such
    // text is kept and is not listed as unfilled either.
    QTest::newRow("not a name") << QStringLiteral("% stuname% %1% %day %") << f
                                << QStringLiteral("% stuname% %1% %day %") << QStringList();
    // Names match case-sensitively, and the unfilled list keeps the name's case as written.
    QTest::newRow("letter case counts")
        << QStringLiteral("%StuName%") << f << QStringLiteral("%StuName%")
        << QStringList{QStringLiteral("StuName")};
    // When two fields share a name, the first in the list wins.
    QTest::newRow("first field of a name") << QStringLiteral("%day%")
                                           << Fields{{QStringLiteral("day"), QStringLiteral("1")},
                                                     {QStringLiteral("day"), QStringLiteral("2")}}
                                           << QStringLiteral("1") << QStringList();
    QTest::newRow("empty value") << QStringLiteral("[%day%]")
                                 << Fields{{QStringLiteral("day"), QString()}}
                                 << QStringLiteral("[]") << QStringList();
    // Null text gives an empty result; QCOMPARE treats null and empty QStrings as equal.
    QTest::newRow("no text") << QString() << f << QString() << QStringList();
    QTest::newRow("ends in an open token")
        << QStringLiteral("a %day") << f << QStringLiteral("a %day") << QStringList();
}

void SendRequestTest::render()
{
    using Fields = QList<QPair<QString, QString>>;
    QFETCH(QString, text);
    QFETCH(Fields, fields);
    QFETCH(QString, expected);
    QFETCH(QStringList, unfilled);
    QStringList left;
    // The unfilled names come back through the optional out pointer. The second call, without it,
    // must give the same text.
    QCOMPARE(message::renderTemplate(text, fields, &left), expected);
    QCOMPARE(left, unfilled);
    QCOMPARE(message::renderTemplate(text, fields), expected);
}

QTEST_GUILESS_MAIN(SendRequestTest)
#include "tst_sendrequest.moc"
