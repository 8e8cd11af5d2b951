#include "Platform/Ftp/FtpComponent.h"

#include "Platform/Ftp/LowSpeedGuard.h"
#include "Platform/Ftp/SocketTransport.h"
#include "Platform/Ftp/TlsSession.h"
#include "Platform/Ftp/TlsTransport.h"

#include <QRegularExpression>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace {

// A listening socket for an active-mode data connection, closed when it goes.
class Listener
{
public:
    ~Listener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    [[nodiscard]] bool open(sockaddr_storage address)
    {
        m_fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        if (address.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6 &>(address).sin6_port = 0;
        else
            reinterpret_cast<sockaddr_in &>(address).sin_port = 0;
        const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_fd, 1) != 0)
            return false;
        socklen_t size = sizeof m_address;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&m_address), &size);
        return true;
    }
    [[nodiscard]] const sockaddr_storage &address() const { return m_address; }
    // The next connection within `timeoutMs`, or -1.
    [[nodiscard]] int accept(int timeoutMs, sockaddr_storage &peer, int abortFd)
    {
        pollfd pfd[2] = {{m_fd, POLLIN, 0}, {abortFd, POLLIN, 0}};
        int n;
        do {
            n = poll(pfd, abortFd >= 0 ? 2 : 1, timeoutMs);
        } while (n < 0 && errno == EINTR);
        if (n <= 0 || (pfd[1].revents & POLLIN))
            return -1;
        socklen_t length = sizeof peer;
        return ::accept4(m_fd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
    }

private:
    int m_fd = -1;
    sockaddr_storage m_address{};
};

void setAddressPort(sockaddr_storage &address, int port)
{
    if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 &>(address).sin6_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in &>(address).sin_port = htons(static_cast<uint16_t>(port));
}

// "229 Entering Extended Passive Mode (|||6446|)" (RFC 2428): any delimiter, three times.
int epsvPort(const QByteArray &text)
{
    thread_local const QRegularExpression pattern(QStringLiteral(R"(\((.)\1\1(\d{1,5})\1\))"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return -1;
    const int port = match.captured(2).toInt();
    return port > 0 && port < 65536 ? port : -1;
}

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)"; some servers leave out the brackets.
bool pasvAddress(const QByteArray &text, QString &host, int &port)
{
    thread_local const QRegularExpression pattern(
        QStringLiteral(R"((\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}))"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return false;
    int parts[6];
    for (int i = 0; i < 6; ++i) {
        parts[i] = match.captured(i + 1).toInt();
        if (parts[i] > 255)
            return false;
    }
    host = QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
    port = parts[4] * 256 + parts[5];
    return port > 0;
}

} // namespace

std::unique_ptr<ByteTransport> FtpComponent::openDataChannel(const QByteArray &verb, const QString &argument,
                                                             FtpReply &preliminary)
{
    if (!ensureConnected())
        return nullptr;
    const int connectMs = std::max(1, m_connectTimeout) * 1000;
    std::unique_ptr<SocketTransport> socket;
    Listener listener;
    QString error;
    // The transfer command goes out with the EPSV, before its port is known, once
    // this connection has seen EPSV work: RFC 2428 servers (vsftpd and pyftpdlib
    // among them) take the command and wait for the data connection, and a round
    // trip per transfer is saved.
    bool commandSent = false;
    if (m_passive && m_epsvWorks && !m_epsvRefused) {
        if (!sendAll({{"EPSV", QString()}, {verb, argument}}))
            return nullptr;
        commandSent = true;
        const FtpReply reply = readReply();
        if (reply.code == 0)
            return nullptr;
        const int port = reply.code == 229 ? epsvPort(reply.lastLineText()) : -1;
        if (port > 0) {
            sockaddr_storage target = m_peer;
            setAddressPort(target, port);
            socket = SocketTransport::connectTo(target, connectMs, error, m_abortFd);
        }
        if (!socket) {
            // The command is on its way without a data connection to serve it; what
            // the server does with it is not known: the connection starts afresh.
            const QString why = port > 0 ? QStringLiteral("Cannot open the data connection: %1").arg(error)
                                         : QStringLiteral("EPSV failed: %1").arg(decode(reply.joined()));
            dropConnection(why);
            return nullptr;
        }
    } else if (m_passive) {
        int port = -1;
        if (!m_epsvRefused) {
            const FtpReply reply = command("EPSV");
            if (reply.code == 0)
                return nullptr;
            if (reply.code == 229)
                port = epsvPort(reply.lastLineText());
            else if (reply.code >= 500)
                m_epsvRefused = true; // ask once per connection
            if (reply.code == 229 && port < 0) {
                fail(QStringLiteral("Unreadable EPSV reply: %1").arg(decode(reply.joined())));
                return nullptr;
            }
        }
        if (port < 0) {
            if (m_peer.ss_family != AF_INET) {
                fail(QStringLiteral("The server refused EPSV, and PASV cannot reach an IPv6 server."));
                return nullptr;
            }
            const FtpReply reply = command("PASV");
            if (reply.code == 0)
                return nullptr;
            QString announced;
            if (reply.code != 227 || !pasvAddress(reply.lastLineText(), announced, port)) {
                fail(QStringLiteral("PASV failed: %1").arg(decode(reply.joined())));
                return nullptr;
            }
            // The address in a PASV reply is often a private one behind NAT, and one that
            // differs from the server's could make us connect anywhere (FTP bounce): the
            // data connection always goes to the host of the control connection.
        }
        sockaddr_storage target = m_peer;
        setAddressPort(target, port);
        socket = SocketTransport::connectTo(target, connectMs, error, m_abortFd);
        if (!socket) {
            fail(QStringLiteral("Cannot open the data connection: %1").arg(error));
            return nullptr;
        }
        if (m_epsvWorks != !m_epsvRefused) {
            m_epsvWorks = !m_epsvRefused;
            shareKnowledge();
        }
    } else {
        if (!listener.open(m_local)) {
            fail(QStringLiteral("Cannot listen for the data connection."));
            return nullptr;
        }
        const QString address = SocketTransport::addressText(m_local);
        const int port = SocketTransport::portOf(listener.address());
        const QString eprt =
            QStringLiteral("|%1|%2|%3|").arg(m_local.ss_family == AF_INET6 ? 2 : 1).arg(address).arg(port);
        FtpReply reply = command("EPRT", eprt);
        if (reply.code == 0)
            return nullptr;
        if (reply.code >= 500 && m_local.ss_family == AF_INET) {
            QString portArgument = address;
            portArgument.replace(QLatin1Char('.'), QLatin1Char(','));
            portArgument += QStringLiteral(",%1,%2").arg(port / 256).arg(port % 256);
            reply = command("PORT", portArgument);
            if (reply.code == 0)
                return nullptr;
        }
        if (!reply.isSuccess()) {
            fail(QStringLiteral("The server refused an active data connection: %1").arg(decode(reply.joined())));
            return nullptr;
        }
    }

    if (!commandSent && !send(verb, argument))
        return nullptr;
    preliminary = readReply();
    if (preliminary.code == 0)
        return nullptr;
    if (!preliminary.isPreliminary()) {
        fail(QStringLiteral("%1 failed: %2").arg(QString::fromLatin1(verb), decode(preliminary.joined())));
        return nullptr;
    }

    auto settle = [this](const QString &why) {
        // The server still owes the final reply of the command; read it so the next
        // command is not answered by it, or drop the connection.
        (void)readReply(std::min(timeoutMs(), 5000));
        fail(why);
    };

    if (!m_passive) {
        sockaddr_storage peer{};
        const int fd = listener.accept(connectMs, peer, m_abortFd);
        if (fd < 0) {
            settle(QStringLiteral("The server did not open the data connection."));
            return nullptr;
        }
        socket = std::make_unique<SocketTransport>(fd);
        socket->setAbortDescriptor(m_abortFd);
        // Anyone could connect to the port we announced; only the server may.
        if (!SocketTransport::sameHost(peer, m_peer)) {
            socket->close();
            settle(QStringLiteral("A data connection came from %1 instead of the server; refused.")
                       .arg(SocketTransport::addressText(peer)));
            return nullptr;
        }
    }

    if (!m_protectData)
        return socket;
    // RFC 4217: the data connection's handshake follows the transfer command, and it
    // resumes the control connection's session, which servers check (vsftpd's
    // require_ssl_reuse) to know the data connection is ours.
    std::unique_ptr<TlsTransport> tls =
        TlsTransport::handshake(std::move(socket), *m_tls, m_host, true, timeoutMs(), error);
    if (!tls) {
        settle(QStringLiteral("TLS on the data connection failed: %1").arg(error));
        return nullptr;
    }
    if (!m_controlFingerprint.isEmpty() && tls->certificateFingerprint() != m_controlFingerprint) {
        tls->close();
        settle(QStringLiteral("The data connection presented another certificate than the server; refused."));
        return nullptr;
    }
    return tls;
}

bool FtpComponent::finishTransfer(ByteTransport &data, bool aborted, bool dataOk)
{
    bool closedCleanly = false;
    if (aborted || !dataOk)
        data.close();
    else
        closedCleanly = data.finish(timeoutMs());
    return readFinalReply(closedCleanly, aborted || !dataOk);
}

bool FtpComponent::readFinalReply(bool closedCleanly, bool failed)
{
    // After an abort the server answers once it notices the closed data connection;
    // one that does not is dropped, and the caller reconnects.
    const FtpReply reply = readReply(closedCleanly ? timeoutMs() : std::min(timeoutMs(), 5000));
    if (reply.code == 0)
        return false;
    if (failed)
        return false;
    // The final reply decides: a server that cut the data connection says so (426),
    // and one that answers 226 has everything, even when its side of the close was
    // a reset rather than an orderly end.
    if (!reply.isSuccess()) {
        fail(QStringLiteral("The transfer failed: %1").arg(decode(reply.joined())));
        return false;
    }
    return true;
}

void FtpComponent::endStoppedUpload(ByteTransport &data)
{
    // Closing the data connection alone would not stop the server: it reads
    // on through what its kernel acknowledged (megabytes, with a large
    // receive buffer), writes it all, and says 226 seconds later. ABOR makes
    // it close the file now, with what it wrote; the reset throws away what
    // this side had still to send.
    const bool told = send("ABOR", QString());
    data.reset();
    if (!told)
        return;
    // The transfer's reply (426, or 226 when it ended first), then the
    // ABOR's (226, or 225 when there was nothing left to abort); a 225 may
    // also come alone, from a server that closed a transfer whose data had
    // all arrived without answering for it (pyftpdlib). Waited for
    // as after any abort: the connection is still wanted for the buffers
    // completed before the stop, and a run being stopped is not held up by
    // it (Profile::cancel aborts the connections of workers that have not
    // ended shortly after). A server that does not answer is dropped by
    // readReply: an answer that came later would be taken for the next
    // command's.
    for (int reply = 0; reply < 2; ++reply) {
        const int code = readReply(std::min(timeoutMs(), 5000)).code;
        if (code == 0 || code == 225)
            return;
    }
}

bool FtpComponent::readWholeDataChannel(const QByteArray &verb, const QString &argument, QByteArray &data)
{
    FtpReply preliminary;
    std::unique_ptr<ByteTransport> channel = openDataChannel(verb, argument, preliminary);
    if (!channel)
        return false;
    data.clear();
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    LowSpeedGuard lowSpeed(m_lowSpeedLimit, timeoutMs());
    bool ok = true;
    for (;;) {
        size_t got = 0;
        const IoStatus status = channel->read(chunk.data(), static_cast<size_t>(chunk.size()), got, timeoutMs());
        if (status == IoStatus::Ok) {
            data.append(chunk.constData(), static_cast<qsizetype>(got));
            if (lowSpeed.moved(static_cast<qint64>(got)))
                continue;
            fail(QStringLiteral("The listing was given up: the server sent less than %1 bytes per second.")
                     .arg(m_lowSpeedLimit));
            ok = false;
            break;
        }
        if (status != IoStatus::Closed) {
            fail(QStringLiteral("The listing was cut off: %1").arg(channel->errorText()));
            ok = false;
        }
        break;
    }
    const QString error = m_lastError;
    if (!finishTransfer(*channel, false, ok)) {
        if (!ok)
            m_lastError = error;
        return false;
    }
    return true;
}
