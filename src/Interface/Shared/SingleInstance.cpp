#include "Interface/Shared/SingleInstance.h"

#include "Model/App/ApplicationFolders.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtDebug>

namespace {

QString lockPath()
{
    return applicationSupportFolder() + QStringLiteral("/instance.lock");
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName()
{
    // A short name (socket paths are limited) that differs per application folder.
    const QByteArray hash =
        QCryptographicHash::hash(applicationSupportFolder().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("tidewell-") + QString::fromLatin1(hash.left(20));
}

SingleInstance::Outcome SingleInstance::acquire()
{
    m_lock = std::make_unique<QLockFile>(lockPath());
    // The windows may stay open for weeks: only a lock whose process is gone is stale.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        // QLockFile leaves the umask's mode (0644).
        QFile::setPermissions(lockPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        // A socket left by a crashed instance would make listen() fail.
        QLocalServer::removeServer(serverName());
        if (!m_server->listen(serverName()))
            qWarning().noquote() << QStringLiteral("Later launches cannot reach this one: %1").arg(m_server->errorString());
        connect(m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = m_server->nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                socket->disconnectFromServer();
                emit reopenRequested();
            }
        });
        return Outcome::First;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // An application folder without a lock is better than no application.
        qWarning().noquote() << QStringLiteral("The lock file %1 cannot be created; another Tidewell may run at the "
                                               "same time.")
                                    .arg(lockPath());
        return Outcome::First;
    }
    // The other one may still be starting: it listens just after it locks.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(serverName());
        if (socket.waitForConnected(500)) {
            socket.write("show\n");
            socket.waitForBytesWritten(500);
            socket.disconnectFromServer();
            return Outcome::OtherRaised;
        }
        QThread::msleep(250);
    }
    return Outcome::OtherSilent;
}
