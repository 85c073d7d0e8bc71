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
//
// `varzilsms --send-due` (Role::SendDue) takes the same lock: it never
// sends beside an open program, and never asks it for its window. A window
// started while such a run holds the lock asks it to stop (it starts no
// further message, records those in flight and ends) and takes the lock
// when it is free.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role
    {
        Window,  // the program with its window
        SendDue, // varzilsms --send-due
    };

    static constexpr const char *kLockFileName = "varzilsms.lock";
    // How long a window waits for a --send-due run to end.
    static constexpr int kWaitForSendDueMsec = 180000;

    explicit SingleInstance(const QString &databaseFolder, Role role = Role::Window,
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening: true for the first start. False
    // when a running program holds it: a window has then been asked to come
    // to the front (Role::Window only). A lock that cannot be made at all (a
    // folder that cannot be written) does not stop the program: the
    // database says what is wrong with the folder.
    bool claim();
    // After claim() returned false: whether the lock is held by a
    // --send-due run rather than by the program's window.
    bool heldBySendDue() const { return m_heldBySendDue; }

    // Gives the folder up (the lock and the socket go), as the end of the
    // object does; a second start is then the first.
    void release();

    // The local socket's name for a database folder.
    static QString serverName(const QString &databaseFolder);

signals:
    // A second start asked for the window (Role::Window).
    void activationRequested();
    // A window is being started: a --send-due run stops (Role::SendDue).
    void stopRequested();

private:
    bool listen();
    // Asks the holder: "show" (a window starting) or "due" (a --send-due
    // run starting); returns its answer, "window" or "sending", or empty.
    QByteArray askRunning(const QByteArray &request);
    bool lockNamesThisProcess() const;

    QString m_folder;
    Role m_role;
    QLockFile m_lock;
    QLocalServer m_server;
    bool m_heldBySendDue = false;
};

} // namespace app
