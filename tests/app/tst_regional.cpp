/*
 * Tests app::regional: the exact bytes writeAnswerFile writes, where apply writes on each
 * platform, the AppError an unwritable path gives, and how commandLine quotes its paths.
 */
#include "app/RegionalSettings.h"
#include "common/AppError.h"

#include <QTemporaryDir>
#include <QtTest>

namespace regional = app::regional;

class RegionalTest : public QObject
{
    Q_OBJECT

private slots:
    void answerFileHoldsExactlyTwoLines();
    void applyWritesIntoTheTemporaryFolder();
    void unwritableAnswerFileIsAnError();
    void commandLine();
};

void RegionalTest::answerFileHoldsExactlyTwoLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("regopts.txt");
    {
        // A 500-byte file is left first, so the check below proves the file is truncated rather
        // than overwritten in place.
        QFile old(path); // a longer file from an earlier start is replaced whole
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(500, 'x'));
    }
    regional::writeAnswerFile(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Two lines joined by CRLF, with no line end after the second.
    QCOMPARE(file.readAll(), QByteArray("[RegionalSettings]\r\nUserLocale=00000429"));
}

#ifdef Q_OS_WIN
void RegionalTest::applyWritesIntoTheTemporaryFolder()
{
    QTemporaryDir dir;
    const char *variable = "TMP"; // GetTempPath's first
    const QByteArray before = qgetenv(variable);
    qputenv(variable, QDir::toNativeSeparators(dir.path()).toLocal8Bit());
    const QString written = regional::apply();
    // Restored before any check, so a failing comparison cannot leave TMP changed.
    qputenv(variable, before);
    QCOMPARE(QFileInfo(written).dir().canonicalPath(), QDir(dir.path()).canonicalPath());
    QFile file(written);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole answer file: 18 bytes of section name, 2 of CRLF and 19 of UserLocale=00000429
    // make 39.
    QCOMPARE(file.size(), qint64(39));
}
#else
// Without the control panel the file has no reader: nothing is written, so
// a file another user's start left in a shared temporary folder (one this
// user cannot overwrite) is no obstacle, and none is left for the next user.
void RegionalTest::applyWritesIntoTheTemporaryFolder()
{
    QTemporaryDir dir;
    const QString other = dir.filePath("regopts.txt");
    {
        QFile left(other);
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write("another user's");
    }
    // Read-only for everyone, so any attempt to write it would fail.
    QVERIFY(QFile::setPermissions(other, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = qgetenv("TMPDIR");
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    QString written = QStringLiteral("<not returned>");
    // Caught here so TMPDIR is restored before QFAIL leaves the function.
    try {
        written = regional::apply();
    } catch (const AppError &e) {
        qputenv("TMPDIR", before);
        QFAIL(qPrintable(e.message()));
    }
    qputenv("TMPDIR", before);
    // An empty path means apply wrote nothing; the other file is still the only one, unchanged.
    QCOMPARE(written, QString());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"regopts.txt"});
    QFile left(other);
    QVERIFY(left.open(QIODevice::ReadOnly));
    QCOMPARE(left.readAll(), QByteArray("another user's"));
}
#endif

void RegionalTest::unwritableAnswerFileIsAnError()
{
    QTemporaryDir dir;
    try {
        // The missing subfolder means the file cannot be opened; the error must name regopts.txt.
        regional::writeAnswerFile(dir.filePath("missing/regopts.txt"));
        QFAIL("expected an error");
    } catch (const AppError &e) {
        QVERIFY(e.message().contains("regopts.txt"));
    }
}

void RegionalTest::commandLine()
{
    // The folder ends in a backslash and commandLine adds another before regopts.txt; the drive C:
    // gives the /s path C:\I386.
    QCOMPARE(regional::commandLine(R"(C:\Users\office\AppData\Local\Temp\)", "C:"),
             QString(R"(rundll32.exe shell32,Control_RunDLL intl.cpl,,/f:"C:\Users\office\AppData\Local\Temp\\regopts.txt" /s:"C:\I386")"));
}

QTEST_GUILESS_MAIN(RegionalTest)
#include "tst_regional.moc"
