#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace app {

// One program at a time on one database. The first start takes a lock file
// beside the database and listens on a local socket named after the folder;
// a second start on the same folder finds the lock held, asks the running
// program to bring its window to the front, and ends without a window, so
// no two windows can send the same queue. A lock left by a program that was
// killed is taken over (QLockFile tells by the process it names).
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kLockFileName = "varzilsms.lock";

    explicit SingleInstance(const QString &databaseFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening: true for the first start. False
    // when a running program holds it; that program has been asked to come
    // to the front. A lock that cannot be made at all (a folder that cannot
    // be written) does not stop the program: the database says what is
    // wrong with the folder.
    bool claim();

    // Gives the folder up (the lock and the socket go), as the end of the
    // object does; a second start is then the first.
    void release();

    // The local socket's name for a database folder.
    static QString serverName(const QString &databaseFolder);

signals:
    // A second start asked for the window.
    void activationRequested();

private:
    void askRunningToShow();
    bool lockNamesThisProcess() const;

    QString m_folder;
    QLockFile m_lock;
    QLocalServer m_server;
};

} // namespace app
