// What a scheduled command-line run tells when it fails: the exit code, the
// one line on standard error with the first reason, the run log, and the
// last-sync fields. Each case runs the real program against a loopback peer;
// failing writes are real (a file-size limit set for the child process).

#include "FtpTestServers.h"
#include "Model/App/ApplicationFolders.h"
#include "Platform/PropertyList.h"
#include "PythonScript.h"
#include "RunTestSupport.h"
#include "SyncTestSupport.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tidewell::test;

namespace {

struct ProgramRun
{
    int exitCode = -1;
    QString errors; // standard error
};

// The program on one profile, its standard error apart; with `fileSizeLimit`
// above 0, no file it writes may grow past that many bytes.
ProgramRun runTidewell(const QString &name, rlim_t fileSizeLimit = 0)
{
    const ProfileProgramRun run = runProfileProgram(name, StandardError::Apart, fileSizeLimit);
    return {run.exitCode, QString::fromLocal8Bit(run.errors)};
}

QString read(const QString &path)
{
    return QString::fromStdString(readFile(path.toStdString()));
}

QString cumulativeLog()
{
    return logsFolder() + QStringLiteral("/Site (1234).log");
}

std::optional<bool> lastSyncSuccess()
{
    const auto file = PropertyList::readFile(profilePathForID(QStringLiteral("1234")));
    if (!file || !file->contains(QStringLiteral("LastSyncSuccess")))
        return std::nullopt;
    return file->value(QStringLiteral("LastSyncSuccess")).toBool();
}

// A loopback port that listens but is never served: whether anything
// connected to it is read back afterwards.
class SilentListener
{
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    int port() const { return m_port; }
    bool wasConnected() const
    {
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0)
            return false;
        ::close(client);
        return true;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

class CommandLineFailure : public testing::Test
{
protected:
    void SetUp() override
    {
        QDir(applicationSupportFolder()).removeRecursively();
        m_local = q(makeTempFolder("local"));
    }

    // The profile "Site" (id 1234); `settings` are further Python dictionary entries.
    void writeProfile(const QString &settings)
    {
        writePlistWithPython(profilePathForID(QStringLiteral("1234")),
                             QStringLiteral("{'name': 'Site', 'Folders': ['%1', '/'], %2}").arg(m_local, settings));
    }

    void writeProfileFor(const FtpTestServer &server, const QString &method, const QString &more = {})
    {
        writeProfile(QStringLiteral("'syncMethod': '%1', 'Address': '127.0.0.1', 'Port': %2, 'UserName': '%3', "
                                    "'password': '%4', 'ProtocolType': 'ProtocolFTP' %5")
                         .arg(method)
                         .arg(server.port())
                         .arg(q(server.user()), q(server.password()), more));
    }

    // Standard error holds exactly the failed run's line, with `reason` in it.
    void expectFailureLine(const ProgramRun &run, const QString &reason)
    {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.startsWith(QStringLiteral("tidewell: the run of \"Site\" did not succeed (")))
            << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(reason)) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.endsWith(QStringLiteral("); its log: ") + cumulativeLog() + '\n'))
            << run.errors.toStdString();
        EXPECT_EQ(run.errors.count('\n'), 1) << run.errors.toStdString();
    }

    QString m_local;
};

struct ConnectionCase
{
    const char *name;
    // The profile's connection entries; %1 is a port where a server refuses
    // the password, %2 one where nothing listens.
    const char *settings;
    // What the reason must hold, in the log line and on standard error.
    const char *reason;
    friend void PrintTo(const ConnectionCase &c, std::ostream *out) { *out << c.name; }
};

class UnreachableServerTest : public CommandLineFailure, public testing::WithParamInterface<ConnectionCase>
{
};

// Each of these used to log only "Unable to connect to FTP server ..." and
// say nothing of why on standard error.
TEST_P(UnreachableServerTest, TheLogAndStandardErrorSayWhy)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start({})) << server.process().log();
    writeProfile(QStringLiteral("'syncMethod': 'Download files from FTP server', %1")
                     .arg(QString::fromUtf8(GetParam().settings)
                              .replace(QStringLiteral("%1"), QString::number(server.port()))
                              .replace(QStringLiteral("%2"), QString::number(closedPort()))));

    const ProgramRun run = runTidewell(QStringLiteral("Site"));

    const QString reason = QString::fromUtf8(GetParam().reason);
    expectFailureLine(run, reason);
    const QString log = read(cumulativeLog());
    const qsizetype line = log.indexOf(QStringLiteral("\nUnable to connect to FTP server \""));
    ASSERT_GE(line, 0) << log.toStdString();
    const QString logLine = log.mid(line + 1, log.indexOf('\n', line + 1) - line - 1);
    EXPECT_TRUE(logLine.contains(QStringLiteral("\": ")) && logLine.contains(reason)) << logLine.toStdString();
    EXPECT_EQ(lastSyncSuccess(), std::optional<bool>(false));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreachableServerTest,
    testing::Values(
        ConnectionCase{"WrongPassword",
                       "'Address': '127.0.0.1', 'Port': %1, 'UserName': 'user', 'password': 'wrong'", "530"},
        ConnectionCase{"RefusedConnection", "'Address': '127.0.0.1', 'Port': %2, 'UserName': 'user'",
                       "Connection refused"},
        ConnectionCase{"PortOutOfRange", "'Address': '127.0.0.1', 'Port': 99999, 'UserName': 'user'", "99999"},
        ConnectionCase{"EmptyHost", "'Address': '', 'Port': 21, 'UserName': 'user'", "No server address is set."},
        ConnectionCase{"UnknownProtocol",
                       "'Address': '127.0.0.1', 'Port': %1, 'UserName': 'user', 'password': 'secret', "
                       "'ProtocolType': 'ProtocolSFTP'",
                       "\"ProtocolSFTP\""}),
    [](const testing::TestParamInfo<ConnectionCase> &info) { return std::string(info.param.name); });

// A hand-edited protocol the program does not know: nothing reaches the
// server, not even the connection (let alone a password in the clear), and
// the fast-sync transfer workers refuse as the scan does.
TEST_F(CommandLineFailure, AnUnknownProtocolSendsNothing)
{
    for (const bool fastSync : {false, true}) {
        SCOPED_TRACE(fastSync ? "fast sync" : "scan");
        put(m_local + "/report.txt", "report\n");
        const SilentListener listener;
        writeProfile(QStringLiteral("'syncMethod': 'Upload files to FTP server', 'Address': '127.0.0.1', 'Port': %1, "
                                    "'UserName': 'user', 'password': 'secret', 'ProtocolType': 'ProtocolSFTP', "
                                    "'FastSync': %2")
                         .arg(listener.port())
                         .arg(fastSync ? "True" : "False"));

        const ProgramRun run = runTidewell(QStringLiteral("Site"));

        expectFailureLine(run, QStringLiteral("\"ProtocolSFTP\""));
        EXPECT_FALSE(listener.wasConnected());
        EXPECT_EQ(lastSyncSuccess(), std::optional<bool>(false));
    }
}

// A profile file the command did not name is no concern of this job: a run
// that went well writes nothing on standard error (cron mails only then).
// One that is named but cannot be read is told, with the prefix.
TEST_F(CommandLineFailure, OnlyNamedProfilesSpeakOnStandardError)
{
    writeProfile(QStringLiteral("'syncMethod': 'Download files from FTP server', 'FastSync': True, "
                                "'Address': 'ftp.example.org'"));
    writeFile(profilePathForID(QStringLiteral("5678")).toStdString(), "<plist><dict><key>name</key>");

    const ProgramRun good = runTidewell(QStringLiteral("Site"));
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.errors, QString());

    const ProgramRun broken = runTidewell(QStringLiteral("5678"));
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.errors, QStringLiteral("tidewell: no profile has the name or id \"5678\": the profile file %1 "
                                            "cannot be read\n")
                                 .arg(profilePathForID(QStringLiteral("5678"))));
}

// The root folder cannot be listed: the run log says why, as well as the
// line on standard error.
TEST_F(CommandLineFailure, AFailedRootListingGivesItsReasonInTheLog)
{
    ServerProcess server;
    const QString root = q(makeTempFolder("ftproot"));
    QDir().mkpath(root + "/site");
    ASSERT_TRUE(server.start({kPython, sourceDir() + "/tests/servers/transfer_fault_server.py", "--root",
                              root.toStdString(), "--refuse-listing-of", "site"}))
        << server.log();
    writePlistWithPython(profilePathForID(QStringLiteral("1234")),
                         QStringLiteral("{'name': 'Site', 'Folders': ['%1', '/site'], 'syncMethod': 'Download files "
                                        "from FTP server', 'Address': '127.0.0.1', 'Port': %2, 'UserName': 'user', "
                                        "'password': 'secret'}")
                             .arg(m_local)
                             .arg(server.port()));

    const ProgramRun run = runTidewell(QStringLiteral("Site"));

    expectFailureLine(run, QStringLiteral("Refused by test server."));
    EXPECT_TRUE(read(cumulativeLog())
                    .contains(QStringLiteral("\nFailed to list remote folder \"/site\": CWD failed: 550 Refused by test server.\n")))
        << read(cumulativeLog()).toStdString();
}

struct RecordCase
{
    const char *name;
    bool bigLog; // the cumulative log is at the limit already; else the snapshot outgrows it
    const char *reason;
    friend void PrintTo(const RecordCase &c, std::ostream *out) { *out << c.name; }
};

class RecordNotWrittenTest : public CommandLineFailure, public testing::WithParamInterface<RecordCase>
{
};

// The disk fills (a file-size limit here): a run whose snapshot or log could
// not be written used to end as a success, so the next run compared against
// an old record without a word.
TEST_P(RecordNotWrittenTest, TheRunFailsAndSaysWhy)
{
    constexpr rlim_t kLimit = 32 * 1024;
    FtpTestServer server;
    ASSERT_TRUE(server.start({})) << server.process().log();
    // Long names: the record of 300 files outgrows the limit, while the run
    // log of one changed file does not.
    const QString name = QString(60, 'n');
    for (int i = 0; i < 300; ++i)
        put(m_local + QStringLiteral("/%1%2.txt").arg(name).arg(i), "x\n");
    writeProfileFor(server, QStringLiteral("Upload files to FTP server"));
    ASSERT_EQ(runTidewell(QStringLiteral("Site")).exitCode, 0);
    const QString snapshot = snapshotFolder() + QStringLiteral("/1234.snapshot");
    const std::string recorded = readFile(snapshot.toStdString());
    ASSERT_GT(recorded.size(), kLimit);

    QFile::remove(cumulativeLog());
    if (GetParam().bigLog) {
        writeFile(cumulativeLog().toStdString(), std::string(kLimit, 'l'));
    } else {
        // One change: the whole record is written again.
        put(m_local + QStringLiteral("/%1%2.txt").arg(name).arg(0), "changed\n");
    }

    const ProgramRun run = runTidewell(QStringLiteral("Site"), kLimit);

    expectFailureLine(run, QString::fromUtf8(GetParam().reason));
    EXPECT_TRUE(run.errors.contains(QStringLiteral("File too large"))) << run.errors.toStdString();
    EXPECT_EQ(lastSyncSuccess(), std::optional<bool>(false));
    EXPECT_EQ(readFile(snapshot.toStdString()), recorded);
    if (!GetParam().bigLog) {
        EXPECT_TRUE(read(cumulativeLog()).contains(QStringLiteral("\nThe snapshot %1 could not be written: ").arg(snapshot)))
            << read(cumulativeLog()).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordNotWrittenTest,
                         testing::Values(RecordCase{"Snapshot", false, "The snapshot "},
                                         RecordCase{"Log", true, "The log "}),
                         [](const testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });

} // namespace
