// The transfer worker against real loopback servers: trees built on disk, the
// items of a plan made by hand, the workers run on a transfer queue as the
// run driver runs them, and both folders compared afterwards.

#include "Model/Transfer/FileTransferOperation.h"
#include "FtpTestServers.h"
#include "Model/App/AppConfig.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/SyncNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OperationQueue.h"
#include "ServerProcess.h"
#include "SyncTestSupport.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

using namespace tidewell::test;

namespace {

// The local file's modification time, used to compare with the time a post action set.
QDateTime modified(const QString &path)
{
    return QFileInfo(path).lastModified();
}

// setFileTime needs an open file, so the file is opened for reading and writing and nothing in it
// is changed.
void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

class FileTransferOperationTest : public ::testing::Test
{
protected:
    // Each test gets a fresh local folder and starts with debug mode off. beginWriteLog opens the
    // run log that loggedItems reads later.
    void SetUp() override
    {
        m_local = q(makeTempFolder("local"));
        AppConfig::defaultConfig().setDebugMode(false);
        m_profile.setProfileID(QStringLiteral("TransferTest"));
        m_profile.setName(QStringLiteral("Transfer test"));
        m_profile.logFile().beginWriteLog();
    }

    // The item lines of the run log so far.
    QStringList loggedItems() const
    {
        // The temporary log is read as a whole. Each line marked [OK], [Failed] or [Stopped]
        // stands for one item that ended, and any other line is ignored. A log that cannot be
        // opened gives an empty list.
        QStringList lines;
        QFile log(const_cast<Profile &>(m_profile).logFile().tempLog());
        if (log.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(log.readAll()).split('\n')) {
                if (line.contains(QStringLiteral("[OK]")) || line.contains(QStringLiteral("[Failed]")) ||
                    line.contains(QStringLiteral("[Stopped]")))
                    lines << line;
            }
        }
        return lines;
    }

    // The pyftpdlib server (or, with `faults`, its variant with transient
    // refusals and a full disk), serving the remote folder "site".
    void startServer(FtpTestServer::Options options = {}, const std::vector<std::string> &faults = {})
    {
        // There are two kinds of server. With no faults, the regular test server is used and its
        // own home, user and password are taken. With faults, the Python fault server is started
        // on a fresh root, with the fault arguments added to its command line and a fixed home of
        // "/".
        int port = 0;
        if (faults.empty()) {
            ASSERT_TRUE(m_server.start(options)) << m_server.process().log();
            m_serverRoot = q(m_server.root());
            port = m_server.port();
            m_home = q(m_server.homePath());
            m_user = q(m_server.user());
            m_password = q(m_server.password());
        } else {
            m_serverRoot = q(makeTempFolder("ftproot"));
            std::vector<std::string> argv{kPython, sourceDir() + "/tests/servers/transfer_fault_server.py", "--root",
                                          m_serverRoot.toStdString()};
            argv.insert(argv.end(), faults.begin(), faults.end());
            ASSERT_TRUE(m_faultServer.start(argv)) << m_faultServer.log();
            port = m_faultServer.port();
            m_home = QStringLiteral("/");
            m_user = QStringLiteral("user");
            m_password = QStringLiteral("secret");
        }
        // The remote folder "site" is made on disk under the server root, so the worker and the
        // test's file checks see the same folder.
        m_remote = m_serverRoot + "/site";
        QDir().mkpath(m_remote);
        m_profile.setAddress(QStringLiteral("127.0.0.1"));
        m_profile.setPort(port);
        m_profile.setAnomymous(false);
        m_profile.setUserName(m_user);
        m_profile.setPassword(m_password);
        m_profile.setPassive(true);
        // Maps the TLS mode to the profile's protocol string. The fault branch gets default
        // options, so it always uses plain FTP.
        m_profile.setProtocolType(options.tls == FtpTestServer::Tls::Explicit   ? QStringLiteral("ProtocolAuthTLS")
                                  : options.tls == FtpTestServer::Tls::Implicit ? QStringLiteral("ProtocolSSL")
                                                                                : QStringLiteral("ProtocolFTP"));
        // Joins home and "site" with exactly one slash: home "/" gives "/site" and home "/home/u"
        // gives "/home/u/site".
        const QString remoteFolder = (m_home.endsWith('/') ? m_home : m_home + "/") + "site";
        m_profile.setFolders({m_local, remoteFolder});
        // The root ties the local folder to the remote one. Sizes of 0 mark it as present on both
        // sides, where describe uses -1 for "absent".
        m_root = FileItem::create();
        m_root->setLocalName(m_local);
        m_root->setRemoteName(remoteFolder);
        m_root->setIsDirectory(true);
        m_root->setLocalSize(0);
        m_root->setRemoteSize(0);
    }

    // The node for a path below the root, made (with its folders) from what
    // both sides hold now, as the scans would see it.
    FileItem *node(const QString &relative)
    {
        // Walks the path one name at a time, reusing the children that already exist. So planning
        // "a/b" and then "a/b/c" shares the "a" and "a/b" nodes, and describe runs only for nodes
        // made here.
        FileItem *at = m_root.get();
        for (const QString &name : relative.split('/')) {
            FileItem *child = at->findChild(name);
            if (!child) {
                FileItem::Ptr made = FileItem::create(at);
                made->setLocalName(name);
                made->setRemoteName(name);
                at->addChild(made.get());
                child = made.get();
                describe(child);
            }
            at = child;
        }
        return at;
    }

    void describe(FileItem *item)
    {
        // The remote path is found by cutting the local root and its slash off localPath and
        // putting the rest under site. With a local root of /tmp/local, the item /tmp/local/d/e is
        // looked up as <serverRoot>/site/d/e.
        const QFileInfo local(item->localPath());
        const QFileInfo remote(m_serverRoot + "/site/" + item->localPath().mid(m_local.size() + 1));
        // An entry is a folder when either side holds a folder. A missing side gets size -1 and
        // keeps no date.
        item->setIsDirectory(local.isDir() || remote.isDir());
        item->setLocalSize(local.exists() ? local.size() : -1);
        if (local.exists())
            item->setLocalModification(local.lastModified());
        item->setRemoteSize(remote.exists() ? remote.size() : -1);
        if (remote.exists())
            item->setRemoteModification(remote.lastModified());
    }

    // Queues the item at `relative` (made when needed) with `action`.
    FileItem *plan(const QString &relative, FileItemAction action)
    {
        // Appends the item to the profile's pending list, so the order of the plan() calls is the
        // order of the plan.
        FileItem *item = node(relative);
        item->setAction(action);
        m_profile.setPendingItems(m_profile.pendingItems() << FileItem::Ptr(item));
        return item;
    }

    // Every entry below `folder` on `side`, folders before their content, with `action`.
    void planAll(const QString &folder, FileItemAction action)
    {
        // Sorts by the number of slashes and then by name, so a folder always comes before its
        // content. For example, "d" (no slash) comes before "d/big.bin" (one) and "d/e/c.txt"
        // (two).
        QStringList paths;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next().mid(folder.size() + 1);
        std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
            return a.count('/') != b.count('/') ? a.count('/') < b.count('/') : a < b;
        });
        for (const QString &path : paths)
            plan(path, action);
    }

    void run(int connections)
    {
        // Starts one worker per connection, with indexes counting up from 0. The wait blocks until
        // every worker has finished, so the checks that follow see the final state.
        OperationQueue queue;
        for (int i = 0; i < connections; ++i) {
            auto worker = std::make_shared<FileTransferOperation>();
            worker->setProfile(&m_profile);
            worker->setIndex(i);
            queue.addOperation(worker);
        }
        queue.waitUntilAllOperationsAreFinished();
    }

    static void makeSampleTree(const QString &folder)
    {
        // The byte total is 6 + 0 + 700·1024 + 5 + 5000 = 721811, the bytesSynced value the
        // direction test expects. The empty file and the empty "hollow" folder cover zero-size
        // cases.
        put(folder + "/a.txt", "alpha\n");
        put(folder + "/empty.dat", "");
        put(folder + "/d/big.bin", bytes(700 * 1024, 1));
        put(folder + "/d/e/c.txt", "deep\n");
        put(folder + "/d/e/f/g.bin", bytes(5000, 2));
        QDir().mkpath(folder + "/hollow");
    }

    // A file ending in .tidewell_buffer is left over from a transfer through a buffer. No test
    // here may end with one.
    static bool hasBuffers(const QString &folder)
    {
        for (const auto &[path, contents] : treeOf(folder)) {
            if (path.ends_with(".tidewell_buffer"))
                return true;
        }
        return false;
    }

    FtpTestServer m_server;
    ServerProcess m_faultServer;
    Profile m_profile;
    FileItem::Ptr m_root;
    QString m_local;
    QString m_serverRoot;
    QString m_remote;
    QString m_home;
    QString m_user;
    QString m_password;
};

// One direction, connection count, server kind, TLS mode and buffer setting make one case. Its
// name becomes the test's name.
struct DirectionCase
{
    friend void PrintTo(const DirectionCase &c, std::ostream *out) { *out << c.name; }
    const char *name;
    bool upload;
    int connections;
    FtpTestServer::Kind kind;
    FtpTestServer::Tls tls;
    bool useTempFile;
};

class TransferDirectionTest : public FileTransferOperationTest, public ::testing::WithParamInterface<DirectionCase>
{
};

TEST_P(TransferDirectionTest, CopiesTheWholeTreeAndBooksEveryItem)
{
    const DirectionCase &c = GetParam();
    // A failed server start inside the helper ends this test through ASSERT_NO_FATAL_FAILURE.
    ASSERT_NO_FATAL_FAILURE(startServer({.kind = c.kind, .tls = c.tls}));
    m_profile.setUseTempFile(c.useTempFile);
    const QString source = c.upload ? m_local : m_remote;
    makeSampleTree(source);
    planAll(source, c.upload ? FileItemAction::AddRemote : FileItemAction::AddLocal);
    const qsizetype planned = m_profile.pendingItems().size();
    const QList<FileItem::Ptr> items = m_profile.pendingItems();

    // Counts the file-end notifications. The counter is atomic because up to four workers run
    // while it counts.
    std::atomic<int> ends{0};
    const auto observer = NotificationCenter::defaultCenter().addObserver(SyncNotificationFileEnd,
                                                                          [&ends](const Notification &) { ++ends; });
    run(c.connections);
    NotificationCenter::defaultCenter().removeObserver(observer);

    EXPECT_EQ(treeOf(m_local), treeOf(m_remote));
    EXPECT_FALSE(hasBuffers(m_local) || hasBuffers(m_remote));
    EXPECT_EQ(m_profile.syncAdded(), planned);
    EXPECT_EQ(m_profile.syncFailed(), 0);
    EXPECT_EQ(m_profile.bytesSynced(), 700 * 1024 + 6 + 5 + 5000);
    // Every planned item, folders included, ends exactly once, is logged once and leaves the
    // pending list.
    EXPECT_EQ(ends.load(), planned);
    EXPECT_TRUE(m_profile.pendingItems().isEmpty());
    EXPECT_EQ(loggedItems().size(), planned);
    for (const FileItem::Ptr &item : items) {
        EXPECT_TRUE(item->isCompleted()) << item->localPath().toStdString();
        EXPECT_FALSE(item->isSyncing());
        // failedCount counts attempts, including the successful one, so 1 means every item was
        // done in one go.
        EXPECT_EQ(item->failedCount(), 1);
        EXPECT_TRUE(item->existInLocal() && item->existInRemote());
        if (!item->isDirectory())
            EXPECT_EQ(item->localSize(), item->remoteSize());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransferDirectionTest,
    ::testing::Values(DirectionCase{"upload_pyftpdlib_one_connection", true, 1, FtpTestServer::Kind::Pyftpdlib,
                                    FtpTestServer::Tls::None, true},
                      DirectionCase{"upload_pyftpdlib_explicit_tls_four_connections", true, 4,
                                    FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::Explicit, true},
                      DirectionCase{"upload_vsftpd_implicit_tls_four_connections_no_buffer", true, 4,
                                    FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::Implicit, false},
                      DirectionCase{"download_vsftpd_four_connections", false, 4, FtpTestServer::Kind::Vsftpd,
                                    FtpTestServer::Tls::None, true},
                      DirectionCase{"download_pyftpdlib_explicit_tls_one_connection_no_buffer", false, 1,
                                    FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::Explicit, false}),
    [](const ::testing::TestParamInfo<DirectionCase> &info) { return std::string(info.param.name); });

// A window handles these on its main thread, after the worker has moved on and
// perhaps after the tree was let go: each names its run's profile and holds
// its item.
TEST_F(FileTransferOperationTest, ProgressAndEndNotificationsNameTheProfileAndKeepTheirItemAlive)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    put(m_local + "/big.bin", bytes(700 * 1024, 3));
    plan("big.bin", FileItemAction::AddRemote);

    // The two notification types share the lock and the list. withoutProfile counts any
    // notification whose "profile" entry is not this test's profile.
    std::mutex lock;
    QList<FileItem::Ptr> held;
    int withoutProfile = 0;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    std::vector<NotificationCenter::ObserverId> observers;
    for (const QString &name : {SyncNotificationPercentChanged, SyncNotificationFileEnd}) {
        observers.push_back(center.addObserver(name, [&](const Notification &n) {
            std::lock_guard guard(lock);
            if (n.userInfo.value(QStringLiteral("profile")).value<Profile *>() != &m_profile)
                ++withoutProfile;
            if (const FileItem::Ptr item = n.object.value<FileItem::Ptr>())
                held << item;
        }));
    }
    // One 700 KiB upload posts at least one progress notification and one end notification, which
    // is why at least two items are expected below.
    run(1);
    for (const auto id : observers)
        center.removeObserver(id);

    EXPECT_EQ(withoutProfile, 0);
    ASSERT_GE(held.size(), 2);
    // Dropping the tree and the pending list leaves the notifications' copies as the only owners.
    // Each must still give the item's path.
    m_root.reset();
    m_profile.setPendingItems({});
    for (const FileItem::Ptr &item : std::as_const(held))
        EXPECT_EQ(item->localPath(), m_local + "/big.bin");
}

TEST_F(FileTransferOperationTest, UpdatesReplaceTheOldFileThroughTheBufferOnBothSides)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    m_profile.setUseTempFile(true);
    put(m_local + "/up.txt", "new local version\n");
    put(m_remote + "/up.txt", "old\n");
    put(m_local + "/down.txt", "old\n");
    put(m_remote + "/down.txt", "new remote version\n");
    FileItem *up = plan("up.txt", FileItemAction::UpdateRemote);
    FileItem *down = plan("down.txt", FileItemAction::UpdateLocal);
    // Debug mode makes worker 0 write Working_0.txt, which the rename check reads.
    AppConfig::defaultConfig().setDebugMode(true);

    run(1);

    // The buffer is renamed over the old file: the old one is never deleted
    // first, so no moment exists without either of them.
    const std::string trace = readFile((debugFolder() + "/Working_0.txt").toStdString());
    // The trace must show a rename and no delete, so the old file is replaced directly by its
    // buffer.
    EXPECT_NE(trace.find("> RNFR"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("> DELE"), std::string::npos) << trace;

    EXPECT_EQ(readFile((m_remote + "/up.txt").toStdString()), "new local version\n");
    EXPECT_EQ(readFile((m_local + "/down.txt").toStdString()), "new remote version\n");
    EXPECT_FALSE(hasBuffers(m_local) || hasBuffers(m_remote));
    EXPECT_EQ(m_profile.syncUpdated(), 2);
    // 18 and 19 are the lengths of "new local version\n" and "new remote version\n". After the
    // transfers, the items hold their new sizes.
    EXPECT_EQ(up->remoteSize(), 18);
    EXPECT_EQ(down->localSize(), 19);
}

TEST_F(FileTransferOperationTest, AnUploadCutInTheMiddleIsResumedByteForByte)
{
    // The server cuts the data connection after 300000 bytes, and does so twice. The third attempt
    // completes the transfer, so failedCount is 3.
    ASSERT_NO_FATAL_FAILURE(startServer({.extra = {"--drop-after", "300000", "--drop-times", "2"}}));
    const std::string contents = bytes(1024 * 1024, 3);
    put(m_local + "/large.bin", contents);
    FileItem *item = plan("large.bin", FileItemAction::AddRemote);

    run(1);

    EXPECT_TRUE(item->isCompleted());
    EXPECT_EQ(item->failedCount(), 3);
    EXPECT_EQ(readFile((m_remote + "/large.bin").toStdString()), contents);
    EXPECT_FALSE(hasBuffers(m_remote));
}

TEST_F(FileTransferOperationTest, ADownloadCutInTheMiddleIsResumedByteForByte)
{
    ASSERT_NO_FATAL_FAILURE(startServer({.extra = {"--drop-after", "300000", "--drop-times", "2"}}));
    const std::string contents = bytes(1024 * 1024, 3);
    // The same two cuts, this time on the download side.
    put(m_remote + "/large.bin", contents);
    FileItem *item = plan("large.bin", FileItemAction::AddLocal);

    run(1);

    EXPECT_TRUE(item->isCompleted());
    EXPECT_EQ(item->failedCount(), 3);
    EXPECT_EQ(readFile((m_local + "/large.bin").toStdString()), contents);
    EXPECT_FALSE(hasBuffers(m_local));
    // Each retry went on from the bytes already there: every byte came once.
    EXPECT_EQ(m_profile.bytesSynced(), 1024 * 1024);
}

TEST_F(FileTransferOperationTest, ARetryAfterAnAttemptThatWroteNothingStartsOverInsteadOfAppendingToTheOldFile)
{
    // The first STOR is refused before a byte is written: the old remote file
    // is not a part of the new one.
    ASSERT_NO_FATAL_FAILURE(startServer({}, {"--refuse-first", "STOR=1"}));
    // Without a buffer the upload goes straight to notes.txt. After the refused STOR, which wrote
    // nothing, the retry must write the new content in full rather than append to "OLD-VERSION".
    m_profile.setUseTempFile(false);
    put(m_remote + "/notes.txt", "OLD-VERSION");
    put(m_local + "/notes.txt", "the new version, longer than the old one");
    FileItem *item = plan("notes.txt", FileItemAction::UpdateRemote);

    run(1);

    EXPECT_TRUE(item->isCompleted());
    // One refused attempt and one good one give failedCount 2.
    EXPECT_EQ(item->failedCount(), 2);
    EXPECT_EQ(readFile((m_remote + "/notes.txt").toStdString()), "the new version, longer than the old one");
}

TEST_F(FileTransferOperationTest, ARefusedRenameFailsTheItemAndKeepsTheCompleteBuffer)
{
    // Every rename is refused, so a.txt's buffer can never replace it. The "sub" folder needs no
    // rename and still gets added.
    ASSERT_NO_FATAL_FAILURE(startServer({.extra = {"--refuse", "RNFR,RNTO"}}));
    m_profile.setUseTempFile(true);
    put(m_local + "/a.txt", "new version\n");
    put(m_remote + "/a.txt", "old\n");
    put(m_remote + "/keep.txt", "untouched\n");
    FileItem *item = plan("a.txt", FileItemAction::UpdateRemote);
    put(m_local + "/sub/b.txt", "b\n");
    FileItem *folder = plan("sub", FileItemAction::AddRemote);

    run(1);

    EXPECT_FALSE(item->isCompleted());
    EXPECT_TRUE(folder->isCompleted());
    EXPECT_EQ(m_profile.syncFailed(), 1);
    EXPECT_EQ(m_profile.syncAdded(), 1);
    // The buffer keeps the full new content. The remote a.txt's content is not checked here, while
    // the unrelated keep.txt and the local source stay as they were.
    EXPECT_EQ(readFile((m_remote + "/a.txt.tidewell_buffer").toStdString()), "new version\n");
    EXPECT_EQ(readFile((m_remote + "/keep.txt").toStdString()), "untouched\n");
    EXPECT_EQ(readFile((m_local + "/a.txt").toStdString()), "new version\n");
}

TEST_F(FileTransferOperationTest, AFullDiskAndAVanishedLocalFileFailOnlyTheirOwnItems)
{
    // The fault server's --refuse-store-of option is given "full", and the test expects full.txt's
    // uploads to fail on every attempt.
    ASSERT_NO_FATAL_FAILURE(startServer({}, {"--refuse-store-of", "full"}));
    for (const bool useTempFile : {true, false}) {
        SCOPED_TRACE(useTempFile ? "with buffer" : "without buffer");
        m_profile.setUseTempFile(useTempFile);
        // The counters and the tree are reset for each round, so the second round's numbers count
        // only its own three items.
        m_profile.setSyncFailed(0);
        m_profile.setSyncAdded(0);
        m_profile.setSyncUpdated(0);
        put(m_local + "/full.txt", "new\n");
        put(m_remote + "/full.txt", "old remote content\n");
        put(m_local + "/gone.txt", "soon gone\n");
        put(m_local + "/fine.txt", "fine\n");
        FileItem *full = plan("full.txt", FileItemAction::UpdateRemote);
        FileItem *gone = plan("gone.txt", FileItemAction::AddRemote);
        FileItem *fine = plan("fine.txt", FileItemAction::AddRemote);
        // gone.txt is removed after it was planned, so its upload fails on the first attempt. It
        // is not retried like the refused store.
        QFile::remove(m_local + "/gone.txt");

        run(1);

        EXPECT_FALSE(full->isCompleted());
        // The refused store is tried kMaxAttempts times. In both rounds the remote full.txt keeps
        // its old content and no buffer is left behind.
        EXPECT_EQ(full->failedCount(), FileTransferOperation::kMaxAttempts);
        EXPECT_FALSE(gone->isCompleted());
        EXPECT_EQ(gone->failedCount(), 1);
        EXPECT_TRUE(fine->isCompleted());
        EXPECT_EQ(m_profile.syncFailed(), 2);
        EXPECT_EQ(m_profile.syncAdded(), 1);
        EXPECT_EQ(readFile((m_remote + "/full.txt").toStdString()), "old remote content\n");
        EXPECT_FALSE(QFileInfo::exists(m_remote + "/gone.txt"));
        EXPECT_FALSE(hasBuffers(m_remote));
        // Removing the remote fine.txt and clearing the tree lets the next round plan the same
        // names afresh through describe.
        QFile::remove(m_remote + "/fine.txt");
        m_root->setChildren({});
    }
}

// The size of the buffer is checked before its rename, which goes out with
// the check: a server that answers "226" for a short file never gets it
// renamed over the file it has.
TEST_F(FileTransferOperationTest, ABufferTheServerHoldsShortNeverReplacesTheDestination)
{
    // The server acknowledges the store of "short" but keeps a shorter file. The size check must
    // catch this on every attempt.
    ASSERT_NO_FATAL_FAILURE(startServer({}, {"--short-store-of", "short"}));
    m_profile.setUseTempFile(true);
    m_profile.setUpdateRemoteTime(true);
    put(m_local + "/short.txt", "the whole new version\n");
    put(m_remote + "/short.txt", "old remote content\n");
    put(m_local + "/fine.txt", "fine\n");
    put(m_remote + "/fine.txt", "old\n");
    FileItem *item = plan("short.txt", FileItemAction::UpdateRemote);
    FileItem *fine = plan("fine.txt", FileItemAction::UpdateRemote);

    run(1);

    EXPECT_FALSE(item->isCompleted());
    EXPECT_EQ(item->failedCount(), FileTransferOperation::kMaxAttempts);
    EXPECT_EQ(readFile((m_remote + "/short.txt").toStdString()), "old remote content\n");
    EXPECT_TRUE(fine->isCompleted());
    EXPECT_EQ(readFile((m_remote + "/fine.txt").toStdString()), "fine\n");
    EXPECT_FALSE(hasBuffers(m_remote));
}

TEST_F(FileTransferOperationTest, AFailedTransferWithoutBufferLeavesNoTruncatedFileUnderTheRealName)
{
    // The data connection is cut on every attempt.
    ASSERT_NO_FATAL_FAILURE(startServer({.extra = {"--drop-after", "1000", "--drop-times", "0"}}));
    // Without a buffer, each attempt writes under the real name, so a cut-off attempt must not
    // leave that partial file behind.
    m_profile.setUseTempFile(false);
    // Large enough that four cut attempts cannot carry it (the server reads
    // up to 64 KiB before it looks at the limit).
    put(m_local + "/up.bin", bytes(3 * 1024 * 1024, 4));
    // 50000 bytes is more than the 1000 at which each download is cut, so the download can never
    // finish either.
    put(m_remote + "/down.bin", bytes(50000, 5));
    FileItem *up = plan("up.bin", FileItemAction::AddRemote);
    FileItem *down = plan("down.bin", FileItemAction::AddLocal);

    run(1);

    EXPECT_FALSE(up->isCompleted());
    EXPECT_FALSE(down->isCompleted());
    // Each of the two items fails and counts once in syncFailed. The upload is seen to have used
    // all kMaxAttempts attempts.
    EXPECT_EQ(up->failedCount(), FileTransferOperation::kMaxAttempts);
    EXPECT_FALSE(QFileInfo::exists(m_remote + "/up.bin"));
    EXPECT_FALSE(QFileInfo::exists(m_local + "/down.bin"));
    EXPECT_EQ(m_profile.syncFailed(), 2);
}

TEST_F(FileTransferOperationTest, FilesGoIntoFoldersThatNoItemCreates)
{
    // The folders' own items are not in the plan (or still being made by
    // another worker): each file's folders are made before its transfer.
    ASSERT_NO_FATAL_FAILURE(startServer());
    // The files sit two folders deep and no folder item is planned, so the worker has to make n/m
    // and x/y itself.
    put(m_local + "/n/m/up.txt", "up\n");
    put(m_remote + "/x/y/down.txt", "down\n");
    FileItem *up = plan("n/m/up.txt", FileItemAction::AddRemote);
    FileItem *down = plan("x/y/down.txt", FileItemAction::AddLocal);
    node("n")->setRemoteSize(-1);
    node("n/m")->setRemoteSize(-1);

    run(1);

    EXPECT_TRUE(up->isCompleted());
    EXPECT_TRUE(down->isCompleted());
    // Making the missing folders does not cost an extra attempt.
    EXPECT_EQ(up->failedCount(), 1);
    EXPECT_EQ(readFile((m_remote + "/n/m/up.txt").toStdString()), "up\n");
    EXPECT_EQ(readFile((m_local + "/x/y/down.txt").toStdString()), "down\n");
}

TEST_F(FileTransferOperationTest, FoldersAreDeletedAfterTheirContentAndAfterEveryTransfer)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    put(m_remote + "/old/a.txt", "a");
    put(m_remote + "/old/deeper/b.txt", "b");
    put(m_remote + "/old/deeper/c.txt", "c");
    put(m_local + "/stale/a.txt", "a");
    put(m_local + "/stale/inner/b.txt", "b");
    put(m_local + "/new.bin", bytes(400000, 6));
    // The walk's order: folders before their content, deletions among transfers.
    plan("old", FileItemAction::DeleteRemote);
    // The plan interleaves the two folder deletes, the upload and their contents, each folder
    // coming before what it holds.
    plan("stale", FileItemAction::DeleteLocal);
    plan("new.bin", FileItemAction::AddRemote);
    plan("old/a.txt", FileItemAction::DeleteRemote);
    plan("old/deeper", FileItemAction::DeleteRemote);
    plan("stale/a.txt", FileItemAction::DeleteLocal);
    plan("stale/inner", FileItemAction::DeleteLocal);
    plan("old/deeper/b.txt", FileItemAction::DeleteRemote);
    plan("old/deeper/c.txt", FileItemAction::DeleteRemote);
    plan("stale/inner/b.txt", FileItemAction::DeleteLocal);
    // Already gone when its turn comes: what the delete wanted.
    QFile::remove(m_remote + "/old/deeper/c.txt");

    // Records the action of each item and whether it completed, in the order the end notifications
    // arrived. It also checks that each notification names this profile.
    std::vector<std::pair<FileItemAction, bool>> order;
    std::mutex lock;
    const auto observer =
        NotificationCenter::defaultCenter().addObserver(SyncNotificationFileEnd, [&](const Notification &n) {
            std::lock_guard guard(lock);
            const FileItem::Ptr item = n.object.value<FileItem::Ptr>();
            EXPECT_EQ(n.userInfo.value(QStringLiteral("profile")).value<Profile *>(), &m_profile);
            order.emplace_back(item->action(), item->isCompleted());
        });
    run(4);
    NotificationCenter::defaultCenter().removeObserver(observer);

    // There are 5 remote and 4 local delete items, 9 in all. c.txt, already gone, counts as
    // deleted too.
    EXPECT_EQ(m_profile.syncDeletd(), 9);
    EXPECT_EQ(m_profile.syncFailed(), 0);
    EXPECT_EQ(m_profile.syncAdded(), 1);
    EXPECT_FALSE(QFileInfo::exists(m_remote + "/old"));
    EXPECT_FALSE(QFileInfo::exists(m_local + "/stale"));
    EXPECT_EQ(readFile((m_remote + "/new.bin").toStdString()), bytes(400000, 6));
    ASSERT_EQ(order.size(), 10u);
    // The upload ends first, although two folder deletes were planned before it: deletions are
    // held back until the transfers are done.
    EXPECT_EQ(order.front().first, FileItemAction::AddRemote);
}

TEST_F(FileTransferOperationTest, ALocalFolderDeleteKeepsWhatWasNeverPlannedForDeletion)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    put(m_local + "/stale/a.txt", "a");
    put(m_local + "/stale/keep.txt", "the user set this one to skip");
    put(m_local + "/stale/.hidden", "never scanned");
    // The folder's delete goes with the a.txt delete, while keep.txt is set to Skip and .hidden is
    // in no item.
    plan("stale", FileItemAction::DeleteLocal);
    plan("stale/a.txt", FileItemAction::DeleteLocal);
    plan("stale/keep.txt", FileItemAction::Skip);

    run(1);

    EXPECT_FALSE(QFileInfo::exists(m_local + "/stale/a.txt"));
    EXPECT_EQ(readFile((m_local + "/stale/keep.txt").toStdString()), "the user set this one to skip");
    EXPECT_EQ(readFile((m_local + "/stale/.hidden").toStdString()), "never scanned");
    // Only a.txt is deleted. The folder's delete counts as one failure, and the two files nobody
    // planned to delete stay.
    EXPECT_EQ(m_profile.syncDeletd(), 1);
    EXPECT_EQ(m_profile.syncFailed(), 1);
}

TEST_F(FileTransferOperationTest, ALocalFileChangedSinceTheScanIsNeitherDeletedNorOverwritten)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    // describe records sizes and dates at plan time. Both files are then rewritten with longer
    // content, so the worker finds them changed since the scan.
    put(m_local + "/edited.txt", "as scanned");
    put(m_local + "/replaced.txt", "as scanned");
    put(m_remote + "/replaced.txt", "server version");
    FileItem *edited = plan("edited.txt", FileItemAction::DeleteLocal);
    FileItem *replaced = plan("replaced.txt", FileItemAction::UpdateLocal);
    put(m_local + "/edited.txt", "edited after the scan");
    put(m_local + "/replaced.txt", "edited after the scan");

    run(1);

    // Neither item completes. The edited files keep their new content and no buffer is left in the
    // local folder.
    EXPECT_FALSE(edited->isCompleted());
    EXPECT_FALSE(replaced->isCompleted());
    EXPECT_EQ(readFile((m_local + "/edited.txt").toStdString()), "edited after the scan");
    EXPECT_EQ(readFile((m_local + "/replaced.txt").toStdString()), "edited after the scan");
    EXPECT_FALSE(hasBuffers(m_local));
}

TEST_F(FileTransferOperationTest, UploadPostActionsSetTheRemoteTimeAndDeleteOrMoveTheSentFile)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    const QDateTime when = QDateTime::fromString(QStringLiteral("2024-03-10T08:00:00Z"), Qt::ISODate);
    put(m_local + "/a/deleted.txt", "d");
    put(m_local + "/a/b/moved.txt", "m");
    setModified(m_local + "/a/deleted.txt", when);
    setModified(m_local + "/a/b/moved.txt", when);
    m_profile.setUpdateRemoteTime(true);
    // With a 60 s remote offset, the remote file's time must be the local file's time plus 60 s.
    m_profile.setRemoteTimeOffset(60);

    // Two runs: the first deletes the sent local file, the second moves it into "done" under the
    // same relative path.
    FileItem *deleted = plan("a/deleted.txt", FileItemAction::AddRemote);
    m_profile.setDeleteLocalFiles(true);
    run(1);
    m_profile.setDeleteLocalFiles(false);
    m_profile.setMoveLocalFiles(true);
    const QString done = q(makeTempFolder("done"));
    m_profile.setMoveLocalFilesFolder(done);
    FileItem *folder = plan("a/b", FileItemAction::AddRemote);
    FileItem *moved = plan("a/b/moved.txt", FileItemAction::AddRemote);
    run(1);

    EXPECT_EQ(modified(m_remote + "/a/deleted.txt"), when.addSecs(60));
    EXPECT_EQ(deleted->remoteModification(), when.addSecs(60));
    EXPECT_FALSE(QFileInfo::exists(m_local + "/a/deleted.txt"));
    // After the local file is deleted or moved, its item has local size -1. The folder "a/b" stays
    // on disk and in the item.
    EXPECT_EQ(deleted->localSize(), -1);
    EXPECT_EQ(deleted->remoteSize(), 1);
    EXPECT_EQ(readFile((done + "/a/b/moved.txt").toStdString()), "m");
    EXPECT_FALSE(QFileInfo::exists(m_local + "/a/b/moved.txt"));
    EXPECT_EQ(moved->localSize(), -1);
    EXPECT_TRUE(QFileInfo(m_local + "/a/b").isDir()); // folders stay
    EXPECT_TRUE(folder->existInLocal());
    EXPECT_EQ(readFile((m_remote + "/a/b/moved.txt").toStdString()), "m");
    EXPECT_EQ(m_profile.syncFailed(), 0);
}

TEST_F(FileTransferOperationTest, DownloadPostActionsSetTheLocalTimeAndDeleteTheRemoteFile)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    const QDateTime when = QDateTime::fromString(QStringLiteral("2024-03-10T08:00:00Z"), Qt::ISODate);
    put(m_remote + "/r.txt", "remote");
    setModified(m_remote + "/r.txt", when);
    m_profile.setUpdateLocalTime(true);
    // An offset of -120 sets the local file's time 120 s before the remote one. The remote file is
    // then deleted, leaving remoteSize -1 and localSize 6, the length of "remote".
    m_profile.setLocalTimeOffset(-120);
    m_profile.setDeleteRemoteFiles(true);
    FileItem *item = plan("r.txt", FileItemAction::AddLocal);

    run(1);

    EXPECT_TRUE(item->isCompleted());
    EXPECT_EQ(modified(m_local + "/r.txt"), when.addSecs(-120));
    EXPECT_EQ(item->localModification(), when.addSecs(-120));
    EXPECT_FALSE(QFileInfo::exists(m_remote + "/r.txt"));
    EXPECT_EQ(item->remoteSize(), -1);
    EXPECT_EQ(item->localSize(), 6);
}

TEST_F(FileTransferOperationTest, NamesThatLeaveTheLocalFolderAreNeverWritten)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    put(m_remote + "/evil.txt", "payload");
    FileItem *item = plan("evil.txt", FileItemAction::AddLocal);
    // What a hostile listing could have put in the tree.
    item->setLocalName(QStringLiteral("../escaped.txt"));
    // The local name now leaves the local folder, while the remote name is still a plain file. The
    // item has to fail without writing anything beside the local folder.
    item->setRemoteName(QStringLiteral("evil.txt"));

    run(1);

    EXPECT_FALSE(item->isCompleted());
    EXPECT_EQ(m_profile.syncFailed(), 1);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(m_local).absolutePath() + "/escaped.txt"));
}

TEST_F(FileTransferOperationTest, AnItemSetToSkipAfterQueueingIsPassedOverWithoutFailing)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    put(m_local + "/a.txt", "a");
    put(m_local + "/b.txt", "b");
    put(m_remote + "/c.txt", "c");
    FileItem *deletion = plan("c.txt", FileItemAction::DeleteRemote);
    FileItem *skipped = plan("a.txt", FileItemAction::AddRemote);
    plan("b.txt", FileItemAction::AddRemote);
    // Set to Skip after it was queued. The item is passed over without an attempt and without
    // counting as a failure.
    skipped->setAction(FileItemAction::Skip);
    // The deletion is already held back for the end when the preview window
    // changes its mind.
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        SyncNotificationFileEnd, [deletion](const Notification &) { deletion->setAction(FileItemAction::Skip); });

    // The observer turns the held-back deletion into a Skip as soon as b.txt ends. Since deletions
    // wait for the transfers, the deletion is not done, counted or logged.
    run(1);
    NotificationCenter::defaultCenter().removeObserver(observer);

    EXPECT_EQ(m_profile.syncFailed(), 0);
    EXPECT_EQ(m_profile.syncAdded(), 1);
    EXPECT_EQ(m_profile.syncDeletd(), 0);
    EXPECT_FALSE(QFileInfo::exists(m_remote + "/a.txt"));
    EXPECT_TRUE(QFileInfo::exists(m_remote + "/c.txt"));
    // Only b.txt has a line in the run log, so a skipped item is never logged.
    EXPECT_EQ(loggedItems().size(), 1);
}

TEST_F(FileTransferOperationTest, ACancelLeavesTheUntakenItemsPendingForTheNextPhase)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    // Deletions queued first are held back until the transfers are done, and
    // must not be lost when the phase stops before them.
    put(m_remote + "/obsolete1.txt", "x");
    // There are 2 deletions and 12 uploads, 14 items in all. The deletions are queued first but
    // are held back behind the uploads.
    put(m_remote + "/obsolete2.txt", "y");
    plan("obsolete1.txt", FileItemAction::DeleteRemote);
    plan("obsolete2.txt", FileItemAction::DeleteRemote);
    for (int i = 0; i < 12; ++i) {
        put(m_local + QStringLiteral("/f%1.bin").arg(i), bytes(20000, 10 + i));
        plan(QStringLiteral("f%1.bin").arg(i), FileItemAction::AddRemote);
    }
    // Stopped as the first transfer moves: uploads end only with their
    // folder's batch, after every file of this one was taken.
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        SyncNotificationPercentChanged, [this](const Notification &) { m_profile.setIsCancelled(true); });
    // Cancels on the first progress notification while two workers run.
    run(2);
    NotificationCenter::defaultCenter().removeObserver(observer);

    const qsizetype left = m_profile.pendingItems().size();
    // A transfer the cancel cut off is no failure: it says it was stopped,
    // and is pending again with those never taken.
    const qint64 aborted = loggedItems().filter(QStringLiteral("[Stopped] ")).size();
    // Every item is either added or left pending: syncAdded + pending = 14. At least 10 are left,
    // and obsolete1 is still first, so the plan's order is kept.
    EXPECT_EQ(m_profile.syncFailed(), 0);
    EXPECT_GE(left, 10);
    EXPECT_EQ(m_profile.syncAdded() + left, 14) << aborted << " stopped";
    EXPECT_EQ(m_profile.pendingItems().first()->localName(), QStringLiteral("obsolete1.txt"));

    // The second phase runs with the cancel flag cleared and the added and failed counters reset.
    // It finishes every upload and both deletions, so syncDeletd reaches 2.
    m_profile.setIsCancelled(false);
    m_profile.setSyncAdded(0);
    m_profile.setSyncFailed(0);
    run(2);

    // The next phase sends what the cancel cut off too: everything is done.
    EXPECT_TRUE(m_profile.pendingItems().isEmpty());
    EXPECT_EQ(m_profile.syncFailed(), 0);
    EXPECT_EQ(m_profile.syncDeletd(), 2);
    const auto local = treeOf(m_local);
    const auto remote = treeOf(m_remote);
    // The remote side holds exactly the 12 uploaded files, each with the same content as its local
    // copy.
    EXPECT_EQ(qint64(remote.size()), 12);
    for (const auto &[path, contents] : remote)
        EXPECT_EQ(local.at(path), contents) << path;
}

TEST_F(FileTransferOperationTest, ARunCancelledDuringItsTransfersIsFinishedByARunOfTypeOne)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    for (int i = 0; i < 12; ++i)
        put(m_local + QStringLiteral("/f%1.bin").arg(i), bytes(200000, 30 + i));
    // This test uses profile.start, which runs the scan as well, unlike run(), which only starts
    // the workers.
    m_profile.setSyncMethod(QStringLiteral("Upload files to FTP server"));
    m_profile.setConnectionNumber(2);

    // A window's Stop: from another thread, once the first transfer moves.
    std::thread stopper;
    std::atomic<bool> stopping{false};
    const auto observer =
        NotificationCenter::defaultCenter().addObserver(SyncNotificationPercentChanged, [&](const Notification &) {
            // exchange lets only the first progress notification start the stopping thread. Later
            // ones find the flag already set.
            if (!stopping.exchange(true))
                stopper = std::thread([this] { m_profile.cancel(); });
        });
    m_profile.start(RunTypePreviewAndSync);
    NotificationCenter::defaultCenter().removeObserver(observer);
    // start returns after the cancelled run, and joining then makes sure the stopping thread has
    // finished.
    stopper.join();

    const QList<FileItem::Ptr> left = m_profile.pendingItems();
    ASSERT_FALSE(left.isEmpty());
    const qint64 addedBefore = m_profile.syncAdded();
    // Those never taken are untouched; one the stop cut off is pending again.
    for (const FileItem::Ptr &item : left) {
        // failedCount 0 marks an item that was never attempted, and its file must not exist
        // remotely.
        if (item->failedCount() == 0)
            EXPECT_FALSE(QFileInfo::exists(m_remote + "/" + item->localName())) << item->localName().toStdString();
    }

    // A sync-only run finishes the items left pending. The add counter carries on from the stopped
    // run, so it ends at addedBefore plus the number left.
    m_profile.start(RunTypeSync);

    EXPECT_TRUE(m_profile.pendingItems().isEmpty());
    EXPECT_EQ(m_profile.syncFailed(), 0);
    // The counters go on counting what the whole plan did.
    EXPECT_EQ(m_profile.syncAdded(), addedBefore + left.size());
    for (const FileItem::Ptr &item : left) {
        EXPECT_TRUE(item->isCompleted());
        EXPECT_EQ(readFile((m_remote + "/" + item->localName()).toStdString()),
                  readFile(item->localPath().toStdString()));
    }
}

TEST_F(FileTransferOperationTest, AServerThatIsDownEndsThePhaseQuicklyWithItemsPending)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    for (int i = 0; i < 20; ++i) {
        put(m_local + QStringLiteral("/f%1.txt").arg(i), "x");
        plan(QStringLiteral("f%1.txt").arg(i), FileItemAction::AddRemote);
    }
    // With the server stopped, every connection attempt fails at once.
    m_server.process().stop();

    QElapsedTimer timer;
    timer.start();
    run(3);

    EXPECT_LT(timer.elapsed(), 15000);
    // Each of the 3 workers fails one item and gives up, leaving 20 − 3 = 17 pending, all within
    // 15 s.
    EXPECT_EQ(m_profile.syncFailed(), 3);
    EXPECT_EQ(m_profile.pendingItems().size(), 17);
}

TEST_F(FileTransferOperationTest, AServerThatStoppedAnsweringCostsEachConnectionOneTimeOut)
{
    // Connections are still accepted, but nothing answers: each log-in waits
    // for the read time-out (30 s) once, not four times per item.
    ASSERT_NO_FATAL_FAILURE(startServer());
    // Twenty files again, but the server process is paused rather than stopped, so connections are
    // accepted and then get no answer.
    for (int i = 0; i < 20; ++i) {
        put(m_local + QStringLiteral("/f%1.txt").arg(i), "x");
        plan(QStringLiteral("f%1.txt").arg(i), FileItemAction::AddRemote);
    }
    m_server.process().pause();

    QElapsedTimer timer;
    timer.start();
    run(3);
    m_server.process().resume();

    // Three connections each wait one 30 s time-out, side by side. Staying under 60 s shows there
    // was no wait per item.
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_EQ(m_profile.syncFailed(), 3);
    EXPECT_EQ(m_profile.pendingItems().size(), 17);
}

TEST_F(FileTransferOperationTest, EachConnectionWritesItsOwnTraceInDebugMode)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    put(m_local + "/a.txt", "a");
    put(m_local + "/b.txt", "b");
    plan("a.txt", FileItemAction::AddRemote);
    // A trace left by an earlier test of this process is not this run's.
    QFile::remove(debugFolder() + "/Working_0.txt");
    // Debug mode off: the worker must not write a trace file.
    AppConfig::defaultConfig().setDebugMode(false);
    run(1);
    EXPECT_FALSE(QFileInfo::exists(debugFolder() + "/Working_0.txt"));

    plan("b.txt", FileItemAction::AddRemote);
    // Debug mode on: only worker 0 writes a trace. It shows the STOR and a masked PASS, and no
    // second file appears for a worker that was never started.
    AppConfig::defaultConfig().setDebugMode(true);
    run(1);
    AppConfig::defaultConfig().setDebugMode(false);

    const std::string trace = readFile((debugFolder() + "/Working_0.txt").toStdString());
    EXPECT_NE(trace.find("> STOR"), std::string::npos) << trace;
    EXPECT_NE(trace.find("> PASS ****"), std::string::npos);
    EXPECT_EQ(trace.find("secret"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(debugFolder() + "/Working_1.txt"));
}

} // namespace
