#pragma once

#include <QString>
#include <mutex>

struct ssl_ctx_st;
struct ssl_session_st;
struct ssl_st;

// The TLS side shared by one client's control and data connections: the OpenSSL
// context and the newest session the server handed out. Data connections resume
// that session, because servers such as vsftpd (require_ssl_reuse) refuse a data
// connection that is not a resumption of the control connection's session, which
// is how they know the data connection comes from the same client.
class TlsSession
{
public:
    TlsSession();
    ~TlsSession();
    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    [[nodiscard]] bool isValid() const { return m_context != nullptr; }
    [[nodiscard]] ssl_ctx_st *context() const { return m_context; }
    // The session to resume on the next data connection (a new reference), or null.
    [[nodiscard]] ssl_session_st *sessionForReuse();
    void forgetSession();

private:
    static int onNewSession(ssl_st *ssl, ssl_session_st *session);

    ssl_ctx_st *m_context = nullptr;
    ssl_session_st *m_session = nullptr;
    std::mutex m_lock;
};
