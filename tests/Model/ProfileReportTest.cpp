/*
 * Tests the static Profile::sendRunReport against a local SMTP test server: the subject built from
 * the outcome, the body taken from the run log file, merged recipients, login over implicit TLS,
 * and how failures are reported. Warnings are caught by swapping Qt's message handler while a
 * SystemLogCapture lives, and each test expects either none or a set count of them. Every test
 * changes the shared AppConfig default instance through configureSmtp before sending, so settings
 * left over from earlier tests do not leak in.
 */
#include "Model/AppConfig.h"
#include "Model/Profile.h"

#include "../Platform/ThreadTestSupport.h"
#include "SmtpTestServer.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>

using namespace tidewell::test;

namespace {

// A function-local static is used because qInstallMessageHandler takes a plain function pointer,
// and that pointer cannot carry state. The handler and the capture object therefore meet here.
QStringList &warnings()
{
    static QStringList lines;
    return lines;
}

// Only warnings are kept. Other message types are neither stored nor passed on to the previous
// handler.
void captureWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        warnings() << text;
}

// Collects the system-log lines (qWarning) written while it lives.
struct SystemLogCapture
{
    // The list is cleared before the handler goes in, so each capture sees only lines written
    // during its own lifetime.
    SystemLogCapture()
    {
        warnings().clear();
        m_previous = qInstallMessageHandler(captureWarning);
    }
    // Restores whatever handler was installed before, so a capture ending in one block does not
    // leave later output swallowed.
    ~SystemLogCapture() { qInstallMessageHandler(m_previous); }
    // Returns a copy, taken at the moment of the call.
    QStringList lines() const { return warnings(); }
    QtMessageHandler m_previous;
};

// Points the shared configuration at the test server, as the notification
// preferences would.
void configureSmtp(const SmtpTestServer &server, const QString &recipients)
{
    // The default config is one shared instance. Every SMTP field is set here, including empty
    // user and password and no SSL, so each case starts from the same settings; tests that need a
    // login or SSL change those fields after this call.
    AppConfig &config = AppConfig::defaultConfig();
    config.setSmtpHost(QStringLiteral("127.0.0.1"));
    config.setSmtpPort(server.port());
    config.setSmtpUser(QString());
    config.setSmtpPassword(QString());
    config.setSmtpSSL(false);
    config.setFromName(QStringLiteral("Tidewell Reports"));
    config.setFromAddress(QStringLiteral("reports@example.org"));
    config.setRecipients(recipients);
}

// Each call gets a new temporary folder, so the fixed file name never meets an older log.
QString writeLog(const QString &text)
{
    const QString path = QString::fromStdString(makeTempFolder("log")) + QStringLiteral("/profile-42.log");
    writeFile(path.toStdString(), text.toStdString());
    return path;
}

// The leading blank lines and the header are part of the expected body, which is compared in full,
// so the mail must carry the file exactly as written.
const QString kLog = QStringLiteral("\n\nPROFILE: \"Site\"\n\n12/12/26 15:01:02 Upload [OK] /srv/www/a.txt\n"
                                    "12/12/26 15:01:03 Upload [Failed] /srv/www/b.txt\n");

// Fields not set here (cancelled, failed) keep their RunReport defaults. The profile's recipient
// is appended after the configured ones in the expected lists.
Profile::RunReport report(const QString &logPath, const QString &recipients = QStringLiteral("admin@example.org"))
{
    Profile::RunReport r;
    r.name = QStringLiteral("Site");
    r.percent = 100;
    r.logPath = logPath;
    r.recipients = recipients;
    return r;
}

// SMTP carries lines ending in CRLF, so the received body is turned back to plain newlines before
// it is compared with kLog.
QString normalised(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

// The four cases cross cancelled or not with failures or not. The expected subjects show that
// "completed" or "was cancelled" comes from the cancelled flag, the percent is printed as given,
// and any failed count above zero adds the errors suffix.
TEST(ProfileReport, subjectTellsTheOutcomeAndBodyIsTheRunLog)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.log();
    configureSmtp(server, QStringLiteral("ops@example.org"));
    const QString log = writeLog(kLog);

    struct Case
    {
        bool cancelled;
        qint64 percent;
        qint64 failed;
        QString subject;
    };
    const QList<Case> cases{
        {false, 100, 0, QStringLiteral("PROFILE: Site completed at 100%")},
        {true, 40, 0, QStringLiteral("PROFILE: Site was cancelled at 40%")},
        {false, 100, 1, QStringLiteral("PROFILE: Site completed at 100% with some errors!")},
        {true, 0, 3, QStringLiteral("PROFILE: Site was cancelled at 0% with some errors!")},
    };
    // The capture starts after the server is up, so only warnings from the sends are counted, and
    // a successful send must write none.
    SystemLogCapture systemLog;
    for (const Case &c : cases) {
        Profile::RunReport r = report(log);
        r.cancelled = c.cancelled;
        r.percent = c.percent;
        r.failed = c.failed;
        Profile::sendRunReport(r);
    }
    EXPECT_TRUE(systemLog.lines().isEmpty()) << systemLog.lines().join('\n').toStdString();

    const QList<ReceivedMail> mails = server.messages();
    ASSERT_EQ(mails.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].subject.toStdString());
        EXPECT_EQ(mails[i].subject, cases[i].subject);
        EXPECT_EQ(normalised(mails[i].body), kLog);
        EXPECT_EQ(mails[i].mailFrom, QStringLiteral("reports@example.org"));
        EXPECT_EQ(mails[i].from, QStringLiteral("Tidewell Reports <reports@example.org>"));
        // The configured recipient comes before the report's own.
        EXPECT_EQ(mails[i].recipients, (QStringList{"ops@example.org", "admin@example.org"}));
        EXPECT_TRUE(mails[i].defects.isEmpty()) << mails[i].defects.join(", ").toStdString();
    }
}

// Both lists are split on semicolons, pieces are trimmed, and empty pieces are dropped. In the
// third case the configured " boss@... ;" gives one address and ";a@...;;" gives only a.
TEST(ProfileReport, configurationRecipientsComeFirstAndEmptyPiecesAreNoRecipients)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.log();
    const QString log = writeLog(kLog);
    struct Case
    {
        QString configured;
        QString profile;
        QStringList expected;
    };
    const QList<Case> cases{
        {"ops@example.org", "", {"ops@example.org"}},
        {"", "a@example.org;b@example.org", {"a@example.org", "b@example.org"}},
        {"ops@example.org; boss@example.org ;",
         ";a@example.org;;",
         {"ops@example.org", "boss@example.org", "a@example.org"}},
    };
    SystemLogCapture systemLog;
    for (const Case &c : cases) {
        // The configured recipients change per case, so the shared config is set again before each
        // send.
        configureSmtp(server, c.configured);
        Profile::sendRunReport(report(log, c.profile));
    }
    EXPECT_TRUE(systemLog.lines().isEmpty()) << systemLog.lines().join('\n').toStdString();
    const QList<ReceivedMail> mails = server.messages();
    ASSERT_EQ(mails.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(mails[i].recipients, cases[i].expected) << i;
}

TEST(ProfileReport, reportWithoutReadableLogIsSentWithoutBody)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.log();
    configureSmtp(server, QStringLiteral("ops@example.org"));

    // A symbolic link in the log's place is not followed: the report must not
    // mail out the file it points to.
    const QString secret = writeLog(QStringLiteral("private key\n"));
    const QString link = QString::fromStdString(makeTempFolder("link")) + QStringLiteral("/profile-42.log");
    // The link sits in a different folder from its target, so a report that followed it would mail
    // the target's text.
    ASSERT_TRUE(QFile::link(secret, link));
    const QString missing = QString::fromStdString(makeTempFolder("gone")) + QStringLiteral("/profile-42.log");

    Profile::sendRunReport(report(link));
    Profile::sendRunReport(report(missing));
    // An empty path is the third way to have no log; like the link and the missing file, it still
    // yields a mail with the normal subject.
    Profile::sendRunReport(report(QString()));

    const QList<ReceivedMail> mails = server.messages();
    ASSERT_EQ(mails.size(), 3);
    for (const ReceivedMail &mail : mails) {
        EXPECT_EQ(mail.subject, QStringLiteral("PROFILE: Site completed at 100%"));
        EXPECT_TRUE(mail.body.trimmed().isEmpty()) << mail.body.toStdString();
    }
}

TEST(ProfileReport, logsInOverImplicitTlsWithTheConfiguredAccount)
{
    SmtpServerOptions options;
    // With implicit TLS the connection is encrypted from the start, not upgraded by STARTTLS.
    options.implicitTls = true;
    options.user = "reporter";
    options.password = "s3cret";
    // aiosmtpd counts only STARTTLS as TLS when it decides to offer AUTH; the
    // record's tls flag below shows that the connection was encrypted.
    options.authWithoutTls = true;
    SmtpTestServer server;
    ASSERT_TRUE(server.start(options)) << server.log();
    configureSmtp(server, QStringLiteral("ops@example.org"));
    AppConfig &config = AppConfig::defaultConfig();
    config.setSmtpSSL(true);
    config.setSmtpUser(QStringLiteral("reporter"));
    config.setSmtpPassword(QStringLiteral("s3cret"));
    // The test CA stands in for the system's trust store.
    qputenv("SSL_CERT_FILE", server.caFile().toLocal8Bit());

    SystemLogCapture systemLog;
    Profile::sendRunReport(report(writeLog(kLog)));
    EXPECT_TRUE(systemLog.lines().isEmpty()) << systemLog.lines().join('\n').toStdString();
    const QList<ReceivedMail> mails = server.messages();
    ASSERT_EQ(mails.size(), 1);
    // The server records whether the session was encrypted and which account logged in, so this
    // checks both the TLS setting and the configured user.
    EXPECT_TRUE(mails[0].tls);
    EXPECT_EQ(mails[0].authUser, QStringLiteral("reporter"));
    EXPECT_EQ(mails[0].subject, QStringLiteral("PROFILE: Site completed at 100%"));
}

// Three separate causes each must give exactly one warning and no exception or retry. The server
// sees the same sends throughout, and by the end it must have received nothing.
TEST(ProfileReport, failedSendWritesOneSystemLogLineAndReturns)
{
    SmtpServerOptions options;
    options.user = "reporter";
    options.authWithoutTls = true;
    SmtpTestServer server;
    ASSERT_TRUE(server.start(options)) << server.log();
    const QString log = writeLog(kLog);

    {
        SCOPED_TRACE("wrong password");
        configureSmtp(server, QStringLiteral("ops@example.org"));
        AppConfig::defaultConfig().setSmtpUser(QStringLiteral("reporter"));
        AppConfig::defaultConfig().setSmtpPassword(QStringLiteral("not-the-password"));
        SystemLogCapture systemLog;
        Profile::sendRunReport(report(log));
        ASSERT_EQ(systemLog.lines().size(), 1) << systemLog.lines().join('\n').toStdString();
        EXPECT_TRUE(systemLog.lines()[0].contains(QStringLiteral("refused the user name or password")))
            << systemLog.lines()[0].toStdString();
        // The warning may explain the refusal but must not echo the configured password.
        EXPECT_FALSE(systemLog.lines()[0].contains(QStringLiteral("not-the-password")));
    }
    {
        SCOPED_TRACE("nothing listens");
        configureSmtp(server, QStringLiteral("ops@example.org"));
        // Stopping the server process leaves nothing listening on its port, so the connection
        // itself fails.
        server.process().stop();
        SystemLogCapture systemLog;
        Profile::sendRunReport(report(log));
        ASSERT_EQ(systemLog.lines().size(), 1) << systemLog.lines().join('\n').toStdString();
        EXPECT_TRUE(systemLog.lines()[0].startsWith(QStringLiteral("Could not connect to the SMTP server")))
            << systemLog.lines()[0].toStdString();
    }
    {
        SCOPED_TRACE("no recipient at all");
        SystemLogCapture systemLog;
        configureSmtp(server, QString());
        Profile::sendRunReport(report(log, QString()));
        ASSERT_EQ(systemLog.lines().size(), 1) << systemLog.lines().join('\n').toStdString();
        // With both configured and report recipients empty, the full warning text is fixed.
        EXPECT_EQ(systemLog.lines()[0], QStringLiteral("The e-mail has no recipients"));
    }
    EXPECT_TRUE(server.messages().isEmpty());
}

// One server serves all three blocks, and messages() counts everything it has received. So the
// count staying at 1 after the first block shows that the sender-name and profile-name cases sent
// nothing.
TEST(ProfileReport, lineBreaksInRecipientsSenderOrSubjectAreRefusedNeverSent)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.log();
    const QString log = writeLog(kLog);

    {
        SCOPED_TRACE("recipient");
        configureSmtp(server, QStringLiteral("ops@example.org"));
        SystemLogCapture systemLog;
        Profile::sendRunReport(
            report(log, QStringLiteral("a@example.org\r\nRCPT TO:<evil@example.net>;b@example.org")));
        EXPECT_EQ(systemLog.lines().size(), 1) << systemLog.lines().join('\n').toStdString();
        const QList<ReceivedMail> mails = server.messages();
        ASSERT_EQ(mails.size(), 1);
        // The piece holding the line break is dropped as a whole, while the other report recipient
        // and the configured one are still used, with one warning for the bad piece.
        EXPECT_EQ(mails[0].recipients, (QStringList{"ops@example.org", "b@example.org"}));
        // The raw message is checked too, so the injected text cannot appear in any header or
        // command either.
        EXPECT_FALSE(mails[0].raw.contains(QStringLiteral("evil")));
    }
    {
        SCOPED_TRACE("sender name");
        configureSmtp(server, QStringLiteral("ops@example.org"));
        AppConfig::defaultConfig().setFromName(QStringLiteral("Reports\nBcc: evil@example.net"));
        SystemLogCapture systemLog;
        Profile::sendRunReport(report(log));
        EXPECT_FALSE(systemLog.lines().isEmpty());
        EXPECT_EQ(server.messages().size(), 1);
    }
    {
        SCOPED_TRACE("profile name");
        configureSmtp(server, QStringLiteral("ops@example.org"));
        Profile::RunReport r = report(log);
        r.name = QStringLiteral("Site\r\nBcc: evil@example.net");
        SystemLogCapture systemLog;
        Profile::sendRunReport(r);
        EXPECT_FALSE(systemLog.lines().isEmpty());
        EXPECT_EQ(server.messages().size(), 1);
    }
}

TEST(ProfileReport, serverThatNeverAnswersDoesNotHoldTheRunForever)
{
    // The watchdog bounds the whole test at 120 s in case the send never returns. The send itself
    // must give up well within the 60 s checked below.
    Watchdog watchdog("report to a stalled server", std::chrono::seconds(120));
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.log();
    configureSmtp(server, QStringLiteral("ops@example.org"));
    // The kernel still accepts connections for the frozen server; no greeting comes.
    server.process().pause();
    SystemLogCapture systemLog;
    QElapsedTimer timer;
    timer.start();
    Profile::sendRunReport(report(writeLog(kLog)));
    EXPECT_LT(timer.elapsed(), 60000);
    ASSERT_EQ(systemLog.lines().size(), 1);
    EXPECT_TRUE(systemLog.lines()[0].contains(QStringLiteral("did not answer in time")))
        << systemLog.lines()[0].toStdString();
    // The server is resumed so that it can be shut down normally after the test.
    server.process().resume();
}
