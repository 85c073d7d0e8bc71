/*
 * Builds a Settings value from the built-in defaults, then one relay.ini file, then the process
 * environment, checking each value it takes. The argument-free load() picks the ini search list
 * from a process-wide flag set by setInstalled(). It reads the first listed path that exists and
 * passes it, with the system environment, to the single-file load(). readIni turns the file into a
 * map with lowercase keys; each Key pairs an ini key with its environment variable. The parsers
 * for time-outs, patterns and parallel counts throw AppError naming where a bad value came from.
 */
#include "relay/Settings.h"

#include "common/AppError.h"
#include "common/ShownPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <atomic>

namespace relay {

namespace {

QString joinPath(QString base, QLatin1StringView path)
{
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + path;
}

// A small, predictable reader for relay.ini: "key = value" lines, comments
// starting with ';' or '#', keys taken before any section or in [relay].
// No file gives no values; a file that cannot be read throws AppError
// naming it.
QHash<QString, QString> readIni(const QString &path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.exists())
        return values; // no file: the defaults
    // A file that is there but cannot be read must not leave the program
    // talking to the built-in addresses unseen.
    const auto unreadable = [&] {
        return AppError(QStringLiteral("پرونده تنظیمات سرویس پیامک خوانده نمی شود:\n%1\n%2")
                            .arg(shownPath(path), file.errorString()));
    };
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw unreadable();
    const QByteArray text = file.readAll();
    // readAll can return part of the file on failure; this check keeps a partial read from being
    // applied.
    if (file.error() != QFileDevice::NoError)
        throw unreadable();
    QString section;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Section names are lowercased, so [Relay] also counts; any other section hides its
            // keys until a later [relay] header.
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq <= 0 skips lines without '=' and lines with an empty key; the value starts after the
        // first '=', so "a = b=c" gives "b=c".
        if (eq <= 0 || !(section.isEmpty() || section == QLatin1String("relay")))
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // Only one pair of surrounding quotes is removed: "\"x\"" becomes x, while a lone "\""
        // stays as it is.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
            value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // A repeated key keeps its last value, because insert replaces the earlier one.
        values.insert(line.left(eq).trimmed().toLower(), value);
    }
    return values;
}

std::chrono::milliseconds timeout(const QString &text, const QString &where)
{
    bool ok = false;
    const qlonglong ms = text.trimmed().toLongLong(&ok);
    // Accepts 1 to 86,400,000 ms (one day); "0", "-5", "abc" or "1.5" throw with the source and
    // the raw text.
    if (!ok || ms <= 0 || ms > 24LL * 3600 * 1000)
        throw AppError(QStringLiteral("مقدار نادرست برای زمان انتظار در %1: %2").arg(where, text));
    return std::chrono::milliseconds(ms);
}

std::optional<QRegularExpression> pattern(const QString &text, const QString &where)
{
    QRegularExpression rule(text);
    // An invalid expression throws with Qt's own error text, so a typo is never stored as a
    // pattern that matches nothing.
    if (!rule.isValid())
        throw AppError(QStringLiteral("الگوی پاسخ پذیرفته در %1 عبارت باقاعده درستی نیست (%2): %3")
                           .arg(where, rule.errorString(), text));
    return rule;
}

int parallelCount(const QString &text, const QString &where)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // Anything outside 1 to kMaxParallelSends, or not a whole number, throws.
    if (!ok || n < 1 || n > Settings::kMaxParallelSends)
        throw AppError(QStringLiteral("مقدار نادرست برای شمار ارسال های هم زمان در %1 (از ۱ تا "
                                      "۱۶): %2")
                           .arg(where, text));
    return n;
}

struct Key
{
    const char *ini;
    const char *env;
};

constexpr Key kTemplate{"template_url", "VARZILSMS_TEMPLATE_URL"};
constexpr Key kPrimary{"primary_url", "VARZILSMS_PRIMARY_URL"};
constexpr Key kFallback{"fallback_url", "VARZILSMS_FALLBACK_URL"};
constexpr Key kConnect{"connect_timeout_ms", "VARZILSMS_CONNECT_TIMEOUT_MS"};
constexpr Key kAnswer{"answer_timeout_ms", "VARZILSMS_ANSWER_TIMEOUT_MS"};
constexpr Key kAccepted{"accepted_answer", "VARZILSMS_ACCEPTED_ANSWER"};
constexpr Key kParallel{"parallel_sends", "VARZILSMS_PARALLEL_SENDS"};

} // namespace

QString Settings::templateDownloadUrl() const
{
    return joinPath(templateUrl, QLatin1StringView("/varzil/smsdown.php"));
}

QString Settings::primarySendUrl() const
{
    return primaryUrl;
}

QString Settings::fallbackSendUrl() const
{
    return joinPath(fallbackUrl, QLatin1StringView("/varzil/smsender.php"));
}

namespace {
// Process-wide and atomic, so setInstalled() and a later load() on another thread do not race on
// it.
std::atomic<bool> installedPlaces{false};
} // namespace

QStringList Settings::iniPaths(bool installed)
{
    const QString fileName = QStringLiteral("relay.ini");
    // Without a QCoreApplication the program folder is unknown, so the working folder stands in
    // for it.
    const QString programFolder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QString beside = QDir(programFolder).filePath(fileName);
    if (!installed)
        return {beside};
    QStringList paths;
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // An empty location is left out, so the list may hold only the computer-wide path.
    if (!user.isEmpty())
        paths << QDir(user).filePath(fileName);
#ifdef Q_OS_WIN
    paths << beside;
#else
    paths << QStringLiteral("/etc/varzilsms/") + fileName;
#endif
    return paths;
}

void Settings::setInstalled(bool installed)
{
    installedPlaces = installed;
}

QStringList Settings::iniPaths()
{
    return iniPaths(installedPlaces);
}

Settings Settings::load()
{
    return load(iniPaths(), QProcessEnvironment::systemEnvironment());
}

Settings Settings::load(const QStringList &iniPaths, const QProcessEnvironment &env)
{
    for (const QString &path : iniPaths) {
        // exists() is true for a file that cannot be read, and for a folder
        // in its place: both are errors naming it, not a reason to go on.
        if (QFileInfo::exists(path))
            return load(path, env);
    }
    // No file found: the empty path reads as a missing file in readIni, so only the defaults and
    // the environment apply.
    return load(QString(), env);
}

Settings Settings::load(const QString &iniPath, const QProcessEnvironment &env)
{
    Settings s;
    const QHash<QString, QString> ini = readIni(iniPath);
    const QString iniName = QDir::toNativeSeparators(iniPath);

    // Applies the file's value, then the environment's, to one setting.
    auto apply = [&](const Key &key, auto &&set) {
        const QString iniKey = QString::fromLatin1(key.ini);
        // An empty file value keeps the default. The environment is applied second and wins: 5000
        // in the file and 2000 in the environment give 2000 ms. Both are checked, so a bad file
        // value throws even when the environment would replace it.
        if (ini.contains(iniKey) && !ini.value(iniKey).isEmpty())
            set(ini.value(iniKey), iniName + QStringLiteral(" (") + iniKey + QLatin1Char(')'));
        const QString envKey = QString::fromLatin1(key.env);
        const QString envValue = env.value(envKey);
        // Only blankness is tested; the untrimmed text goes to set, and pattern() uses it as it
        // stands, leading spaces included.
        if (!envValue.trimmed().isEmpty())
            set(envValue, envKey);
    };
    auto url = [](QString &field) {
        // URLs are not checked here: the trimmed text is stored as it is.
        return [&field](const QString &v, const QString &) { field = v.trimmed(); };
    };
    auto ms = [](std::chrono::milliseconds &field) {
        return [&field](const QString &v, const QString &where) { field = timeout(v, where); };
    };
    apply(kTemplate, url(s.templateUrl));
    apply(kPrimary, url(s.primaryUrl));
    apply(kFallback, url(s.fallbackUrl));
    apply(kConnect, ms(s.connectTimeout));
    apply(kAnswer, ms(s.answerTimeout));
    apply(kAccepted,
          [&s](const QString &v, const QString &where) { s.acceptedAnswer = pattern(v, where); });
    apply(kParallel, [&s](const QString &v, const QString &where) {
        s.parallelSends = parallelCount(v, where);
    });
    return s;
}

} // namespace relay
