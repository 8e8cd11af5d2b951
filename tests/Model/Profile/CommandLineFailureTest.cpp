// What a scheduled command-line run tells when it fails: the exit code, the
// one line on standard error with the first reason, the run log, and the
// last-sync fields. Each case runs the real program against a loopback peer;
// failing writes are real (a file-size limit set for the child process).

#include "FtpTestServers.h"
#include "Model/App/ApplicationFolders.h"
#include "Platform/PropertyList.h"
#include "PythonScript.h"
#include "RecordingListener.h"
#include "RunTestSupport.h"
#include "SyncTestSupport.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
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
        const RecordingListener listener;
        ASSERT_TRUE(listener.isListening()) << listener.error();
        writeProfile(QStringLiteral("'syncMethod': 'Upload files to FTP server', 'Address': '127.0.0.1', 'Port': %1, "
                                    "'UserName': 'user', 'password': 'secret', 'ProtocolType': 'ProtocolSFTP', "
                                    "'FastSync': %2")
                         .arg(listener.port())
                         .arg(fastSync ? "True" : "False"));

        const ProgramRun run = runTidewell(QStringLiteral("Site"));

        expectFailureLine(run, QStringLiteral("\"ProtocolSFTP\""));
        EXPECT_EQ(listener.connections(), 0);
        EXPECT_EQ(listener.received(), "");
        EXPECT_EQ(lastSyncSuccess(), std::optional<bool>(false));
    }
}

struct StoredValueCase
{
    const char *name;
    // Python dictionary entries of the connection; %1 is the port of a
    // listener that records what reaches it.
    const char *settings;
    // What the failure line must hold: the value as stored.
    const char *reason;
    // The listener listens here when it can: the port the value wrapped to.
    int wrapsTo = 0;
    friend void PrintTo(const StoredValueCase &c, std::ostream *out) { *out << c.name; }
};

class StoredValueTest : public CommandLineFailure, public testing::WithParamInterface<StoredValueCase>
{
};

// Hand-edited connection settings that no connection can use as they stand:
// a port that used to wrap to 16 bits or be read from text or a real, a
// protocol that used to fall back to plain FTP, credentials that used to be
// sent empty. The scan and the fast-sync workers refuse them by name, and
// nothing reaches the port they could have meant.
TEST_P(StoredValueTest, NothingIsSentAndTheRunNamesTheValue)
{
    const StoredValueCase &c = GetParam();
    std::unique_ptr<RecordingListener> listener;
    if (c.wrapsTo)
        listener = std::make_unique<RecordingListener>(c.wrapsTo);
    if (!listener || !listener->isListening())
        listener = std::make_unique<RecordingListener>();
    ASSERT_TRUE(listener->isListening()) << listener->error();
    const QString port = QString::number(listener->port());
    const QString reason = QString::fromUtf8(c.reason).replace(QStringLiteral("%1"), port);
    put(m_local + "/report.txt", "report\n");
    for (const bool fastSync : {false, true}) {
        SCOPED_TRACE(fastSync ? "fast sync" : "scan");
        writeProfile(QStringLiteral("'syncMethod': 'Upload files to FTP server', 'Address': '127.0.0.1', "
                                    "'UserName': 'user', 'password': 'secret', 'FastSync': %1, %2")
                         .arg(fastSync ? "True" : "False",
                              QString::fromUtf8(c.settings).replace(QStringLiteral("%1"), port)));

        const ProgramRun run = runTidewell(QStringLiteral("Site"));

        expectFailureLine(run, reason);
        EXPECT_FALSE(run.errors.contains(QStringLiteral("secret"))) << run.errors.toStdString();
        EXPECT_EQ(listener->connections(), 0);
        EXPECT_EQ(listener->received(), "");
        EXPECT_EQ(lastSyncSuccess(), std::optional<bool>(false));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredValueTest,
    testing::Values(
        StoredValueCase{"PortWrapsToTheListener", "'Port': %1 + 65536, 'ProtocolType': 'ProtocolFTP'", "The port "},
        StoredValueCase{"Port112746", "'Port': 112746, 'ProtocolType': 'ProtocolFTP'", "The port 112746 ", 47210},
        StoredValueCase{"Port70000", "'Port': 70000, 'ProtocolType': 'ProtocolFTP'", "The port 70000 ", 4464},
        StoredValueCase{"PortZero", "'Port': 0", "The port 0 "},
        StoredValueCase{"PortMissing", "'ProtocolType': 'ProtocolFTP'", "The port 0 "},
        StoredValueCase{"PortNegative", "'Port': -1", "The port -1 "},
        StoredValueCase{"PortAsText", "'Port': '%1'", "The port \"%1\" "},
        StoredValueCase{"PortAsReal", "'Port': %1.5", "The port %1.5 "},
        StoredValueCase{"PortAsArray", "'Port': [%1]", "The port [%1] "},
        StoredValueCase{"PortAsBoolean", "'Port': True", "The port true "},
        StoredValueCase{"ProtocolAsArray", "'Port': %1, 'ProtocolType': ['ProtocolSSL']",
                        "The protocol [\"ProtocolSSL\"] "},
        StoredValueCase{"ProtocolAsBoolean", "'Port': %1, 'ProtocolType': True", "The protocol true "},
        StoredValueCase{"ProtocolAsDictionary", "'Port': %1, 'ProtocolType': {'type': 'ProtocolSSL'}",
                        "The protocol {\"type\": \"ProtocolSSL\"} "},
        StoredValueCase{"ProtocolUnknownText", "'Port': %1, 'ProtocolType': 'ProtocolSFTP'",
                        "The protocol \"ProtocolSFTP\" "},
        StoredValueCase{"ProtocolAsInteger", "'Port': %1, 'ProtocolType': 0", "The protocol 0 "},
        StoredValueCase{"PasswordAsData", "'Port': %1, 'password': b'secret'", "\"password\" is data, not a text"},
        StoredValueCase{"AnonymousAsArray", "'Port': %1, 'anomymous': [True]", "\"anomymous\" is [true]"},
        StoredValueCase{"PassiveAsText", "'Port': %1, 'Passive': 'maybe'", "\"Passive\" is \"maybe\""}),
    [](const testing::TestParamInfo<StoredValueCase> &info) { return std::string(info.param.name); });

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

// The disk fills (a file-size limit here) while the run's lines are
// appended: the first of them fit, the rest are refused. The cumulative log
// used to end mid-line; it stays as it was, and the run says why.
TEST_F(CommandLineFailure, ACumulativeLogThatCannotTakeTheRunWholeStaysAsItWas)
{
    constexpr rlim_t kLimit = 32 * 1024;
    FtpTestServer server;
    ASSERT_TRUE(server.start({})) << server.process().log();
    put(m_local + "/report.txt", "report\n");
    writeProfileFor(server, QStringLiteral("Upload files to FTP server"));
    // Room for the header of the run, not for all of it.
    const std::string before = std::string(kLimit - 40, 'l') + "\n";
    QDir().mkpath(logsFolder());
    writeFile(cumulativeLog().toStdString(), before);

    const ProgramRun run = runTidewell(QStringLiteral("Site"), kLimit);

    expectFailureLine(run, QStringLiteral("The log "));
    EXPECT_TRUE(run.errors.contains(QStringLiteral("File too large"))) << run.errors.toStdString();
    EXPECT_EQ(readFile(cumulativeLog().toStdString()), before);
    EXPECT_EQ(readFile(server.root() + "/report.txt"), "report\n") << "the run itself went on";
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordNotWrittenTest,
                         testing::Values(RecordCase{"Snapshot", false, "The snapshot "},
                                         RecordCase{"Log", true, "The log "}),
                         [](const testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });

} // namespace
