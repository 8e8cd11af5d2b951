/*
 * Sends a composed MailMessage over SMTP or SMTPS with libcurl, keeping one easy handle across
 * sends so that its open connection can be reused. SendEmail validates host, port, sender and
 * recipients, resets the handle, sets every option again for this send and uploads the MIME text
 * through readUpload. Server reply lines pass through recordRefusal during the transfer, and
 * describe turns libcurl's code, its error detail and the last refusal into the text LastErrorText
 * returns. The handle lives in m_curl until CloseSmtpConnection or destruction cleans it up.
 */
#include "MailClient.h"

#include "Platform/Mail/MailMessage.h"

#include <QDateTime>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <mutex>

namespace {

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The message bytes and how far readUpload has handed them to libcurl.
struct UploadSource
{
    QByteArray data;
    qsizetype offset = 0;
};

size_t readUpload(char *buffer, size_t size, size_t count, void *userData)
{
    auto *source = static_cast<UploadSource *>(userData);
    const qsizetype wanted = static_cast<qsizetype>(size * count);
    // Copies at most what is left: with 1000 bytes, offset 900 and room for 16384, 100 are copied;
    // the next call returns 0, which tells libcurl the upload is complete.
    const qsizetype length = std::min(wanted, source->data.size() - source->offset);
    std::memcpy(buffer, source->data.constData() + source->offset, static_cast<size_t>(length));
    source->offset += length;
    return static_cast<size_t>(length);
}

// Keeps the server's last refusal (a 4xx or 5xx reply), which tells why a
// command failed. A later positive reply clears it, except the 221 that answers
// the QUIT curl sends when it gives up on a connection after a refusal. Only
// what the server says is looked at: what we send may hold the password.
int recordRefusal(CURL *, curl_infotype type, char *data, size_t size, void *userData)
{
    // Only lines received from the server are looked at; outgoing lines, TLS data and libcurl's
    // own notes are skipped.
    if (type != CURLINFO_HEADER_IN)
        return 0;
    const QString line = QString::fromUtf8(data, static_cast<qsizetype>(size)).trimmed();
    // Blank lines and text that is not a reply line are ignored; multi-line replies ("250-…")
    // start with a digit and count line by line.
    if (line.isEmpty() || !line[0].isDigit())
        return 0;
    auto *refusal = static_cast<QString *>(userData);
    if (line[0] == u'4' || line[0] == u'5')
        *refusal = line;
    else if (!line.startsWith(QLatin1String("221")))
        refusal->clear();
    // A debug callback must return 0 or libcurl aborts.
    return 0;
}

// Owns the recipient list passed to CURLOPT_MAIL_RCPT and frees it when the send returns.
struct CurlList
{
    curl_slist *list = nullptr;
    ~CurlList() { curl_slist_free_all(list); }
    void append(const QByteArray &text) { list = curl_slist_append(list, text.constData()); }
};

QString describe(CURLcode code, const char *detail, const QString &refusal, const QString &server)
{
    QString text;
    // Common codes get a sentence naming the server; all others fall back to libcurl's own text
    // for the code.
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        text = QStringLiteral("Could not find the SMTP server %1").arg(server);
        break;
    case CURLE_COULDNT_CONNECT:
        text = QStringLiteral("Could not connect to the SMTP server %1").arg(server);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        text = QStringLiteral("The SMTP server %1 did not answer in time").arg(server);
        break;
    case CURLE_LOGIN_DENIED:
        text = QStringLiteral("The SMTP server %1 refused the user name or password").arg(server);
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        text = QStringLiteral("The certificate of the SMTP server %1 could not be verified").arg(server);
        break;
    case CURLE_SSL_CONNECT_ERROR:
        text = QStringLiteral("The secure connection to the SMTP server %1 failed").arg(server);
        break;
    case CURLE_USE_SSL_FAILED:
        text = QStringLiteral("The SMTP server %1 does not offer a secure connection").arg(server);
        break;
    case CURLE_SEND_ERROR:
        // What libcurl reports when the server refuses MAIL, RCPT or DATA.
        if (!refusal.isEmpty()) {
            text = QStringLiteral("The SMTP server %1 refused the message").arg(server);
            break;
        }
        // With no recorded refusal a send error is reported by libcurl's generic text.
        [[fallthrough]];
    default:
        text = QStringLiteral("Sending the e-mail through %1 failed: %2")
                   .arg(server, QString::fromUtf8(curl_easy_strerror(code)));
        break;
    }
    // libcurl's detail can end in a line break, hence the trim.
    if (detail && *detail)
        text += QStringLiteral(" (%1)").arg(QString::fromUtf8(detail).trimmed());
    if (!refusal.isEmpty())
        text += QStringLiteral("; the server said: %1").arg(refusal);
    return text;
}

} // namespace

MailClient::MailClient()
{
    // Runs before any handle can be created by this client.
    initialiseCurlOnce();
}

MailClient::~MailClient()
{
    CloseSmtpConnection();
}

bool MailClient::fail(const QString &text)
{
    m_lastError = text;
    return false;
}

bool MailClient::SendEmail(const MailMessage &message)
{
    // Cleared first so that a successful send leaves LastErrorText empty.
    m_lastError.clear();
    const QString host = m_host.trimmed();
    if (host.isEmpty())
        return fail(QStringLiteral("No SMTP server is set"));
    // The port is qint64, so an out-of-range value is caught here before the int cast below.
    if (m_port < 1 || m_port > 65535)
        return fail(QStringLiteral("The SMTP port %1 is not a valid port number").arg(m_port));

    // The host goes into a URL: anything but a host name or address (a path, a
    // user part) is refused rather than passed on.
    QUrl url;
    // smtps opens TLS at once; smtp starts plain and relies on CURLOPT_USE_SSL for STARTTLS.
    url.setScheme(m_ssl ? QStringLiteral("smtps") : QStringLiteral("smtp"));
    // In StrictMode a host with a user part, path or invalid characters makes the URL invalid,
    // which the next check catches.
    url.setHost(host, QUrl::StrictMode);
    url.setPort(static_cast<int>(m_port));
    if (!url.isValid() || url.host().isEmpty())
        return fail(QStringLiteral("\"%1\" is not a valid SMTP server name").arg(host));
    // Host and port as shown in every error text, e.g. "mail.local:587".
    const QString server = QStringLiteral("%1:%2").arg(host).arg(m_port);

    if (message.fromAddress().isEmpty())
        return fail(QStringLiteral("The e-mail has no sender address"));
    if (message.toRecipients().isEmpty())
        return fail(QStringLiteral("The e-mail has no recipients"));

    // Created on the first send only, then kept so later sends can reuse its connection.
    if (!m_curl) {
        m_curl = curl_easy_init();
        if (!m_curl)
            return fail(QStringLiteral("The mail component could not be initialised"));
    }
    // A reset keeps the open connection for reuse but forgets every option of
    // the previous send.
    curl_easy_reset(m_curl);

    UploadSource source;
    // Date and Message-ID are fresh for each send.
    source.data = message.composeMime(QDateTime::currentDateTime(), message.makeMessageId());
    CurlList recipients;
    for (const MailRecipient &recipient : message.toRecipients())
        recipients.append("<" + recipient.address.toUtf8() + ">");
    const QByteArray urlText = url.toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray from = "<" + message.fromAddress().toUtf8() + ">";
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    const QByteArray caFile = m_caFile.toUtf8();
    char detail[CURL_ERROR_SIZE] = {};
    QString refusal;

    curl_easy_setopt(m_curl, CURLOPT_URL, urlText.constData());
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, detail);
    // libcurl calls the debug function only while verbose is on, so recordRefusal depends on this.
    curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(m_curl, CURLOPT_DEBUGFUNCTION, recordRefusal);
    curl_easy_setopt(m_curl, CURLOPT_DEBUGDATA, &refusal);
    // CURLUSESSL_ALL fails the send without TLS; CURLUSESSL_TRY switches to STARTTLS when offered
    // and otherwise stays plain.
    curl_easy_setopt(m_curl, CURLOPT_USE_SSL, static_cast<long>(m_ssl ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeout.count()));
    // This option counts seconds, which matches m_replyTimeout's unit.
    curl_easy_setopt(m_curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(m_replyTimeout.count()));
    // A server that stops reading the message mid-way is caught by this.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Aborts when fewer than 1 byte per second moves for m_replyTimeout seconds, e.g. 30 by
    // default.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_replyTimeout.count()));
    // Without a user name libcurl does not try to log in.
    if (!user.isEmpty()) {
        curl_easy_setopt(m_curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(m_curl, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(m_curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(m_curl, CURLOPT_MAIL_RCPT, recipients.list);
    // Upload mode makes libcurl send MAIL, RCPT and DATA and pull the body from readUpload.
    curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(m_curl, CURLOPT_READDATA, &source);

    const CURLcode result = curl_easy_perform(m_curl);
    // The handle outlives these locals: it must not point at them any more.
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_DEBUGDATA, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 0L);
    // The recipient list is freed when this method returns, so the handle must forget it too.
    curl_easy_setopt(m_curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_READDATA, nullptr);
    if (result != CURLE_OK)
        return fail(describe(result, detail, refusal, server));
    return true;
}

void MailClient::CloseSmtpConnection()
{
    // Safe to call repeatedly; after the first call nothing is left to close.
    if (!m_curl)
        return;
    curl_easy_cleanup(m_curl);
    // The next SendEmail creates a new handle and connection.
    m_curl = nullptr;
}
