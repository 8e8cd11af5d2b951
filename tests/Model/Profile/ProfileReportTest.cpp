/*
 * Exercises the mail that reports a profile run, sent through a local SMTP test server whose
 * received messages the tests read back. configureSmtp points the shared AppConfig at that server,
 * and writeLog and report build the inputs that Profile::sendRunReport takes. A SystemLogCapture
 * made before a send collects the system log lines the tests check: none on success, one on each
 * failure. The ProfileReportRun fixture runs a whole Profile with scripted workers and checks the
 * mail sent at the run's end. The last test starts the program itself, once per profile, from
 * written preference and profile files.
 */
#include "Model/App/AppConfig.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/LogFile.h"
#include "Model/Profile/Profile.h"
#include "Platform/MainThread.h"
#include "Platform/Operation.h"
#include "Platform/SystemLog.h"

#include "../Platform/ThreadTestSupport.h"
#include "ItemTreeSupport.h"
#include "PythonScript.h"
#include "RunTestSupport.h"
#include "SmtpTestServer.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QtGlobal>
#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tidewell::test;

namespace {

using SystemLogCapture = SystemLog::Capture;

// Points the shared configuration at the test server, as the notification
// preferences would.
void configureSmtp(const SmtpTestServer &server, const QString &recipients)
{
    // AppConfig::defaultConfig() is shared by every test, so each SMTP field is set on every call;
    // clearing user, password and SSL here undoes what an earlier test set.
    AppConfig &config = AppConfig::defaultConfig();
    config.setSmtpHost(QStringLiteral("127.0.0.1"));
    config.setSmtpPort(server.port());
    config.setSmtpUser(QString());
    config.setSmtpPassword(QString());
    config.setSmtpSSL(false);
    config.setFromName(QStringLiteral("Tidewell Reports"));
    config.setFromAddress(QStringLiteral("reports@example.org"));
    // These configured recipients are the ones the tests expect to come before the profile's own.
    config.setRecipients(recipients);
}

QString writeLog(const QString &text)
{
    // Each call makes a fresh temp folder, so logs that share the file name profile-42.log never
    // overwrite each other.
    const QString path = QString::fromStdString(makeTempFolder("log")) + QStringLiteral("/profile-42.log");
    writeFile(path.toStdString(), text.toStdString());
    return path;
}

// Two blank lines, the profile header, a blank line and two item lines, one with a non-ASCII file
// name; received bodies are compared to this text, so those characters must survive the mail's
// encoding.
const QString kLog = QStringLiteral("\n\nPROFILE: \"Site\"\n\n12/12/26 15:01:02 Upload [OK] /srv/www/a.txt\n"
                                    "12/12/26 15:01:03 Upload [Failed] /srv/www/Grüße.txt\n");

// A run that completed at 100% with no failures; tests change cancelled, percent, failed or name
// on the copy it returns.
Profile::RunReport report(const QString &logPath, const QString &recipients = QStringLiteral("admin@example.org"))
{
    Profile::RunReport r;
    r.name = QStringLiteral("Site");
    r.percent = 100;
    r.logPath = logPath;
    r.recipients = recipients;
    return r;
}

QString normalised(QString text)
{
    // Mail bodies arrive with CRLF line ends; turning them into \n lets them compare equal to
    // kLog.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

TEST(ProfileReport, SubjectTellsTheOutcomeAndBodyIsTheRunLog)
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
    // The subject says "completed" or "was cancelled", gives percent as it is, and adds " with
    // some errors!" whenever failed is nonzero; for example cancelled at 0 with 3 failures gives
    // "was cancelled at 0% with some errors!".
    const QList<Case> cases{
        {false, 100, 0, QStringLiteral("PROFILE: Site completed at 100%")},
        {true, 40, 0, QStringLiteral("PROFILE: Site was cancelled at 40%")},
        {false, 100, 1, QStringLiteral("PROFILE: Site completed at 100% with some errors!")},
        {true, 0, 3, QStringLiteral("PROFILE: Site was cancelled at 0% with some errors!")},
    };
    SystemLogCapture systemLog;
    for (const Case &c : cases) {
        Profile::RunReport r = report(log);
        r.cancelled = c.cancelled;
        r.percent = c.percent;
        r.failed = c.failed;
        Profile::sendRunReport(r);
    }
    // An empty capture means all four sends succeeded, since a failed send writes a line there.
    EXPECT_TRUE(systemLog.lines().isEmpty()) << systemLog.lines().join('\n').toStdString();

    const QList<ReceivedMail> mails = server.messages();
    // The server keeps messages in the order received, so mails[i] is the mail for cases[i].
    ASSERT_EQ(mails.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].subject.toStdString());
        EXPECT_EQ(mails[i].subject, cases[i].subject);
        EXPECT_EQ(normalised(mails[i].body), kLog);
        EXPECT_EQ(mails[i].mailFrom, QStringLiteral("reports@example.org"));
        EXPECT_EQ(mails[i].from, QStringLiteral("Tidewell Reports <reports@example.org>"));
        EXPECT_EQ(mails[i].recipients, (QStringList{"ops@example.org", "admin@example.org"}));
        EXPECT_TRUE(mails[i].defects.isEmpty()) << mails[i].defects.join(", ").toStdString();
    }
}

TEST(ProfileReport, ConfigurationRecipientsComeFirstAndEmptyPiecesAreNoRecipients)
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
        // Called on every pass because the configured recipients differ per case.
        configureSmtp(server, c.configured);
        Profile::sendRunReport(report(log, c.profile));
    }
    EXPECT_TRUE(systemLog.lines().isEmpty()) << systemLog.lines().join('\n').toStdString();
    const QList<ReceivedMail> mails = server.messages();
    ASSERT_EQ(mails.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(mails[i].recipients, cases[i].expected) << i;
}

TEST(ProfileReport, ReportWithoutReadableLogIsSentWithoutBody)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.log();
    configureSmtp(server, QStringLiteral("ops@example.org"));

    // A symbolic link in the log's place is not followed: the report must not
    // mail out the file it points to.
    const QString secret = writeLog(QStringLiteral("private key\n"));
    // The link has the log's file name but lives in another folder, pointing at the file holding
    // the secret text.
    const QString link = QString::fromStdString(makeTempFolder("link")) + QStringLiteral("/profile-42.log");
    ASSERT_TRUE(QFile::link(secret, link));
    // The folder exists but nothing is ever written at this path.
    const QString missing = QString::fromStdString(makeTempFolder("gone")) + QStringLiteral("/profile-42.log");

    Profile::sendRunReport(report(link));
    Profile::sendRunReport(report(missing));
    // An empty path is the third way to have no log.
    Profile::sendRunReport(report(QString()));

    const QList<ReceivedMail> mails = server.messages();
    ASSERT_EQ(mails.size(), 3);
    for (const ReceivedMail &mail : mails) {
        EXPECT_EQ(mail.subject, QStringLiteral("PROFILE: Site completed at 100%"));
        // The body must hold no text beyond whitespace, in particular not the linked file's.
        EXPECT_TRUE(mail.body.trimmed().isEmpty()) << mail.body.toStdString();
    }
}

TEST(ProfileReport, LogsInOverImplicitTlsWithTheConfiguredAccount)
{
    SmtpServerOptions options;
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
    // Implicit TLS means the connection is encrypted from its first byte, matching
    // options.implicitTls on the server.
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
    // Because authWithoutTls lets AUTH pass without STARTTLS, this flag, not the login, is what
    // proves the connection was encrypted.
    EXPECT_TRUE(mails[0].tls);
    EXPECT_EQ(mails[0].authUser, QStringLiteral("reporter"));
    EXPECT_EQ(mails[0].subject, QStringLiteral("PROFILE: Site completed at 100%"));
}

// The three failures share one server, each with its own capture so each block counts exactly one
// line.
TEST(ProfileReport, FailedSendWritesOneSystemLogLineAndReturns)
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
        // The refused password itself must not be written to the system log.
        EXPECT_FALSE(systemLog.lines()[0].contains(QStringLiteral("not-the-password")));
    }
    {
        SCOPED_TRACE("nothing listens");
        configureSmtp(server, QStringLiteral("ops@example.org"));
        // The server stays stopped for the next block too; that block still logs only the
        // recipients line, so a missing recipient is reported before any connection is tried.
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
        EXPECT_EQ(systemLog.lines()[0], QStringLiteral("The e-mail has no recipients"));
    }
    // None of the three failures delivered a message.
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST(ProfileReport, LineBreaksInRecipientsSenderOrSubjectAreRefusedNeverSent)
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
        EXPECT_EQ(mails[0].recipients, (QStringList{"ops@example.org", "b@example.org"}));
        // The raw message must not contain the injected address anywhere, headers included.
        EXPECT_FALSE(mails[0].raw.contains(QStringLiteral("evil")));
    }
    {
        SCOPED_TRACE("sender name");
        configureSmtp(server, QStringLiteral("ops@example.org"));
        AppConfig::defaultConfig().setFromName(QStringLiteral("Reports\nBcc: evil@example.net"));
        SystemLogCapture systemLog;
        Profile::sendRunReport(report(log));
        // The message count stays at the one from the recipient block, so a line break in the
        // sender name stops the whole mail and logs why.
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
        // Likewise a line break in the profile name, which goes into the subject, sends nothing
        // new.
        EXPECT_EQ(server.messages().size(), 1);
    }
}

TEST(ProfileReport, ServerThatNeverAnswersDoesNotHoldTheRunForever)
{
    // The watchdog is given 120 seconds, twice the 60 the send itself must stay within.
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
    // The send must give up well before the watchdog, writing one line that says the server did
    // not answer in time.
    EXPECT_LT(timer.elapsed(), 60000);
    ASSERT_EQ(systemLog.lines().size(), 1);
    EXPECT_TRUE(systemLog.lines()[0].contains(QStringLiteral("did not answer in time")))
        << systemLog.lines()[0].toStdString();
    // The paused server process is resumed before the test ends.
    server.process().resume();
}

namespace {

// The stand-in workers' bookings get the profile they run for.
using Booking = std::function<void(ScriptedWorker &, Profile &, FileItem &)>;

// A profile with notification on and a previewed tree of two uploads of 50
// bytes each, run as RunTypeSync on the main thread as the command line does.
class ProfileReportRun : public testing::Test
{
protected:
    // Fails the fixture at once if the SMTP server does not start, printing its log.
    void SetUp() override
    {
        ASSERT_TRUE(m_smtp.start()) << m_smtp.log();
        configureSmtp(m_smtp, QStringLiteral("ops@example.org"));
        m_local = QString::fromStdString(makeTempFolder("local"));
        m_profile.setProfileID(QStringLiteral("1234"));
        m_profile.setName(QStringLiteral("Site"));
        m_profile.setFolders({m_local, QStringLiteral("/www")});
        m_profile.setSyncMethod(QStringLiteral("Upload files to FTP server"));
        m_profile.setConnectionNumber(1);
        m_profile.setNotificationEnabled(true);
        m_profile.setRecipients(QStringLiteral("admin@example.org"));
        // The root item stands for the local folder, mapped to /www with action Skip; its two
        // children are uploads.
        m_root = makeItem(nullptr, m_local, FileItemAction::Skip, true);
        m_root->setRemoteName(QStringLiteral("/www"));
        m_first = makeItem(m_root.get(), QStringLiteral("a.txt"), FileItemAction::AddRemote);
        m_second = makeItem(m_root.get(), QStringLiteral("b.txt"), FileItemAction::AddRemote);
        m_profile.setRootItems({m_root});
        m_profile.setScanAdded(2);
        // 100 bytes to sync is the base of the report's percent: two items of 50 give 100%, one of
        // 50 gives 50%, and 40 gives 40%.
        m_profile.setBytesToSync(100);
        // DirectConnection runs the slot on whichever thread emits, so m_statesLock guards
        // m_states against emissions from other threads.
        QObject::connect(
            &m_profile, &Profile::stateChanged, &m_profile,
            [this](ProfileState state) {
                std::lock_guard guard(m_statesLock);
                m_states.push_back(state);
            },
            Qt::DirectConnection);
    }

    void TearDown() override
    {
        // A failing ASSERT can leave the test before it joins m_canceller; a joinable std::thread
        // destroyed unjoined ends the program.
        if (m_canceller.joinable())
            m_canceller.join();
    }

    void useWorkers(Booking booking)
    {
        // Each worker the profile asks for is a ScriptedWorker that hands every item it gets, with
        // the profile, to the case's booking.
        m_profile.setTransferWorkerFactory([booking](Profile &profile, qint64 index) {
            return std::make_shared<ScriptedWorker>(
                profile, index,
                [booking, &profile](ScriptedWorker &worker, FileItem &item) { booking(worker, profile, item); });
        });
    }

    std::vector<ProfileState> states()
    {
        std::lock_guard guard(m_statesLock);
        // Returns a copy taken under the lock, so the caller reads it without holding it.
        return m_states;
    }

    SmtpTestServer m_smtp;
    QString m_local;
    Profile m_profile;
    FileItem::Ptr m_root, m_first, m_second;
    // Calls cancel from a thread other than the worker's.
    std::thread m_canceller;
    std::mutex m_statesLock;
    std::vector<ProfileState> m_states;
};

} // namespace

TEST_F(ProfileReportRun, ReportOfARunTellsItsOutcomeAndCarriesItsLog)
{
    struct Case
    {
        const char *name;
        Booking booking;
        QString subject;
        std::vector<FileItem *> logged;
    };
    // Counts the item as added with its 50 bytes and writes its log line, as a successful upload
    // would.
    const Booking done = [](ScriptedWorker &, Profile &profile, FileItem &item) {
        profile.addSyncAdded(1);
        profile.addBytesSynced(50);
        profile.logFile().writeFileItem(item);
    };
    const std::vector<Case> cases{
        {"completed", done, QStringLiteral("PROFILE: Site completed at 100%"), {m_first.get(), m_second.get()}},
        {"one item failed",
         [](ScriptedWorker &, Profile &profile, FileItem &item) {
             // b.txt fails: its failed count and the profile's failures go up while its bytes
             // never count, so the run ends at 50/100 = 50% with errors.
             if (item.localName() == QStringLiteral("b.txt")) {
                 item.setFailedCount(1);
                 profile.addSyncFailed(1);
             } else {
                 profile.addSyncAdded(1);
                 profile.addBytesSynced(50);
             }
             profile.logFile().writeFileItem(item);
         },
         QStringLiteral("PROFILE: Site completed at 50% with some errors!"),
         {m_first.get(), m_second.get()}},
        // The user stops the run after the first item: the report says how far
        // it came.
        {"cancelled",
         [this](ScriptedWorker &worker, Profile &profile, FileItem &item) {
             profile.addSyncAdded(1);
             profile.addBytesSynced(40);
             profile.logFile().writeFileItem(item);
             // The worker then spins until the cancel reaches it, so b.txt is never booked and
             // only a.txt is logged, at 40/100 = 40%.
             m_canceller = std::thread([&profile] { profile.cancel(); });
             while (!worker.isCancelled())
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
         },
         QStringLiteral("PROFILE: Site was cancelled at 40%"),
         {m_first.get()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The items are reused across cases, and the failing case leaves b.txt with a failed count
        // of 1.
        for (const FileItem::Ptr &item : {m_first, m_second})
            item->setFailedCount(0);
        useWorkers(c.booking);
        m_profile.start(RunTypeSync);
        // Joined before the next case can assign m_canceller, since assigning to a joinable
        // std::thread ends the program.
        if (m_canceller.joinable())
            m_canceller.join();

        const QList<ReceivedMail> mails = m_smtp.messages();
        ASSERT_FALSE(mails.isEmpty());
        // Messages accumulate across cases, so this case's mail is the last one; the count after
        // the loop checks exactly one per case.
        const ReceivedMail &mail = mails.last();
        EXPECT_EQ(mail.subject, c.subject);
        EXPECT_EQ(mail.from, QStringLiteral("Tidewell Reports <reports@example.org>"));
        EXPECT_EQ(mail.recipients, (QStringList{"ops@example.org", "admin@example.org"}));
        // The body is the run's log as it stood before the run ended: header
        // and item lines, without the footer that the end of the run adds.
        const QString body = normalised(mail.body);
        QStringList bodyLines = body.split(u'\n');
        ASSERT_GE(bodyLines.size(), 4) << body.toStdString();
        // The log's two leading newlines, the header line and the blank line after it.
        EXPECT_EQ(bodyLines.mid(0, 4), (QStringList{"", "", "PROFILE: \"Site\"", ""})) << body.toStdString();
        // Each item line: the time, then the item's own description.
        bodyLines = bodyLines.mid(4);
        if (!bodyLines.isEmpty() && bodyLines.last().isEmpty())
            bodyLines.removeLast();
        ASSERT_EQ(bodyLines.size(), qsizetype(c.logged.size())) << body.toStdString();
        for (size_t i = 0; i < c.logged.size(); ++i)
            EXPECT_TRUE(bodyLines[qsizetype(i)].endsWith(u' ' + c.logged[i]->description()))
                << bodyLines[qsizetype(i)].toStdString();
        EXPECT_FALSE(body.contains(QStringLiteral("Sync Method:")));
        const QString wholeLog = QString::fromStdString(readFile(m_profile.logFile().tempLog().toStdString()));
        // The whole log, read from tempLog(), must begin with exactly the mailed text.
        EXPECT_TRUE(wholeLog.startsWith(body)) << wholeLog.toStdString();
    }
    EXPECT_EQ(m_smtp.messages().size(), qsizetype(cases.size()));
}

TEST_F(ProfileReportRun, RunWhoseReportFailsStillEndsNormally)
{
    useWorkers([](ScriptedWorker &, Profile &profile, FileItem &item) {
        profile.addSyncAdded(1);
        profile.addBytesSynced(50);
        profile.logFile().writeFileItem(item);
    });
    // Stopped before the run so that the report at its end cannot connect.
    m_smtp.process().stop();
    SystemLogCapture systemLog;
    m_profile.start(RunTypeSync);

    // The email states are still reported, in this order, though the send failed.
    EXPECT_EQ(states(), (std::vector<ProfileState>{ProfileStateStarted, ProfileStateSyncStarted,
                                                   ProfileStateSyncStarted, ProfileStateSyncEnded,
                                                   ProfileStateSendingEmail, ProfileStateEmailSent, ProfileStateIdle}));
    ASSERT_EQ(systemLog.lines().size(), 1) << systemLog.lines().join('\n').toStdString();
    EXPECT_TRUE(systemLog.lines()[0].startsWith(QStringLiteral("Could not connect to the SMTP server")));
    // A failed report does not mark the run as unsuccessful.
    EXPECT_TRUE(m_profile.lastSyncSuccess());
    EXPECT_FALSE(m_profile.isRunning());
    EXPECT_TRUE(QFile::exists(m_profile.logFile().path()));
}

TEST(ProfileReportCommandLine, ScheduledRunMailsItsReport)
{
    SmtpTestServer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.log();
    // The folder must exist before the preference file is written into it.
    QDir().mkpath(applicationSupportFolder());
    writePlistWithPython(AppConfig::preferencePath(),
                         QStringLiteral("{'smtpHost': '127.0.0.1', 'smtpPort': %1, 'fromName': 'Tidewell', "
                                        "'fromAddress': 'reports@example.org', 'recipients': 'ops@example.org;'}")
                             .arg(smtp.port()));
    const QString local = QString::fromStdString(makeTempFolder("local"));
    // Fast sync lists nothing remotely and an empty local folder plans
    // nothing: the run needs no FTP server to reach its report.
    writePlistWithPython(profilePathForID(QStringLiteral("1234")),
                         QStringLiteral("{'name': 'Site', 'syncMethod': 'Download files from FTP server', "
                                        "'Folders': ['%1', '/'], 'FastSync': True, 'Address': '127.0.0.1', "
                                        "'notificationEnabled': True, 'Recipients': 'admin@example.org'}")
                             .arg(local));
    // Nothing listens on this one's port: its scan fails, which cancels the run.
    writePlistWithPython(profilePathForID(QStringLiteral("5678")),
                         QStringLiteral("{'name': 'Down', 'syncMethod': 'Download files from FTP server', "
                                        "'Folders': ['%1', '/'], 'Address': '127.0.0.1', 'Port': %2, "
                                        "'notificationEnabled': True, 'Recipients': ''}")
                             .arg(local)
                             .arg(closedPort()));

    // Each profile runs in its own process, named by the -profile argument.
    for (const char *name : {"Site", "Down"}) {
        QProcess process;
        process.start(QString::fromStdString(binaryDir()) + "/tidewell", {"-profile", name});
        ASSERT_TRUE(process.waitForFinished(120000));
        // The exit code tells the run's outcome; the report does not change it.
        EXPECT_EQ(process.exitCode(), name == std::string("Site") ? 0 : 1)
            << process.readAllStandardError().toStdString();
    }

    const QList<ReceivedMail> mails = smtp.messages();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0].subject, QStringLiteral("PROFILE: Site completed at 100%"));
    EXPECT_EQ(mails[0].from, QStringLiteral("Tidewell <reports@example.org>"));
    EXPECT_EQ(mails[0].recipients, (QStringList{"ops@example.org", "admin@example.org"}));
    // Nothing was planned, so the body is only the header.
    EXPECT_EQ(normalised(mails[0].body), QStringLiteral("\n\nPROFILE: \"Site\"\n\n"));

    EXPECT_EQ(mails[1].subject, QStringLiteral("PROFILE: Down was cancelled at 100%"));
    EXPECT_EQ(mails[1].recipients, (QStringList{"ops@example.org"}));
    // The line gives the reason after the server's name (the port is the test's own).
    const QString body = normalised(mails[1].body);
    EXPECT_TRUE(body.startsWith(QStringLiteral("\n\nPROFILE: \"Down\"\n\nUnable to connect to FTP server \"127.0.0.1\": ")))
        << body.toStdString();
    EXPECT_TRUE(body.endsWith(QStringLiteral("Connection refused\n"))) << body.toStdString();
    // Five newlines: two leading, one after the header, the blank line, and the one ending the
    // single error line, so no further lines follow it.
    EXPECT_EQ(body.count(QLatin1Char('\n')), 5) << body.toStdString();
}
