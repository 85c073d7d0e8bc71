// A file dialog showing the folder of the database leaves the database's
// locks with the program: another program that opens and closes the file
// meanwhile must not take the write-ahead log away.
#include "store/Sql.h"
#include "support/TempDatabase.h"
#include "ui/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

class FileDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void databaseKeepsItsLogWhileTheDialogShowsItsFolder()
    {
        const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (sqlite3.isEmpty())
            QSKIP("sqlite3 is not installed");
        testsupport::TempDatabase db(QStringLiteral("filedialog"));
        store::exec(db.connection(), QStringLiteral("insert into smstmp(stuname) values('a')"));
        const QString log = db.filePath() + QStringLiteral("-wal");
        QVERIFY(QFileInfo::exists(log));

        {
            QFileDialog dialog(nullptr, QString(), db.folder(), QStringLiteral("Excel (*.xls)"));
            ui::showFilesByName(dialog);
            dialog.show();
            // The dialog reads its folder on a thread of its own.
            QTest::qWait(1500);
            dialog.close();
        }

        QProcess other;
        other.start(sqlite3, {db.filePath(), QStringLiteral("select count(*) from smstmp")});
        QVERIFY(other.waitForFinished(10000));
        QCOMPARE(other.readAllStandardOutput().trimmed(), QByteArray("1"));
        QVERIFY2(QFileInfo::exists(log), "the other program removed the write-ahead log");

        // What the program writes now is still seen by others.
        store::exec(db.connection(), QStringLiteral("insert into smstmp(stuname) values('b')"));
        other.start(sqlite3, {db.filePath(), QStringLiteral("select count(*) from smstmp")});
        QVERIFY(other.waitForFinished(10000));
        QCOMPARE(other.readAllStandardOutput().trimmed(), QByteArray("2"));
    }
};

QTEST_MAIN(FileDialogTest)
#include "tst_filedialog.moc"
