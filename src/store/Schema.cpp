#include "store/Schema.h"

#include "common/AppError.h"
#include "store/Sql.h"

#include <QSqlError>
#include <QSqlQuery>

#include <utility>

namespace store {

// To change the schema, append a step at the end of the list; its
// statements bring the version before it to the next one, and they run in
// one transaction with the new version. Never change or remove a step
// that a released program has run: files out there are at its version.
//
// The five tables of the roster, the templates, the account and the queue
// (students, teachers, SmsPatern, unit, smstmp) keep their shape for good:
// other programs and older versions read them as they are. What this
// program adds lives in tables of its own (sendlog); a later change to one
// of those is a new step, for example
//     {"send history: the message's parts",
//      {"ALTER TABLE sendlog ADD COLUMN parts integer NULL"}},
// and a new table is a step of its own CREATE TABLE statement.
namespace {

// `column` with its Persian (U+06F0..U+06F9) and Arabic-Indic (U+0660..U+0669)
// digits written 0 to 9, in SQL of its own (a step runs where the program's
// functions may not be registered).
QString latinDigitsSql(const QString &column)
{
    QString sql = column;
    for (int d = 0; d < 10; ++d) {
        for (const char16_t zero : {u'\u06F0', u'\u0660'})
            sql = QStringLiteral("replace(%1, '%2', '%3')")
                      .arg(sql, QChar(char16_t(zero + d)), QString::number(d));
    }
    return sql;
}

// Every code column's texts with their digits as 0 to 9; a code of digits
// alone becomes the number the column's type makes of it, as a new import
// stores it. A column the file's table lacks (a table another program made
// with columns of its own) is passed over.
void writeCodeDigits(const QSqlDatabase &db)
{
    for (const auto &[table, column] : {std::pair{"students", "StudentCode"},
                                         std::pair{"students", "NationalCode"},
                                         std::pair{"teachers", "teacherCode"},
                                         std::pair{"smstmp", "studentcode"},
                                         std::pair{"sendlog", "recipientcode"}}) {
        QSqlQuery has = exec(db, QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ? "
                                                "COLLATE NOCASE"),
                             {QLatin1String(table), QLatin1String(column)});
        if (!has.next())
            continue;
        const QString c = QLatin1String(column);
        exec(db, QStringLiteral("UPDATE %1 SET %2 = %3 WHERE typeof(%2) = 'text' AND %2 <> %3")
                     .arg(QLatin1String(table), c, latinDigitsSql(c)));
    }
}

} // namespace

const QList<Migration> &migrations()
{
    static const QList<Migration> steps = {
        // 0 -> 1. IF NOT EXISTS: a file of the first release already holds
        // them, with its rows, and keeps them as they are. SmsNumber is the
        // one number that receives a student's messages: the student's own
        // phone and the parents' phones are not kept.
        {"the five tables",
         {QStringLiteral(R"sql(CREATE TABLE IF NOT EXISTS students (
  sel bit DEFAULT 0 NULL,
  StudentCode bigint NULL,
  FirstName nvarchar(40),
  LastName nvarchar(40),
  NationalCode bigint,
  FatherName nvarchar(40),
  SmsNumber nvarchar(20)  NULL,
  ClassName nvarchar(50)  NULL,
  Major nvarchar(50)  NULL,
  Grade nvarchar(20)  NULL
))sql"),
          QStringLiteral(R"sql(CREATE TABLE IF NOT EXISTS teachers (
  sel bit DEFAULT 0 NULL,
  teacherCode bigint NULL,
  FirstName nvarchar(40),
  LastName nvarchar(40),
  FatherName nvarchar(40),
  Telephone nvarchar(20)
))sql"),
          QStringLiteral(R"sql(CREATE TABLE IF NOT EXISTS SmsPatern (
  sort varchar(2)  NULL,
  paterncode varchar(15) NULL,
  paternmatn varchar(246) NULL,
  panelcode varchar(21) NULL
))sql"),
          QStringLiteral(R"sql(CREATE TABLE IF NOT EXISTS unit (
  UserName nvarchar(40),
  Password nvarchar(40),
  Schoolname nvarchar(40),
  Modirname nvarchar(40)
))sql"),
          QStringLiteral(R"sql(CREATE TABLE IF NOT EXISTS smstmp (
  sel bit NULL,
  studentcode bigint NULL,
  fathername nvarchar(50)  NULL,
  stuname nvarchar(50)  NULL,
  school nvarchar(50)  NULL,
  SmsRecivier nvarchar(15)  NULL,
  tarikh nvarchar(15)  NULL,
  paterncode nvarchar(20)  NULL,
  paternmatn nvarchar(50)  NULL,
  day nvarchar(15)  NULL,
  date nvarchar(15)  NULL,
  time nvarchar(20)  NULL,
  jalase nvarchar(50)  NULL,
  dars nvarchar(512)  NULL,
  marasem nvarchar(50)  NULL,
  mahal nvarchar(50)  NULL,
  ellat nvarchar(50)  NULL,
  mony nvarchar(50)  NULL,
  smstype nvarchar(15)  NULL
))sql")}},
        // 1 -> 2. The send history: one row for every queued message the
        // send loop handled, written with the removal of its queue row.
        // senttime is UTC, ISO 8601 text that sorts as the time does.
        // outcome is answered, failed or skipped, and endpoint is primary
        // or fallback for an answered message. IF NOT EXISTS: versions
        // before the schema had a number made it without one.
        {"the send history",
         {QStringLiteral(R"sql(CREATE TABLE IF NOT EXISTS sendlog (
  senttime varchar(24) NULL,
  studentcode bigint NULL,
  stuname nvarchar(50) NULL,
  SmsRecivier nvarchar(15) NULL,
  paterncode nvarchar(20) NULL,
  smstext nvarchar(1000) NULL,
  endpoint varchar(8) NULL,
  outcome varchar(8) NULL,
  answer nvarchar(500) NULL,
  error nvarchar(500) NULL
))sql"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS sendlog_senttime ON sendlog (senttime)")}},
        // 2 -> 3. What tells a message sent again today from a new one (the
        // request's variables as sent, form-encoded), and whether the
        // primary may have delivered a message the fallback answered. outcome
        // gains accepted and refused, when an accepting answer is set.
        {"send history: the request's variables and a primary that may have delivered",
         {QStringLiteral("ALTER TABLE sendlog ADD COLUMN variables nvarchar(1000) NULL"),
          QStringLiteral("ALTER TABLE sendlog ADD COLUMN doubtful bit NULL")}},
        // 3 -> 4. Queue rows that may have reached the relay although no
        // answer came (the whole request was written, then nothing, or the
        // connection closed): the next send asks before it sends them again.
        // Keyed by the queue row's rowid; since is UTC as in sendlog. A row
        // leaving the queue takes its mark with it, however it leaves, so a
        // later row given the same rowid never inherits it.
        {"queue rows that may have reached the relay",
         {QStringLiteral("CREATE TABLE IF NOT EXISTS queuedoubt (\n"
                         "  queuerowid INTEGER PRIMARY KEY NOT NULL,\n"
                         "  since varchar(24) NULL\n"
                         ")"),
          QStringLiteral("CREATE TRIGGER IF NOT EXISTS queuedoubt_gone AFTER DELETE ON smstmp "
                         "BEGIN DELETE FROM queuedoubt WHERE queuerowid = old.rowid; END")}},
        // 4 -> 5. The history is the program's own table: its columns are
        // named for what they hold, not after the queue's columns (the code
        // is a teacher's as often as a student's). Rows and the time index
        // stay as they are.
        {"send history: plain names for the recipient's code, name and number and the "
         "template's code",
         {QStringLiteral("ALTER TABLE sendlog RENAME COLUMN studentcode TO recipientcode"),
          QStringLiteral("ALTER TABLE sendlog RENAME COLUMN stuname TO recipientname"),
          QStringLiteral("ALTER TABLE sendlog RENAME COLUMN SmsRecivier TO number"),
          QStringLiteral("ALTER TABLE sendlog RENAME COLUMN paterncode TO templatecode")}},
        // 5 -> 6. When a queue row is to go (queuedue, keyed by the queue
        // row's rowid like queuedoubt and leaving with the row; due is UTC as
        // in sendlog, indexed for the check made every minute); what the
        // office decides and sets in the program (officesetting: the sending
        // window, the automatic sending), by name; and what the program has
        // to tell the office when it next looks (officenotice: the report of
        // a run nobody watched, messages that expired), until it is seen.
        {"times to send, the office's settings and notices",
         {QStringLiteral("CREATE TABLE IF NOT EXISTS queuedue (\n"
                         "  queuerowid INTEGER PRIMARY KEY NOT NULL,\n"
                         "  due varchar(24) NOT NULL\n"
                         ")"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS queuedue_due ON queuedue (due)"),
          QStringLiteral("CREATE TRIGGER IF NOT EXISTS queuedue_gone AFTER DELETE ON smstmp "
                         "BEGIN DELETE FROM queuedue WHERE queuerowid = old.rowid; END"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS officesetting (\n"
                         "  name varchar(40) NOT NULL,\n"
                         "  value nvarchar(200) NULL\n"
                         ")"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS officenotice (\n"
                         "  made varchar(24) NOT NULL,\n"
                         "  text nvarchar(4000) NOT NULL\n"
                         ")")}},
        // 6 -> 7. The relay's number for an accepted message, as the
        // accepting answer's group `id` captured it: the office quotes it to
        // the SMS provider. NULL for the rows before, and when the rule has
        // no such group.
        {"send history: the relay's message number",
         {QStringLiteral("ALTER TABLE sendlog ADD COLUMN messageid nvarchar(100) NULL")}},
        // 7 -> 8. The office's stop list: numbers that get no message, each
        // once in its canonical form ("09" and nine digits, the key the
        // roster's and the queue's numbers are looked up by), with the Solar
        // date it was added ("1404/02/16") and the office's reason. Kept by
        // its number (WITHOUT ROWID): a look-up by number is one search of
        // the table itself, with no index beside it.
        {"the stop list",
         {QStringLiteral("CREATE TABLE IF NOT EXISTS optout (\n"
                         "  number varchar(11) PRIMARY KEY NOT NULL,\n"
                         "  added nvarchar(10) NOT NULL,\n"
                         "  reason nvarchar(200) NULL\n"
                         ") WITHOUT ROWID")}},
        // 8 -> 9. Codes typed with Persian or Arabic-Indic digits were kept
        // as typed, and neither a pasted list nor a later import found them:
        // the program now reads every code with its digits as 0 to 9, and
        // this step writes the codes already stored the same way, in the
        // roster, the queue and the history.
        {"codes with their digits as 0 to 9", {}, writeCodeDigits},
    };
    return steps;
}

int currentSchemaVersion()
{
    return int(migrations().size());
}

int schemaVersion(const QSqlDatabase &db)
{
    QSqlQuery q = exec(db, QStringLiteral("PRAGMA user_version"));
    return q.next() ? q.value(0).toInt() : 0;
}

namespace {

// A version below 0 is none this program ever wrote.
void refuseIfNewer(int version)
{
    if (version < 0)
        throw AppError(QStringLiteral("نسخه این پایگاه داده (%1) برای این برنامه شناخته نیست. "
                                      "برنامه آن را باز نکرد و چیزی در آن تغییر نداد.")
                           .arg(version));
    if (version > currentSchemaVersion())
        throw AppError(QStringLiteral("این پایگاه داده را نسخه تازه تری از برنامه ساخته است "
                                      "(نسخه %1 پایگاه داده؛ این برنامه تا نسخه %2 را می شناسد). "
                                      "برنامه آن را باز نکرد و چیزی در آن تغییر نداد؛ آن را با "
                                      "نسخه تازه تر برنامه باز کنید.")
                           .arg(version)
                           .arg(currentSchemaVersion()));
}

} // namespace

void refuseNewerSchema(const QSqlDatabase &db)
{
    refuseIfNewer(schemaVersion(db));
}

void migrate(const QSqlDatabase &db)
{
    if (schemaVersion(db) == currentSchemaVersion())
        return;
    // One step a transaction. The version is read again inside it, with the
    // file locked for writing: another copy of the program opening the file
    // at the same moment does each step once, not twice.
    for (int version = -1; version != currentSchemaVersion();) {
        exec(db, QStringLiteral("BEGIN IMMEDIATE"));
        try {
            version = schemaVersion(db);
            refuseIfNewer(version);
            if (version < currentSchemaVersion()) {
                const Migration &step = migrations().at(version);
                for (const QString &statement : step.statements)
                    exec(db, statement);
                if (step.run)
                    step.run(db);
                // A number of our own: PRAGMA takes no bound value.
                exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version + 1));
            }
            exec(db, QStringLiteral("COMMIT"));
        } catch (const AppError &e) {
            // Some failures end the transaction themselves; ROLLBACK then
            // finds none, which is no news for the user.
            QSqlQuery rollback(db);
            if (!rollback.exec(QStringLiteral("ROLLBACK")))
                qWarning("database: %s", qPrintable(errorText(rollback.lastError())));
            if (version < 0 || version >= currentSchemaVersion())
                throw;
            throw AppError(QStringLiteral("ساختار پایگاه داده از نسخه %1 به نسخه %2 نرسید و در "
                                          "نسخه %1 ماند: ")
                               .arg(version)
                               .arg(version + 1) +
                           e.message());
        }
    }
}

} // namespace store
