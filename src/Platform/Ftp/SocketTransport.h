#pragma once

#include "Platform/Ftp/ByteTransport.h"

#include <memory>
#include <sys/socket.h>

// A TCP connection over a POSIX socket, non-blocking underneath so that every wait
// is bounded by poll().
class SocketTransport : public ByteTransport
{
public:
    explicit SocketTransport(int descriptor);
    ~SocketTransport() override;
    SocketTransport(const SocketTransport &) = delete;
    SocketTransport &operator=(const SocketTransport &) = delete;

    // Resolves `host` (name, IPv4 or IPv6 literal) and connects to the first address
    // that answers; the whole attempt takes at most `timeoutMs`.
    // A readable `abortFd` (an eventfd, see setAbortDescriptor) ends the attempt at once.
    [[nodiscard]] static std::unique_ptr<SocketTransport> connectTo(const QString &host, int port, int timeoutMs,
                                                                    QString &error, int abortFd = -1);
    [[nodiscard]] static std::unique_ptr<SocketTransport> connectTo(const sockaddr_storage &address, int timeoutMs,
                                                                    QString &error, int abortFd = -1);

    [[nodiscard]] IoStatus read(char *buffer, size_t size, size_t &got, int timeoutMs) override;
    [[nodiscard]] IoStatus write(const char *data, size_t size, int timeoutMs) override;
    [[nodiscard]] bool finish(int timeoutMs) override;
    void close() override;
    void reset() override;
    [[nodiscard]] bool peerHasClosed() const override;
    [[nodiscard]] QString errorText() const override { return m_error; }
    [[nodiscard]] qint64 bytesAcknowledged() const override;
    void setWaitTick(std::function<bool()> tick, int intervalMs) override;

    [[nodiscard]] int descriptor() const { return m_fd; }
    [[nodiscard]] sockaddr_storage peerAddress() const;
    [[nodiscard]] sockaddr_storage localAddress() const;
    // Waits until the socket is readable (POLLIN) or writable (POLLOUT); false on time-out
    // and once the abort descriptor is readable.
    [[nodiscard]] bool waitFor(short events, int timeoutMs);
    // A descriptor (not owned) that another thread makes readable to end every wait of
    // this connection at once, so that a user can cancel without waiting out a time-out.
    void setAbortDescriptor(int fd) { m_abortFd = fd; }
    void setStopDescriptor(int fd) override { m_stopFd = fd; }
    void setError(const QString &error) { m_error = error; }

    // Text of an address without the port ("127.0.0.1", "::1").
    [[nodiscard]] static QString addressText(const sockaddr_storage &address);
    [[nodiscard]] static int portOf(const sockaddr_storage &address);
    [[nodiscard]] static bool sameHost(const sockaddr_storage &a, const sockaddr_storage &b);

private:
    int m_fd = -1;
    int m_abortFd = -1;
    int m_stopFd = -1;
    QString m_error;
    std::function<bool()> m_tick;
    int m_tickIntervalMs = 0;
};
