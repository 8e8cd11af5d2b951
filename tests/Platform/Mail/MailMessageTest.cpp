/*
 * Tests the header and body encoders in MailEncoding and the input checks in MailMessage. Two
 * local helpers undo the encodings, so each test can compare decoded output with its input while
 * also checking the wire-format rules on the encoded bytes. The MailMessage tests use
 * SystemLog::Capture to count the log lines written for refused values, and they check that
 * refused values leave the earlier ones in place.
 */
#include "Platform/Mail/MailMessage.h"
#include "Platform/Mail/MailEncoding.h"
#include "Platform/SystemLog.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Undoes RFC 2047 B encoding for the check (the end-to-end tests let Python's
// mail parser decode instead).
QString decodeEncodedWords(const QByteArray &header)
{
    // Captures the base64 payload of each UTF-8 B-encoded word. The payloads are decoded and
    // joined as raw bytes before one UTF-8 decode of the whole.
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    QByteArray utf8;
    auto it = word.globalMatch(QString::fromLatin1(header));
    while (it.hasNext())
        utf8 += QByteArray::fromBase64(it.next().captured(1).toLatin1());
    return QString::fromUtf8(utf8);
}

// Handles only what the encoder is expected to emit: "=" followed by CRLF is a soft line break and
// is dropped, and any other "=" takes the next two characters as a hex byte. For example, "=C3=BC"
// becomes the two UTF-8 bytes of "ü".
QByteArray decodeQuotedPrintable(const QByteArray &encoded)
{
    QByteArray out;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '=') {
            out += encoded[i];
        } else if (encoded.mid(i + 1, 2) == "\r\n") {
            // Skips the CR and LF; the loop's own ++i then steps past the LF.
            i += 2;
        } else {
            // Malformed hex makes toInt return 0, which puts a NUL byte into the output.
            out += static_cast<char>(encoded.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        }
    }
    return out;
}

} // namespace

// Text must stay as it is when it is short, printable ASCII. It must become encoded words when it
// has non-ASCII characters, exceeds the line length (the 80 x's), contains a tab, or already looks
// like an encoded word. The CJK-and-emoji case checks that a surrogate pair is never split across
// two words.
TEST(MailEncoding, headerTextIsPlainOrWholeCharacterEncodedWords)
{
    const struct
    {
        const char *name;
        QString text;
        bool plain;
    } cases[] = {
        {"short ascii", QStringLiteral("PROFILE: Site completed at 100%"), true},
        {"empty", QString(), true},
        {"umlauts", QStringLiteral("PROFILE: Grüße completed at 100%"), false},
        {"long ascii", QStringLiteral("PROFILE: %1 completed at 100% with some errors!").arg(QString(80, u'x')), false},
        {"long cjk and emoji", QString(40, QChar(0x6771)) + QStringLiteral("\U0001F30A") + QString(40, QChar(0x4EAC)),
         false},
        {"looks encoded", QStringLiteral("=?UTF-8?B?SGk=?="), false},
        {"tab", QStringLiteral("a\tb"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray encoded = MailEncoding::encodeHeaderText(c.text);
        if (c.plain) {
            EXPECT_EQ(encoded, c.text.toLatin1());
            continue;
        }
        // Folded lines are separated by LF; trimming removes the CR and the folding blank at the
        // start.
        for (const QByteArray &line : encoded.split('\n')) {
            const QByteArray word = line.trimmed();
            EXPECT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?=")) << word.constData();
            EXPECT_LE(word.size(), 75);
            // Each word holds whole characters.
            EXPECT_FALSE(QString::fromUtf8(QByteArray::fromBase64(word.mid(10, word.size() - 12)))
                             .contains(QChar::ReplacementCharacter));
        }
        EXPECT_EQ(decodeEncodedWords(encoded), c.text);
    }
}

// An empty name gives the bare address, and a plain ASCII name is put before the address in angle
// brackets. A name containing a comma and quotes is wrapped in quotes with backslash escapes,
// while a non-ASCII name becomes an encoded word.
TEST(MailEncoding, displayNamesAndQuotedPrintableBodies)
{
    EXPECT_EQ(MailEncoding::encodeMailbox(QString(), QStringLiteral("a@x.org")), "a@x.org");
    EXPECT_EQ(MailEncoding::encodeMailbox(QStringLiteral("Tidewell Reports"), QStringLiteral("a@x.org")),
              "Tidewell Reports <a@x.org>");
    EXPECT_EQ(MailEncoding::encodeDisplayName(QStringLiteral("Doe, \"JD\" Inc.")), "\"Doe, \\\"JD\\\" Inc.\"");
    EXPECT_EQ(decodeEncodedWords(MailEncoding::encodeDisplayName(QStringLiteral("Jörg"))), QStringLiteral("Jörg"));

    const struct
    {
        const char *name;
        QString text;
        QByteArray expected; // the decoded bytes: UTF-8 with CRLF line ends
    } cases[] = {
        {"plain lines", QStringLiteral("one\ntwo\n"), "one\r\ntwo\r\n"},
        {"lone cr and crlf", QStringLiteral("a\rb\r\nc"), "a\r\nb\r\nc"},
        {"equals and trailing blanks", QStringLiteral("x=1 \ny\t\n"), "x=1 \r\ny\t\r\n"},
        {"dot lines", QStringLiteral(".\n..\n.x"), ".\r\n..\r\n.x"},
        {"non-ascii", QStringLiteral("Grüße 東京"), QStringLiteral("Grüße 東京").toUtf8()},
        {"long line", QString(500, u'a') + QStringLiteral(" ü"), (QString(500, u'a') + QStringLiteral(" ü")).toUtf8()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must decode back to its UTF-8 text with CRLF line ends. Every encoded line
        // must stay within 76 characters plus CR, with no trailing blank and only printable ASCII,
        // so "=", trailing blanks and non-ASCII bytes must be escaped.
        const QByteArray encoded = MailEncoding::encodeQuotedPrintable(c.text);
        EXPECT_EQ(decodeQuotedPrintable(encoded), c.expected);
        for (const QByteArray &line : encoded.split('\n')) {
            EXPECT_LE(line.size(), 77) << "76 characters and the CR";
            const QByteArray content = line.endsWith('\r') ? line.chopped(1) : line;
            EXPECT_FALSE(content.endsWith(' ') || content.endsWith('\t')) << "trailing blanks are lost in transit";
            for (char ch : content)
                EXPECT_TRUE(ch >= 32 && ch < 127) << "only printable ASCII on the wire";
        }
        // Any LF in the output must be part of a CRLF pair.
        EXPECT_FALSE(encoded.contains("\n") && encoded.count("\n") != encoded.count("\r\n"));
    }
}

// Valid values are set first. Each of the five refused calls below must return false, write
// exactly one log line with no CR or LF in it, and leave the earlier value unchanged.
TEST(MailMessage, lineBreaksInHeaderPiecesAreRefusedAndLogged)
{
    MailMessage message;
    ASSERT_TRUE(message.setSubject(QStringLiteral("PROFILE: Site")));
    ASSERT_TRUE(message.setFrom(QStringLiteral("Reports <r@x.org>")));
    ASSERT_TRUE(message.AddTo(QString(), QStringLiteral("a@x.org")));

    SystemLog::Capture collector;
    EXPECT_FALSE(message.setSubject(QStringLiteral("PROFILE: Site\r\nBcc: victim@y.org")));
    EXPECT_FALSE(message.setSubject(QStringLiteral("PROFILE: a\nb")));
    EXPECT_FALSE(message.setFrom(QStringLiteral("Reports <r@x.org>\r\nRCPT TO:<victim@y.org>")));
    EXPECT_FALSE(message.AddTo(QString(), QStringLiteral("a@x.org>\r\nRCPT TO:<victim@y.org")));
    EXPECT_FALSE(message.AddTo(QStringLiteral("Name\nBcc: v@y.org"), QStringLiteral("b@x.org")));
    EXPECT_EQ(collector.lines().size(), 5);
    for (const QString &line : collector.lines())
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r')) << line.toStdString();

    EXPECT_EQ(message.Subject(), QStringLiteral("PROFILE: Site"));
    EXPECT_EQ(message.fromAddress(), QStringLiteral("r@x.org"));
    EXPECT_EQ(message.toRecipients(), (QList<MailRecipient>{{QString(), QStringLiteral("a@x.org")}}));
    // The composed message must contain no trace of the refused text.
    const QByteArray mime = message.composeMime(QDateTime::currentDateTime(), message.makeMessageId());
    EXPECT_FALSE(mime.contains("victim"));
}

TEST(MailMessage, addressesAreTrimmedEmptyPiecesDroppedUnsafeOnesRefused)
{
    const struct
    {
        const char *name;
        QString list;
        QStringList expected;
    } cases[] = {
        {"configuration list filled, profile list empty", QStringLiteral("a@x.org;"), {"a@x.org"}},
        {"configuration list empty, two in the profile", QStringLiteral(";b@x.org;c@x.org"), {"b@x.org", "c@x.org"}},
        {"both empty", QStringLiteral(";"), {}},
        {"blanks, tabs and commas",
         QStringLiteral(" a@x.org ;\t;b@x.org,  c@x.org ,"),
         {"a@x.org", "b@x.org", "c@x.org"}},
        {"parameter injection", QStringLiteral("a@x.org> NOTIFY=NEVER;<b@x.org>;c d@x.org;e@x.org"), {"e@x.org"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SystemLog::Capture collector;
        MailMessage message;
        EXPECT_EQ(message.addRecipientList(c.list), c.expected.size());
        QStringList addresses;
        for (const MailRecipient &r : message.toRecipients())
            addresses << r.address;
        EXPECT_EQ(addresses, c.expected);
    }
    MailMessage message;
    // A blank-only address is refused. Blanks and tabs around an address are trimmed, and the
    // display name is kept as given.
    EXPECT_FALSE(message.AddTo(QString(), QStringLiteral("  ")));
    EXPECT_TRUE(message.AddTo(QStringLiteral("Jörg"), QStringLiteral(" j@x.org\t")));
    EXPECT_EQ(message.toRecipients(), (QList<MailRecipient>{{QStringLiteral("Jörg"), QStringLiteral("j@x.org")}}));
}

// " <>" is accepted with both parts empty; this is the sender that MailClient turns down for
// having no address.
TEST(MailMessage, senderTextIsSplitIntoNameAndAddress)
{
    const struct
    {
        QString from;
        QString name;
        QString address;
    } cases[] = {
        {QStringLiteral("Tidewell Reports <reports@x.org>"), QStringLiteral("Tidewell Reports"),
         QStringLiteral("reports@x.org")},
        {QStringLiteral(" <reports@x.org>"), QString(), QStringLiteral("reports@x.org")},
        {QStringLiteral("reports@x.org"), QString(), QStringLiteral("reports@x.org")},
        {QStringLiteral("\"Doe, J\" <j@x.org>"), QStringLiteral("Doe, J"), QStringLiteral("j@x.org")},
        {QStringLiteral(" <>"), QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from.toStdString());
        MailMessage message;
        EXPECT_TRUE(message.setFrom(c.from));
        EXPECT_EQ(message.fromName(), c.name);
        EXPECT_EQ(message.fromAddress(), c.address);
    }
    MailMessage message;
    SystemLog::Capture collector;
    // An address with an inner blank is refused, and the refusal writes one log line.
    EXPECT_FALSE(message.setFrom(QStringLiteral("Me <a b@x.org>")));
    EXPECT_EQ(collector.lines().size(), 1);
}
