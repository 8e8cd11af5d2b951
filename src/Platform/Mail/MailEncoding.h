#pragma once

#include <QByteArray>
#include <QString>

// The encodings an Internet message needs so that any Unicode text arrives
// intact through 7-bit SMTP relays and is shown right by every mail client.
class MailEncoding
{
public:
    // Whether the text holds a character that would end a header line or an
    // SMTP command (CR, LF) or cut a C string (NUL).
    [[nodiscard]] static bool hasLineBreak(const QString &text);

    // Whether the text is a usable address for a command and a header: not empty,
    // no blanks or control characters, and none of the characters that end an
    // address in "RCPT TO:<...>" or split a header's address list (< > , ;).
    [[nodiscard]] static bool isSafeAddress(const QString &address);

    // The text without the blanks and tabs around it, the only white space
    // users type around addresses; a line break at either end stays, so that
    // the checks above still see it.
    [[nodiscard]] static QString trimBlanks(const QString &text);

    // A header's unstructured text (Subject): as it stands when it is short
    // printable ASCII, otherwise RFC 2047 encoded words ("=?UTF-8?B?...?="),
    // each of whole characters, folded onto continuation lines.
    [[nodiscard]] static QByteArray encodeHeaderText(const QString &text);

    // A display name as an RFC 5322 phrase: an atom, a quoted string, or
    // encoded words when it is not ASCII.
    [[nodiscard]] static QByteArray encodeDisplayName(const QString &name);

    // "Name <address>", or the bare address when the name is empty.
    [[nodiscard]] static QByteArray encodeMailbox(const QString &name, const QString &address);

    // The text as UTF-8 in quoted-printable with CRLF line ends: lines stay
    // below the 76 characters the format allows, whatever the text holds.
    [[nodiscard]] static QByteArray encodeQuotedPrintable(const QString &text);
};
