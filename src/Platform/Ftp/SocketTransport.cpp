/*
 * Implements a TCP ByteTransport on a non-blocking POSIX socket. connectTo resolves a host and
 * tries each address in turn under one shared deadline. Every connect, recv or send that would
 * block falls into waitFor, which polls the socket together with the abort and stop descriptors
 * and an optional periodic tick. m_error keeps the text of the last failure, and read and write
 * leave a "cancelled" from waitFor in place so callers can tell cancelling from a time-out. close
 * is idempotent because it sets m_fd to -1, and finish and reset both end in it.
 */
#include "Platform/Ftp/SocketTransport.h"

#include "Platform/Ftp/TcpAcknowledged.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Clamps at 0 so a passed deadline gives poll a zero timeout rather than a negative one, which
// poll would take as waiting forever.
int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

QString systemError(const char *what, int code)
{
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(what), QString::fromLocal8Bit(strerror(code)));
}

} // namespace

// The object owns `descriptor` from here on, and the destructor closes it.
SocketTransport::SocketTransport(int descriptor) : m_fd(descriptor)
{
    const int flags = fcntl(m_fd, F_GETFL, 0);
    fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    // Commands are single small writes answered by the peer; Nagle would only delay them.
    const int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

SocketTransport::~SocketTransport()
{
    close();
}

std::unique_ptr<SocketTransport> SocketTransport::connectTo(const QString &host, int port, int timeoutMs,
                                                            QString &error, int abortFd)
{
    // One deadline covers resolution and every address: with 5000 ms, a first address that fails
    // after 4000 ms leaves about 1000 ms for the next.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const QByteArray name = host.trimmed().toUtf8();
    const QByteArray service = QByteArray::number(port);
    const int rc = getaddrinfo(name.constData(), service.constData(), &hints, &list);
    if (rc != 0 || !list) {
        error = QStringLiteral("Cannot resolve host \"%1\": %2").arg(host, QString::fromUtf8(gai_strerror(rc)));
        return nullptr;
    }
    std::unique_ptr<SocketTransport> result;
    // Each failed attempt overwrites this text, so a total failure reports the last address's
    // reason.
    error = QStringLiteral("Cannot connect to %1 port %2").arg(host).arg(port);
    for (addrinfo *ai = list; ai && !result; ai = ai->ai_next) {
        sockaddr_storage address{};
        memcpy(&address, ai->ai_addr, ai->ai_addrlen);
        const int left = remainingMs(deadline);
        if (left <= 0) {
            error = QStringLiteral("Connecting to %1 port %2 timed out").arg(host).arg(port);
            break;
        }
        QString attemptError;
        // The loop stops at the first address that connects, because `result` becomes non-null.
        result = connectTo(address, left, attemptError, abortFd);
        if (!result)
            error = QStringLiteral("Cannot connect to %1 port %2: %3").arg(host).arg(port).arg(attemptError);
    }
    freeaddrinfo(list);
    return result;
}

std::unique_ptr<SocketTransport> SocketTransport::connectTo(const sockaddr_storage &address, int timeoutMs,
                                                            QString &error, int abortFd)
{
    // Any family other than AF_INET6 is given the IPv4 address length.
    const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = systemError("socket", errno);
        return nullptr;
    }
    // The transport is made before connecting so that every early return closes the descriptor
    // through its destructor.
    auto transport = std::make_unique<SocketTransport>(fd);
    transport->setAbortDescriptor(abortFd);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        if (errno != EINPROGRESS) {
            error = systemError("connect", errno);
            return nullptr;
        }
        // A non-blocking connect reports EINPROGRESS, and writability marks its end. SO_ERROR then
        // tells success from failure, since the socket also becomes writable when the connect
        // fails.
        if (!transport->waitFor(POLLOUT, timeoutMs)) {
            // waitFor sets "cancelled" on abort but leaves the fresh, empty error untouched on a
            // time-out.
            error = transport->errorText().isEmpty() ? QStringLiteral("connection timed out") : transport->errorText();
            return nullptr;
        }
        int code = 0;
        socklen_t codeLength = sizeof code;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &codeLength);
        if (code != 0) {
            error = systemError("connect", code);
            return nullptr;
        }
    }
    return transport;
}

// The deadline is fixed once, so EINTR retries and ticks never lengthen the wait.
bool SocketTransport::waitFor(short events, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Unused descriptors (-1) are passed over by poll().
        pollfd pfd[3] = {{m_fd, events, 0}, {m_abortFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        const int left = remainingMs(deadline);
        // With a tick set, a long wait is cut into intervals, calling the tick between them. With
        // 10000 ms left and a 250 ms interval it polls for 250 ms at a time. Once 250 ms or less
        // remain it polls the rest in one go, with no further tick.
        const bool ticking = m_tick && m_tickIntervalMs < left;
        const int n = poll(pfd, 3, ticking ? m_tickIntervalMs : left);
        // The abort and stop descriptors are checked before the socket's readiness, so cancelling
        // wins even when data is waiting.
        if (n > 0 && ((pfd[1].revents | pfd[2].revents) & POLLIN)) {
            m_error = QStringLiteral("cancelled");
            return false;
        }
        // This also covers POLLERR and POLLHUP on the socket; the following recv, send or
        // getsockopt reports the error.
        if (n > 0)
            return true;
        if (n == 0 && ticking) {
            // A tick that returns false cancels the wait.
            if (m_tick())
                continue;
            m_error = QStringLiteral("cancelled");
            return false;
        }
        // A plain time-out leaves m_error as it was.
        if (n == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

qint64 SocketTransport::bytesAcknowledged() const
{
    return tcpBytesAcknowledged(m_fd);
}

void SocketTransport::setWaitTick(std::function<bool()> tick, int intervalMs)
{
    m_tick = std::move(tick);
    m_tickIntervalMs = std::max(1, intervalMs);
}

// recv is tried before waiting, and each wait gets the full `timeoutMs` again. `got` is set only
// on Ok. `size` must be above zero, because recv then returns 0, which reads as Closed.
IoStatus SocketTransport::read(char *buffer, size_t size, size_t &got, int timeoutMs)
{
    if (m_fd < 0)
        return IoStatus::Failed;
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, size, 0);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return IoStatus::Ok;
        }
        if (n == 0)
            return IoStatus::Closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            m_error = systemError("recv", errno);
            return IoStatus::Failed;
        }
        if (!waitFor(POLLIN, timeoutMs)) {
            // Keeps "cancelled" so callers can still tell it from a time-out, although both return
            // TimedOut.
            if (m_error != QLatin1String("cancelled"))
                m_error = QStringLiteral("read timed out");
            return IoStatus::TimedOut;
        }
    }
}

IoStatus SocketTransport::write(const char *data, size_t size, int timeoutMs)
{
    if (m_fd < 0)
        return IoStatus::Failed;
    size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE.
        const ssize_t n = ::send(m_fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_error = systemError("send", errno);
            return IoStatus::Failed;
        }
        // A send that returns 0, or fails with EAGAIN, waits for writability and then retries the
        // remaining bytes.
        if (!waitFor(POLLOUT, timeoutMs)) {
            if (m_error != QLatin1String("cancelled"))
                m_error = QStringLiteral("write timed out");
            return IoStatus::TimedOut;
        }
    }
    return IoStatus::Ok;
}

// Half-closes the sending side, then reads and drops whatever arrives until the peer closes. Only
// the peer's close within the deadline returns true.
bool SocketTransport::finish(int timeoutMs)
{
    if (m_fd < 0)
        return false;
    ::shutdown(m_fd, SHUT_WR);
    char scratch[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t got = 0;
        const IoStatus status = read(scratch, sizeof scratch, got, remainingMs(deadline));
        if (status == IoStatus::Closed) {
            close();
            return true;
        }
        // Also ends a peer that keeps sending data once the deadline has passed.
        if (status != IoStatus::Ok || remainingMs(deadline) == 0) {
            close();
            return false;
        }
    }
}

// SO_LINGER with a zero time makes close() discard unsent data and send a reset instead of a
// normal close.
void SocketTransport::reset()
{
    if (m_fd >= 0) {
        const linger abortive{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    close();
}

void SocketTransport::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Never blocks, because of the zero timeout. POLLRDHUP reports that the peer shut down its sending
// side, while readable data alone returns false.
bool SocketTransport::peerHasClosed() const
{
    if (m_fd < 0)
        return true;
    pollfd pfd{m_fd, POLLRDHUP, 0};
    if (poll(&pfd, 1, 0) <= 0)
        return false;
    return (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// If getpeername fails, the zero-filled storage comes back and reads as IPv4.
sockaddr_storage SocketTransport::peerAddress() const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getpeername(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
    return address;
}

sockaddr_storage SocketTransport::localAddress() const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
    return address;
}

// Any non-IPv6 family is formatted as IPv4.
QString SocketTransport::addressText(const sockaddr_storage &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 &>(address).sin6_addr, text, sizeof text);
    else
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(address).sin_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

int SocketTransport::portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
}

// Ports are ignored. An IPv4 address and its IPv4-mapped IPv6 form differ in family, so they count
// as different hosts.
bool SocketTransport::sameHost(const sockaddr_storage &a, const sockaddr_storage &b)
{
    return a.ss_family == b.ss_family && addressText(a) == addressText(b);
}
