#include "common/AppError.h"
#include "compose/PastedCodes.h"
#include "compose/Recipients.h"
#include "roster/Roster.h"
#include "send/Queue.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "store/Sql.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using store::Database;

namespace {

struct Column
{
    QString name;
    QString type;
    QVariant dflt;
};

// PRAGMA table_info, read back as (name, declared type, default).
QList<Column> columns(const QSqlDatabase &db, const QString &table)
{
    QList<Column> out;
    QSqlQuery q = store::exec(db, QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (q.next())
        out.append({q.value(1).toString(), q.value(2).toString(), q.value(4)});
    return out;
}

QStringList names(const QList<Column> &cols)
{
    QStringList n;
    for (const Column &c : cols)
        n << c.name;
    return n;
}

// Every table and index: "type|name", by name.
QStringList objects(const QSqlDatabase &db)
{
    QStringList out;
    QSqlQuery q = store::exec(db, QStringLiteral("SELECT type || '|' || name FROM sqlite_master "
                                                 "ORDER BY name"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QString tableSql(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q =
        store::exec(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), {table});
    return q.next() ? q.value(0).toString() : QString();
}

QString masterDump(const QSqlDatabase &db)
{
    QSqlQuery q = store::exec(db, QStringLiteral("SELECT type, name, sql FROM sqlite_master "
                                                 "ORDER BY name"));
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString() + '|' + q.value(1).toString() + '|' + q.value(2).toString();
    return rows.join('\n');
}

// The tables with each column's declaration, as the program makes them: the
// five of the first release, the send history, the queue rows that may have
// reached the relay.
const QList<std::pair<QString, QStringList>> &tables()
{
    static const QList<std::pair<QString, QStringList>> all = {
        {"students",
         {"sel bit DEFAULT 0 NULL", "StudentCode bigint NULL", "FirstName nvarchar(40)",
          "LastName nvarchar(40)", "NationalCode bigint", "FatherName nvarchar(40)",
          "SmsNumber nvarchar(20)  NULL", "ClassName nvarchar(50)  NULL",
          "Major nvarchar(50)  NULL", "Grade nvarchar(20)  NULL"}},
        {"teachers",
         {"sel bit DEFAULT 0 NULL", "teacherCode bigint NULL", "FirstName nvarchar(40)",
          "LastName nvarchar(40)", "FatherName nvarchar(40)", "Telephone nvarchar(20)"}},
        {"SmsPatern",
         {"sort varchar(2)  NULL", "paterncode varchar(15) NULL", "paternmatn varchar(246) NULL",
          "panelcode varchar(21) NULL"}},
        {"unit",
         {"UserName nvarchar(40)", "Password nvarchar(40)", "Schoolname nvarchar(40)",
          "Modirname nvarchar(40)"}},
        {"smstmp",
         {"sel bit NULL", "studentcode bigint NULL", "fathername nvarchar(50)  NULL",
          "stuname nvarchar(50)  NULL", "school nvarchar(50)  NULL",
          "SmsRecivier nvarchar(15)  NULL", "tarikh nvarchar(15)  NULL",
          "paterncode nvarchar(20)  NULL", "paternmatn nvarchar(50)  NULL",
          "day nvarchar(15)  NULL", "date nvarchar(15)  NULL", "time nvarchar(20)  NULL",
          "jalase nvarchar(50)  NULL", "dars nvarchar(512)  NULL", "marasem nvarchar(50)  NULL",
          "mahal nvarchar(50)  NULL", "ellat nvarchar(50)  NULL", "mony nvarchar(50)  NULL",
          "smstype nvarchar(15)  NULL"}},
        {"sendlog",
         {"senttime varchar(24) NULL", "studentcode bigint NULL", "stuname nvarchar(50) NULL",
          "SmsRecivier nvarchar(15) NULL", "paterncode nvarchar(20) NULL",
          "smstext nvarchar(1000) NULL", "endpoint varchar(8) NULL", "outcome varchar(8) NULL",
          "answer nvarchar(500) NULL", "error nvarchar(500) NULL"}},
        {"queuedoubt", {"queuerowid INTEGER PRIMARY KEY NOT NULL", "since varchar(24) NULL"}},
        {"queuedue", {"queuerowid INTEGER PRIMARY KEY NOT NULL", "due varchar(24) NOT NULL"}},
        {"officesetting", {"name varchar(40) NOT NULL", "value nvarchar(200) NULL"}},
        {"officenotice", {"made varchar(24) NOT NULL", "text nvarchar(4000) NOT NULL"}},
        {"optout",
         {"number varchar(11) PRIMARY KEY NOT NULL", "added nvarchar(10) NOT NULL",
          "reason nvarchar(200) NULL"}},
    };
    return all;
}

// The history's columns that a later step renamed, as (before, after).
const QList<std::pair<QString, QString>> &renamedHistoryColumns()
{
    static const QList<std::pair<QString, QString>> renamed = {
        {"studentcode", "recipientcode"},
        {"stuname", "recipientname"},
        {"SmsRecivier", "number"},
        {"paterncode", "templatecode"},
    };
    return renamed;
}

// `sql` of the history with those columns under their new names.
QString withRenamedHistoryColumns(QString sql)
{
    for (const auto &[before, after] : renamedHistoryColumns())
        sql.replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(before)), after);
    return sql;
}

// The statements that make the first `count` tables, as another program
// would write them.
QStringList createTables(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("CREATE TABLE %1 (%2)")
                   .arg(tables().at(i).first, tables().at(i).second.join(QStringLiteral(", ")));
    return out;
}

// Runs `statements` on the file at `path` through a connection of its own
// (made when missing), then closes it; returns the rows of
// the last statement as texts.
QStringList onFile(const QString &path, const QStringList &statements)
{
    QStringList rows;
    {
        QSqlDatabase raw =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        raw.setDatabaseName(path);
        if (!raw.open())
            throw AppError(raw.lastError().text());
        for (const QString &statement : statements) {
            QSqlQuery q = store::exec(raw, statement);
            rows.clear();
            while (q.next()) {
                QStringList columns;
                for (int i = 0; i < q.record().count(); ++i)
                    columns << q.value(i).toString();
                rows << columns.join(u'|');
            }
        }
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return rows;
}

} // namespace

class DatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    void firstStartCreatesTheTables_data();
    void firstStartCreatesTheTables();
    void secondStartChangesNothing();
    void olderVersionIsBroughtUp_data();
    void olderVersionIsBroughtUp();
    void queueRowTakesItsDoubtWithIt();
    void newerVersionIsRefusedAndLeftAlone_data();
    void newerVersionIsRefusedAndLeftAlone();
    void historyColumnsAreRenamedWithTheirRows();
    void codesInOtherDigitsAreFoundAfterTheStep();
    void failedStepLeavesTheVersionBeforeIt();
    void existingTableWithOtherColumnsIsKept();
    void otherLetterCaseReachesTheTables_data();
    void otherLetterCaseReachesTheTables();
    void valuesBehaveAsDeclared();
    void unopenableFileIsAnError();
};

void DatabaseTest::firstStartCreatesTheTables_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("declarations");
    // The history as it was made, its columns renamed, and the columns
    // later steps added.
    for (const auto &[table, declarations] : tables()) {
        QStringList expected = declarations;
        if (table == "sendlog") {
            for (QString &d : expected)
                d = withRenamedHistoryColumns(d);
            expected << "variables nvarchar(1000) NULL"
                     << "doubtful bit NULL"
                     << "messageid nvarchar(100) NULL";
        }
        QTest::newRow(qPrintable(table)) << table << expected;
    }
}

void DatabaseTest::firstStartCreatesTheTables()
{
    QFETCH(QString, table);
    QFETCH(QStringList, declarations);

    QTemporaryDir dir;
    QVERIFY(!QFile::exists(dir.filePath("varzilsms.db")));
    Database db;
    db.open(dir.path());
    QVERIFY(QFile::exists(dir.filePath("varzilsms.db")));

    const QList<Column> cols = columns(db.connection(), table);
    QCOMPARE(cols.size(), declarations.size());
    const QString sql = tableSql(db.connection(), table);
    QVERIFY(sql.startsWith("CREATE TABLE " + table));
    qsizetype at = 0;
    for (int i = 0; i < cols.size(); ++i) {
        const QString decl = declarations.at(i);
        // name and type as PRAGMA reads them back, and the declaration word
        // for word, blanks included, in the table's statement, in order
        QCOMPARE(cols.at(i).name, decl.section(' ', 0, 0));
        QCOMPARE(cols.at(i).type, decl.section(' ', 1, 1));
        const qsizetype found = sql.indexOf(decl, at);
        QVERIFY2(found >= 0, qPrintable(decl));
        at = found + decl.size();
        QCOMPARE(cols.at(i).dflt.toString(), decl.contains("DEFAULT 0") ? "0" : "");
    }
    // no keys or constraints but the queue doubts' and due times' rowid and the stop
    // list's number (a table kept by its key, with no index of its own); two
    // indexes, on the history's time column and on the due times
    QSqlQuery idx = store::exec(
        db.connection(),
        "SELECT tbl_name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name");
    QVERIFY(idx.next());
    QCOMPARE(idx.value(0).toString(), "queuedue");
    QCOMPARE(idx.value(1).toString(), "CREATE INDEX queuedue_due ON queuedue (due)");
    QVERIFY(idx.next());
    QCOMPARE(idx.value(0).toString(), "sendlog");
    QCOMPARE(idx.value(1).toString(), "CREATE INDEX sendlog_senttime ON sendlog (senttime)");
    QVERIFY(!idx.next());
}

void DatabaseTest::secondStartChangesNothing()
{
    QTemporaryDir dir;
    QString before;
    {
        Database db;
        db.open(dir.path());
        store::exec(db.connection(), "INSERT INTO students (StudentCode, FirstName) VALUES (?, ?)",
                    {7, QStringLiteral("زهرا")});
        before = masterDump(db.connection());
    }
    Database db;
    db.open(dir.path());
    QCOMPARE(masterDump(db.connection()), before);
    QCOMPARE(store::schemaVersion(db.connection()), store::currentSchemaVersion());
    QSqlQuery q = store::exec(db.connection(), "SELECT StudentCode, FirstName, sel FROM students");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toLongLong(), 7);
    QCOMPARE(q.value(1).toString(), QStringLiteral("زهرا"));
    QCOMPARE(q.value(2).toInt(), 0); // the default mark
    QVERIFY(!q.next());
}

// A file of each older version: it is brought to the current version, the
// tables and rows it had are kept as they were, and it ends with the tables
// and index a new file gets.
void DatabaseTest::olderVersionIsBroughtUp_data()
{
    QTest::addColumn<QStringList>("fixture");
    QTest::addColumn<int>("version");

    const QStringList rows = {"INSERT INTO students (StudentCode, FirstName) VALUES (7, 'زهرا')",
                              "INSERT INTO smstmp (sel, stuname) VALUES (1, 'a')",
                              "INSERT INTO unit (UserName) VALUES ('u')"};
    QTest::newRow("a new, empty file") << QStringList{"PRAGMA user_version"} << 0;
    QTest::newRow("the first release's five tables, with rows") << createTables(5) + rows << 0;
    QTest::newRow("version 1, with rows")
        << createTables(5) + rows + QStringList{"PRAGMA user_version = 1"} << 1;
    QTest::newRow("the history made before the version was kept")
        << createTables(6) + rows +
               QStringList{"CREATE INDEX sendlog_senttime ON sendlog (senttime)",
                           "INSERT INTO sendlog (outcome) VALUES ('answered')"}
        << 0;
    QTest::newRow("version 2: the history without the request's variables")
        << createTables(6) + rows +
               QStringList{"CREATE INDEX sendlog_senttime ON sendlog (senttime)",
                           "INSERT INTO sendlog (outcome) VALUES ('answered')",
                           "PRAGMA user_version = 2"}
        << 2;
    QTest::newRow("version 3: no queue doubts")
        << createTables(6) + rows +
               QStringList{"CREATE INDEX sendlog_senttime ON sendlog (senttime)",
                           "ALTER TABLE sendlog ADD COLUMN variables nvarchar(1000) NULL",
                           "ALTER TABLE sendlog ADD COLUMN doubtful bit NULL",
                           "INSERT INTO sendlog (outcome, doubtful) VALUES ('answered', 1)",
                           "PRAGMA user_version = 3"}
        << 3;
    const QStringList version4 =
        createTables(6) + rows +
        QStringList{"CREATE INDEX sendlog_senttime ON sendlog (senttime)",
                    "ALTER TABLE sendlog ADD COLUMN variables nvarchar(1000) NULL",
                    "ALTER TABLE sendlog ADD COLUMN doubtful bit NULL",
                    "INSERT INTO sendlog (outcome, doubtful) VALUES ('answered', 1)",
                    "CREATE TABLE queuedoubt (queuerowid INTEGER PRIMARY KEY NOT NULL, "
                    "since varchar(24) NULL)",
                    "CREATE TRIGGER queuedoubt_gone AFTER DELETE ON smstmp BEGIN DELETE "
                    "FROM queuedoubt WHERE queuerowid = old.rowid; END",
                    "INSERT INTO queuedoubt VALUES (1, '2024-10-06T08:15:30.123Z')"};
    QTest::newRow("version 4: the history under its old names")
        << version4 + QStringList{"PRAGMA user_version = 4"} << 4;
    QTest::newRow("version 5: no times to send, no office settings or notices")
        << version4 + store::migrations().at(4).statements +
               QStringList{"PRAGMA user_version = 5"}
        << 5;
    QTest::newRow("version 6: the history without the relay's message number")
        << version4 + store::migrations().at(4).statements + store::migrations().at(5).statements +
               QStringList{"PRAGMA user_version = 6"}
        << 6;
}

// A queue row's doubt (it may have reached the relay) leaves with the row,
// whichever statement removes it, so a later row given the same rowid is no
// doubtful one; a doubt without its row is never read.
void DatabaseTest::queueRowTakesItsDoubtWithIt()
{
    QTemporaryDir dir;
    Database db;
    db.open(dir.path());
    const QSqlDatabase c = db.connection();
    const auto insert = [&](int sel) {
        return store::exec(c, "INSERT INTO smstmp (sel, stuname) VALUES (?, 'a')", {sel})
            .lastInsertId()
            .toLongLong();
    };
    const auto doubt = [&](qint64 rowid) {
        store::exec(c, sending::kMarkDoubtfulSql,
                    {rowid, QStringLiteral("2024-10-06T08:15:30.123Z")});
    };
    const qint64 first = insert(1);
    const qint64 second = insert(0);
    doubt(first);
    doubt(second);
    doubt(second); // a second time keeps the first
    QCOMPARE(sending::doubtfulRows(c).size(), 2);
    QCOMPARE(sending::doubtfulRows(c).value(first),
             QDateTime(QDate(2024, 10, 6), QTime(8, 15, 30, 123), Qt::UTC));
    sending::deleteMarked(c);
    QCOMPARE(sending::doubtfulRows(c).keys(), QList<qint64>{second});
    store::exec(c, sending::kRemoveRowSql, {second});
    QCOMPARE(onFile(dir.filePath("varzilsms.db"), {"SELECT count(*) FROM queuedoubt"}),
             QStringList{"0"});
    QCOMPARE(insert(1), first); // the queue is empty: the first rowid again
    QVERIFY(sending::doubtfulRows(c).isEmpty());
    doubt(4242);
    QVERIFY(sending::doubtfulRows(c).isEmpty());
}

void DatabaseTest::olderVersionIsBroughtUp()
{
    QFETCH(QStringList, fixture);
    QFETCH(int, version);
    QTemporaryDir dir;
    const QString file = dir.filePath("varzilsms.db");
    onFile(file, fixture);
    QCOMPARE(onFile(file, {"PRAGMA user_version"}), QStringList{QString::number(version)});
    const QStringList before = onFile(file, {"SELECT type, name, sql FROM sqlite_master"});
    const QStringList rowsBefore =
        before.isEmpty()
            ? QStringList()
            : onFile(file, {"SELECT group_concat(StudentCode || FirstName) || "
                            "(SELECT group_concat(stuname) FROM smstmp) || "
                            "(SELECT group_concat(UserName) FROM unit) FROM students"});

    QTemporaryDir freshDir;
    QStringList fresh;
    {
        Database db(QStringLiteral("fresh"));
        db.open(freshDir.path());
        fresh = objects(db.connection());
    }
    Database db;
    db.open(dir.path());
    QCOMPARE(store::schemaVersion(db.connection()), store::currentSchemaVersion());
    const QString after = masterDump(db.connection());
    for (QString line : before) {
        // A table a later step added columns to keeps the ones it had, first;
        // the history's renamed columns keep their place and declaration.
        if (line.startsWith("table|sendlog|") && line.endsWith(u')')) {
            line.chop(1);
            line = withRenamedHistoryColumns(line);
        }
        QVERIFY2(after.contains(line), qPrintable(line));
    }
    // the same tables and index as a new file's
    QCOMPARE(objects(db.connection()), fresh);
    if (!rowsBefore.isEmpty()) {
        QSqlQuery q =
            store::exec(db.connection(), "SELECT group_concat(StudentCode || FirstName) || "
                                         "(SELECT group_concat(stuname) FROM smstmp) || "
                                         "(SELECT group_concat(UserName) FROM unit) FROM students");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), rowsBefore.value(0));
    }
}

// A file of the version before the history's columns were renamed, its
// history holding messages: the columns get their plain names and every row
// keeps its values under them, in its place.
void DatabaseTest::historyColumnsAreRenamedWithTheirRows()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("varzilsms.db");
    const QString columnsBefore =
        "senttime, studentcode, stuname, SmsRecivier, paterncode, smstext, "
        "endpoint, outcome, answer, error, variables, doubtful";
    onFile(file,
           createTables(6) +
               QStringList{
                   "CREATE INDEX sendlog_senttime ON sendlog (senttime)",
                   "ALTER TABLE sendlog ADD COLUMN variables nvarchar(1000) NULL",
                   "ALTER TABLE sendlog ADD COLUMN doubtful bit NULL",
                   "INSERT INTO sendlog (" + columnsBefore +
                       ") VALUES ('2024-10-06T08:15:30.123Z', 1400123, 'زهرا احمدی', "
                       "'09121234567', 'ghayeb101', 'متن', 'primary', 'answered', 'OK 1', NULL, "
                       "'day=x', 0)",
                   "INSERT INTO sendlog (" + columnsBefore +
                       ") VALUES ('2024-10-06T08:16:00.000Z', 'T12', '-1', NULL, 'takhir102', "
                       "NULL, NULL, 'skipped', NULL, 'no number', NULL, NULL)",
               } +
               store::migrations().at(3).statements + QStringList{"PRAGMA user_version = 4"});
    const QStringList rowsBefore =
        onFile(file, {"SELECT " + columnsBefore + " FROM sendlog ORDER BY rowid"});
    QCOMPARE(rowsBefore.size(), 2);

    Database db;
    db.open(dir.path());
    QCOMPARE(store::schemaVersion(db.connection()), store::currentSchemaVersion());
    QCOMPARE(names(columns(db.connection(), "sendlog")),
             (QStringList{"senttime", "recipientcode", "recipientname", "number", "templatecode",
                          "smstext", "endpoint", "outcome", "answer", "error", "variables",
                          "doubtful", "messageid"}));
    QSqlQuery q =
        store::exec(db.connection(), "SELECT " + withRenamedHistoryColumns(columnsBefore) +
                                         ", typeof(recipientcode) FROM sendlog "
                                         "ORDER BY rowid");
    QStringList rowsAfter;
    QStringList codeTypes;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count() - 1; ++i)
            values << q.value(i).toString();
        rowsAfter << values.join(u'|');
        codeTypes << q.value(q.record().count() - 1).toString();
    }
    QCOMPARE(rowsAfter, rowsBefore);
    QCOMPARE(codeTypes, (QStringList{"integer", "text"}));
    QCOMPARE(tableSql(db.connection(), "sendlog_senttime"),
             QStringLiteral("CREATE INDEX sendlog_senttime ON sendlog (senttime)"));
}

// Codes that an older version stored as typed, in Persian or Arabic-Indic
// digits: the step writes them with 0 to 9 (a number where the code is
// digits alone) in the roster, the queue and the history, and leaves every
// other value as it was. The code is found afterwards by a pasted list in
// either script and by the next import, which updates it rather than adding
// the child again.
void DatabaseTest::codesInOtherDigitsAreFoundAfterTheStep()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("varzilsms.db");
    QStringList version8;
    for (int step = 0; step < 8; ++step)
        version8 << store::migrations().at(step).statements;
    onFile(file,
           version8 +
               QStringList{
                   "INSERT INTO students (StudentCode, FirstName, NationalCode) VALUES "
                   "('۴۰۰۱۰۳۴۵', 'زهرا', '۰۰۱۲۳۴۵۶۷۸'), ('٤٠٠١٠٣٤٦', 'مینا', NULL), "
                   "(40010347, 'رضا', 55), ('T۱۲', 'سارا', 'ندارد ۱'), ('', 'بی کد', '')",
                   "INSERT INTO teachers (teacherCode, FirstName) VALUES ('۷', 'حمید'), ('T1', "
                   "'نوری')",
                   "INSERT INTO smstmp (studentcode, stuname, date) VALUES ('۴۰۰۱۰۳۴۵', 'زهرا', "
                   "'۱۴۰۴/۰۱/۰۱')",
                   "INSERT INTO sendlog (recipientcode, recipientname) VALUES ('۴۰۰۱۰۳۴۵', "
                   "'زهرا ۱')",
                   "PRAGMA user_version = 8"});

    Database db;
    db.open(dir.path());
    const QSqlDatabase c = db.connection();
    QVERIFY(store::schemaVersion(c) >= 9);
    const auto texts = [&](const QString &sql) {
        QStringList out;
        QSqlQuery q = store::exec(c, sql);
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << q.value(i).toString();
            out << values.join(u'|');
        }
        return out;
    };
    QCOMPARE(texts("SELECT typeof(StudentCode), StudentCode, FirstName, typeof(NationalCode), "
                   "NationalCode FROM students ORDER BY rowid"),
             QStringList({"integer|40010345|زهرا|integer|12345678",
                          "integer|40010346|مینا|null|", "integer|40010347|رضا|integer|55",
                          "text|T12|سارا|text|ندارد 1", "text||بی کد|text|"}));
    QCOMPARE(texts("SELECT typeof(teacherCode), teacherCode FROM teachers ORDER BY rowid"),
             QStringList({"integer|7", "text|T1"}));
    // The queue's and the history's codes; their other texts stay as typed.
    QCOMPARE(texts("SELECT typeof(studentcode), studentcode, date FROM smstmp"),
             QStringList{"integer|40010345|۱۴۰۴/۰۱/۰۱"});
    QCOMPARE(texts("SELECT typeof(recipientcode), recipientcode, recipientname FROM sendlog"),
             QStringList{"integer|40010345|زهرا ۱"});

    for (const QString &pasted : {QStringLiteral("40010345"), QStringLiteral("۴۰۰۱۰۳۴۵")}) {
        const compose::ListMarking marking = compose::markListed(
            c, store::RosterKind::Students,
            compose::readPastedCodes(pasted, store::RosterKind::Students).codes, true);
        QCOMPARE(marking.marked, 1);
        QCOMPARE(texts("SELECT FirstName FROM students WHERE sel = 1"), QStringList{"زهرا"});
    }
    const roster::ImportCounts counts = roster::applyRows(
        c, store::RosterKind::Students,
        {{"101", "10", "r", "40010345", "زهرا", "احمدی", "", "p", "09121234567"}});
    QCOMPARE(counts.added, 0);
    QCOMPARE(counts.updated, 1);
    QCOMPARE(texts("SELECT count(*) FROM students"), QStringList{"5"});
}

// A file a newer version of the program made, or one with a version below
// 0, is refused, named in the message, and left as it was: its version, its
// tables, even its journal.
void DatabaseTest::newerVersionIsRefusedAndLeftAlone_data()
{
    QTest::addColumn<int>("newer");
    QTest::addColumn<QString>("says");
    QTest::newRow("the next version")
        << store::currentSchemaVersion() + 1 << QStringLiteral("نسخه تازه تری از برنامه");
    // not ours either: no step of the list is run for it
    QTest::newRow("below 0") << -1 << QStringLiteral("(-1) برای این برنامه شناخته نیست");
}

void DatabaseTest::newerVersionIsRefusedAndLeftAlone()
{
    QFETCH(int, newer);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString file = dir.filePath("varzilsms.db");
    onFile(file,
           createTables(6) + QStringList{"CREATE TABLE future (x)",
                                         "INSERT INTO students (StudentCode) VALUES (1)",
                                         QStringLiteral("PRAGMA user_version = %1").arg(newer)});
    const QStringList before = onFile(file, {"SELECT type, name, sql FROM sqlite_master"});
    const QByteArray bytes = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    Database db;
    try {
        db.open(dir.path());
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(says), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(file)), qPrintable(e.message()));
    }
    // not left open for the dialogs to write into
    QVERIFY_THROWS_EXCEPTION(AppError, store::exec(db.connection(), "SELECT 1 FROM students"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
    QVERIFY(!QFile::exists(file + "-wal"));
    QCOMPARE(onFile(file, {"PRAGMA user_version"}), QStringList{QString::number(newer)});
    QCOMPARE(onFile(file, {"SELECT type, name, sql FROM sqlite_master"}), before);
}

// A step that fails leaves the file at the version before it, with nothing
// of the step, and the message names the file and the versions.
void DatabaseTest::failedStepLeavesTheVersionBeforeIt()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("varzilsms.db");
    // the history's index cannot be made: its name is taken by a view
    onFile(file, createTables(5) + QStringList{"CREATE VIEW sendlog_senttime AS SELECT 1",
                                               "INSERT INTO unit (UserName) VALUES ('u')",
                                               "PRAGMA user_version = 1"});
    {
        Database db;
        try {
            db.open(dir.path());
            QFAIL("no error");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("از نسخه 1 به نسخه 2 نرسید")),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains("sendlog_senttime"), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(file)), qPrintable(e.message()));
        }
        // the connection stays open on the older version
        QSqlQuery q = store::exec(db.connection(), "SELECT UserName FROM unit");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), "u");
    }
    QCOMPARE(onFile(file, {"PRAGMA user_version"}), QStringList{"1"});
    QCOMPARE(onFile(file, {"SELECT count(*) FROM sqlite_master WHERE name = 'sendlog'"}),
             QStringList{"0"});
}

void DatabaseTest::existingTableWithOtherColumnsIsKept()
{
    QTemporaryDir dir;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
        raw.setDatabaseName(dir.filePath("varzilsms.db"));
        QVERIFY(raw.open());
        store::exec(raw, "CREATE TABLE teachers (code integer, phone text)");
        store::exec(raw, "INSERT INTO teachers VALUES (1, '0912')");
        raw.close();
    }
    QSqlDatabase::removeDatabase("raw");

    Database db;
    db.open(dir.path());
    QCOMPARE(names(columns(db.connection(), "teachers")), (QStringList{"code", "phone"}));
    QCOMPARE(columns(db.connection(), "students").size(), 10); // the others are created
    // a statement naming a column the old table lacks fails with the database's word
    try {
        store::exec(db.connection(), "SELECT Telephone FROM teachers");
        QFAIL("expected an error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains("no such column"), qPrintable(e.message()));
    }
}

void DatabaseTest::otherLetterCaseReachesTheTables_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("read");

    QTest::newRow("Students") << "INSERT INTO Students (STUDENTCODE, firstname) VALUES (1, 'a')"
                              << "SELECT FirstName FROM students WHERE StudentCode = 1";
    QTest::newRow("TeacherS/TelePhone")
        << "INSERT INTO TeacherS (TeacherCode, TelePhone) VALUES (2, 'a')"
        << "SELECT Telephone FROM teachers WHERE teacherCode = 2";
    QTest::newRow("stuName") << "INSERT INTO SMSTMP (stuName) VALUES ('a')"
                             << "SELECT stuname FROM smstmp";
    QTest::newRow("smspatern") << "INSERT INTO smspatern (PaternCode) VALUES ('a')"
                               << "SELECT paterncode FROM SmsPatern";
}

void DatabaseTest::otherLetterCaseReachesTheTables()
{
    QFETCH(QString, write);
    QFETCH(QString, read);
    QTemporaryDir dir;
    Database db;
    db.open(dir.path());
    store::exec(db.connection(), write);
    QSqlQuery q = store::exec(db.connection(), read);
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), "a");
}

void DatabaseTest::valuesBehaveAsDeclared()
{
    QTemporaryDir dir;
    Database db;
    db.open(dir.path());
    const QSqlDatabase c = db.connection();
    // a code of digits is a number and loses its leading zeros; other text stays text
    store::exec(c, "INSERT INTO teachers (teacherCode) VALUES (?)", {"0012"});
    store::exec(c, "INSERT INTO teachers (teacherCode) VALUES (?)", {"A12"});
    QSqlQuery q = store::exec(c, "SELECT teacherCode, typeof(teacherCode) FROM teachers");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), "12");
    QCOMPARE(q.value(1).toString(), "integer");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), "A12");
    QCOMPARE(q.value(1).toString(), "text");

    // declared lengths are not enforced: long Persian texts come back whole
    const QString dars = QString(600, QChar(0x0628));
    const QString matn = QString(246, QChar(0x06CC));
    store::exec(c, "INSERT INTO smstmp (dars) VALUES (?)", {dars});
    store::exec(c, "INSERT INTO SmsPatern (paternmatn) VALUES (?)", {matn});
    q = store::exec(c, "SELECT dars FROM smstmp");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), dars);
    q = store::exec(c, "SELECT paternmatn FROM SmsPatern");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), matn);

    // an empty unit table gives no row
    q = store::exec(c, "SELECT UserName,Password,Schoolname,Modirname FROM unit");
    QVERIFY(!q.next());
}

void DatabaseTest::unopenableFileIsAnError()
{
    QTemporaryDir dir;
    // a folder that does not exist, a folder in the file's place, and a file
    // that is no database (it opens; its first statement fails)
    QVERIFY(QDir(dir.path()).mkpath("taken/varzilsms.db"));
    QVERIFY(QDir(dir.path()).mkpath("garbled"));
    {
        QFile f(dir.filePath("garbled/varzilsms.db"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    for (const QString &folder :
         {dir.filePath("missing/deeper"), dir.filePath("taken"), dir.filePath("garbled")}) {
        Database db;
        try {
            db.open(folder);
            QFAIL("no error");
        } catch (const AppError &e) {
            // the message says where the file is
            const QString place = QDir::toNativeSeparators(folder + "/varzilsms.db");
            QVERIFY2(e.message().contains(place), qPrintable(e.message()));
        }
        QVERIFY_THROWS_EXCEPTION(AppError, store::exec(db.connection(), "SELECT 1 FROM unit"));
    }
}

QTEST_GUILESS_MAIN(DatabaseTest)
#include "tst_database.moc"
