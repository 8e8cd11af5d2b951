/*
 * Encodes text for mail headers and bodies, turning arbitrary Unicode into 7-bit ASCII lines.
 * Header text and display names stay readable where possible and otherwise become RFC 2047 encoded
 * words made by encodedWords; bodies become quoted-printable with CRLF line ends. hasLineBreak,
 * isSafeAddress and trimBlanks check and tidy text before MailMessage stores it, so the encoders
 * never see a line break in a header value.
 */
#include "MailEncoding.h"

#include <algorithm>

namespace {

// RFC 2047: an encoded word is at most 75 characters; "=?UTF-8?B?" and "?="
// take 12, which leaves 63 characters of base64, that is 45 bytes of text.
constexpr int kEncodedWordBytes = 45;
// Short enough that "Subject: " plus the text stays within the 78 characters
// RFC 5322 recommends for a line.
constexpr int kPlainHeaderLength = 68;
// RFC 2045's limit for an encoded line, soft-break "=" included.
constexpr int kQuotedPrintableLine = 76;

bool isPrintableAscii(const QString &text)
{
    for (QChar c : text) {
        // A tab or any non-ASCII character sends the text to encoded words.
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// Length of the UTF-8 sequence that begins with this byte.
int sequenceLength(unsigned char lead)
{
    // Leading bytes only: a well-formed UTF-8 array is walked from character start to character
    // start.
    if (lead >= 0xf0)
        return 4;
    if (lead >= 0xe0)
        return 3;
    if (lead >= 0xc0)
        return 2;
    return 1;
}

QByteArray encodedWords(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    int begin = 0;
    while (begin < utf8.size()) {
        int end = begin;
        while (end < utf8.size()) {
            const int next = end + sequenceLength(static_cast<unsigned char>(utf8[end]));
            // A character that would push the word past 45 bytes starts the next word, but each
            // word takes at least one character. Twenty 3-byte characters (60 bytes) give a word
            // of 15 characters and one of 5.
            if (next - begin > kEncodedWordBytes && end > begin)
                break;
            end = std::min<int>(next, utf8.size());
        }
        if (!out.isEmpty())
            out += "\r\n ";
        // Each 45-byte chunk becomes 60 base64 characters, 72 with the markers; empty text gives
        // an empty result.
        out += "=?UTF-8?B?" + utf8.mid(begin, end - begin).toBase64() + "?=";
        begin = end;
    }
    return out;
}

bool isAtomText(const QString &text)
{
    // The RFC 5322 specials; a name with any of them must be quoted, e.g. "Smith, Jo".
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    for (QChar c : text) {
        if (specials.contains(c))
            return false;
    }
    return true;
}

} // namespace

bool MailEncoding::hasLineBreak(const QString &text)
{
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return true;
    }
    return false;
}

bool MailEncoding::isSafeAddress(const QString &address)
{
    if (address.isEmpty())
        return false;
    for (QChar c : address) {
        // isSpace also catches Unicode spaces above 0x20; other non-ASCII characters are allowed.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.isSpace() || c == u'<' || c == u'>' || c == u',' ||
            c == u';')
            return false;
    }
    return true;
}

QByteArray MailEncoding::encodeHeaderText(const QString &text)
{
    // Text that looks like an encoded word would be decoded by the reader.
    if (isPrintableAscii(text) && text.size() <= kPlainHeaderLength && !text.contains(QLatin1String("=?")))
        return text.toLatin1();
    return encodedWords(text);
}

QByteArray MailEncoding::encodeDisplayName(const QString &name)
{
    if (!isPrintableAscii(name) || name.contains(QLatin1String("=?")))
        return encodedWords(name);
    if (isAtomText(name))
        return name.toLatin1();
    QByteArray quoted = "\"";
    for (QChar c : name) {
        if (c == u'"' || c == u'\\')
            quoted += '\\';
        // Reaching here the name is printable ASCII, so one byte per character is exact.
        quoted += static_cast<char>(c.unicode());
    }
    return quoted + "\"";
}

QByteArray MailEncoding::encodeMailbox(const QString &name, const QString &address)
{
    // Without a name the address stands alone, with no angle brackets.
    if (name.isEmpty())
        return address.toUtf8();
    return encodeDisplayName(name) + " <" + address.toUtf8() + ">";
}

QByteArray MailEncoding::encodeQuotedPrintable(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray utf8 = text.toUtf8();
    // Every line end becomes CRLF: a bare LF or CR is not a line end in SMTP.
    utf8.replace("\r\n", "\n");
    utf8.replace('\r', '\n');

    QByteArray out;
    out.reserve(utf8.size() + utf8.size() / 8);
    int lineLength = 0;
    auto append = [&](const QByteArray &piece) {
        // Breaking at 75 leaves room for the "=" of the soft break, and an escape is appended
        // whole, so "=C3" never splits across lines.
        if (lineLength + piece.size() > kQuotedPrintableLine - 1) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += piece;
        lineLength += piece.size();
    };
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte == '\n') {
            out += "\r\n";
            lineLength = 0;
            continue;
        }
        const bool atLineEnd = i + 1 == utf8.size() || utf8[i + 1] == '\n';
        // A blank just before a line end is escaped, since relays may strip trailing blanks: "a
        // \n" gives "a=20" then CRLF. "=" becomes "=3D" and "é" becomes "=C3=A9".
        const bool literal =
            (byte >= 33 && byte <= 126 && byte != '=') || ((byte == ' ' || byte == '\t') && !atLineEnd);
        if (literal) {
            append(QByteArray(1, static_cast<char>(byte)));
        } else {
            const char escaped[3] = {'=', hex[byte >> 4], hex[byte & 0xf]};
            append(QByteArray(escaped, 3));
        }
    }
    return out;
}

QString MailEncoding::trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only spaces and tabs are trimmed, so a CR or LF at either end stays for hasLineBreak to see.
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}
