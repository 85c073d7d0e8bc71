#include "send/SendLog.h"

#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "common/PersianText.h"
#include "common/SolarCalendar.h"
#include "common/Trim.h"
#include "message/OptOut.h"
#include "message/Render.h"
#include "message/SqlFunctions.h"
#include "message/Variables.h"
#include "roster/XlsWriter.h"
#include "store/Roster.h"
#include "store/Sql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMetaType>
#include <QSqlError>

#include <algorithm>

namespace sending {

const QString kAnswered = QStringLiteral("answered");
const QString kAccepted = QStringLiteral("accepted");
const QString kRefused = QStringLiteral("refused");
const QString kFailed = QStringLiteral("failed");
const QString kSkipped = QStringLiteral("skipped");
const QString kExpired = QStringLiteral("expired");
const QString kOptedOut = QStringLiteral("optedout");
const QString kNotMobile = QStringLiteral("notmobile");
const QString kNotMobileReason = QStringLiteral("شماره همراه نیست");
const QString kPrimary = QStringLiteral("primary");
const QString kFallback = QStringLiteral("fallback");

// The grid writes a blank in a title as "_" (filldbgridR); the history
// dialog gives «شناسه پیامک» its blank back once the grid is filled.
const QStringList kHistoryTitles = {
    QStringLiteral("تاریخ"), QStringLiteral("ساعت"), QStringLiteral("کد"),  QStringLiteral("نام"),
    QStringLiteral("تلفن"),  QStringLiteral("الگو"), QStringLiteral("متن"), QStringLiteral("نتیجه"),
    QStringLiteral("نشانی"), QStringLiteral("پاسخ"), QStringLiteral("شناسه پیامک"),
    QStringLiteral("خطا"),   QStringLiteral("هشدار"),
};

namespace {

const QString kInsertSql = QStringLiteral(
    "insert into sendlog (senttime, recipientcode, recipientname, number, templatecode, smstext, "
    "endpoint, outcome, answer, error, variables, doubtful, messageid) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// A null text is stored as NULL, any other text as it is.
QVariant bound(const QString &text)
{
    return text.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

QString field(const QSqlQuery &q, int i)
{
    return store::textOf(q.value(i));
}

// The first moment of the local day `day`, in sendlog's form.
QString startOfDay(QDate day)
{
    return timeText(day.startOfDay(Qt::LocalTime));
}

// The characters around the not-used marker that do not count (blanks and
// control characters, message::isNotUsed), for SQL's trim().
const QString &notUsedBlanks()
{
    static const QString blanks = [] {
        QString chars;
        for (char16_t c = 1; c <= 0x3000; ++c) {
            if (common::trimBlanksAndControls(QString(QChar(c))).isEmpty())
                chars += QChar(c);
        }
        return chars;
    }();
    return blanks;
}

} // namespace

QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

SendLogWriter::SendLogWriter(const QSqlDatabase &db) : m_insert(store::prepare(db, kInsertSql)) {}

void SendLogWriter::write(const SendRecord &r)
{
    const QVariantList values{
        timeText(r.time),      bound(r.recipientCode), bound(r.recipientName), bound(r.number),
        bound(r.templateCode), bound(r.text),          bound(r.endpoint),      r.outcome,
        bound(r.answer),       bound(r.error),         bound(r.variables),     r.doubtful ? 1 : 0,
        bound(r.messageId)};
    store::exec(m_insert, values);
}

QList<SendRecord> readSendLog(const QSqlDatabase &db)
{
    QSqlQuery q = store::exec(
        db, QStringLiteral("select senttime, recipientcode, recipientname, number, templatecode, "
                           "smstext, endpoint, outcome, answer, error, variables, doubtful, messageid "
                           "from "
                           "sendlog order by rowid"));
    QList<SendRecord> records;
    while (q.next()) {
        SendRecord r;
        r.time = QDateTime::fromString(field(q, 0), Qt::ISODateWithMs);
        r.recipientCode = field(q, 1);
        r.recipientName = field(q, 2);
        r.number = field(q, 3);
        r.templateCode = field(q, 4);
        r.text = field(q, 5);
        r.endpoint = field(q, 6);
        r.outcome = field(q, 7);
        r.answer = field(q, 8);
        r.error = field(q, 9);
        r.variables = field(q, 10);
        r.doubtful = q.value(11).toInt() == 1;
        r.messageId = field(q, 12);
        records.append(r);
    }
    return records;
}

QHash<QString, QString> readTemplateTexts(const QSqlDatabase &db)
{
    QSqlQuery q = store::exec(
        db, QStringLiteral("select paterncode, paternmatn from SmsPatern order by rowid"));
    QHash<QString, QString> texts;
    while (q.next()) {
        const QString code = field(q, 0);
        if (!code.isNull() && !texts.contains(code))
            texts.insert(code, field(q, 1));
    }
    return texts;
}

QString finalText(const QHash<QString, QString> &templates, const account::Account &account,
                  const message::QueuedMessage &row)
{
    const auto found = templates.constFind(row.templateCode);
    const QString text = found != templates.cend() ? *found : row.templateText;
    QList<message::Field> fields = message::requestFields(account, row);
    fields.removeIf([](const message::Field &f) { return f.first == QLatin1String("pass"); });
    return message::renderTemplate(text, fields);
}

SendRecord recordOf(const QHash<QString, QString> &templates, const account::Account &account,
                    const message::QueuedMessage &row)
{
    SendRecord r;
    r.recipientCode = row.recipientCode;
    r.recipientName = row.recipientName;
    r.number = row.number;
    r.templateCode = row.templateCode;
    r.text = finalText(templates, account, row);
    r.variables = message::variableFields(row);
    return r;
}

namespace {

// The template variables of a request (message::variableFields) as two
// messages are compared: each value folded as every check of the same text
// folds it (common::persianFold), so that «علي» and «علی», or a name typed
// with and without its non-joiner, are one message.
QString variablesKey(const QString &encoded)
{
    QList<message::Field> fields;
    for (const QString &pair : encoded.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(u'=');
        QByteArray value = pair.mid(equals < 0 ? pair.size() : equals + 1).toLatin1();
        value.replace('+', ' ');
        fields.append(
            {equals < 0 ? pair : pair.left(equals),
             common::persianFold(QString::fromUtf8(QByteArray::fromPercentEncoding(value)))});
    }
    return message::encodeForm(fields);
}

// What tells one message from another: the number as it is compared
// (message::numberKey), the template code (a NULL one apart from every text)
// and the variables (variablesKey).
QString messageKey(const QString &number, const QString &templateCode, const QString &variables)
{
    return message::numberKey(number) + QChar(0x1f) +
           (templateCode.isNull() ? QString(QChar(0x1e)) : templateCode) + QChar(0x1f) +
           variablesKey(variables);
}

} // namespace

QHash<qint64, QDateTime> sentToday(const QSqlDatabase &db,
                                   const QList<message::QueuedMessage> &rows, const QDateTime &now)
{
    QHash<qint64, QDateTime> sent;
    const common::Day day = common::tehranDay(now);
    // Nothing went out today: nothing to compare (one step of the time index).
    QSqlQuery any = store::exec(db,
                                QStringLiteral("SELECT 1 FROM sendlog WHERE senttime >= ? AND "
                                               "senttime < ? AND outcome IN (?, ?) LIMIT 1"),
                                {timeText(day.start), timeText(day.end), kAnswered, kAccepted});
    if (!any.next())
        return sent;
    // The run's rows by their key.
    QHash<QString, QList<qint64>> run;
    for (const message::QueuedMessage &row : rows) {
        if (common::trimBlanksAndControls(row.number).isEmpty())
            continue;
        run[messageKey(row.number, row.templateCode, message::variableFields(row))] << row.rowid;
    }
    if (run.isEmpty())
        return sent;
    // Today's records are read once, through the time index, and looked up
    // by the same key.
    QSqlQuery q = store::exec(
        db,
        QStringLiteral("SELECT number, templatecode, variables, senttime FROM sendlog WHERE "
                       "senttime >= ? AND senttime < ? AND outcome IN (?, ?)"),
        {timeText(day.start), timeText(day.end), kAnswered, kAccepted});
    while (q.next()) {
        const auto found = run.constFind(messageKey(field(q, 0), field(q, 1), field(q, 2)));
        if (found == run.cend())
            continue;
        const QDateTime time = QDateTime::fromString(field(q, 3), Qt::ISODateWithMs);
        for (const qint64 rowid : *found) {
            auto it = sent.find(rowid);
            if (it == sent.end())
                sent.insert(rowid, time);
            else if (*it < time)
                *it = time;
        }
    }
    return sent;
}

HistoryQuery historyQuery(QDate from, QDate to)
{
    if (to < from)
        std::swap(from, to);

    // Every local day of the range, as SQLite's date() writes it, with its
    // Solar Hijri date.
    QJsonArray days;
    for (QDate d = from; d <= to; d = d.addDays(1))
        days.append(QJsonArray{d.toString(Qt::ISODate), common::SolarCalendar(d).dateText()});
    const QString daysJson = QString::fromUtf8(QJsonDocument(days).toJson(QJsonDocument::Compact));

    // The roster's names by code, one table for each roster, looked up in
    // the rosters' order (a student's name, else a teacher's).
    const auto namesTable = [](const store::RosterTable &r) {
        return QStringLiteral("roster") + r.table;
    };
    QStringList names;
    for (const store::RosterKind kind : store::kRosterKinds)
        names << QStringLiteral("(SELECT name FROM %1 WHERE code = l.recipientcode)")
                     .arg(namesTable(store::rosterTable(kind)));

    // The columns, and their values in the order of their marks.
    const QString columns =
        QStringLiteral(
            "SELECT l.rowid AS rowid,\n"
            "  coalesce((SELECT tarikh FROM days WHERE day = date(l.senttime, 'localtime')),\n"
            "    date(l.senttime, 'localtime')) AS tarikh,\n"
            "  time(l.senttime, 'localtime') AS saat,\n"
            "  l.recipientcode,\n"
            "  CASE WHEN trim(l.recipientname, ?) = ? THEN coalesce(\n    ") +
        names.join(QStringLiteral(",\n    ")) +
        QStringLiteral(
            ", l.recipientname)\n"
            "    ELSE l.recipientname END AS recipientname,\n"
            "  l.number,\n"
            "  coalesce((SELECT text FROM templates WHERE code = l.templatecode),\n"
            "    l.templatecode) AS templatetext,\n"
            "  l.smstext,\n"
            "  CASE l.outcome WHEN ? THEN ? WHEN ? THEN ? WHEN ? THEN ? WHEN ? THEN ? WHEN ? THEN "
            "? WHEN ? THEN ? WHEN ? THEN ? WHEN ? THEN ? ELSE l.outcome END AS outcome,\n"
            "  CASE l.endpoint WHEN ? THEN ? WHEN ? THEN ? ELSE l.endpoint END AS endpoint,\n"
            "  l.answer, l.messageid, l.error,\n"
            "  CASE WHEN l.doubtful = 1 THEN ? END AS doubtful\n"
            "FROM sendlog l\n");
    QVariantList columnValues{notUsedBlanks(), message::kNotUsed};
    // Texts shown for the stored outcome and endpoint.
    columnValues << kAnswered << QStringLiteral("پاسخ داده شد") << kAccepted
                 << QStringLiteral("پذیرفته شد") << kRefused << QStringLiteral("رد شده") << kFailed
                 << QStringLiteral("ناموفق") << kSkipped << QStringLiteral("بدون شماره") << kExpired
                 << QStringLiteral("منقضی شد") << kOptedOut << message::kOptedOutOutcome
                 << kNotMobile << kNotMobileReason;
    columnValues << kPrimary << QStringLiteral("اصلی") << kFallback << QStringLiteral("پشتیبان");
    columnValues << QStringLiteral("احتمال ارسال دوباره");

    // The days, and the roster's names by code (one name for a code held by
    // several rows), each made once for the statement and looked up by an
    // index the database makes for it, only for the rows that need it.
    const QString daysTable = QStringLiteral(
        "days(day, tarikh) AS MATERIALIZED (SELECT value ->> 0, value ->> 1 FROM json_each(?))");
    // The template the office chose, by its text as the list showed it:
    // the first SmsPatern row of each code (readTemplateTexts). A code no
    // longer in the list shows as the code.
    const QString templatesTable = QStringLiteral(
        "templates(code, text) AS MATERIALIZED (SELECT paterncode, paternmatn FROM SmsPatern "
        "WHERE rowid IN (SELECT min(rowid) FROM SmsPatern GROUP BY paterncode))");
    // `where` limits the roster rows read.
    const auto roster = [&](const QString &where) {
        QStringList tables;
        for (const store::RosterKind kind : store::kRosterKinds) {
            const store::RosterTable &r = store::rosterTable(kind);
            tables << QStringLiteral("%1(code, name) AS MATERIALIZED (%2)")
                          .arg(namesTable(r),
                               r.namesByCodeSql(where.isEmpty() ? QString()
                                                                : where.arg(r.codeColumn)));
        }
        return tables.join(QStringLiteral(",\n")) + u'\n';
    };

    HistoryQuery q;
    // The range, from the start of the local day `from` up to the start of
    // the day after `to`, as UTC texts that compare as the times do: read
    // through the time index, newest first.
    q.sql = QStringLiteral("WITH ") + daysTable + QStringLiteral(",\n") + templatesTable +
            QStringLiteral(",\n") + roster(QString()) + columns +
            QStringLiteral("WHERE l.senttime >= ? AND l.senttime < ?\n"
                           "ORDER BY l.senttime DESC, l.rowid DESC");
    q.values << daysJson << columnValues << startOfDay(from) << startOfDay(to.addDays(1));

    // Some rows by rowid: the roster is read for their codes only.
    const QString codes = QStringLiteral(" WHERE %1 IN (SELECT recipientcode FROM sendlog WHERE "
                                         "rowid IN (SELECT id FROM pagerows))");
    q.rowsSql =
        QStringLiteral("WITH pagerows(id) AS MATERIALIZED (SELECT value FROM json_each(?)),\n") +
        daysTable + QStringLiteral(",\n") + templatesTable + QStringLiteral(",\n") + roster(codes) +
        columns + QStringLiteral("WHERE l.rowid IN (SELECT id FROM pagerows)");
    q.rowsValues << daysJson << columnValues;
    return q;
}

void checkSheetRows(qsizetype rows)
{
    if (rows > roster::XlsWriter::kMaxRows - 1)
        throw AppError(
            QStringLiteral("فایل اکسل ساخته نشد: %1 ردیف در جدول است و یک برگه اکسل بیش از %2 "
                           "ردیف نمی گیرد. بازه تاریخ را کوتاه تر کنید یا ردیف ها را پالایش کنید.")
                .arg(common::persianNumber(rows),
                     common::persianNumber(roster::XlsWriter::kMaxRows - 1)));
}

void writeHistoryWorkbook(const QString &path, const QStringList &titles,
                          const QList<QStringList> &rows, const QString &footer)
{
    checkSheetRows(rows.size());
    roster::XlsWriter writer(QStringLiteral("سابقه ارسال"), titles);
    writer.setFooter(footer);
    for (const QStringList &row : rows) {
        QVariantList values;
        values.reserve(row.size());
        for (const QString &text : row)
            values << text;
        writer.addRow(values);
    }
    writer.save(path);
}

} // namespace sending
