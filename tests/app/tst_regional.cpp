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
        QFile old(path); // a longer file from an earlier start is replaced whole
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(500, 'x'));
    }
    regional::writeAnswerFile(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[RegionalSettings]\r\nUserLocale=00000429"));
}

void RegionalTest::applyWritesIntoTheTemporaryFolder()
{
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    const char *variable = "TMP"; // GetTempPath's first
#else
    const char *variable = "TMPDIR";
#endif
    const QByteArray before = qgetenv(variable);
    qputenv(variable, QDir::toNativeSeparators(dir.path()).toLocal8Bit());
    const QString written = regional::apply();
    qputenv(variable, before);
    QCOMPARE(QFileInfo(written).dir().canonicalPath(), QDir(dir.path()).canonicalPath());
    QFile file(written);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), qint64(39));
}

void RegionalTest::unwritableAnswerFileIsAnError()
{
    QTemporaryDir dir;
    try {
        regional::writeAnswerFile(dir.filePath("missing/regopts.txt"));
        QFAIL("expected an error");
    } catch (const AppError &e) {
        QVERIFY(e.message().contains("regopts.txt"));
    }
}

void RegionalTest::commandLine()
{
    QCOMPARE(regional::commandLine(R"(C:\Users\office\AppData\Local\Temp\)", "C:"),
             QString(R"(rundll32.exe shell32,Control_RunDLL intl.cpl,,/f:"C:\Users\office\AppData\Local\Temp\\regopts.txt" /s:"C:\I386")"));
}

QTEST_GUILESS_MAIN(RegionalTest)
#include "tst_regional.moc"
