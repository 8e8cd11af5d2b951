// Whole runs through the real program: a profile file written here, servers
// started here, `tidewell -profile NAME` run as a separate process, and both
// folders compared afterwards as values.

#include "FtpTestServers.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "SyncTestSupport.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <signal.h>
#include <string>

using namespace tidewell::test;

namespace {

const QString kUpload = QStringLiteral("Upload files to FTP server");
const QString kDownload = QStringLiteral("Download files from FTP server");
const QString kTwoWay = QStringLiteral("Two-way Sync");

class EndToEndTest : public ::testing::Test
{
protected:
    // Each test gets its own fresh local folder; the server is started by the test itself, and
    // startServer must run before writeProfile, which reads the server's port, user, password and
    // home path.
    void SetUp() override { m_local = q(makeTempFolder("local")); }

    void startServer(const FtpTestServer::Options &options)
    {
        // An ASSERT inside a void helper only leaves the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test; the server's log is printed on failure.
        ASSERT_TRUE(m_server.start(options)) << m_server.process().log();
        // m_remote is the path on disk that the test writes and compares; the profile names the
        // same folder as the server sees it (see the folder pair below).
        m_remote = q(m_server.root()) + "/site";
        QDir().mkpath(m_remote);
    }

    // Writes the profile file the program will find by name.
    void writeProfile(const QString &method, int connections, FtpTestServer::Tls tls,
                      const std::function<void(Profile &)> &more = {})
    {
        Profile profile;
        profile.setProfileID(QStringLiteral("1234567"));
        profile.setName(QStringLiteral("Site"));
        profile.setSyncMethod(method);
        profile.setDeleteObsolete(true);
        profile.setAddress(QStringLiteral("127.0.0.1"));
        profile.setPort(m_server.port());
        profile.setUserName(q(m_server.user()));
        profile.setPassword(q(m_server.password()));
        // Explicit TLS maps to "ProtocolAuthTLS", implicit to "ProtocolSSL", and any other value
        // to plain "ProtocolFTP".
        profile.setProtocolType(tls == FtpTestServer::Tls::Explicit   ? QStringLiteral("ProtocolAuthTLS")
                                : tls == FtpTestServer::Tls::Implicit ? QStringLiteral("ProtocolSSL")
                                                                      : QStringLiteral("ProtocolFTP"));
        const QString home = q(m_server.homePath());
        // The slash is added only when missing, so a home of "/" gives "/site" and "/home/u" gives
        // "/home/u/site"; the local folder comes first in the pair.
        profile.setFolders({m_local, (home.endsWith('/') ? home : home + "/") + "site"});
        profile.setConnectionNumber(connections);
        profile.setUseTempFile(true);
        // The empty default std::function skips the hook; a test can set more fields here before
        // the save.
        if (more)
            more(profile);
        // Like startServer, a failed save only leaves this helper, so a caller that must stop on
        // it wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(profile.save());
    }

    static QString program() { return tidewellProgram(); }

    // Runs the profile to its end; the program's output for failure messages.
    std::string runProfile()
    {
        // A nonzero exit is recorded without stopping the test, and the output is still returned
        // so later expectations can print it.
        const ProfileProgramRun run = runProfileProgram(QStringLiteral("Site"));
        EXPECT_EQ(run.exitCode, 0);
        return run.output;
    }

    static ProfileSettings storedSettings()
    {
        // A fresh Profile with the same ID reads back what the separate program stored; a failed
        // load is a non-fatal failure.
        Profile profile;
        profile.setProfileID(QStringLiteral("1234567"));
        EXPECT_TRUE(profile.load());
        return profile.settings();
    }

    // The name is built from the profile's name and ID, here "Site (1234567).log", matching what
    // writeProfile saved.
    static QString cumulativeLog() { return logsFolder() + QStringLiteral("/Site (1234567).log"); }

    // The item lines of the last run in the cumulative log.
    static QStringList lastRunItems()
    {
        const QString log = q(readFile(cumulativeLog().toStdString()));
        // Only text from the last "PROFILE: " marker on is searched, so items of earlier runs in
        // the same cumulative file are not counted.
        const QString lastRun = log.mid(log.lastIndexOf(QStringLiteral("PROFILE: ")));
        QStringList items;
        for (const QString &line : lastRun.split('\n')) {
            // Lines carrying "[OK]" or "[Failed]" are the transferred or deleted items; other
            // lines are ignored, so an empty list means the run did nothing.
            if (line.contains(QStringLiteral("[OK]")) || line.contains(QStringLiteral("[Failed]")))
                items << line;
        }
        return items;
    }

    FtpTestServer m_server;
    QString m_local;
    QString m_remote;
};

struct RunCase
{
    const char *name;
    const char *method; // "upload", "download", "two-way"
    int connections;
    FtpTestServer::Kind kind;
    FtpTestServer::Tls tls;
    // gtest prints the case by its name rather than as raw bytes.
    friend void PrintTo(const RunCase &c, std::ostream *out) { *out << c.name; }
};

class EndToEndRunTest : public EndToEndTest, public ::testing::WithParamInterface<RunCase>
{
};

TEST_P(EndToEndRunTest, LeavesEqualTreesRecordsTheRunAndThenHasNothingLeftToDo)
{
    const RunCase &c = GetParam();
    // Designated initialisers: any Options field not named keeps its default.
    ASSERT_NO_FATAL_FAILURE(startServer({.kind = c.kind, .tls = c.tls}));
    const std::string method = c.method;
    // Download reads from the server folder; upload and two-way start from the local folder.
    const QString from = method == "download" ? m_remote : m_local;
    put(from + "/index.html", "<html></html>\n");
    // A 300 KiB file, a file two folders deep and an empty file cover a larger transfer, nested
    // folder creation and zero length.
    put(from + "/img/logo.png", bytes(300 * 1024, 1));
    put(from + "/img/icons/a.ico", bytes(900, 2));
    put(from + "/docs/empty.txt", "");
    if (method == "two-way") {
        // Two-way also gets files only on the server, so both directions are exercised in one run.
        put(m_remote + "/server-only/report.csv", "a;b\n1;2\n");
        put(m_remote + "/notes.txt", "written on the server\n");
    }
    // Obsolete on the side being written: removed, content before its folder.
    // (Two-way deletes only what the last run recorded; a first run has no record.)
    if (method == "download")
        put(m_local + "/old/stale.txt", "stale");
    else if (method == "upload")
        put(m_remote + "/old/stale.txt", "stale");
    writeProfile(method == "upload" ? kUpload : method == "download" ? kDownload : kTwoWay, c.connections, c.tls);

    const std::string output = runProfile();

    EXPECT_EQ(treeOf(m_local), treeOf(m_remote)) << output;
    // Upload must delete "old" on the server and download locally; in two-way it is never created,
    // so the check holds trivially.
    EXPECT_FALSE(QFileInfo::exists(m_remote + "/old") || QFileInfo::exists(m_local + "/old"));
    const ProfileSettings stored = storedSettings();
    EXPECT_TRUE(stored.lastSyncSuccess) << output;
    EXPECT_TRUE(stored.lastSyncDate.isValid());
    // Snapshot and log are named by the profile ID, so they prove the run recorded itself under
    // this profile.
    EXPECT_TRUE(QFileInfo::exists(snapshotFolder() + "/1234567.snapshot"));
    EXPECT_TRUE(QFileInfo::exists(cumulativeLog()));
    EXPECT_FALSE(lastRunItems().isEmpty());
    EXPECT_FALSE(lastRunItems().join('\n').contains(QStringLiteral("[Failed]")))
        << lastRunItems().join('\n').toStdString();

    // A second run over equal trees must list no items and change neither side; both trees are
    // compared with the local tree after the first run.
    const auto before = treeOf(m_local);
    const std::string second = runProfile();
    EXPECT_TRUE(lastRunItems().isEmpty()) << lastRunItems().join('\n').toStdString() << second;
    EXPECT_EQ(treeOf(m_local), before);
    EXPECT_EQ(treeOf(m_remote), before);
}

// Each method runs on both server kinds, once with one connection and once with four, and with TLS
// on one of the two; the case name doubles as the gtest name, so it must be letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EndToEndRunTest,
                         ::testing::Values(RunCase{"upload_pyftpdlib_one_connection", "upload", 1,
                                                   FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None},
                                           RunCase{"upload_vsftpd_implicit_tls_four_connections", "upload", 4,
                                                   FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::Implicit},
                                           RunCase{"download_pyftpdlib_explicit_tls_four_connections", "download", 4,
                                                   FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::Explicit},
                                           RunCase{"download_vsftpd_one_connection", "download", 1,
                                                   FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::None},
                                           RunCase{"two_way_vsftpd_explicit_tls_four_connections", "two-way", 4,
                                                   FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::Explicit},
                                           RunCase{"two_way_pyftpdlib_one_connection", "two-way", 1,
                                                   FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None}),
                         [](const ::testing::TestParamInfo<RunCase> &info) { return std::string(info.param.name); });

// The first run leaves the record that two-way needs before it will carry deletions.
TEST_F(EndToEndTest, ASecondTwoWayRunCarriesDeletionsAndChangesFromBothSides)
{
    ASSERT_NO_FATAL_FAILURE(startServer({}));
    put(m_local + "/keep.txt", "keep\n");
    put(m_local + "/gone-locally.txt", "x\n");
    put(m_remote + "/tree/a.txt", "a\n");
    put(m_remote + "/tree/sub/b.txt", "b\n");
    put(m_remote + "/edited.txt", "first\n");
    writeProfile(kTwoWay, 4, FtpTestServer::Tls::None);
    // The first run's output is not kept; only equal trees are required before the changes.
    runProfile();
    ASSERT_EQ(treeOf(m_local), treeOf(m_remote));

    // Deleted on one side since the last run: deleted on the other, a
    // folder's content before the folder. Changed on one side: copied over.
    QFile::remove(m_local + "/gone-locally.txt");
    QDir(m_remote + "/tree").removeRecursively();
    put(m_local + "/edited.txt", "second, longer\n");
    QFile edited(m_local + "/edited.txt");
    ASSERT_TRUE(edited.open(QIODevice::ReadWrite));
    // The local copy is dated two minutes ahead, so it is newer than the server's copy from the
    // first run and is the one sent.
    ASSERT_TRUE(edited.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime));
    edited.close();
    const std::string output = runProfile();

    EXPECT_EQ(treeOf(m_local), treeOf(m_remote)) << output;
    EXPECT_FALSE(QFileInfo::exists(m_local + "/tree"));
    EXPECT_FALSE(QFileInfo::exists(m_remote + "/gone-locally.txt"));
    EXPECT_EQ(readFile((m_remote + "/edited.txt").toStdString()), "second, longer\n");
    EXPECT_TRUE(storedSettings().lastSyncSuccess) << lastRunItems().join('\n').toStdString();
    // Six items: deleting gone-locally.txt on the server, then tree/sub/b.txt, tree/sub,
    // tree/a.txt and tree locally, and uploading edited.txt.
    EXPECT_EQ(lastRunItems().size(), 6) << lastRunItems().join('\n').toStdString();
}

class KilledRunTest : public EndToEndTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(KilledRunTest, LeavesNoTruncatedFileUnderItsRealNameAndTheNextRunFinishes)
{
    // true runs the upload method, false the download method; the case names below follow this.
    const bool upload = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer({}));
    const QString from = upload ? m_local : m_remote;
    const QString to = upload ? m_remote : m_local;
    // Six files of 24 MiB each, 144 MiB in all, so transfers last long enough to be caught part
    // way.
    constexpr qint64 kBig = 24 * 1024 * 1024;
    // Enough bytes that the kill lands in the middle of a transfer.
    for (int i = 0; i < 6; ++i)
        put(from + QStringLiteral("/big%1.bin").arg(i), bytes(kBig, 10 + i));
    put(from + "/small.txt", "small\n");
    // An older version of one file is at the destination: it must stay whole.
    put(to + "/big0.bin", bytes(1024 * 1024, 99));
    const std::string oldBig0 = treeOf(to).at("big0.bin");
    writeProfile(upload ? kUpload : kDownload, 2, FtpTestServer::Tls::None);

    QProcess process;
    process.start(program(), {QStringLiteral("-profile"), QStringLiteral("Site")});
    ASSERT_TRUE(process.waitForStarted());
    // Wait until some file at the destination is part-written, then kill without warning.
    QElapsedTimer timer;
    timer.start();
    bool writing = false;
    // Polls every 2 ms for up to 30 s while the program runs; a file counts as part-written when
    // its size is between 0 and 24 MiB exclusive, and big0.bin is excluded because its old 1 MiB
    // copy would match at once.
    while (!writing && timer.elapsed() < 30000 && process.state() == QProcess::Running) {
        QDirIterator it(to, QDir::Files);
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            writing = writing || (file.size() > 0 && file.size() < kBig && file.fileName() != "big0.bin");
        }
        QThread::msleep(2);
    }
    ASSERT_TRUE(writing) << "no transfer was seen";
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished();

    // Under its real name a file is either the old one or the whole new one.
    const auto source = treeOf(from);
    for (const auto &[path, value] : treeOf(to)) {
        // Buffer files and the untouched old big0.bin are allowed; every other destination file
        // must equal its source exactly, so a truncated file under its real name fails here.
        if (path.ends_with(".tidewell_buffer") || (path == "big0.bin" && value == oldBig0))
            continue;
        EXPECT_EQ(source.at(path), value) << path;
    }

    // After the kill a normal run must still finish with equal trees and a stored success.
    runProfile();
    EXPECT_EQ(treeOf(m_local), treeOf(m_remote));
    EXPECT_TRUE(storedSettings().lastSyncSuccess);
}

INSTANTIATE_TEST_SUITE_P(Directions, KilledRunTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Names the two instances "upload" and "download".
                             return std::string(info.param ? "upload" : "download");
                         });

} // namespace
