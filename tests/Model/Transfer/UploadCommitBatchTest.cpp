// Uploads through the buffer are renamed per folder batch, after one listing
// that gives every buffer's size: whole runs against real loopback servers
// show that a short buffer still never replaces its file, that a worker whose
// items wait for their batch never blocks the deletions that wait for it, that
// a stopped run books what it took and leaves every file whole, and that the
// dates recorded are those the next scan lists.

#include "Model/App/AppConfig.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/SyncNotifications.h"
#include "Platform/NotificationCenter.h"

#include "RunTestSupport.h"
#include "ScanTestSupport.h"
#include "ServerProcess.h"
#include "SyncTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

using namespace tidewell::test;

namespace {

const QString kUpload = QStringLiteral("Upload files to FTP server");

bool hasBuffers(const QString &folder)
{
    for (const auto &[path, contents] : treeOf(folder)) {
        if (path.ends_with(".tidewell_buffer"))
            return true;
    }
    return false;
}

// How each item ended, from its SyncNotificationFileEnd.
struct Ends
{
    std::mutex lock;
    std::vector<FileItem::Ptr> items;
    NotificationCenter::ObserverId observer;

    Ends()
    {
        observer = NotificationCenter::defaultCenter().addObserver(SyncNotificationFileEnd, [this](const Notification &n) {
            std::lock_guard guard(lock);
            items.push_back(n.object.value<FileItem::Ptr>());
        });
    }
    ~Ends() { NotificationCenter::defaultCenter().removeObserver(observer); }
};

class UploadCommitBatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_local = q(makeTempFolder("local"));
        AppConfig::defaultConfig().setDebugMode(true);
        m_profile.setProfileID(QStringLiteral("batch"));
        m_profile.setName(QStringLiteral("Batch"));
        m_profile.setSyncMethod(kUpload);
        // What a new profile has.
        m_profile.setUseTempFile(true);
        m_profile.setUpdateRemoteTime(true);
    }
    void TearDown() override { AppConfig::defaultConfig().setDebugMode(false); }

    void startServer(FtpTestServer::Kind kind)
    {
        ASSERT_TRUE(m_server.start(serverOptions(kind))) << m_server.process().log();
        connectProfile(m_profile, m_server, m_local);
        m_remote = q(m_server.root());
    }

    // The pyftpdlib server with the faults of transfer_fault_server.py.
    void startFaultServer(const std::vector<std::string> &faults)
    {
        m_remote = q(makeTempFolder("ftproot"));
        std::vector<std::string> argv{kPython, sourceDir() + "/tests/servers/transfer_fault_server.py", "--root",
                                      m_remote.toStdString()};
        argv.insert(argv.end(), faults.begin(), faults.end());
        ASSERT_TRUE(m_faultServer.start(argv)) << m_faultServer.log();
        useScriptedServerLogIn(m_profile, m_local);
        m_profile.setPort(m_faultServer.port());
    }

    // A run of `type` on this thread; one that has not ended after `limit` is
    // cancelled, and the test fails.
    void runToEnd(RunType type = RunTypePreviewAndSync, std::chrono::seconds limit = std::chrono::seconds(90))
    {
        std::promise<void> ended;
        std::thread watchdog([this, limit, done = ended.get_future()] {
            if (done.wait_for(limit) == std::future_status::ready)
                return;
            ADD_FAILURE() << "the run did not end";
            m_profile.cancel();
        });
        m_profile.start(type);
        ended.set_value();
        watchdog.join();
    }

    // Every worker's trace.
    static std::string traces()
    {
        std::string text;
        const QDir folder(debugFolder());
        for (const QString &name : folder.entryList({QStringLiteral("Working_*.txt")}, QDir::Files))
            text += readFile(folder.filePath(name).toStdString());
        return text;
    }

    static int count(const std::string &text, const std::string &what)
    {
        int found = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++found;
        return found;
    }

    FtpTestServer m_server;
    ServerProcess m_faultServer;
    Profile m_profile;
    QString m_local;
    QString m_remote;
};

// The server answers 226 for every store of short.txt but keeps half of it:
// the batch's listing shows that buffer short, and it is never renamed over
// the file the server has; its attempts go on as without a batch.
TEST_F(UploadCommitBatch, ABufferListedShortNeverReplacesItsFileAndUsesTheItemsRemainingAttempts)
{
    ASSERT_NO_FATAL_FAILURE(startFaultServer({"--short-store-of", "short"}));
    m_profile.setConnectionNumber(1);
    const QStringList names{"a.txt", "b.txt", "c.txt", "d.txt", "short.txt", "e.txt", "f.txt", "g.txt", "h.txt"};
    for (const QString &name : names) {
        writeFileAt(m_remote + '/' + name, "old remote content of " + name.toUtf8(), recentMinute(60));
        writeFileAt(m_local + '/' + name, "the whole new version of " + name.toUtf8(), recentMinute(10));
    }
    QDir(debugFolder()).removeRecursively();
    Ends ends;

    runToEnd();

    for (const QString &name : names) {
        EXPECT_EQ(readFile((m_remote + '/' + name).toStdString()),
                  (name == "short.txt" ? "old remote content of " : "the whole new version of ") + name.toStdString());
    }
    EXPECT_FALSE(hasBuffers(m_remote));
    EXPECT_EQ(m_profile.syncUpdated(), 8);
    EXPECT_EQ(m_profile.syncFailed(), 1);
    ASSERT_EQ(ends.items.size(), 9u);
    for (const FileItem::Ptr &item : ends.items) {
        const bool isShort = item->localName() == QLatin1String("short.txt");
        EXPECT_EQ(item->isCompleted(), !isShort) << item->localName().toStdString();
        EXPECT_EQ(item->failedCount(), isShort ? 4 : 1) << item->localName().toStdString();
    }
    // One listing checked the nine buffers; only the short one was asked its
    // SIZE: once at its own check, then three times in each resumed attempt
    // (what is there, where to restart, what it became).
    const std::string trace = traces();
    EXPECT_EQ(count(trace, "> MLSD"), 1 + 1) << trace; // the sizes, then the dates after the renames
    EXPECT_EQ(count(trace, "> STOR") + count(trace, "> APPE"), 9 + 3) << trace;
    EXPECT_EQ(count(trace, "> SIZE /short.txt.tidewell_buffer"), 1 + 3 * 3) << trace;
    EXPECT_EQ(count(trace, "> SIZE"), 1 + 3 * 3) << trace;
}

// Deletions are handed out once every transfer has ended, and the uploads a
// worker has parked count as running until their batch is committed: the
// worker commits before it waits, or waits for itself for good.
class UploadsAndDeletions : public UploadCommitBatch, public ::testing::WithParamInterface<int>
{
};

TEST_P(UploadsAndDeletions, EndWithEveryFileSentAndEveryObsoleteOneDeleted)
{
    ASSERT_NO_FATAL_FAILURE(startServer(FtpTestServer::Kind::Pyftpdlib));
    m_profile.setConnectionNumber(GetParam());
    m_profile.setDeleteObsolete(true);
    for (int i = 0; i < 12; ++i) {
        writeFileAt(m_local + QStringLiteral("/d/f%1.txt").arg(i), QByteArray(200 + i, 'x'), recentMinute(10));
        writeFileAt(m_remote + QStringLiteral("/d/old%1.txt").arg(i), "obsolete", recentMinute(60));
    }
    writeFileAt(m_remote + "/gone/x.txt", "obsolete", recentMinute(60));

    runToEnd(RunTypePreviewAndSync, std::chrono::seconds(60));

    EXPECT_EQ(treeOf(m_local), treeOf(m_remote));
    EXPECT_EQ(m_profile.syncAdded(), 12);
    EXPECT_EQ(m_profile.syncDeletd(), 12 + 2);
    EXPECT_EQ(m_profile.syncFailed(), 0);
}

INSTANTIATE_TEST_SUITE_P(Connections, UploadsAndDeletions, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == 1 ? std::string("one") : std::string("four");
                         });

// Stopped while a batch waits for its commit: the buffers already complete
// are renamed (each in one step), the transfer cut off is failed, every item
// taken is booked, logged and announced once, and every file on the server is
// either its old version or the whole new one.
TEST_F(UploadCommitBatch, AStoppedRunCommitsItsParkedUploadsAndBooksEveryItemItTook)
{
    ASSERT_NO_FATAL_FAILURE(startServer(FtpTestServer::Kind::Pyftpdlib));
    m_profile.setConnectionNumber(1);
    const std::string newer = bytes(300000, 7);
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("/d/f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        writeFileAt(m_remote + name, "old", recentMinute(60));
        writeFileAt(m_local + name, QByteArray::fromStdString(newer), recentMinute(10));
    }
    // Stopped once the tenth file is on its way, while nine wait in the
    // batch; the tenth is cut off by the stop.
    QList<FileItem *> started;
    const auto observer =
        NotificationCenter::defaultCenter().addObserver(SyncNotificationPercentChanged, [&](const Notification &n) {
            const FileItem::Ptr item = n.object.value<FileItem::Ptr>();
            if (!item || started.contains(item.get()))
                return;
            started.append(item.get());
            if (started.size() == 10)
                m_profile.setIsCancelled(true);
        });
    Ends ends;

    runToEnd();
    NotificationCenter::defaultCenter().removeObserver(observer);

    for (int i = 0; i < 12; ++i) {
        const std::string there =
            readFile((m_remote + QStringLiteral("/d/f%1.bin").arg(i, 2, 10, QLatin1Char('0'))).toStdString());
        EXPECT_TRUE(there == "old" || there == newer) << i << ": " << there.size() << " bytes";
    }
    EXPECT_FALSE(hasBuffers(m_remote));
    EXPECT_EQ(m_profile.syncUpdated(), 9);
    // The tenth was stopped by the user, which is no failure.
    EXPECT_EQ(m_profile.syncFailed(), 0);
    EXPECT_EQ(ends.items.size(), 10u);
    // The two never taken and the one the stop cut off are still to do.
    EXPECT_EQ(m_profile.pendingItems().size(), 3);
    int whole = 0;
    for (const FileItem::Ptr &item : ends.items) {
        EXPECT_FALSE(item->isSyncing());
        const bool sent = readFile((m_remote + "/d/" + item->localName()).toStdString()) == newer;
        EXPECT_EQ(item->isCompleted(), sent) << item->localName().toStdString();
        whole += sent;
    }
    EXPECT_EQ(whole, m_profile.syncUpdated());
}

// A file rewritten while its buffer waits for the commit: the buffer holds
// the version that was read, whole, and is renamed as it is; resumed with the
// bytes of the new version, it would become a file that never existed here.
TEST_F(UploadCommitBatch, AFileRewrittenWhileItsBufferWaitsIsCommittedAsTheVersionSent)
{
    ASSERT_NO_FATAL_FAILURE(startServer(FtpTestServer::Kind::Pyftpdlib));
    m_profile.setConnectionNumber(1);
    const std::string sent(20000, 'A');
    for (int i = 0; i < 10; ++i)
        writeFileAt(m_local + QStringLiteral("/d/f%1.bin").arg(i), QByteArray::fromStdString(sent), recentMinute(10));
    QList<FileItem *> started;
    const auto observer =
        NotificationCenter::defaultCenter().addObserver(SyncNotificationPercentChanged, [&](const Notification &n) {
            const FileItem::Ptr item = n.object.value<FileItem::Ptr>();
            if (!item || started.contains(item.get()))
                return;
            started.append(item.get());
            if (started.size() == 6)
                writeFileAt(m_local + "/d/f0.bin", QByteArray(30000, 'B'));
        });

    runToEnd();
    NotificationCenter::defaultCenter().removeObserver(observer);

    const std::string there = readFile((m_remote + "/d/f0.bin").toStdString());
    EXPECT_TRUE(there == sent) << there.size() << " bytes, " << there.find('B') << " before the first of the new version";
    EXPECT_EQ(m_profile.syncAdded(), 10 + 1); // the folder too
    EXPECT_FALSE(hasBuffers(m_remote));
}

// More files in one folder than one batch renames: each batch's listing also
// reads the dates of the batch before it, the last batch's are read after it,
// and the next scan lists exactly the dates recorded.
class BatchDates : public UploadCommitBatch, public ::testing::WithParamInterface<FtpTestServer::Kind>
{
};

TEST_P(BatchDates, AreTheDatesTheNextScanListsSoARerunPlansNothing)
{
    ASSERT_NO_FATAL_FAILURE(startServer(GetParam()));
    m_profile.setConnectionNumber(1);
    constexpr int kFiles = 150;
    for (int i = 0; i < kFiles; ++i)
        writeFileAt(m_local + QStringLiteral("/many/f%1.txt").arg(i, 3, 10, QLatin1Char('0')),
                    QByteArray(10 + i, 'x'), recentMinute(30 + i % 7));
    QDir(debugFolder()).removeRecursively();

    runToEnd();

    ASSERT_EQ(treeOf(m_local), treeOf(m_remote));
    ASSERT_EQ(m_profile.syncFailed(), 0);
    std::map<QString, QDateTime> recorded;
    for (const auto &[path, item] : itemsOf(m_profile)) {
        if (!item->isDirectory())
            recorded[path] = item->remoteModification();
    }
    ASSERT_EQ(recorded.size(), size_t(kFiles));
    const std::string trace = traces();
    // A listing per batch, one for the last batch's dates, none of them SIZE.
    EXPECT_EQ(count(trace, "> SIZE"), 0) << trace;

    m_profile.start(RunTypePreview);
    for (const auto &[path, item] : itemsOf(m_profile)) {
        EXPECT_EQ(item->action(), FileItemAction::Skip) << path.toStdString();
        if (!recorded.contains(path))
            continue;
        EXPECT_TRUE(recorded.at(path).isValid()) << path.toStdString();
        EXPECT_EQ(recorded.at(path), item->remoteModification()) << path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, BatchDates,
                         ::testing::Values(FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Kind::Vsftpd),
                         [](const ::testing::TestParamInfo<FtpTestServer::Kind> &info) {
                             return info.param == FtpTestServer::Kind::Vsftpd ? std::string("List")
                                                                              : std::string("Mlsd");
                         });

} // namespace
