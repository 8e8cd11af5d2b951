#pragma once

#include "Platform/Ftp/ByteTransport.h"
#include "Platform/Ftp/SocketTransport.h"

#include <QByteArray>
#include <memory>

struct ssl_st;
class TlsSession;

// TLS (client side) over a connected SocketTransport.
class TlsTransport : public ByteTransport
{
public:
    ~TlsTransport() override;
    TlsTransport(const TlsTransport &) = delete;
    TlsTransport &operator=(const TlsTransport &) = delete;

    // Runs the client handshake on `socket` within `timeoutMs`. `host` is sent as SNI
    // (for names) and checked against the certificate. With `resume`, the newest
    // session of `session` is offered for resumption. Null and `error` on failure.
    [[nodiscard]] static std::unique_ptr<TlsTransport> handshake(std::unique_ptr<SocketTransport> socket,
                                                                 TlsSession &session, const QString &host, bool resume,
                                                                 int timeoutMs, QString &error);

    [[nodiscard]] IoStatus read(char *buffer, size_t size, size_t &got, int timeoutMs) override;
    [[nodiscard]] IoStatus write(const char *data, size_t size, int timeoutMs) override;
    [[nodiscard]] bool finish(int timeoutMs) override;
    void close() override;
    void reset() override;
    [[nodiscard]] bool peerHasClosed() const override;
    [[nodiscard]] QString errorText() const override { return m_error; }
    [[nodiscard]] qint64 bytesAcknowledged() const override
    {
        return m_socket ? m_socket->bytesAcknowledged() : -1;
    }
    void setWaitTick(std::function<bool()> tick, int intervalMs) override
    {
        if (m_socket)
            m_socket->setWaitTick(std::move(tick), intervalMs);
    }
    void setStopDescriptor(int fd) override
    {
        if (m_socket)
            m_socket->setStopDescriptor(fd);
    }

    // The certificate passed the system trust store and matches the host.
    [[nodiscard]] bool certificateVerified() const;
    // Why it did not (OpenSSL's text), empty when it did.
    [[nodiscard]] QString verificationError() const;
    // SHA-256 of the server certificate (DER), as upper-case hex pairs joined by ':'.
    [[nodiscard]] QString certificateFingerprint() const;
    [[nodiscard]] bool sessionReused() const;
    [[nodiscard]] QString protocolVersion() const;

private:
    TlsTransport(std::unique_ptr<SocketTransport> socket, ssl_st *ssl);
    // Turns an OpenSSL result into a wait for the socket; false on error or time-out.
    [[nodiscard]] bool waitAfter(int result, int timeoutMs, IoStatus &status);

    std::unique_ptr<SocketTransport> m_socket;
    ssl_st *m_ssl = nullptr;
    QString m_error;
    // How the stream ended, found while taking in records after data: told
    // by the next read.
    IoStatus m_deferredStatus = IoStatus::Ok;
};
