// One program at a time on one database, with real processes: a second
// start on the same folder brings the first to the front and ends; a lock
// left by a program killed with SIGKILL is taken over; another folder is
// another program.
#include "app/SingleInstance.h"
#include "support/ChildOutput.h"

#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void secondStartBringsTheFirstToTheFront();
    void lockOfAKilledProgramIsTakenOver();
    void anotherFolderIsAnotherProgram();
    void lockNamingThisProcessIsStale();

private:
    std::unique_ptr<QProcess> start(const QString &folder);
};

std::unique_ptr<QProcess> SingleInstanceTest::start(const QString &folder)
{
    auto p = std::make_unique<QProcess>();
    p->setProgram(QStringLiteral(VARZIL_BIN_DIR "/instance_child"));
    p->setArguments({folder});
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start();
    return p;
}

void SingleInstanceTest::secondStartBringsTheFirstToTheFront()
{
    QTemporaryDir folder;
    auto first = start(folder.path());
    QVERIFY(testsupport::waitForLine(*first, "ready", 10000));
    QVERIFY(QFile::exists(folder.filePath(app::SingleInstance::kLockFileName)));

    auto second = start(folder.path());
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 3);
    QVERIFY(second->readAll().isEmpty()); // it never held the folder
    QVERIFY(testsupport::waitForLine(*first, "shown", 10000));

    // And again: the first still answers.
    auto third = start(folder.path());
    QVERIFY(third->waitForFinished(10000));
    QCOMPARE(third->exitCode(), 3);
    QVERIFY(testsupport::waitForLine(*first, "shown", 10000));
    first->kill();
    first->waitForFinished();
}

void SingleInstanceTest::lockOfAKilledProgramIsTakenOver()
{
    QTemporaryDir folder;
    auto first = start(folder.path());
    QVERIFY(testsupport::waitForLine(*first, "ready", 10000));
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(10000));
    QCOMPARE(first->exitStatus(), QProcess::CrashExit);
    // The lock file and the socket are left behind.
    QVERIFY(QFile::exists(folder.filePath(app::SingleInstance::kLockFileName)));

    auto next = start(folder.path());
    QVERIFY(testsupport::waitForLine(*next, "ready", 10000));
    // It answers a later start in turn.
    auto later = start(folder.path());
    QVERIFY(later->waitForFinished(10000));
    QCOMPARE(later->exitCode(), 3);
    QVERIFY(testsupport::waitForLine(*next, "shown", 10000));
    next->kill();
    next->waitForFinished();
}

void SingleInstanceTest::anotherFolderIsAnotherProgram()
{
    QTemporaryDir one;
    QTemporaryDir two;
    QVERIFY(app::SingleInstance::serverName(one.path()) !=
            app::SingleInstance::serverName(two.path()));
    auto first = start(one.path());
    QVERIFY(testsupport::waitForLine(*first, "ready", 10000));
    auto second = start(two.path());
    QVERIFY(testsupport::waitForLine(*second, "ready", 10000));
    for (QProcess *p : {first.get(), second.get()}) {
        p->kill();
        p->waitForFinished();
    }
}

// A lock left by a program that ended without removing it, whose process
// number is now this program's (Windows after a restart, Wine at every
// start): this program is the one running under that number, so the lock
// is stale and the start goes on.
void SingleInstanceTest::lockNamingThisProcessIsStale()
{
    QTemporaryDir folder;
    {
        QFile lock(folder.filePath(app::SingleInstance::kLockFileName));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                   QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
                   QSysInfo::machineHostName().toUtf8() + '\n');
    }
    app::SingleInstance instance(folder.path());
    QVERIFY(instance.claim());
    // and it is this program's lock now: another start on the folder ends
    auto second = start(folder.path());
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 3);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
