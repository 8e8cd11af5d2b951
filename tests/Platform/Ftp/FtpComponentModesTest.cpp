// Every operation of the component against real servers, in each protocol mode.
#include "FtpClientFixture.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <sys/stat.h>

using namespace tidewell::test;
namespace fs = std::filesystem;

namespace {

// One protocol mode: which server runs, how TLS is used, whether listings come from MLSD or LIST,
// and whether data connections are passive or active.
struct Mode
{
    const char *name;
    FtpTestServer::Kind kind;
    FtpTestServer::Tls tls;
    bool mlsd;
    bool passive;
};

// Names the mode in test output (and keeps CTest's test names readable).
void PrintTo(const Mode &mode, std::ostream *out)
{
    *out << mode.name;
}

class FtpComponentModes : public ::testing::TestWithParam<Mode>
{
protected:
    // Starts a fresh server for each test, and a failed ASSERT here stops the test before its body
    // runs. The client is configured for that server first, and its data mode is set afterwards.
    void SetUp() override
    {
        const Mode mode = GetParam();
        FtpTestServer::Options options;
        options.kind = mode.kind;
        options.tls = mode.tls;
        options.mlsd = mode.mlsd;
        ASSERT_TRUE(server.start(options)) << server.process().log();
        configureClient(client, server, recorder);
        client.setPassive(mode.passive);
    }

    // Path of a file below the server's root on disk, for checks made outside the FTP connection.
    std::string serverPath(const std::string &relative) const { return server.root() + "/" + relative; }

    FtpTestServer server;
    EventRecorder recorder;
    FtpComponent client;
};

TEST_P(FtpComponentModes, everyOperationWorksAgainstTheServer)
{
    const QString home = q(server.homePath());
    ASSERT_TRUE(client.Connect()) << client.LastErrorText().toStdString() << "\n" << server.process().log();
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.GetCurrentRemoteDir(), home);

    ASSERT_TRUE(client.CreateRemoteDir(QStringLiteral("sub"))) << client.LastErrorText().toStdString();
    EXPECT_TRUE(fs::is_directory(serverPath("sub")));

    // 700 KiB plus 13 bytes ends the size off any kilobyte boundary, so a lost tail would fail the
    // comparison.
    const std::string payload = randomBytes(700 * 1024 + 13);
    const std::string local = makeTempFolder("local");
    writeFile(local + "/up.bin", payload);
    ASSERT_TRUE(client.PutFile(q(local + "/up.bin"), QStringLiteral("sub/data.bin")))
        << client.LastErrorText().toStdString() << "\n"
        << server.process().log();
    EXPECT_EQ(readFile(serverPath("sub/data.bin")), payload);
    // SIZE must agree with the byte count on disk.
    EXPECT_EQ(client.GetSizeByName64(QStringLiteral("sub/data.bin")), static_cast<qint64>(payload.size()));

    ASSERT_TRUE(client.ChangeRemoteDir(QStringLiteral("sub")));
    EXPECT_EQ(client.GetCurrentRemoteDir(), client.ResolvePath(QStringLiteral("sub")));
    // The resolved path plus a trailing slash names the folder that is already current, so no CWD
    // is sent. The CWD count checked near the end relies on this.
    ASSERT_TRUE(client.ChangeRemoteDir(client.ResolvePath(QStringLiteral("sub")) + QStringLiteral("/")))
        << "the same folder, named another way: no CWD";
    ASSERT_EQ(client.GetDirCount(), 1) << client.LastErrorText().toStdString();
    EXPECT_EQ(client.GetFilename(0), QStringLiteral("data.bin"));
    EXPECT_FALSE(client.GetIsDirectory(0));
    EXPECT_EQ(client.GetSize64(0), static_cast<qint64>(payload.size()));
    ASSERT_TRUE(client.GetLastModifiedTime(0).isValid());
    // LIST times are read as local time while vsftpd lists UTC, so only MLSD is exact.
    const qint64 skew = std::abs(client.GetLastModifiedTime(0).secsTo(QDateTime::currentDateTimeUtc()));
    EXPECT_LT(skew, GetParam().mlsd ? 120 : 3 * 3600);

    // Relative paths keep naming the same folder after the CWD above: "sub/data.bin"
    // is below the log-in folder, not below "sub".
    const std::string downloaded = local + "/down.bin";
    ASSERT_TRUE(client.GetFile(QStringLiteral("sub/data.bin"), q(downloaded))) << client.LastErrorText().toStdString();
    EXPECT_EQ(readFile(downloaded), payload);

    ASSERT_TRUE(client.ChangeRemoteDir(home));
    ASSERT_EQ(client.GetDirCount(), 1) << recorder.trace.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(client.GetFilename(0), QStringLiteral("sub"));
    EXPECT_TRUE(client.GetIsDirectory(0));

    const QDateTime stamp(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC);
    // The stamp is set through the client and read back two ways: from the file's mtime on the
    // server's disk and through the client.
    EXPECT_TRUE(client.SetRemoteFileDateTime(stamp, QStringLiteral("sub/data.bin")))
        << client.LastErrorText().toStdString();
    struct stat info
    {
    };
    ASSERT_EQ(stat(serverPath("sub/data.bin").c_str(), &info), 0);
    // st_mtime counts seconds since the epoch, as toSecsSinceEpoch does, so the two compare
    // directly.
    EXPECT_EQ(info.st_mtime, stamp.toSecsSinceEpoch());
    const auto readBack = client.GetRemoteModificationTime(QStringLiteral("sub/data.bin"));
    ASSERT_TRUE(readBack.has_value()) << client.LastErrorText().toStdString();
    EXPECT_EQ(*readBack, stamp);

    ASSERT_TRUE(client.RenameRemoteFile(QStringLiteral("sub/data.bin"), QStringLiteral("sub/renamed.bin")));
    EXPECT_FALSE(fs::exists(serverPath("sub/data.bin")));
    EXPECT_EQ(readFile(serverPath("sub/renamed.bin")), payload);

    // sub still holds renamed.bin, so the server refuses RMD. The file is deleted before the
    // second try.
    EXPECT_FALSE(client.RemoveRemoteDir(QStringLiteral("sub"))) << "a folder with entries cannot be removed";
    EXPECT_TRUE(fs::is_directory(serverPath("sub")));
    EXPECT_TRUE(client.DeleteRemoteFile(QStringLiteral("sub/renamed.bin")));
    EXPECT_TRUE(client.RemoveRemoteDir(QStringLiteral("sub")));
    EXPECT_FALSE(fs::exists(serverPath("sub")));

    // Deleting and sizing a missing file both fail, leave an error text, and report -1 for the
    // size.
    EXPECT_FALSE(client.DeleteRemoteFile(QStringLiteral("missing.txt")));
    EXPECT_FALSE(client.LastErrorText().isEmpty());
    EXPECT_EQ(client.GetSizeByName64(QStringLiteral("missing.txt")), -1);
    EXPECT_TRUE(client.IsConnected()) << "a refused command keeps the connection";

    // One control connection, and nothing sent twice that changes nothing.
    EXPECT_EQ(recorder.sent(QStringLiteral("TYPE")), 1);
    // FEAT is sent once, and CWD exactly twice: into sub and back home. The folder named with a
    // trailing slash sent none.
    EXPECT_EQ(recorder.sent(QStringLiteral("FEAT")), 1);
    EXPECT_EQ(recorder.sent(QStringLiteral("CWD")), 2);
    EXPECT_EQ(recorder.sent(QStringLiteral("USER")), 1);

    // After Disconnect, a listing fails with -1 instead of returning the earlier entries.
    client.Disconnect();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.GetDirCount(), -1);
}

TEST_P(FtpComponentModes, emptyFolderIsAnEmptyListingNotAFailure)
{
    ASSERT_TRUE(client.Connect()) << client.LastErrorText().toStdString();
    fs::create_directory(serverPath("empty"));
    ASSERT_TRUE(client.ChangeRemoteDir(QStringLiteral("empty")));
    // An empty folder counts 0; the error text is printed only if it does not.
    EXPECT_EQ(client.GetDirCount(), 0) << client.LastErrorText().toStdString();
    // A CWD into a missing folder fails and leaves the current folder on empty.
    EXPECT_FALSE(client.ChangeRemoteDir(QStringLiteral("no-such-folder")));
    EXPECT_EQ(client.GetCurrentRemoteDir(), client.ResolvePath(QStringLiteral("empty")));
}

// The writes in a trace: runs of commands sent before the next answer was read.
int writesIn(const QStringList &trace)
{
    // Counts each run of consecutive "> " lines as one write. For example, "> A", "> B", "< 200",
    // "> C" gives 2.
    int writes = 0;
    bool sending = false;
    for (const QString &line : trace) {
        const bool sent = line.startsWith(QStringLiteral("> "));
        writes += sent && !sending ? 1 : 0;
        sending = sent;
    }
    return writes;
}

// Over a slow link every answer waited for is a round trip: after the log-in
// itself one write carries TLS's PBSZ and PROT with FEAT, one more the PWD
// (with OPTS UTF8, and SYST where listings will be LIST's), and a later
// connection that shares what the first learned sends it all in one.
TEST_P(FtpComponentModes, aLogInWaitsOnFewAnswers)
{
    // The first client fills this knowledge, and the later one below starts with it.
    const auto knowledge = std::make_shared<FtpServerKnowledge>();
    client.setServerKnowledge(knowledge);
    ASSERT_TRUE(client.Connect()) << client.LastErrorText().toStdString();
    // Each of AUTH, USER and PASS waits on its own answer, one write each. A plain log-in sends
    // USER and PASS, so 2 + 2 = 4 writes are expected.
    const int logIn = recorder.sent(QStringLiteral("AUTH")) + recorder.sent(QStringLiteral("USER")) +
                      recorder.sent(QStringLiteral("PASS"));
    EXPECT_EQ(writesIn(recorder.trace), logIn + 2) << recorder.trace.join('\n').toStdString();
    ASSERT_GE(client.GetDirCount(), 0) << client.LastErrorText().toStdString();
    EXPECT_EQ(recorder.sent(QStringLiteral("SYST")), GetParam().mlsd ? 0 : 1);
    if (!GetParam().mlsd) {
        // SYST directly follows PWD in the trace, so it went out in the same write.
        EXPECT_EQ(recorder.trace.indexOf(QStringLiteral("> SYST")), recorder.trace.indexOf(QStringLiteral("> PWD")) + 1)
            << recorder.trace.join('\n').toStdString();
    }

    EventRecorder laterRecorder;
    FtpComponent later;
    configureClient(later, server, laterRecorder);
    later.setPassive(GetParam().passive);
    later.setServerKnowledge(knowledge);
    ASSERT_TRUE(later.Connect()) << later.LastErrorText().toStdString();
    // One write fewer: what the first connection learned lets the later one send everything after
    // the log-in at once, with no SYST.
    EXPECT_EQ(writesIn(laterRecorder.trace), logIn + 1) << laterRecorder.trace.join('\n').toStdString();
    ASSERT_GE(later.GetDirCount(), 0) << later.LastErrorText().toStdString();
    EXPECT_EQ(laterRecorder.sent(QStringLiteral("SYST")), 0);
    EXPECT_EQ(later.GetCurrentRemoteDir(), client.GetCurrentRemoteDir());
}

// Every vsftpd mode lists with LIST, and implicit TLS runs only on vsftpd.
const Mode kModes[] = {
    {"pyftpdlibPlainMlsdPassive", FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None, true, true},
    {"pyftpdlibPlainListActive", FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None, false, false},
    {"pyftpdlibExplicitMlsdPassive", FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::Explicit, true, true},
    {"pyftpdlibExplicitMlsdActive", FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::Explicit, true, false},
    {"vsftpdPlainPassive", FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::None, false, true},
    {"vsftpdPlainActive", FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::None, false, false},
    {"vsftpdExplicitPassive", FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::Explicit, false, true},
    {"vsftpdImplicitPassive", FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::Implicit, false, true},
    {"vsftpdImplicitActive", FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::Implicit, false, false},
};

// Uses the mode's name as the test name.
INSTANTIATE_TEST_SUITE_P(Servers, FtpComponentModes, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode> &info) { return std::string(info.param.name); });

} // namespace
