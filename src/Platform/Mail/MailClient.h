#pragma once

#include <QString>
#include <chrono>

class MailMessage;
typedef void CURL;

// An SMTP client that sends MailMessages (RFC 5321) through libcurl.
//
// With smtpSsl the connection is TLS from the first byte (SMTPS, usually port
// 465); without it the client still switches to TLS with STARTTLS whenever the
// server offers it, so a password does not cross the network in the clear on a
// server that can do better. Server certificates are verified against the
// system's trust store and the host name. The client logs in only when a user
// name is set. Connecting and every reply of the server have time-outs, so a
// send never blocks its thread for ever.
//
// One client serves one thread at a time. The connection stays open after a
// send for the next one until CloseSmtpConnection or the client's end.
class MailClient
{
public:
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{20000};
    static constexpr std::chrono::seconds kDefaultReplyTimeout{30};

    MailClient();
    MailClient(const MailClient &) = delete;
    MailClient &operator=(const MailClient &) = delete;
    ~MailClient();

    void setSmtpHost(const QString &host) { m_host = host; }
    void setSmtpPort(qint64 port) { m_port = port; }
    void setSmtpUsername(const QString &user) { m_user = user; }
    void setSmtpPassword(const QString &password) { m_password = password; }
    void setSmtpSsl(bool ssl) { m_ssl = ssl; }

    // How long connecting (TCP and TLS) and then each reply of the server may take.
    void setConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }
    void setReplyTimeout(std::chrono::seconds timeout) { m_replyTimeout = timeout; }

    // Trusts the certification authorities in this PEM file instead of the
    // system's store (a test server's own CA). Verification itself stays on.
    void setCaCertificateFile(const QString &path) { m_caFile = path; }

    // Connects when needed, logs in when a user name is set, and hands the
    // message over. True only when the server accepted it for every recipient;
    // otherwise LastErrorText tells why.
    [[nodiscard]] bool SendEmail(const MailMessage &message);

    // Why the last SendEmail failed; empty after a success.
    [[nodiscard]] QString LastErrorText() const { return m_lastError; }

    // Says goodbye to the server (QUIT) and closes the connection.
    void CloseSmtpConnection();

private:
    [[nodiscard]] bool fail(const QString &text);

    QString m_host;
    qint64 m_port = 25;
    QString m_user;
    QString m_password;
    bool m_ssl = false;
    std::chrono::milliseconds m_connectTimeout = kDefaultConnectTimeout;
    std::chrono::seconds m_replyTimeout = kDefaultReplyTimeout;
    QString m_caFile;
    QString m_lastError;
    CURL *m_curl = nullptr;
};
