#pragma once

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <functional>

// How one read or write on a connection ended.
enum class IoStatus
{
    Ok,       // bytes moved
    Closed,   // the peer ended the stream in order (FIN, or TLS close_notify)
    TimedOut, // nothing moved within the time-out
    Failed,   // reset, TLS error, or another socket error (see errorText)
};

// The bottom layer of the FTP client: a byte stream over a plain socket or TLS.
// The reply reader and the data transfers see only this interface.
class ByteTransport
{
public:
    virtual ~ByteTransport() = default;

    // Reads up to `size` bytes, waiting at most `timeoutMs` for the first one.
    // `got` is set only when the result is Ok.
    [[nodiscard]] virtual IoStatus read(char *buffer, size_t size, size_t &got, int timeoutMs) = 0;
    // Writes all `size` bytes; `timeoutMs` bounds every wait for the peer to take more.
    [[nodiscard]] virtual IoStatus write(const char *data, size_t size, int timeoutMs) = 0;
    // Ends the stream in order: TLS close_notify, then our half of TCP, then waits (at most
    // `timeoutMs`) for the peer to end its half, discarding what it still sends. A peer
    // that sees a reset instead may lose the last bytes we sent, so uploads end this way.
    [[nodiscard]] virtual bool finish(int timeoutMs) = 0;
    // Drops the connection at once (abort, failure).
    virtual void close() = 0;
    // Drops the connection with a reset: what this side still had to send is
    // thrown away instead of being delivered after the close, so a stopped
    // upload gives the server nothing more.
    virtual void reset() { close(); }
    // True when the peer has closed or reset the connection (without reading data).
    [[nodiscard]] virtual bool peerHasClosed() const = 0;
    [[nodiscard]] virtual QString errorText() const = 0;

    // Bytes of this connection's stream that the peer has acknowledged so far
    // (TLS records included), or -1 where the system does not say. What an
    // upload has really delivered: the kernel takes megabytes into its send
    // buffer long before the peer has them.
    [[nodiscard]] virtual qint64 bytesAcknowledged() const { return -1; }
    // `tick` is called about every `intervalMs` while a read, write or finish
    // waits for the peer, so the caller can tell its progress; a tick that
    // returns false ends the wait as cancelled. An empty tick: no calls.
    virtual void setWaitTick(std::function<bool()> tick, int intervalMs)
    {
        Q_UNUSED(tick);
        Q_UNUSED(intervalMs);
    }
    // A descriptor (not owned) that, once readable, ends every wait of this
    // connection as cancelled, like the abort descriptor; -1: none.
    virtual void setStopDescriptor(int fd) { Q_UNUSED(fd); }
};
