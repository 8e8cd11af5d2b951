#include "Platform/Ftp/TlsSession.h"

#include <openssl/ssl.h>

TlsSession::TlsSession()
{
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context)
        return;
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(m_context);
    // The handshake always completes; the component then decides on the verification
    // result and the recorded fingerprint, so that it can say why it refused a server.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_NONE, nullptr);
    // Many FTP servers end data connections without close_notify; the end of a
    // transfer is confirmed by the final reply on the (protected) control connection.
    SSL_CTX_set_options(m_context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Records are taken from the socket in large reads instead of a header
    // and a body read each: half the system calls or fewer on a download.
    SSL_CTX_set_read_ahead(m_context, 1);
    SSL_CTX_set_default_read_buffer_len(m_context, 64 * 1024);
    SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(m_context, &TlsSession::onNewSession);
    SSL_CTX_set_app_data(m_context, this);
}

namespace {

constexpr size_t kPoolSize = 8;

} // namespace

TlsSession::~TlsSession()
{
    forgetSessions();
    if (m_context)
        SSL_CTX_free(m_context);
}

int TlsSession::onNewSession(SSL *ssl, SSL_SESSION *session)
{
    auto *self = static_cast<TlsSession *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (!self)
        return 0;
    std::lock_guard guard(self->m_lock);
    self->m_unused.push_back(session);
    if (self->m_unused.size() > kPoolSize) {
        SSL_SESSION_free(self->m_unused.front());
        self->m_unused.pop_front();
    }
    return 1; // we keep the reference
}

SSL_SESSION *TlsSession::sessionForReuse()
{
    std::lock_guard guard(m_lock);
    if (!m_unused.empty()) {
        if (m_lastUsed)
            SSL_SESSION_free(m_lastUsed);
        m_lastUsed = m_unused.back();
        m_unused.pop_back();
    }
    if (!m_lastUsed)
        return nullptr;
    SSL_SESSION_up_ref(m_lastUsed);
    return m_lastUsed;
}

void TlsSession::forgetSessions()
{
    std::lock_guard guard(m_lock);
    for (SSL_SESSION *session : m_unused)
        SSL_SESSION_free(session);
    m_unused.clear();
    if (m_lastUsed) {
        SSL_SESSION_free(m_lastUsed);
        m_lastUsed = nullptr;
    }
}
