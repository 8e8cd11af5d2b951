#include "Platform/Ftp/TlsTransport.h"

#include "Platform/Ftp/TlsSession.h"

#include <QStringList>
#include <arpa/inet.h>
#include <chrono>
#include <utility>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

QString openSslErrors()
{
    QStringList parts;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        parts << QString::fromLatin1(text);
    }
    return parts.join(QStringLiteral("; "));
}

bool isAddressLiteral(const QByteArray &host)
{
    in6_addr scratch;
    return inet_pton(AF_INET, host.constData(), &scratch) == 1 || inet_pton(AF_INET6, host.constData(), &scratch) == 1;
}

int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

TlsTransport::TlsTransport(std::unique_ptr<SocketTransport> socket, SSL *ssl) : m_socket(std::move(socket)), m_ssl(ssl)
{
}

TlsTransport::~TlsTransport()
{
    close();
}

std::unique_ptr<TlsTransport> TlsTransport::handshake(std::unique_ptr<SocketTransport> socket, TlsSession &session,
                                                      const QString &host, bool resume, int timeoutMs, QString &error)
{
    if (!session.isValid() || !socket) {
        error = QStringLiteral("TLS is not available");
        return nullptr;
    }
    ERR_clear_error();
    SSL *ssl = SSL_new(session.context());
    if (!ssl) {
        error = QStringLiteral("TLS set-up failed: %1").arg(openSslErrors());
        return nullptr;
    }
    SSL_set_fd(ssl, socket->descriptor());
    const QByteArray name = host.trimmed().toUtf8();
    if (isAddressLiteral(name)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.constData());
    } else {
        SSL_set_tlsext_host_name(ssl, name.constData());
        SSL_set1_host(ssl, name.constData());
    }
    if (resume) {
        if (SSL_SESSION *previous = session.sessionForReuse()) {
            SSL_set_session(ssl, previous);
            SSL_SESSION_free(previous);
        }
    }
    std::unique_ptr<TlsTransport> transport(new TlsTransport(std::move(socket), ssl));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int rc = SSL_connect(ssl);
        if (rc == 1)
            return transport;
        IoStatus status = IoStatus::Ok;
        if (!transport->waitAfter(rc, remainingMs(deadline), status)) {
            error = QStringLiteral("TLS handshake failed: %1")
                        .arg(status == IoStatus::TimedOut ? QStringLiteral("timed out") : transport->m_error);
            return nullptr;
        }
    }
}

bool TlsTransport::waitAfter(int result, int timeoutMs, IoStatus &status)
{
    const int code = SSL_get_error(m_ssl, result);
    switch (code) {
    case SSL_ERROR_WANT_READ:
        if (m_socket->waitFor(POLLIN, timeoutMs))
            return true;
        status = IoStatus::TimedOut;
        m_error = QStringLiteral("read timed out");
        return false;
    case SSL_ERROR_WANT_WRITE:
        if (m_socket->waitFor(POLLOUT, timeoutMs))
            return true;
        status = IoStatus::TimedOut;
        m_error = QStringLiteral("write timed out");
        return false;
    case SSL_ERROR_ZERO_RETURN:
        status = IoStatus::Closed;
        return false;
    default: {
        status = IoStatus::Failed;
        const QString detail = openSslErrors();
        m_error = detail.isEmpty() ? QStringLiteral("connection closed by the peer") : detail;
        return false;
    }
    }
}

IoStatus TlsTransport::read(char *buffer, size_t size, size_t &got, int timeoutMs)
{
    if (!m_ssl)
        return IoStatus::Failed;
    if (m_deferredStatus != IoStatus::Ok)
        return std::exchange(m_deferredStatus, IoStatus::Ok);
    ERR_clear_error();
    for (;;) {
        size_t n = 0;
        const int rc = SSL_read_ex(m_ssl, buffer, size, &n);
        if (rc == 1) {
            got = n;
            break;
        }
        IoStatus status = IoStatus::Ok;
        if (!waitAfter(rc, timeoutMs, status))
            return status;
    }
    // One call gives one record (16 KiB at most): more records that have
    // arrived already are taken in too, so a download writes its file in
    // large pieces rather than a system call per record.
    while (got < size) {
        size_t n = 0;
        const int rc = SSL_read_ex(m_ssl, buffer + got, size - got, &n);
        if (rc == 1) {
            got += n;
            continue;
        }
        const int code = SSL_get_error(m_ssl, rc);
        if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE)
            break;
        // The end of the stream or an error comes after the data that came
        // before it, at the next call.
        IoStatus status = IoStatus::Ok;
        if (!waitAfter(rc, 0, status))
            m_deferredStatus = status;
        break;
    }
    ERR_clear_error();
    return IoStatus::Ok;
}

IoStatus TlsTransport::write(const char *data, size_t size, int timeoutMs)
{
    if (!m_ssl)
        return IoStatus::Failed;
    ERR_clear_error();
    size_t done = 0;
    while (done < size) {
        size_t n = 0;
        const int rc = SSL_write_ex(m_ssl, data + done, size - done, &n);
        if (rc == 1) {
            done += n;
            continue;
        }
        IoStatus status = IoStatus::Ok;
        if (!waitAfter(rc, timeoutMs, status))
            return status == IoStatus::Closed ? IoStatus::Failed : status;
    }
    return IoStatus::Ok;
}

bool TlsTransport::finish(int timeoutMs)
{
    if (!m_ssl)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    ERR_clear_error();
    bool clean = false;
    // First call sends our close_notify (it may have to wait for the socket).
    for (;;) {
        const int rc = SSL_shutdown(m_ssl);
        if (rc >= 0) {
            clean = true;
            break;
        }
        IoStatus status = IoStatus::Ok;
        if (!waitAfter(rc, remainingMs(deadline), status))
            break;
    }
    if (clean) {
        ::shutdown(m_socket->descriptor(), SHUT_WR);
        // Wait for the server to end its side; what it still sends (TLS 1.3 session
        // tickets) is read and dropped, so closing never turns into a reset.
        char scratch[4096];
        for (;;) {
            size_t got = 0;
            const IoStatus status = read(scratch, sizeof scratch, got, remainingMs(deadline));
            if (status == IoStatus::Ok && remainingMs(deadline) > 0)
                continue;
            clean = status == IoStatus::Closed || status == IoStatus::Failed;
            break;
        }
    }
    close();
    return clean;
}

void TlsTransport::close()
{
    if (m_ssl) {
        // TLS 1.3 session tickets that arrived but were never read (an upload only
        // writes) are taken in first: a server whose tickets are single-use (vsftpd)
        // would refuse the next data connection if it resumed a ticket already spent.
        if (SSL_is_init_finished(m_ssl)) {
            char scratch[16 * 1024];
            size_t got = 0;
            for (int i = 0; i < 8 && SSL_read_ex(m_ssl, scratch, sizeof scratch, &got) == 1; ++i) {
            }
            ERR_clear_error();
        }
        // Dropping a connection (an aborted transfer) says nothing against its session:
        // without this OpenSSL marks the session unusable, and the next data connection
        // could not resume it, which servers that require reuse refuse.
        SSL_set_shutdown(m_ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_socket)
        m_socket->close();
}

void TlsTransport::reset()
{
    // The socket is reset once the session is let go as close() lets it go.
    std::unique_ptr<SocketTransport> socket = std::move(m_socket);
    close();
    if (socket)
        socket->reset();
}

bool TlsTransport::peerHasClosed() const
{
    return !m_ssl || m_socket->peerHasClosed();
}

bool TlsTransport::certificateVerified() const
{
    return m_ssl && SSL_get0_peer_certificate(m_ssl) && SSL_get_verify_result(m_ssl) == X509_V_OK;
}

QString TlsTransport::verificationError() const
{
    if (!m_ssl || !SSL_get0_peer_certificate(m_ssl))
        return QStringLiteral("the server sent no certificate");
    const long result = SSL_get_verify_result(m_ssl);
    return result == X509_V_OK ? QString() : QString::fromLatin1(X509_verify_cert_error_string(result));
}

QString TlsTransport::certificateFingerprint() const
{
    X509 *certificate = m_ssl ? SSL_get0_peer_certificate(m_ssl) : nullptr;
    if (!certificate)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toHex(':').toUpper());
}

bool TlsTransport::sessionReused() const
{
    return m_ssl && SSL_session_reused(m_ssl);
}

QString TlsTransport::protocolVersion() const
{
    return m_ssl ? QString::fromLatin1(SSL_get_version(m_ssl)) : QString();
}
