#include "app/SingleInstance.h"

#include "platform/Process.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSysInfo>

namespace app {

namespace {

constexpr int kWaitMsec = 2000;
const QByteArray kShow = QByteArrayLiteral("show");
const QByteArray kDue = QByteArrayLiteral("due");
const QByteArray kWindow = QByteArrayLiteral("window");
const QByteArray kSending = QByteArrayLiteral("sending");

} // namespace

SingleInstance::SingleInstance(const QString &databaseFolder, Role role, QObject *parent)
    : QObject(parent), m_folder(QDir(databaseFolder).absolutePath()), m_role(role),
      m_lock(QDir(databaseFolder).filePath(QString::fromLatin1(kLockFileName)))
{
    // Held for the whole run: only a lock whose program is gone is stale.
    m_lock.setStaleLockTime(0);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    const QByteArray request = socket->readLine().trimmed();
                    // Who holds the lock, for the one asking.
                    socket->write((m_role == Role::Window ? kWindow : kSending) + '\n');
                    socket->flush();
                    if (request == kShow && m_role == Role::Window)
                        emit activationRequested();
                    else if (request == kShow)
                        emit stopRequested();
                }
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    release();
}

void SingleInstance::release()
{
    m_server.close();
    if (m_lock.isLocked())
        m_lock.unlock();
}

QString SingleInstance::serverName(const QString &databaseFolder)
{
    const QByteArray folder =
        QDir::cleanPath(QFileInfo(databaseFolder).absoluteFilePath()).toUtf8();
    return QStringLiteral("varzilsms-") +
           QString::fromLatin1(
               QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(24));
}

bool SingleInstance::claim()
{
    m_heldBySendDue = false;
    // A lock that names this very process was left by a program that ended
    // without removing it (a power cut, a kill) and whose process number has
    // come round to this one: Windows reuses them after a restart, Wine at
    // every start. Qt finds a program of that number and name running, this
    // one, and would take it for the holder.
    if (!m_lock.tryLock(0) && m_lock.error() == QLockFile::LockFailedError && lockNamesThisProcess())
        m_lock.removeStaleLockFile();
    if (!m_lock.isLocked() && !m_lock.tryLock(0)) {
        if (m_lock.error() != QLockFile::LockFailedError) {
            qWarning("varzilsms: the lock file %s cannot be made; a second start on this "
                     "database is not prevented",
                     qPrintable(QDir::toNativeSeparators(m_lock.fileName())));
            return true;
        }
        if (m_role == Role::SendDue) {
            m_heldBySendDue = askRunning(kDue) == kSending;
            return false;
        }
        if (askRunning(kShow) != kSending)
            return false;
        // A --send-due run ends its messages in flight and goes.
        m_heldBySendDue = true;
        qInfo("varzilsms: waiting for the automatic sending to end");
        if (!m_lock.tryLock(kWaitForSendDueMsec))
            return false;
    }
    return listen();
}

bool SingleInstance::listen()
{
    // The lock is ours: a socket left by a program that was killed is gone
    // with it.
    const QString name = serverName(m_folder);
    QLocalServer::removeServer(name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(name))
        qWarning("varzilsms: a second start cannot reach this one: %s",
                 qPrintable(m_server.errorString()));
    return true;
}

bool SingleInstance::lockNamesThisProcess() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    // Host names are alike whatever their case; Qt on Windows writes the
    // computer's NetBIOS name (capitals) and reads the DNS one.
    return m_lock.getLockInfo(&pid, &host, &application) &&
           pid == QCoreApplication::applicationPid() &&
           host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

QByteArray SingleInstance::askRunning(const QByteArray &request)
{
    if (request == kShow) {
        qint64 pid = 0;
        QString host;
        QString application;
        if (m_lock.getLockInfo(&pid, &host, &application))
            platform::allowForeground(pid);
    }
    QLocalSocket socket;
    socket.connectToServer(serverName(m_folder));
    if (!socket.waitForConnected(kWaitMsec))
        return {}; // it is starting or ending: nothing to bring to the front
    socket.write(request + '\n');
    socket.waitForBytesWritten(kWaitMsec);
    QByteArray answer;
    while (!socket.canReadLine() && socket.waitForReadyRead(kWaitMsec)) {
    }
    if (socket.canReadLine())
        answer = socket.readLine().trimmed();
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWaitMsec);
    return answer;
}

} // namespace app
