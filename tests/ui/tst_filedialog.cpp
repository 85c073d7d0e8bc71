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
#include <QTemporaryDir>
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

    // Where the desktop's opener would start and say nothing although no
    // program takes .xls files, the program learns that none does (and says
    // where the file is).
    void noAssociatedProgramIsToldApart()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows says so itself");
#else
        QTemporaryDir bin;
        const QString log = bin.filePath(QStringLiteral("asked"));
        // An xdg-mime that knows no program for any type.
        QFile script(bin.filePath(QStringLiteral("xdg-mime")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(log).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
        const bool opened = ui::openWithAssociatedProgram(bin.filePath(QStringLiteral("a.xls")));
        qputenv("PATH", path);
        QVERIFY(!opened);
        QFile asked(log);
        QVERIFY(asked.open(QIODevice::ReadOnly));
        QCOMPARE(asked.readAll().trimmed(), QByteArray("query default application/vnd.ms-excel"));
#endif
    }

    // File dialogs start in the user's Documents folder (the home folder when
    // there is none), then in the folder of the file chosen last.
    void dialogsStartInDocumentsThenTheFolderLastUsed()
    {
        QTemporaryDir home;
        const QByteArray before = qgetenv("HOME");
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME"); // the user's folders as HOME has them
        ui::rememberFileFolder(home.filePath(QStringLiteral("gone/a.xls")));
        const QString withoutDocuments = ui::fileFolder();
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        const QString documents = ui::fileFolder();
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("chosen")));
        ui::rememberFileFolder(home.filePath(QStringLiteral("chosen/students.xls")));
        const QString chosen = ui::fileFolder();
        const QString proposed = ui::proposedFile(QStringLiteral("TeacherPhone.xls"));
        qputenv("HOME", before);
        if (!config.isNull())
            qputenv("XDG_CONFIG_HOME", config);
        QCOMPARE(withoutDocuments, home.path());
        QCOMPARE(documents, home.filePath(QStringLiteral("Documents")));
        QCOMPARE(chosen, home.filePath(QStringLiteral("chosen")));
        QCOMPARE(proposed, home.filePath(QStringLiteral("chosen/TeacherPhone.xls")));
    }
};

QTEST_MAIN(FileDialogTest)
#include "tst_filedialog.moc"
