/*
 * Builds an e-mail from a subject, a body, a sender and recipients, refusing header values with
 * line breaks and addresses unfit for SMTP commands, logging each refusal. composeMime writes the
 * RFC 5322 headers and the quoted-printable body through MailEncoding; MailClient::SendEmail calls
 * it with the current date and a fresh id from makeMessageId. The setters reject bad input and
 * leave earlier values unchanged, so a message holds only values that passed the checks.
 */
#include "MailMessage.h"

#include "Platform/Mail/MailEncoding.h"
#include "Platform/SystemLog.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

bool refuseLineBreak(const QString &what, const QString &text)
{
    if (!MailEncoding::hasLineBreak(text))
        return false;
    // The refused text is logged so the caller's bad input can be traced; the caller only gets
    // false.
    SystemLog::write(QStringLiteral("Mail: %1 with a line break was refused: \"%2\"").arg(what, text));
    return true;
}

} // namespace

bool MailMessage::setSubject(const QString &subject)
{
    if (refuseLineBreak(QStringLiteral("a subject"), subject))
        return false;
    m_subject = subject;
    return true;
}

// The body needs no check: quoted-printable turns every line break into CRLF.
void MailMessage::setBody(const QString &body)
{
    m_body = body;
}

bool MailMessage::setFrom(const QString &from)
{
    if (refuseLineBreak(QStringLiteral("a sender"), from))
        return false;
    QString name;
    QString address = MailEncoding::trimBlanks(from);
    const qsizetype open = address.lastIndexOf(u'<');
    // The last "<" before a closing ">" splits a name from the address; without that form the
    // whole trimmed text is the address.
    if (open >= 0 && address.endsWith(u'>')) {
        name = MailEncoding::trimBlanks(address.left(open));
        // Surrounding quotes are removed; encodeDisplayName quotes again when needed.
        if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
            name = name.mid(1, name.size() - 2);
        address = MailEncoding::trimBlanks(address.mid(open + 1, address.size() - open - 2));
    }
    // An empty address is accepted here; SendEmail refuses a message with no sender.
    if (!address.isEmpty() && !MailEncoding::isSafeAddress(address)) {
        SystemLog::write(QStringLiteral("Mail: an unusable sender address was refused: \"%1\"").arg(address));
        return false;
    }
    m_fromName = name;
    m_fromAddress = address;
    return true;
}

bool MailMessage::AddTo(const QString &name, const QString &emailAddress)
{
    if (refuseLineBreak(QStringLiteral("a recipient name"), name) ||
        refuseLineBreak(QStringLiteral("a recipient address"), emailAddress))
        return false;
    const QString address = MailEncoding::trimBlanks(emailAddress);
    // An empty piece is dropped without a log entry, so stray separators in a list are harmless.
    if (address.isEmpty())
        return false;
    if (!MailEncoding::isSafeAddress(address)) {
        SystemLog::write(QStringLiteral("Mail: an unusable recipient address was refused: \"%1\"").arg(address));
        return false;
    }
    // The name is not checked beyond line breaks, because composeMime always encodes it.
    m_to.append({name, address});
    return true;
}

int MailMessage::addRecipientList(const QString &addresses)
{
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    int added = 0;
    // "a; b,, c" splits into four pieces; the empty one is skipped, so at most three are added.
    for (const QString &piece : addresses.split(separators)) {
        if (AddTo(QString(), piece))
            ++added;
    }
    return added;
}

QString MailMessage::makeMessageId() const
{
    quint64 random[2];
    // 128 random bits give 32 hex digits; with the millisecond time, ids stay distinct even within
    // one millisecond.
    QRandomGenerator::system()->fillRange(random);
    const QByteArray unique = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex();
    // The sender's own domain keeps the id unique across senders without
    // giving away the machine's name.
    QString domain = m_fromAddress.section(u'@', 1);
    static const QRegularExpression dotAtom(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$"));
    // Everything after the first "@" must be a plain dot-atom; an empty sender or a domain with
    // brackets or a second "@" uses the fallback.
    if (!dotAtom.match(domain).hasMatch())
        domain = QStringLiteral("tidewell.invalid");
    return QStringLiteral("<%1.%2@%3>")
        .arg(QString::fromLatin1(unique))
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(domain);
}

QByteArray MailMessage::composeMime(const QDateTime &date, const QString &messageId) const
{
    QByteArray to;
    for (const MailRecipient &recipient : m_to) {
        if (!to.isEmpty())
            to += ",\r\n ";
        to += MailEncoding::encodeMailbox(recipient.name, recipient.address);
    }
    QByteArray mime;
    mime += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    mime += "From: " + MailEncoding::encodeMailbox(m_fromName, m_fromAddress) + "\r\n";
    mime += "To: " + to + "\r\n";
    mime += "Subject: " + MailEncoding::encodeHeaderText(m_subject) + "\r\n";
    mime += "Message-ID: " + messageId.toLatin1() + "\r\n";
    mime += "MIME-Version: 1.0\r\n";
    mime += "Content-Type: text/plain; charset=UTF-8\r\n";
    mime += "Content-Transfer-Encoding: quoted-printable\r\n";
    mime += "\r\n";
    mime += MailEncoding::encodeQuotedPrintable(m_body);
    // The body is ended on a complete line, which the closing line of SMTP DATA follows.
    if (!mime.endsWith("\r\n"))
        mime += "\r\n";
    return mime;
}
