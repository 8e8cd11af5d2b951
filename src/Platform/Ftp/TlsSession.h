#pragma once

#include <QString>
#include <deque>
#include <mutex>

struct ssl_ctx_st;
struct ssl_session_st;
struct ssl_st;

// The TLS side shared by one client's control and data connections: the OpenSSL
// context and the sessions the server handed out. Data connections resume one,
// because servers such as vsftpd (require_ssl_reuse) refuse a data connection that
// is not a resumption of the control connection's session: that is how they know
// the data connection comes from the same client.
//
// Under TLS 1.3 a server may make every ticket single-use (vsftpd does), so the
// sessions are kept as a small pool: each resumption takes an unused one, and every
// connection's new tickets refill it. An upload that is aborted right after its
// handshake may leave before its own tickets arrive; the pool still holds others.
class TlsSession
{
public:
    TlsSession();
    ~TlsSession();
    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    [[nodiscard]] bool isValid() const { return m_context != nullptr; }
    [[nodiscard]] ssl_ctx_st *context() const { return m_context; }
    // The session to resume on the next data connection (a new reference), or null:
    // the newest unused one, else the last one used (TLS 1.2 sessions and stateless
    // tickets may be resumed more than once).
    [[nodiscard]] ssl_session_st *sessionForReuse();
    void forgetSessions();

private:
    static int onNewSession(ssl_st *ssl, ssl_session_st *session);

    ssl_ctx_st *m_context = nullptr;
    std::deque<ssl_session_st *> m_unused;
    ssl_session_st *m_lastUsed = nullptr;
    std::mutex m_lock;
};
