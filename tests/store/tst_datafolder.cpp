// Where the database and the roster workbooks live: beside the program when
// it can write there, else the user's data folder; always the user's data
// folder for an installed program.
#include "store/DataFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

// Qt Test cases for store::dataFolder and store::canWrite; each slot with a _data partner runs
// once for every row that partner adds.
class DataFolderTest : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void installedAlwaysUsesTheUserFolder_data();
    void installedAlwaysUsesTheUserFolder();
    void aFolderNothingCanBeWrittenInSendsTheDatabaseToTheUser();
    void canWriteLeavesNothingBehind();
    void readOnlyEntriesAreNotWritable();
};

// The program's folder and its varzilsms.db answer as the row says (the
// tests run as root here, where a folder's rights stop nothing).
void DataFolderTest::choice_data()
{
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<int>("database"); // 0 none, 1 writable, 2 read-only
    QTest::addColumn<bool>("userFolderExists");
    // besideTheProgram is the expected answer: true means dataFolder returns the program's folder,
    // false the user's folder.
    QTest::addColumn<bool>("besideTheProgram");
    QTest::newRow("a writable folder without a database") << true << 0 << false << true;
    QTest::newRow("a writable folder with its database") << true << 1 << false << true;
    QTest::newRow("a writable folder, the database read-only") << true << 2 << false << true;
    // A writable database keeps the data beside the program even though nothing new could be made
    // in its folder.
    QTest::newRow("a read-only folder keeps its writable database") << false << 1 << false << true;
    QTest::newRow("read-only folder and database") << false << 2 << false << false;
    // With nothing writable beside the program the user's folder is chosen and, as the last checks
    // of choice() show, created when missing.
    QTest::newRow("a read-only folder, no database: the user's folder, made")
        << false << 0 << false << false;
    QTest::newRow("a read-only folder, the user's folder there already")
        << false << 0 << true << false;
}

void DataFolderTest::choice()
{
    QFETCH(bool, folderWritable);
    QFETCH(int, database);
    QFETCH(bool, userFolderExists);
    QFETCH(bool, besideTheProgram);
    // Both folders sit inside one temporary folder, so no real program or user folder is touched
    // and everything goes when dir is destroyed.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("Program Files/varzilsms"));
    const QString user = dir.filePath(QStringLiteral("AppData/Roaming/varzilsms"));
    QVERIFY(QDir().mkpath(program));
    if (userFolderExists)
        QVERIFY(QDir().mkpath(user));
    const QString db = QDir(program).filePath(QStringLiteral("varzilsms.db"));
    // Only the file's existence matters here; whether it counts as writable is decided by the
    // writable lambda below, not by its real rights.
    if (database != 0) {
        QFile f(db);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QStringList asked;
    // Takes the place of the real rights check so each row states the rights itself; it records
    // every path asked about and answers false, with a warning, for any path other than the
    // program's folder and its database.
    const auto writable = [&](const QFileInfo &entry) {
        asked << entry.absoluteFilePath();
        if (entry.absoluteFilePath() == QFileInfo(program).absoluteFilePath())
            return folderWritable;
        if (entry.absoluteFilePath() == QFileInfo(db).absoluteFilePath())
            return database == 1;
        qWarning("asked about %s", qPrintable(entry.absoluteFilePath()));
        return false;
    };

    const QString chosen =
        store::dataFolder(store::Installation::Portable, program, user, writable);
    QCOMPARE(chosen, besideTheProgram ? program : user);
    // Proves dataFolder consulted the check it was given.
    QVERIFY(!asked.isEmpty());
    // The user's folder exists afterwards exactly when it was chosen or was there before; the
    // first row, for example, leaves it unmade.
    QCOMPARE(QFileInfo(user).isDir(), !besideTheProgram || userFolderExists);
    QCOMPARE(QFileInfo::exists(db), database != 0); // nothing made or removed there
}

// An installed program never keeps its database beside itself, even where
// it could write there (root in /usr/bin) or where a database lies already.
void DataFolderTest::installedAlwaysUsesTheUserFolder_data()
{
    QTest::addColumn<bool>("databaseBesideIt");
    QTest::newRow("a writable folder") << false;
    QTest::newRow("a writable folder holding a database") << true;
}

void DataFolderTest::installedAlwaysUsesTheUserFolder()
{
    QFETCH(bool, databaseBesideIt);
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("usr/bin"));
    const QString user = dir.filePath(QStringLiteral("home/.local/share/varzilsms"));
    QVERIFY(QDir().mkpath(program));
    if (databaseBesideIt) {
        QFile f(QDir(program).filePath(QStringLiteral("varzilsms.db")));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Every entry claims to be writable, so only the Installed setting can send the result to the
    // user's folder.
    const auto writable = [](const QFileInfo &) { return true; };
    QCOMPARE(store::dataFolder(store::Installation::Installed, program, user, writable), user);
    QVERIFY(QFileInfo(user).isDir());
    // The program's folder must hold just what the test put there: no database or other file left
    // by dataFolder.
    QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             databaseBesideIt ? QStringList{QStringLiteral("varzilsms.db")} : QStringList());
}

// A real folder where nothing can be made, whoever asks: the program's
// folder under /proc.
void DataFolderTest::aFolderNothingCanBeWrittenInSendsTheDatabaseToTheUser()
{
    QTemporaryDir dir;
    const QString user = dir.filePath(QStringLiteral("data/varzilsms"));
    // With no check passed in, dataFolder uses the real one, which must find /proc/self unwritable
    // for the call below to reach the user's folder.
    QVERIFY(!store::canWrite(QFileInfo(QStringLiteral("/proc/self"))));
    QCOMPARE(store::dataFolder(store::Installation::Portable, QStringLiteral("/proc/self"), user),
             user);
    QVERIFY(QFileInfo(user).isDir());
    // The temporary folder itself is writable, so the same call keeps the data beside the program.
    QCOMPARE(store::dataFolder(store::Installation::Portable, dir.path(), user), dir.path());
}

void DataFolderTest::canWriteLeavesNothingBehind()
{
    QTemporaryDir dir;
    // canWrite on a folder must report true yet leave the folder empty, so anything it makes to
    // find out is removed again.
    QVERIFY(store::canWrite(QFileInfo(dir.path())));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());

    const QString file = dir.filePath(QStringLiteral("varzilsms.db"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept as it is");
    }
    const QDateTime modified = QFileInfo(file).lastModified();
    // The pause lets any rewrite of the file show up as a later modification time.
    QTest::qWait(20);
    // On an existing file canWrite must change neither its contents nor its modification time, as
    // the next lines check.
    QVERIFY(store::canWrite(QFileInfo(file)));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("kept as it is"));
    QCOMPARE(QFileInfo(file).lastModified(), modified);

    // A missing entry, or a file in a missing folder, counts as unwritable.
    QVERIFY(!store::canWrite(QFileInfo(dir.filePath(QStringLiteral("missing")))));
    QVERIFY(!store::canWrite(QFileInfo(dir.filePath(QStringLiteral("missing/varzilsms.db")))));
}

// Rights of the folder and the file; root writes whatever they say.
void DataFolderTest::readOnlyEntriesAreNotWritable()
{
#ifdef Q_OS_WIN
    QSKIP("Windows gives write rights by access lists; a folder's read-only attribute means nothing");
#else
    // geteuid() is 0 for root, whose writes the permission bits set below would not stop.
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders and files");
#endif
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("readonly"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = dir.filePath(QStringLiteral("varzilsms.db"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The folder may only be read and entered by its owner; the file may only be read.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    QVERIFY(!store::canWrite(QFileInfo(folder)));
    QVERIFY(!store::canWrite(QFileInfo(file)));
    // Gives the owner write rights back so QTemporaryDir can delete the folder when dir goes out
    // of scope.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs the tests without a GUI application object; the moc include supplies the meta-object code
// for the Q_OBJECT class above.
QTEST_GUILESS_MAIN(DataFolderTest)
#include "tst_datafolder.moc"
