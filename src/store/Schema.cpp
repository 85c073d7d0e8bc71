#include "store/Schema.h"

namespace store {

const QString &schemaScript()
{
    static const QString script = QStringLiteral(R"sql(
CREATE TABLE IF NOT EXISTS students (
  sel bit DEFAULT 0 NULL,
  StudentCode bigint NULL,
  FirstName nvarchar(40),
  LastName nvarchar(40),
  NationalCode bigint,
  FatherName nvarchar(40),
  -- the student's own phone and the parents' phones are not kept:
  -- SmsNumber is the one number that receives the student's messages
  SmsNumber nvarchar(20)  NULL,
  ClassName nvarchar(50)  NULL,
  Major nvarchar(50)  NULL,
  Grade nvarchar(20)  NULL
);
CREATE TABLE IF NOT EXISTS teachers (
  sel bit DEFAULT 0 NULL,
  teacherCode bigint NULL,
  FirstName nvarchar(40),
  LastName nvarchar(40),
  FatherName nvarchar(40),
  Telephone nvarchar(20)
);
CREATE TABLE IF NOT EXISTS SmsPatern (
  sort varchar(2)  NULL,
  paterncode varchar(15) NULL,
  paternmatn varchar(246) NULL,
  panelcode varchar(21) NULL
);
CREATE TABLE IF NOT EXISTS unit (
  UserName nvarchar(40),
  Password nvarchar(40),
  Schoolname nvarchar(40),
  Modirname nvarchar(40)
);
CREATE TABLE IF NOT EXISTS smstmp (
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
);
-- the send history: one row for every queued message the send loop handled,
-- written with the removal of its queue row. senttime is UTC, ISO 8601 text
-- that sorts as the time does. outcome is answered, failed or skipped, and
-- endpoint is primary or fallback for an answered message.
CREATE TABLE IF NOT EXISTS sendlog (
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
);
CREATE INDEX IF NOT EXISTS sendlog_senttime ON sendlog (senttime);
)sql");
    return script;
}

QStringList splitScript(const QString &script)
{
    QStringList statements;
    for (const QString &piece : script.split(QLatin1Char(';'))) {
        QStringList lines;
        for (const QString &line : piece.split(QLatin1Char('\n'))) {
            if (!line.trimmed().startsWith(QLatin1String("--")))
                lines << line;
        }
        const QString statement = lines.join(QLatin1Char('\n')).trimmed();
        if (!statement.isEmpty())
            statements << statement;
    }
    return statements;
}

} // namespace store
