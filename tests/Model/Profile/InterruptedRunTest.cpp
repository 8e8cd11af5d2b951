// Runs cut off part way through a transfer (the program killed, the server
// dying with a partial file), then run again twice through the real program:
// the file that was being written must never pass for a newer version, and a
// side that the failed transfer took away must come back.

#include "FtpTestServers.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "ServerProcess.h"
#include "SyncTestSupport.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <string>
#include <vector>

using namespace tidewell::test;

namespace {

const QString kUpload = QStringLiteral("Upload files to FTP server");
const QString kTwoWay = QStringLiteral("Two-way Sync");

constexpr qint64 kFileSize = 1024 * 1024;
// Where the transfer is cut: well inside the file, past the first chunk.
constexpr int kCutAt = 300 * 1000;

void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

bool holdsBuffer(const QString &folder)
{
    for (const auto &[path, value] : treeOf(folder)) {
        if (path.ends_with(".tidewell_buffer"))
            return true;
    }
    return false;
}

struct Interruption
{
    bool useTempFile;
    bool deleteObsolete;
    friend void PrintTo(const Interruption &c, std::ostream *out)
    {
        *out << (c.useTempFile ? "buffer" : "no buffer") << (c.deleteObsolete ? ", delete-obsolete" : "");
    }
};

class InterruptedRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_local = q(makeTempFolder("local"));
        m_serverRoot = q(makeTempFolder("ftproot"));
        m_remote = m_serverRoot + "/site";
        QDir().mkpath(m_remote);
        QFile::remove(snapshotFolder() + "/1234567.snapshot");
        QFile::remove(snapshotFolder() + "/1234567.journal");
    }

    // The server with its faults (see transfer_fault_server.py) serving the
    // same folder as before; the profile is written again for its port.
    void startServer(const std::vector<std::string> &faults = {})
    {
        m_server = std::make_unique<ServerProcess>();
        std::vector<std::string> argv{kPython, sourceDir() + "/tests/servers/transfer_fault_server.py", "--root",
                                      m_serverRoot.toStdString()};
        argv.insert(argv.end(), faults.begin(), faults.end());
        ASSERT_TRUE(m_server->start(argv)) << m_server->log();
        m_vsftpd.reset();
        writeProfile();
    }

    // vsftpd (LIST only, anonymous) serving the same folder.
    void startVsftpd()
    {
        m_server.reset();
        m_vsftpd = std::make_unique<FtpTestServer>();
        ASSERT_TRUE(m_vsftpd->start({.kind = FtpTestServer::Kind::Vsftpd, .root = m_serverRoot.toStdString()}))
            << m_vsftpd->process().log();
        writeProfile();
    }

    void writeProfile()
    {
        Profile profile;
        profile.setProfileID(QStringLiteral("1234567"));
        profile.setName(QStringLiteral("Site"));
        profile.setSyncMethod(m_method);
        profile.setDeleteObsolete(m_deleteObsolete);
        profile.setConflictAction(m_conflictAction);
        profile.setAddress(QStringLiteral("127.0.0.1"));
        profile.setPort(m_vsftpd ? m_vsftpd->port() : m_server->port());
        profile.setUserName(m_vsftpd ? q(m_vsftpd->user()) : QStringLiteral("user"));
        profile.setPassword(m_vsftpd ? q(m_vsftpd->password()) : QStringLiteral("secret"));
        profile.setProtocolType(QStringLiteral("ProtocolFTP"));
        profile.setFolders({m_local, remoteFolder()});
        profile.setConnectionNumber(1);
        profile.setUseTempFile(m_useTempFile);
        ASSERT_TRUE(profile.save());
    }

    // The remote folder as the server names it.
    QString remoteFolder() const { return m_vsftpd ? m_remote : QStringLiteral("/site"); }

    static QString program() { return tidewellProgram(); }

    std::string runProfile() { return runProfileProgram(QStringLiteral("Site")).output; }

    // Runs the program until the server stalled its transfer after kCutAt
    // bytes and `path` holds what got through, then kills it without warning.
    void runAndKillWhenWritten(const QString &path)
    {
        QProcess process;
        process.start(program(), {QStringLiteral("-profile"), QStringLiteral("Site")});
        ASSERT_TRUE(process.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        const auto stalled = [&] { return m_server->log().find("STALLED") != std::string::npos; };
        while (!stalled() && timer.elapsed() < 60000 && process.state() == QProcess::Running)
            QThread::msleep(5);
        ASSERT_TRUE(stalled()) << process.readAll().toStdString() << m_server->log();
        // The receiving side may hold the last bytes in a buffer of its own
        // while it waits for more: wait until what it wrote stops growing.
        qint64 size = -1;
        while (timer.elapsed() < 60000 && (sizeOf(path) <= 0 || sizeOf(path) != size)) {
            size = sizeOf(path);
            QThread::msleep(200);
        }
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        process.waitForFinished();
        ASSERT_GT(sizeOf(path), 0);
        ASSERT_LT(sizeOf(path), kFileSize);
    }

    // Runs the program against a server that dies once kCutAt bytes went
    // through a transfer, then starts a sound one on the same folder.
    std::string runWhileTheServerDies()
    {
        startServer({"--die-after", std::to_string(kCutAt)});
        if (testing::Test::HasFatalFailure())
            return {};
        const std::string output = runProfile();
        startServer();
        return output;
    }

    static QString cumulativeLog() { return logsFolder() + QStringLiteral("/Site (1234567).log"); }
    static QString lastRunLog()
    {
        const QString log = q(readFile(cumulativeLog().toStdString()));
        return log.mid(log.lastIndexOf(QStringLiteral("PROFILE: ")));
    }

    // Two runs after the interruption: both sides hold `expected` under
    // `name`, no buffer is left, and the second run finds nothing to do.
    void expectMendedByTwoRuns(const QString &name, const std::string &expected)
    {
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run == 1 ? "first run after" : "second run after");
            const std::string output = runProfile();
            EXPECT_EQ(readFile((m_local + '/' + name).toStdString()), expected) << output;
            EXPECT_EQ(readFile((m_remote + '/' + name).toStdString()), expected) << output;
            EXPECT_EQ(treeOf(m_local), treeOf(m_remote)) << lastRunLog().toStdString();
            EXPECT_FALSE(holdsBuffer(m_local) || holdsBuffer(m_remote));
            if (run == 1 && !m_useTempFile) {
                EXPECT_TRUE(lastRunLog().contains(QStringLiteral("Left incomplete by an interrupted transfer, copied "
                                                                 "again from the ")))
                    << lastRunLog().toStdString();
            }
            if (run == 2) {
                EXPECT_FALSE(lastRunLog().contains(QStringLiteral("[OK]")) ||
                             lastRunLog().contains(QStringLiteral("[Failed]")))
                    << lastRunLog().toStdString();
                // Nothing is left to mend.
                EXPECT_FALSE(QFileInfo::exists(snapshotFolder() + "/1234567.journal"));
            }
        }
    }

    QString m_method = kTwoWay;
    bool m_useTempFile = false;
    bool m_deleteObsolete = false;
    ConflictAction m_conflictAction = ConflictAction::None;
    QString m_local;
    QString m_serverRoot;
    QString m_remote;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<FtpTestServer> m_vsftpd;
};

class InterruptedRunTest : public InterruptedRun, public ::testing::WithParamInterface<Interruption>
{
protected:
    void SetUp() override
    {
        InterruptedRun::SetUp();
        m_useTempFile = GetParam().useTempFile;
        m_deleteObsolete = GetParam().deleteObsolete;
    }
};

} // namespace

// Two-way, a file only on the server: the program is killed while it
// downloads it. The part-written local file is newer than the server's and
// has no record, yet it must not be uploaded over the whole one.
TEST_P(InterruptedRunTest, ADownloadKilledPartWayIsFetchedAgain)
{
    const std::string whole = bytes(kFileSize, 1);
    put(m_remote + "/big.bin", whole);
    setModified(m_remote + "/big.bin", QDateTime::currentDateTime().addSecs(-3600));
    ASSERT_NO_FATAL_FAILURE(startServer({"--stall-after", std::to_string(kCutAt)}));

    runAndKillWhenWritten(m_useTempFile ? m_local + "/big.bin.tidewell_buffer" : m_local + "/big.bin");

    expectMendedByTwoRuns("big.bin", whole);
}

// Two-way, a file only on the local side: the server dies during the upload
// and keeps what it received. That partial file must not be downloaded over
// the whole local one.
TEST_P(InterruptedRunTest, AnUploadCutByTheServerDyingIsSentAgain)
{
    const std::string whole = bytes(kFileSize, 2);
    put(m_local + "/big.bin", whole);
    setModified(m_local + "/big.bin", QDateTime::currentDateTime().addSecs(-3600));

    runWhileTheServerDies();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_LT(sizeOf(m_remote + "/big.bin"), kFileSize);

    expectMendedByTwoRuns("big.bin", whole);
}

// Upload method, a file changed locally since the last run: the program is
// killed during the upload. Both sides now look changed; the partial remote
// file must be replaced, not kept as a skipped conflict.
TEST_P(InterruptedRunTest, AnUpdateKilledPartWayIsNotTakenForAConflict)
{
    m_method = kUpload;
    put(m_local + "/big.bin", bytes(kFileSize / 2, 3));
    setModified(m_local + "/big.bin", QDateTime::currentDateTime().addSecs(-7200));
    ASSERT_NO_FATAL_FAILURE(startServer());
    runProfile();
    ASSERT_EQ(treeOf(m_local), treeOf(m_remote));

    const std::string changed = bytes(kFileSize, 4);
    put(m_local + "/big.bin", changed);
    setModified(m_local + "/big.bin", QDateTime::currentDateTime().addSecs(-3600));
    ASSERT_NO_FATAL_FAILURE(startServer({"--stall-after", std::to_string(kCutAt)}));
    runAndKillWhenWritten(m_useTempFile ? m_remote + "/big.bin.tidewell_buffer" : m_remote + "/big.bin");

    expectMendedByTwoRuns("big.bin", changed);
}

// Two-way, a file changed on the server since the last run: the server dies
// while the local file is being overwritten. The local side that the failed
// download took away comes back from the server.
TEST_P(InterruptedRunTest, ALocalFileLostToAFailedDownloadComesBack)
{
    put(m_local + "/big.bin", bytes(kFileSize / 2, 5));
    setModified(m_local + "/big.bin", QDateTime::currentDateTime().addSecs(-7200));
    ASSERT_NO_FATAL_FAILURE(startServer());
    runProfile();
    ASSERT_EQ(treeOf(m_local), treeOf(m_remote));

    const std::string changed = bytes(kFileSize, 6);
    put(m_remote + "/big.bin", changed);
    setModified(m_remote + "/big.bin", QDateTime::currentDateTime().addSecs(-3600));
    runWhileTheServerDies();
    ASSERT_FALSE(HasFatalFailure());

    expectMendedByTwoRuns("big.bin", changed);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedRunTest,
                         ::testing::Values(Interruption{false, false}, Interruption{false, true},
                                           Interruption{true, true}),
                         [](const ::testing::TestParamInfo<Interruption> &info) {
                             return std::string(info.param.useTempFile ? "Buffer" : "NoBuffer") +
                                    (info.param.deleteObsolete ? "DeleteObsolete" : "");
                         });

// Two-way with the buffer: a local folder replaced by a file of the same name.
// The buffer cannot take the remote folder's name; it must not stay behind,
// and the log must say why the item failed. And the reverse: a local file
// replaced by a folder, whose content cannot go into the remote file.
class KindSwapTest : public InterruptedRun, public ::testing::WithParamInterface<bool>
{
};

TEST_P(KindSwapTest, AFileInPlaceOfAFolderLeavesNoBufferAndSaysWhy)
{
    m_useTempFile = true;
    put(m_local + "/page/index.html", "<html></html>\n");
    put(m_local + "/notes.txt", "notes\n");
    if (GetParam()) {
        ASSERT_NO_FATAL_FAILURE(startVsftpd());
    } else {
        ASSERT_NO_FATAL_FAILURE(startServer());
    }
    runProfile();
    ASSERT_EQ(treeOf(m_local), treeOf(m_remote));

    QDir(m_local + "/page").removeRecursively();
    put(m_local + "/page", "now a file\n");
    setModified(m_local + "/page", QDateTime::currentDateTime().addSecs(60));
    QFile::remove(m_local + "/notes.txt");
    put(m_local + "/notes.txt/inside.txt", "now a folder\n");

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run == 1 ? "first run" : "second run");
        const std::string output = runProfile();
        EXPECT_FALSE(holdsBuffer(m_remote)) << lastRunLog().toStdString();
        EXPECT_FALSE(holdsBuffer(m_local));
        EXPECT_TRUE(QFileInfo(m_remote + "/page").isDir());
        EXPECT_EQ(readFile((m_remote + "/page/index.html").toStdString()), "<html></html>\n");
        EXPECT_EQ(readFile((m_remote + "/notes.txt").toStdString()), "notes\n");
        EXPECT_TRUE(lastRunLog().contains(QStringLiteral("\"%1/page\" is a folder on the server").arg(remoteFolder())))
            << lastRunLog().toStdString();
        EXPECT_TRUE(lastRunLog().contains(
            QStringLiteral("(\"%1/notes.txt\" on the server): left out of this run").arg(remoteFolder())))
            << lastRunLog().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, KindSwapTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "vsftpd" : "pyftpdlib");
});

struct OneWayCase
{
    const char *name;
    bool upload; // the method; the conflict is settled the other way
    friend void PrintTo(const OneWayCase &c, std::ostream *out) { *out << c.name; }
};

class RemovedSideTest : public InterruptedRun, public ::testing::WithParamInterface<OneWayCase>
{
};

// One-way methods, a conflict settled against the method's direction: the
// transfer fails every attempt and removes what it wrote, so the side it
// was writing is gone. That is no deletion by the user: the next run brings
// it back from the other side, although the method never copies that way.
TEST_P(RemovedSideTest, ASideThatAFailedTransferRemovedComesBack)
{
    const bool upload = GetParam().upload;
    m_method = upload ? kUpload : QStringLiteral("Download files from FTP server");
    m_conflictAction = upload ? ConflictAction::Download : ConflictAction::Upload;
    put(m_local + "/big.bin", bytes(kFileSize / 2, 7));
    setModified(m_local + "/big.bin", QDateTime::currentDateTime().addSecs(-7200));
    ASSERT_NO_FATAL_FAILURE(startServer());
    if (!upload) {
        put(m_remote + "/big.bin", bytes(kFileSize / 2, 7));
        setModified(m_remote + "/big.bin", QDateTime::currentDateTime().addSecs(-7200));
    }
    runProfile();
    ASSERT_EQ(treeOf(m_local), treeOf(m_remote));

    // Both sides change; the version of the side the method reads from loses.
    const std::string winner = bytes(kFileSize, 8);
    const QString winnerSide = upload ? m_remote : m_local;
    const QString loserSide = upload ? m_local : m_remote;
    put(loserSide + "/big.bin", bytes(kFileSize / 4, 9));
    setModified(loserSide + "/big.bin", QDateTime::currentDateTime().addSecs(-3600));
    put(winnerSide + "/big.bin", winner);
    setModified(winnerSide + "/big.bin", QDateTime::currentDateTime().addSecs(-3600));
    // Each of the four attempts resumes and is cut again: they end short.
    ASSERT_NO_FATAL_FAILURE(startServer({"--drop-after", std::to_string(kFileSize / 8), "--drop-times", "0"}));
    runProfile();
    ASSERT_FALSE(QFileInfo::exists(loserSide + "/big.bin")) << lastRunLog().toStdString();

    ASSERT_NO_FATAL_FAILURE(startServer());
    expectMendedByTwoRuns("big.bin", winner);
}

INSTANTIATE_TEST_SUITE_P(Methods, RemovedSideTest,
                         ::testing::Values(OneWayCase{"UploadMethodLocalSide", true},
                                           OneWayCase{"DownloadMethodRemoteSide", false}),
                         [](const ::testing::TestParamInfo<OneWayCase> &info) { return std::string(info.param.name); });

// Without the buffer, destinations are recorded ahead of their transfers, a
// group at a time. A transfer the killed run never started has torn nothing:
// a change the user makes to its destination afterwards is theirs, and the
// next run judges the item as usual (here: a conflict, skipped).
TEST_F(InterruptedRun, ATransferTheKilledRunNeverStartedIsJudgedAsUsual)
{
    put(m_local + "/sub/doc.txt", "first\n");
    setModified(m_local + "/sub/doc.txt", QDateTime::currentDateTime().addSecs(-7200));
    ASSERT_NO_FATAL_FAILURE(startServer());
    runProfile();
    ASSERT_EQ(treeOf(m_local), treeOf(m_remote));

    // Taken first (its folder is listed first), the big file stalls.
    const std::string whole = bytes(kFileSize, 10);
    put(m_remote + "/big.bin", whole);
    setModified(m_remote + "/big.bin", QDateTime::currentDateTime().addSecs(-3600));
    put(m_remote + "/sub/doc.txt", "changed on the server\n");
    setModified(m_remote + "/sub/doc.txt", QDateTime::currentDateTime().addSecs(-3600));
    ASSERT_NO_FATAL_FAILURE(startServer({"--stall-after", std::to_string(kCutAt)}));
    runAndKillWhenWritten(m_local + "/big.bin");
    ASSERT_EQ(readFile((m_local + "/sub/doc.txt").toStdString()), "first\n");

    put(m_local + "/sub/doc.txt", "changed here meanwhile\n");
    setModified(m_local + "/sub/doc.txt", QDateTime::currentDateTime().addSecs(-1800));
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run == 1 ? "first run after" : "second run after");
        runProfile();
        EXPECT_EQ(readFile((m_local + "/big.bin").toStdString()), whole) << lastRunLog().toStdString();
        EXPECT_EQ(readFile((m_local + "/sub/doc.txt").toStdString()), "changed here meanwhile\n");
        EXPECT_EQ(readFile((m_remote + "/sub/doc.txt").toStdString()), "changed on the server\n");
    }
    EXPECT_FALSE(QFileInfo::exists(snapshotFolder() + "/1234567.journal"));
}

struct LeftBufferCase
{
    const char *name;
    bool upload; // the buffer is on the server; else on the local side
    friend void PrintTo(const LeftBufferCase &c, std::ostream *out) { *out << c.name; }
};

// A one-way run through buffers with delete-obsolete on, in the case's
// direction: `m_source` is the side it reads from.
class LeftBufferTest : public InterruptedRun, public ::testing::WithParamInterface<LeftBufferCase>
{
protected:
    void SetUp() override
    {
        InterruptedRun::SetUp();
        const bool upload = GetParam().upload;
        m_method = upload ? kUpload : QStringLiteral("Download files from FTP server");
        m_useTempFile = true;
        m_deleteObsolete = true;
        m_source = upload ? m_local : m_remote;
        m_destination = upload ? m_remote : m_local;
    }

    QString m_source;
    QString m_destination;
};

// A one-way run with the buffer is killed while the buffer is written; the
// folder holding it is then deleted on the side the method reads from. No
// scan shows the buffer, so the folder looks empty and is planned for
// deletion: it used to fail on "Directory not empty" in every later run.
TEST_P(LeftBufferTest, ABufferLeftByAKilledRunDoesNotBlockItsFolder)
{
    put(m_source + "/folder/big.bin", bytes(kFileSize, 11));
    put(m_source + "/kept.txt", "kept\n");
    ASSERT_NO_FATAL_FAILURE(startServer({"--stall-after", std::to_string(kCutAt)}));
    runAndKillWhenWritten(m_destination + "/folder/big.bin.tidewell_buffer");

    QDir(m_source + "/folder").removeRecursively();
    ASSERT_NO_FATAL_FAILURE(startServer());
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run == 1 ? "first run after" : "second run after");
        const ProfileProgramRun result = runProfileProgram(QStringLiteral("Site"));
        EXPECT_EQ(result.exitCode, 0) << result.output << lastRunLog().toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_destination + "/folder")) << lastRunLog().toStdString();
        EXPECT_EQ(treeOf(m_local), treeOf(m_remote));
    }
    EXPECT_FALSE(QFileInfo::exists(snapshotFolder() + "/1234567.journal"));
}

// A file with a buffer's name that no run of this profile made (the user's,
// or another program's) stays, even where it keeps its folder from going.
TEST_P(LeftBufferTest, AFileNamedLikeABufferButNotRecordedStays)
{
    put(m_source + "/folder/doc.txt", "doc\n");
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_EQ(runProfileProgram(QStringLiteral("Site")).exitCode, 0) << lastRunLog().toStdString();
    put(m_destination + "/folder/other.bin.tidewell_buffer", "not ours\n");
    put(m_destination + "/loose.bin.tidewell_buffer", "not ours either\n");

    QDir(m_source + "/folder").removeRecursively();
    const ProfileProgramRun result = runProfileProgram(QStringLiteral("Site"));

    EXPECT_NE(result.exitCode, 0) << lastRunLog().toStdString();
    EXPECT_EQ(readFile((m_destination + "/folder/other.bin.tidewell_buffer").toStdString()), "not ours\n");
    EXPECT_EQ(readFile((m_destination + "/loose.bin.tidewell_buffer").toStdString()), "not ours either\n");
    EXPECT_FALSE(QFileInfo::exists(m_destination + "/folder/doc.txt"));
}

INSTANTIATE_TEST_SUITE_P(Sides, LeftBufferTest,
                         ::testing::Values(LeftBufferCase{"RemoteBuffer", true}, LeftBufferCase{"LocalBuffer", false}),
                         [](const ::testing::TestParamInfo<LeftBufferCase> &info) {
                             return std::string(info.param.name);
                         });
