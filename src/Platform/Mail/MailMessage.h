#pragma once

#include "Platform/Mail/MailRecipient.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// A plain-text e-mail: subject, body, sender and To recipients, sent by
// MailClient::SendEmail. Texts are Unicode; the message goes out as UTF-8.
//
// A subject, name or address with a line break in it is refused (the setter
// returns false, leaves the message as it was and writes one line to the system
// log): such text would add headers or SMTP commands of its own.
class MailMessage
{
public:
    [[nodiscard]] QString Subject() const { return m_subject; }
    bool setSubject(const QString &subject);

    [[nodiscard]] QString Body() const { return m_body; }
    void setBody(const QString &body);

    // "Name <address>" or a bare address.
    bool setFrom(const QString &from);
    [[nodiscard]] QString fromName() const { return m_fromName; }
    [[nodiscard]] QString fromAddress() const { return m_fromAddress; }

    // Adds one To recipient. The address is trimmed of blanks; an empty one is
    // passed over and an unsafe one refused (both give false).
    bool AddTo(const QString &name, const QString &emailAddress);

    // Adds every address of a list separated by ";" or ",", each trimmed of
    // blanks, passing over empty pieces, so a list with a trailing separator or
    // an empty half of two joined lists adds no empty recipient. Returns the
    // number of recipients added.
    int addRecipientList(const QString &addresses);

    [[nodiscard]] const QList<MailRecipient> &toRecipients() const { return m_to; }

    // The message as it goes over the wire after DATA: the headers mail clients
    // expect (Date, From, To, Subject, Message-ID, MIME-Version, Content-Type
    // with its charset, Content-Transfer-Encoding), a blank line, the body.
    [[nodiscard]] QByteArray composeMime(const QDateTime &date, const QString &messageId) const;

    // A new globally unique Message-ID ("<random@domain>") for a message from
    // this sender.
    [[nodiscard]] QString makeMessageId() const;

private:
    QString m_subject;
    QString m_body;
    QString m_fromName;
    QString m_fromAddress;
    QList<MailRecipient> m_to;
};
