// Where the relay settings come from: defaults < relay.ini < environment.
#include "common/AppError.h"
#include "relay/Settings.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace std::chrono_literals;

class RelaySettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void layers_data();
    void layers();
    void unusableTimeoutIsAnError_data();
    void unusableTimeoutIsAnError();
    void acceptedAnswerAndParallelSends();
    void unreadableFileIsAnError_data();
    void unreadableFileIsAnError();
    void endpointUrls_data();
    void endpointUrls();
    void firstPlaceThereIsRead_data();
    void firstPlaceThereIsRead();
    void installedPlaces();
};

namespace {

// Returns the path of relay.ini in dir either way; a null text writes no file, while an empty but
// non-null text writes an empty one, which the empty-file row of firstPlaceThereIsRead relies on.
QString writeIni(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("relay.ini"));
    if (!text.isNull()) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
    return path;
}

// Each pair is split at its first equals sign, so "VARZILSMS_PRIMARY_URL=" gives that name an
// empty value instead of being skipped.
QProcessEnvironment environment(const QStringList &pairs)
{
    QProcessEnvironment env;
    for (const QString &p : pairs)
        env.insert(p.section(QLatin1Char('='), 0, 0), p.section(QLatin1Char('='), 1));
    return env;
}

} // namespace

void RelaySettingsTest::layers_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QStringList>("urls"); // template, primary, fallback
    QTest::addColumn<qlonglong>("connectMs");
    QTest::addColumn<qlonglong>("answerMs");

    // The built-in defaults, in the template, primary, fallback order of the urls column.
    const QStringList local{QStringLiteral("http://127.0.0.1:8470"),
                            QStringLiteral("http://127.0.0.1:8471"),
                            QStringLiteral("http://127.0.0.1:8472")};
    QTest::newRow("built-in defaults: the local relay")
        << QByteArray() << QStringList() << local << 10'000LL << 30'000LL;
    // Spaces around the equals sign, a comment line, an upper-case key and the relay section are
    // all accepted; keys the file does not name keep their defaults.
    QTest::newRow("relay.ini overrides the defaults it names")
        << QByteArray("; deployment\n[relay]\ntemplate_url = https://t.example.ir\n"
                      "ANSWER_TIMEOUT_MS=45000\n")
        << QStringList() << QStringList{QStringLiteral("https://t.example.ir"), local[1], local[2]}
        << 10'000LL << 45'000LL;
    // The fallback_url under the other section is ignored, so fallback stays the local default.
    QTest::newRow("keys before any section count, other sections do not")
        << QByteArray("primary_url=http://p.example.ir\n# note\n[other]\nfallback_url=http://no\n")
        << QStringList() << QStringList{local[0], QStringLiteral("http://p.example.ir"), local[2]}
        << 10'000LL << 30'000LL;
    // The empty primary URL in the environment does not replace the default, while the set values
    // beat the file's template URL and connect timeout; the answer timeout, named nowhere, stays
    // 30000.
    QTest::newRow("the environment overrides relay.ini")
        << QByteArray("[relay]\ntemplate_url=http://file\nconnect_timeout_ms=5000\n")
        << QStringList{QStringLiteral("VARZILSMS_TEMPLATE_URL=http://env:1"),
                       QStringLiteral("VARZILSMS_FALLBACK_URL=http://env:3"),
                       QStringLiteral("VARZILSMS_CONNECT_TIMEOUT_MS=700"),
                       QStringLiteral("VARZILSMS_PRIMARY_URL=")}
        << QStringList{QStringLiteral("http://env:1"), local[1], QStringLiteral("http://env:3")}
        << 700LL << 30'000LL;
}

void RelaySettingsTest::layers()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, env);
    QFETCH(QStringList, urls);
    QFETCH(qlonglong, connectMs);
    QFETCH(qlonglong, answerMs);

    QTemporaryDir dir;
    // Each row gets its own folder, so a file written for one row is never seen by another.
    const relay::Settings s = relay::Settings::load(writeIni(dir, ini), environment(env));
    QCOMPARE((QStringList{s.templateUrl, s.primaryUrl, s.fallbackUrl}), urls);
    QCOMPARE(qlonglong(s.connectTimeout.count()), connectMs);
    QCOMPARE(qlonglong(s.answerTimeout.count()), answerMs);
}

void RelaySettingsTest::unusableTimeoutIsAnError_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QString>("names"); // the message names the source

    // The rows cover both sources and each kind of check: numbers, regular expressions and the
    // parallel count, where 0 and 17 fail here while 1 and 16 load in
    // acceptedAnswerAndParallelSends.
    QTest::newRow("not a number in relay.ini")
        << QByteArray("connect_timeout_ms = ten\n") << QStringList()
        << QStringLiteral("connect_timeout_ms");
    QTest::newRow("zero in the environment")
        << QByteArray() << QStringList{QStringLiteral("VARZILSMS_ANSWER_TIMEOUT_MS=0")}
        << QStringLiteral("VARZILSMS_ANSWER_TIMEOUT_MS");
    QTest::newRow("negative in the environment")
        << QByteArray() << QStringList{QStringLiteral("VARZILSMS_CONNECT_TIMEOUT_MS=-5")}
        << QStringLiteral("VARZILSMS_CONNECT_TIMEOUT_MS");
    QTest::newRow("accepted answer that is no regular expression")
        << QByteArray("[relay]\naccepted_answer = (پذیرفته\n") << QStringList()
        << QStringLiteral("accepted_answer");
    // The message number's group (a relay's number for the message) written wrong.
    QTest::newRow("id group not closed")
        << QByteArray("[relay]\naccepted_answer = ^OK (?<id>[0-9]+$\n") << QStringList()
        << QStringLiteral("accepted_answer");
    // The value came from the environment, so the message must name the variable and not the
    // relay.ini key.
    QTest::newRow("id group named twice in the environment")
        << QByteArray()
        << QStringList{QStringLiteral("VARZILSMS_ACCEPTED_ANSWER=^OK (?<id>[0-9]+)|^ID (?<id>\\d+)")}
        << QStringLiteral("VARZILSMS_ACCEPTED_ANSWER");
    QTest::newRow("id group's name not closed")
        << QByteArray("accepted_answer = ^OK (?<id[0-9]+)\n") << QStringList()
        << QStringLiteral("accepted_answer");
    QTest::newRow("17 parallel sends")
        << QByteArray() << QStringList{QStringLiteral("VARZILSMS_PARALLEL_SENDS=17")}
        << QStringLiteral("VARZILSMS_PARALLEL_SENDS");
    QTest::newRow("no parallel sends")
        << QByteArray("parallel_sends=0\n") << QStringList() << QStringLiteral("parallel_sends");
}

void RelaySettingsTest::unusableTimeoutIsAnError()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, env);
    QFETCH(QString, names);

    QTemporaryDir dir;
    try {
        relay::Settings::load(writeIni(dir, ini), environment(env));
        // Reached only if load returned, so a setting that loads without an error fails the row.
        QFAIL("no error");
    } catch (const AppError &e) {
        // The message must name the key or variable that held the bad value, so the user knows
        // which source to change.
        QVERIFY2(e.message().contains(names), qPrintable(e.message()));
    }
}

// The send run's two settings: unset, from relay.ini, from the environment.
void RelaySettingsTest::acceptedAnswerAndParallelSends()
{
    QTemporaryDir dir;
    // With an absent file and an empty environment, no accepted-answer pattern is set and four
    // sends run in parallel.
    relay::Settings s = relay::Settings::load(writeIni(dir, QByteArray()), environment({}));
    QVERIFY(!s.acceptedAnswer);
    QCOMPARE(s.parallelSends, 4);

    // The quotes around the value are removed: if they were kept, neither alternative could match
    // the text below.
    s = relay::Settings::load(
        writeIni(dir, "[relay]\naccepted_answer = \"^OK|پذیرفته شد$\"\nparallel_sends = 1\n"),
        environment({}));
    QVERIFY(s.acceptedAnswer);
    // Only the second alternative can match here, and it is anchored at the end, so a longer
    // answer ending with the phrase matches.
    QVERIFY(s.acceptedAnswer->match(QStringLiteral("پیامک شماره 3 پذیرفته شد")).hasMatch());
    QVERIFY(!s.acceptedAnswer->match(QStringLiteral("اعتبار کافی نیست")).hasMatch());
    QCOMPARE(s.parallelSends, 1);

    // The environment's 16 beats the file's 2, and the unanchored \d+ finds 42 inside the answer.
    s = relay::Settings::load(writeIni(dir, "parallel_sends = 2\n"),
                              environment({QStringLiteral("VARZILSMS_PARALLEL_SENDS=16"),
                                           QStringLiteral("VARZILSMS_ACCEPTED_ANSWER=\\d+")}));
    QCOMPARE(s.parallelSends, 16);
    QVERIFY(s.acceptedAnswer->match(QStringLiteral("id 42")).hasMatch());

    // A group `id` names the relay's number for the message.
    s = relay::Settings::load(writeIni(dir, "accepted_answer = ^OK (?<id>[0-9]+)\n"),
                              environment({}));
    // The id group captures the digits after OK, so a relay answer like this yields the message
    // number 7301.
    QCOMPARE(s.acceptedAnswer->match(QStringLiteral("OK 7301 queued")).captured(u"id"),
             QStringLiteral("7301"));
}

// relay.ini is there but cannot be read: an error naming it, never the
// built-in local addresses, even when the environment names every value.
void RelaySettingsTest::unreadableFileIsAnError_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("a folder in its place") << true;
    QTest::newRow("no right to read it") << false;
}

void RelaySettingsTest::unreadableFileIsAnError()
{
    QFETCH(bool, folder);
#ifdef Q_OS_WIN
    if (!folder)
        QSKIP("Windows gives read rights by access lists, which Qt does not set");
#else
    if (!folder && geteuid() == 0)
        QSKIP("root reads a file whatever its rights");
#endif
    QTemporaryDir dir;
    // For the folder row nothing is written, so mkdir can put a folder at the path; the other row
    // writes a file and then leaves the owner only the right to write it.
    const QString path =
        writeIni(dir, folder ? QByteArray() : QByteArray("primary_url=http://x\n"));
    if (folder)
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    // Every URL is set in the environment, so the error can only come from the unreadable file and
    // not from a missing value.
    const QProcessEnvironment env =
        environment({QStringLiteral("VARZILSMS_TEMPLATE_URL=http://t"),
                     QStringLiteral("VARZILSMS_PRIMARY_URL=http://p"),
                     QStringLiteral("VARZILSMS_FALLBACK_URL=http://f")});
    try {
        relay::Settings::load(path, env);
        QFAIL("no error");
    } catch (const AppError &e) {
        // The path is compared in native separators, the form the message shows it in.
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(path)), qPrintable(e.message()));
    }
}

void RelaySettingsTest::endpointUrls_data()
{
    QTest::addColumn<QString>("base");
    QTest::newRow("plain") << QStringLiteral("http://relay.example.ir");
    QTest::newRow("trailing slash") << QStringLiteral("http://relay.example.ir/");
}

void RelaySettingsTest::endpointUrls()
{
    QFETCH(QString, base);
    relay::Settings s;
    // Template and fallback share the base with and without a trailing slash, and both rows must
    // give a single slash before varzil.
    s.templateUrl = s.fallbackUrl = base;
    s.primaryUrl = QStringLiteral("http://primary.example.ir");
    QCOMPARE(s.templateDownloadUrl(), QStringLiteral("http://relay.example.ir/varzil/smsdown.php"));
    QCOMPARE(s.fallbackSendUrl(), QStringLiteral("http://relay.example.ir/varzil/smsender.php"));
    // The primary URL is used as given, with no path appended.
    QCOMPARE(s.primarySendUrl(), QStringLiteral("http://primary.example.ir"));
}

// An installed program looks in the user's folder, then the computer's: the
// first file there is read whole, the others not at all.
void RelaySettingsTest::firstPlaceThereIsRead_data()
{
    QTest::addColumn<QByteArray>("user");     // null: no file
    QTest::addColumn<QByteArray>("computer"); // null: no file
    QTest::addColumn<QString>("primary");
    QTest::addColumn<qlonglong>("answerMs");

    const QByteArray none;
    QTest::newRow("neither: the built-in defaults")
        << none << none << QStringLiteral("http://127.0.0.1:8471") << 30'000LL;
    QTest::newRow("the computer's alone")
        << none << QByteArray("primary_url=http://etc\nanswer_timeout_ms=900\n")
        << QStringLiteral("http://etc") << 900LL;
    // The user's file names no answer timeout, and the computer's 900 is not merged in, so 30000
    // remains.
    QTest::newRow("the user's wins whole, the computer's unread")
        << QByteArray("primary_url=http://home\n")
        << QByteArray("primary_url=http://etc\nanswer_timeout_ms=900\n")
        << QStringLiteral("http://home") << 30'000LL;
    // A non-null empty text writes an empty file, and that file still counts as the user's: the
    // computer's primary URL is ignored and the default stays.
    QTest::newRow("an empty file of the user's still hides the computer's")
        << QByteArray("") << QByteArray("primary_url=http://etc\n")
        << QStringLiteral("http://127.0.0.1:8471") << 30'000LL;
}

void RelaySettingsTest::firstPlaceThereIsRead()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, computer);
    QFETCH(QString, primary);
    QFETCH(qlonglong, answerMs);

    QTemporaryDir home, etc;
    // The paths are given in search order, the user's first, and an empty environment keeps
    // variables from overriding what the files say.
    const relay::Settings s = relay::Settings::load(
        QStringList{writeIni(home, user), writeIni(etc, computer)}, QProcessEnvironment());
    QCOMPARE(s.primaryUrl, primary);
    QCOMPARE(qlonglong(s.answerTimeout.count()), answerMs);
}

void RelaySettingsTest::installedPlaces()
{
    // The application name chooses the varzilsms folder that the expected paths contain.
    QCoreApplication::setApplicationName(QStringLiteral("varzilsms"));
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("relay.ini");
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    // The user's %LOCALAPPDATA%\varzilsms, then the program's folder.
    const QString local = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QCOMPARE(relay::Settings::iniPaths(true),
             (QStringList{QDir(local).filePath(QStringLiteral("varzilsms/relay.ini")), beside}));
#else
    // Pointing XDG_CONFIG_HOME at the temporary folder puts the user's path there; it is unset
    // right after, so nothing later reads the changed environment.
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    const QStringList installed = relay::Settings::iniPaths(true);
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(installed, (QStringList{dir.filePath(QStringLiteral("varzilsms/relay.ini")),
                                     QStringLiteral("/etc/varzilsms/relay.ini")}));
#endif

    // When not installed, only the file beside the program is searched.
    QCOMPARE(relay::Settings::iniPaths(false), QStringList{beside});
    QCOMPARE(relay::Settings::iniPaths(), QStringList{beside}); // a build tree's rule
    // The flag is set back to false straight after reading, so the checks that follow keep the
    // build-tree rule.
    relay::Settings::setInstalled(true);
    const QStringList after = relay::Settings::iniPaths();
    relay::Settings::setInstalled(false);
    QCOMPARE(after.size(), 2);
#ifdef Q_OS_WIN
    QCOMPARE(after.last(), beside); // the folder the installer filled, after the user's
#else
    // On other systems an installed program does not look beside itself.
    QVERIFY(!after.contains(beside));
#endif

    // unreadable in the user's folder: an error, not the computer's file
    const QString user = dir.filePath(QStringLiteral("varzilsms/relay.ini"));
    // mkpath makes a folder where the user's relay.ini would be, so that place exists but cannot
    // be read as a file.
    QVERIFY(QDir().mkpath(user));
    QTemporaryDir etc;
    try {
        relay::Settings::load(QStringList{user, writeIni(etc, "primary_url=http://etc\n")},
                              QProcessEnvironment());
        QFAIL("no error");
    } catch (const AppError &e) {
        // The error names the user's place, which shows the search stopped there and did not move
        // on to the computer's file.
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(user)), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(RelaySettingsTest)
#include "tst_relaysettings.moc"
