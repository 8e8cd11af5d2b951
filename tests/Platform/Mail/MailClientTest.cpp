/*
 * Sends messages through MailClient to a local SmtpTestServer and checks what the server recorded:
 * envelope, headers, body, log-in user and whether TLS was on. reportMessage builds a minimal
 * valid message. pointAt aims a client at a server and hands it the server's CA file, which the
 * TLS cases need for verification to succeed. Failure cases check that SendEmail returns false,
 * that LastErrorText carries a specific reason, and that the server stored nothing.
 */
#include "Platform/Mail/MailClient.h"
#include "Platform/Mail/MailMessage.h"

#include "../ThreadTestSupport.h"
#include "SmtpTestServer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tidewell::test;

namespace {

// The setters are checked with EXPECT_TRUE, so a refused value shows up as a failure in whichever
// test called this.
MailMessage reportMessage()
{
    MailMessage message;
    EXPECT_TRUE(message.setSubject(QStringLiteral("PROFILE: Site")));
    message.setBody(QStringLiteral("Run log\n"));
    EXPECT_TRUE(message.setFrom(QStringLiteral("Tidewell <reports@example.org>")));
    EXPECT_TRUE(message.AddTo(QString(), QStringLiteral("admin@example.org")));
    return message;
}

// Without caFile the client would verify against the system store only, which fails for the test
// server's certificate, as the implicit-TLS test shows.
void pointAt(MailClient &client, const SmtpTestServer &server)
{
    client.setSmtpHost(QStringLiteral("127.0.0.1"));
    client.setSmtpPort(server.port());
    client.setCaCertificateFile(server.caFile());
}

// The server hands the body back with CRLF line ends; turning them into LF lets it compare equal
// to the body the test passed in.
QString normalised(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

// The body mixes the hard parts of the wire format: lines that are only dots or start with dots,
// trailing blanks, a 304-character line, and non-ASCII text. After line ends are normalised, it
// must arrive unchanged.
TEST(MailClient, messageArrivesWholeWithItsHeadersSenderAndEveryRecipient)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.log();
    const QString longLine = QString(300, u'=') + QStringLiteral(" end");
    const QString body = QStringLiteral("Tidewell log of Grüße\n.\n..leading dots\n\nUpload a.txt [Added]  \n") +
                         longLine + QStringLiteral("\n東京/file.txt [Failed]\n");

    MailMessage message;
    ASSERT_TRUE(message.setSubject(QStringLiteral("PROFILE: Grüße")));
    // The run report appends to the subject by reading it back.
    ASSERT_TRUE(message.setSubject(message.Subject() + QStringLiteral(" completed at 100%")));
    message.setBody(body);
    ASSERT_TRUE(message.setFrom(QStringLiteral("Tidewell Büro <reports@example.org>")));
    // The empty pieces between the semicolons are dropped, so only one recipient is added.
    EXPECT_EQ(message.addRecipientList(QStringLiteral("first@example.org; ;")), 1);
    EXPECT_TRUE(message.AddTo(QStringLiteral("Jörg Example"), QStringLiteral("joerg@example.org")));
    EXPECT_TRUE(message.AddTo(QString(), QStringLiteral("third@example.net")));

    MailClient client;
    pointAt(client, server);
    ASSERT_TRUE(client.SendEmail(message)) << client.LastErrorText().toStdString();
    EXPECT_TRUE(client.LastErrorText().isEmpty());
    // The open connection serves a second message.
    ASSERT_TRUE(client.SendEmail(message)) << client.LastErrorText().toStdString();
    client.CloseSmtpConnection();

    const QList<ReceivedMail> mails = server.messages();
    ASSERT_EQ(mails.size(), 2);
    const ReceivedMail &mail = mails[0];
    // The envelope sender is the bare address taken from the From text, without the display name.
    EXPECT_EQ(mail.mailFrom, QStringLiteral("reports@example.org"));
    EXPECT_EQ(mail.recipients, (QStringList{"first@example.org", "joerg@example.org", "third@example.net"}));
    EXPECT_EQ(mail.subject, QStringLiteral("PROFILE: Grüße completed at 100%"));
    EXPECT_EQ(mail.from, QStringLiteral("Tidewell Büro <reports@example.org>"));
    // The To header keeps recipients in the order they were added, with a display name only where
    // one was given.
    EXPECT_EQ(mail.to, QStringLiteral("first@example.org, Jörg Example <joerg@example.org>, third@example.net"));
    EXPECT_TRUE(mail.dateValid) << mail.date.toStdString();
    // The Message-ID is 32 hex digits, a dot and a number at the sender's domain, and each send
    // must produce a different one.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^<[0-9a-f]{32}\\.[0-9]+@example\\.org>$")).match(mail.messageId).hasMatch())
        << mail.messageId.toStdString();
    EXPECT_NE(mail.messageId, mails[1].messageId);
    EXPECT_EQ(mail.mimeVersion, QStringLiteral("1.0"));
    EXPECT_EQ(mail.contentType, QStringLiteral("text/plain"));
    EXPECT_EQ(mail.charset, QStringLiteral("utf-8"));
    EXPECT_EQ(normalised(mail.body), body);
    EXPECT_TRUE(mail.defects.isEmpty()) << mail.defects.join(", ").toStdString();
    // The server was started without TLS and the client never asked for it, so the session stays
    // plain.
    EXPECT_FALSE(mail.tls);
    // Splitting on LF leaves each line's CR on the end, so 79 bytes allows 78 characters. Where
    // char is signed, any byte of 0x80 or above is negative, so c > 0 demands 7-bit bytes with no
    // NUL.
    for (const QByteArray &line : mail.rawBytes.split('\n')) {
        EXPECT_LE(line.size(), 79) << line.constData();
        for (char c : line)
            ASSERT_TRUE(c > 0) << "8-bit byte on the wire: " << line.constData();
    }
}

// Each server offers just one mechanism and allows AUTH without TLS. The password's blank, colon
// and umlaut check that credentials are encoded intact.
TEST(MailClient, logsInWithEachMechanismOnlyWhenAUserIsSet)
{
    for (const char *mechanism : {"LOGIN", "PLAIN"}) {
        SCOPED_TRACE(mechanism);
        SmtpTestServer server;
        ASSERT_TRUE(server.start(
            {.user = "reporter", .password = "pa ss:wörd", .mechanisms = {mechanism}, .authWithoutTls = true}))
            << server.log();
        MailClient client;
        pointAt(client, server);
        client.setSmtpUsername(QStringLiteral("reporter"));
        client.setSmtpPassword(QStringLiteral("pa ss:wörd"));
        ASSERT_TRUE(client.SendEmail(reportMessage())) << client.LastErrorText().toStdString();
        client.CloseSmtpConnection();

        // Without a user the client does not log in, and this server wants a log-in.
        MailClient anonymous;
        pointAt(anonymous, server);
        // The anonymous send is refused with 530, so each server stores only the logged-in
        // message.
        EXPECT_FALSE(anonymous.SendEmail(reportMessage()));
        EXPECT_TRUE(anonymous.LastErrorText().contains(QStringLiteral("the server said: 530")))
            << anonymous.LastErrorText().toStdString();

        const QList<ReceivedMail> mails = server.messages();
        ASSERT_EQ(mails.size(), 1);
        EXPECT_EQ(mails[0].authUser, QStringLiteral("reporter"));
    }
}

TEST(MailClient, failedLoginAndRefusedConnectionGiveFalseAndAReason)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start({.user = "reporter", .authWithoutTls = true})) << server.log();
    MailClient client;
    pointAt(client, server);
    client.setSmtpUsername(QStringLiteral("reporter"));
    client.setSmtpPassword(QStringLiteral("wrong"));
    EXPECT_FALSE(client.SendEmail(reportMessage()));
    EXPECT_TRUE(client.LastErrorText().contains(QStringLiteral("refused the user name or password")))
        << client.LastErrorText().toStdString();
    // The error names the refusal but must not echo the password text.
    EXPECT_FALSE(client.LastErrorText().contains(QStringLiteral("wrong")));
    client.CloseSmtpConnection();

    // The stopped server's port now refuses connections, and the error must begin with the host
    // and that port.
    const int closedPort = server.port();
    server.process().stop();
    MailClient refused;
    refused.setSmtpHost(QStringLiteral("127.0.0.1"));
    refused.setSmtpPort(closedPort);
    EXPECT_FALSE(refused.SendEmail(reportMessage()));
    EXPECT_TRUE(refused.LastErrorText().startsWith(
        QStringLiteral("Could not connect to the SMTP server 127.0.0.1:%1").arg(closedPort)))
        << refused.LastErrorText().toStdString();
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST(MailClient, refusedRecipientFailsTheSendWithTheServersReason)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start({.refusedRecipients = {"nobody@"}})) << server.log();
    MailMessage message = reportMessage();
    EXPECT_EQ(message.addRecipientList(QStringLiteral("nobody@example.org")), 1);
    MailClient client;
    pointAt(client, server);
    EXPECT_FALSE(client.SendEmail(message));
    EXPECT_TRUE(client.LastErrorText().contains(QStringLiteral("refused the message")))
        << client.LastErrorText().toStdString();
    EXPECT_TRUE(client.LastErrorText().contains(QStringLiteral("the server said: 550 5.1.1 <nobody@example.org>")))
        << client.LastErrorText().toStdString();
    EXPECT_TRUE(server.messages().isEmpty());
}

// The first client has the test CA and delivers over implicit TLS.
TEST(MailClient, implicitTlsVerifiesTheServerCertificate)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start({.implicitTls = true})) << server.log();
    MailClient client;
    pointAt(client, server);
    client.setSmtpSsl(true);
    ASSERT_TRUE(client.SendEmail(reportMessage())) << client.LastErrorText().toStdString();
    client.CloseSmtpConnection();
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_TRUE(server.messages()[0].tls);

    // Without the test CA the system's store knows nothing of this certificate.
    MailClient untrusting;
    untrusting.setSmtpHost(QStringLiteral("127.0.0.1"));
    untrusting.setSmtpPort(server.port());
    untrusting.setSmtpSsl(true);
    // The second client has no CA file, so the handshake fails with a certificate error and the
    // stored count stays at 1.
    EXPECT_FALSE(untrusting.SendEmail(reportMessage()));
    EXPECT_TRUE(untrusting.LastErrorText().contains(QStringLiteral("certificate")))
        << untrusting.LastErrorText().toStdString();
    EXPECT_EQ(server.messages().size(), 1);
}

TEST(MailClient, plainConnectionUpgradesWithStartTlsBeforeLoggingIn)
{
    // This server offers AUTH only once TLS is on and wants a log-in before MAIL:
    // the message arrives only when the client upgraded first.
    SmtpTestServer server;
    ASSERT_TRUE(server.start({.startTls = true, .user = "reporter"})) << server.log();
    MailClient client;
    pointAt(client, server);
    client.setSmtpSsl(false);
    client.setSmtpUsername(QStringLiteral("reporter"));
    client.setSmtpPassword(QStringLiteral("secret"));
    // Success together with tls and authUser both set shows that STARTTLS came before AUTH and
    // MAIL.
    ASSERT_TRUE(client.SendEmail(reportMessage())) << client.LastErrorText().toStdString();
    const QList<ReceivedMail> mails = server.messages();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails[0].tls);
    EXPECT_EQ(mails[0].authUser, QStringLiteral("reporter"));
}

// The watchdog guards against a hang if the reply time-out does not work.
TEST(MailClient, serverThatNeverAnswersEndsWithinTheReplyTimeout)
{
    Watchdog watchdog("stalled server", std::chrono::seconds(60));
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.log();
    // The kernel still accepts connections for the frozen server; no greeting comes.
    server.process().pause();
    MailClient client;
    pointAt(client, server);
    // With a 2-second reply time-out, the missing greeting must end the send well within the
    // 20-second bound checked below.
    client.setReplyTimeout(std::chrono::seconds(2));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(client.SendEmail(reportMessage()));
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_TRUE(client.LastErrorText().contains(QStringLiteral("did not answer in time")))
        << client.LastErrorText().toStdString();
    client.CloseSmtpConnection();
    // The server process is resumed before the server object goes out of scope at the end of the
    // test.
    server.process().resume();
}

// In each case one setting or one message piece is unusable, and the error must name it. Port 0 is
// invalid, a host containing a slash is no server name, ";" leaves no recipients, and " <>" is
// accepted by setFrom but yields an empty address.
TEST(MailClient, incompleteSettingsOrMessagesFailBeforeConnecting)
{
    const struct
    {
        const char *name;
        QString host;
        qint64 port;
        QString recipients;
        QString from;
        QString reason;
    } cases[] = {
        {"no host", QString(), 25, "a@x.org", "r@x.org", "No SMTP server is set"},
        {"port 0", "127.0.0.1", 0, "a@x.org", "r@x.org", "The SMTP port 0 is not a valid port number"},
        {"host with a path", "mail.example.org/evil", 25, "a@x.org", "r@x.org", "is not a valid SMTP server name"},
        {"only empty recipients", "127.0.0.1", 25, ";", "r@x.org", "The e-mail has no recipients"},
        {"no sender address", "127.0.0.1", 25, "a@x.org", " <>", "The e-mail has no sender address"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MailMessage message;
        message.addRecipientList(c.recipients);
        EXPECT_TRUE(message.setFrom(c.from));
        MailClient client;
        client.setSmtpHost(c.host);
        client.setSmtpPort(c.port);
        EXPECT_FALSE(client.SendEmail(message));
        EXPECT_TRUE(client.LastErrorText().contains(c.reason)) << client.LastErrorText().toStdString();
    }
}

// The test is skipped where the server cannot listen on ::1. A send that connects, verifies the
// certificate and delivers shows that the literal address worked both for connecting and for
// verification.
TEST(MailClient, ipv6LiteralHostIsBracketedAndVerified)
{
    SmtpTestServer server;
    if (!server.start({.implicitTls = true, .host = "::1"}))
        GTEST_SKIP() << "no IPv6 loopback here: " << server.log();
    MailClient client;
    client.setSmtpHost(QStringLiteral("::1"));
    client.setSmtpPort(server.port());
    client.setCaCertificateFile(server.caFile());
    client.setSmtpSsl(true);
    ASSERT_TRUE(client.SendEmail(reportMessage())) << client.LastErrorText().toStdString();
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_TRUE(server.messages()[0].tls);
}
