/*
 * Keeps the stop list in table optout and reads typed or pasted texts into it. readOptOutEntries
 * cuts a text at entry ends and canonicalises each entry with canonicalMobile. addToOptOut stores
 * the numbers found, and optOutAddedText turns its counts into a sentence. Every statement that
 * takes several numbers gets them as one JSON array (jsonTexts), which json_each unpacks, so it
 * binds one value whatever the count.
 */
#include "message/OptOut.h"

#include "common/PersianNumber.h"
#include "message/MobileNumber.h"
#include "message/SqlFunctions.h"
#include "store/Sql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace message {

const QString kOptedOutTip = QStringLiteral("در فهرست لغو ارسال");
const QString kOptedOutOutcome = QStringLiteral("در فهرست لغو");

const QString kOptOutListSql =
    QStringLiteral("SELECT number, added, reason FROM optout ORDER BY added DESC, number");

namespace {

// Blanks, dashes and brackets are not entry ends, so a number written with spaces such as "0912
// 345 6789" reaches canonicalMobile as one entry.
bool isEntryEnd(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\t':
    case u',':
    case u'،':
    case u';':
    case u'؛':
    case 0x2028: // line and paragraph separators
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// A compact JSON array of the texts, for example ["09121234567","09351112233"], which json_each in
// the statements below turns back into one row per text.
QString jsonTexts(const QStringList &texts)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

} // namespace

OptOutEntries readOptOutEntries(const QString &text)
{
    OptOutEntries entries;
    QSet<QString> seenNumbers;
    QSet<QString> seenOthers;
    qsizetype start = 0;
    // Runs one step past the end so that the last entry, which has no end character after it, is
    // still read. An empty entry between two adjacent ends is no mobile number and is dropped
    // below as blank.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isEntryEnd(text.at(i)))
            continue;
        const QStringView entry = QStringView(text).mid(start, i - start);
        start = i + 1;
        // Duplicates are judged on the canonical form, so "+98 912 123 4567" after "09121234567"
        // is not taken twice.
        if (const std::optional<QString> number = canonicalMobile(entry)) {
            if (!seenNumbers.contains(*number)) {
                seenNumbers.insert(*number);
                entries.numbers << *number;
            }
            continue;
        }
        const QString shown = entry.trimmed().toString();
        if (shown.isEmpty() || seenOthers.contains(shown))
            continue;
        seenOthers.insert(shown);
        entries.notMobile << shown;
    }
    return entries;
}

OptOutAdded addToOptOut(const QSqlDatabase &db, const QString &text, const QString &solarDate,
                        const QString &reason)
{
    const OptOutEntries entries = readOptOutEntries(text);
    OptOutAdded outcome;
    outcome.notMobile = entries.notMobile;
    if (entries.numbers.isEmpty())
        return outcome;
    const QString why = reason.trimmed();
    // One statement for every number: the numbers are one bound value.
    store::Transaction all(db);
    // INSERT OR IGNORE skips numbers already keyed in optout, so numRowsAffected counts only new
    // rows. For example, three numbers with one listed before give added 2 and already 1. An empty
    // reason is bound as a null string, so the column holds NULL.
    QSqlQuery q = store::exec(
        db,
        QStringLiteral("INSERT OR IGNORE INTO optout (number, added, reason) "
                       "SELECT value, ?, ? FROM json_each(?)"),
        {solarDate, why.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(why),
         jsonTexts(entries.numbers)});
    outcome.added = q.numRowsAffected();
    all.commit();
    outcome.already = int(entries.numbers.size()) - outcome.added;
    return outcome;
}

QString optOutAddedText(const OptOutAdded &added)
{
    QStringList parts;
    // The added count is always stated, even when it is 0. The other two parts appear only when
    // nonzero, so added 2, already 1 and no others give two parts joined by «؛ » and ended by a
    // full stop.
    parts << QStringLiteral("%1 شماره به «فهرست لغو ارسال» افزوده شد")
                 .arg(common::persianNumber(added.added));
    if (added.already > 0)
        parts << QStringLiteral("%1 شماره از پیش در فهرست بود و همان گونه ماند")
                     .arg(common::persianNumber(added.already));
    if (!added.notMobile.isEmpty())
        parts << QStringLiteral("%1 مورد شماره همراه نبود و افزوده نشد")
                     .arg(common::persianNumber(int(added.notMobile.size())));
    return parts.join(QStringLiteral("؛ ")) + QStringLiteral(".");
}

int removeFromOptOut(const QSqlDatabase &db, const QStringList &numbers)
{
    if (numbers.isEmpty())
        return 0;
    QSqlQuery q = store::exec(
        db, QStringLiteral("DELETE FROM optout WHERE number IN (SELECT value FROM json_each(?))"),
        {jsonTexts(numbers)});
    return q.numRowsAffected();
}

QSet<QString> readOptOut(const QSqlDatabase &db)
{
    QSqlQuery q = store::prepare(db, QStringLiteral("SELECT number FROM optout"), true);
    store::exec(q);
    QSet<QString> listed;
    while (q.next())
        listed.insert(q.value(0).toString());
    return listed;
}

QSet<QString> readOptOutAmong(const QSqlDatabase &db, const QStringList &numbers)
{
    // Numbers that are no mobile number cannot be on the list and are dropped here. If none is
    // left, no query runs and the set is empty.
    QStringList canonical;
    canonical.reserve(numbers.size());
    for (const QString &number : numbers)
        if (const std::optional<QString> c = canonicalMobile(number))
            canonical << *c;
    QSet<QString> listed;
    if (canonical.isEmpty())
        return listed;
    QSqlQuery q = store::exec(db,
                              QStringLiteral("SELECT number FROM optout WHERE number IN (SELECT "
                                             "value FROM json_each(?))"),
                              {jsonTexts(canonical)});
    while (q.next())
        listed.insert(q.value(0).toString());
    return listed;
}

bool isOptedOut(const QSet<QString> &listed, QStringView number)
{
    if (listed.isEmpty())
        return false;
    const std::optional<QString> canonical = canonicalMobile(number);
    return canonical && listed.contains(*canonical);
}

QString optedOutSql(const QString &numberColumn)
{
    // The column goes through the SQL function named by kCanonicalMobileSql, so a stored number in
    // any accepted written form meets the canonical keys of optout.
    return QStringLiteral("EXISTS (SELECT 1 FROM optout WHERE optout.number = %1(%2))")
        .arg(QLatin1StringView(kCanonicalMobileSql), numberColumn);
}

} // namespace message
