/*
 * Tests the profile's scan end to end: the local scan, the breadth-first walk with its filter and
 * stop flag, the merge of remote listings from real servers, failures, cancels and whole runs seen
 * through their state changes. ScanRecord subscribes to the profile's stateChanged signal and to
 * the default notification center, collecting what one scan reports until it is destroyed. treeOf
 * and pathsOf flatten the item tree into a map sorted by path relative to the root, so assertions
 * do not depend on the walk's order. The tests call refreshFilters before scanLocal, and scanLocal
 * before scanRemote.
 */
#include "Model/App/AppConfig.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/LogFile.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/SyncNotifications.h"
#include "Platform/NotificationCenter.h"

#include "ScanTestSupport.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <unistd.h>

using namespace tidewell::test;

namespace {

using States = std::vector<ProfileState>;

// What a scan tells the world: states, listed folders, error messages.
struct ScanRecord
{
    // Subscribes at construction, so a record has to exist before the scan it should see starts.
    explicit ScanRecord(Profile &profile)
    {
        // The direct connection runs the slot in the emitting thread at the moment of emission, so
        // states are appended in emission order without the test running an event loop.
        QObject::connect(
            &profile, &Profile::stateChanged, &m_context, [this](ProfileState state) { states.push_back(state); },
            Qt::DirectConnection);
        NotificationCenter &center = NotificationCenter::defaultCenter();
        // Each observer checks the notification's "profile" entry, so a notification from another
        // profile that reaches this record fails the test instead of being counted.
        m_observers.push_back(center.addObserver(SyncNotificationFolderListed, [this, &profile](const Notification &n) {
            EXPECT_EQ(n.userInfo.value(QStringLiteral("profile")).value<Profile *>(), &profile);
            listed << n.object.value<FileItem::Ptr>()->localPath();
        }));
        m_observers.push_back(
            center.addObserver(SyncErrorMessage, [this, &profile](const Notification &n) {
                EXPECT_EQ(n.userInfo.value(QStringLiteral("profile")).value<Profile *>(), &profile);
                errors << n.object.toString();
            }));
    }
    // Removing the observers here keeps the center from calling lambdas that capture a destroyed
    // record; the Qt connection ends separately, when m_context is destroyed.
    ~ScanRecord()
    {
        for (auto id : m_observers)
            NotificationCenter::defaultCenter().removeObserver(id);
    }

    States states;
    QStringList listed;
    QStringList errors;

private:
    QObject m_context; // ends the connection with the record
    // Ids returned by addObserver, kept only so the destructor can remove them.
    std::vector<NotificationCenter::ObserverId> m_observers;
};

// Every node below the roots by its path relative to the root, with its two sides.
struct Node
{
    // A size of -1 marks the side an entry is missing from, as the assertions below expect of
    // local-only and remote-only entries.
    bool isDirectory;
    qint64 localSize;
    qint64 remoteSize;
};
// The root's own path is cut from each item's local path, so "<root>/sub/b.txt" becomes
// "/sub/b.txt"; the root itself is skipped and a null filter walks every item.
std::map<QString, Node> treeOf(Profile &profile)
{
    std::map<QString, Node> nodes;
    const QString root = profile.rootItems().value(0)->localPath();
    profile.enumerateItemsUsingBlock(nullptr, [&](FileItem *item, bool *) {
        if (!item->isRoot())
            nodes[item->localPath().mid(root.size())] = {item->isDirectory(), item->localSize(), item->remoteSize()};
    });
    return nodes;
}

// Keys come out in the map's sorted order, e.g. "/link" before "/link/linked.txt" before "/sub".
QStringList pathsOf(const std::map<QString, Node> &nodes)
{
    QStringList paths;
    for (const auto &[path, node] : nodes)
        paths << path;
    return paths;
}

// --- Local scan --------------------------------------------------------------

TEST(LocalScanTest, ListsVisibleEntriesBreadthFirstAndFollowsLinksToFoldersOnce)
{
    const QString local = q(makeTempFolder("local"));
    const QString outside = q(makeTempFolder("outside"));
    const QDateTime time = recentMinute(10);
    writeFileAt(local + "/a.txt", "abc", time);
    writeFileAt(local + "/.hidden", "h");
    writeFileAt(local + "/sub/b.txt", "12345", time);
    // Excluded by the "*.tmp" extension filter set below.
    writeFileAt(local + "/skip.tmp", "x");
    // The transfer buffer suffix is left out of the scan without any filter naming it.
    writeFileAt(local + "/half.bin.tidewell_buffer", "x");
    writeFileAt(outside + "/linked.txt", "12");
    // A link to a folder outside the root: it is walked, so "/link/linked.txt" shows up in the
    // tree.
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (local + "/link").toUtf8().constData()), 0);
    // A link whose target is missing stays in the tree as a file with size 0 and no valid
    // modification time.
    ASSERT_EQ(::symlink("/nonexistent/target", (local + "/dangling").toUtf8().constData()), 0);
    // Points back at the root, making a cycle that the scan must break.
    ASSERT_EQ(::symlink("..", (local + "/sub/up").toUtf8().constData()), 0);

    Profile profile;
    profile.setFolders({local, QStringLiteral("/remote")});
    profile.setExclusionExts(QStringLiteral("*.tmp"));
    ScanRecord record(profile);
    profile.refreshFilters();
    profile.scanLocal();

    EXPECT_EQ(record.states, (States{ProfileStateScanningLocal, ProfileStateLocalScanned}));
    EXPECT_FALSE(profile.scanFailed());
    ASSERT_EQ(profile.rootItems().size(), 1);
    const FileItem *root = profile.rootItems().first().get();
    EXPECT_EQ(root->localName(), local);
    EXPECT_EQ(root->remoteName(), QStringLiteral("/remote"));
    EXPECT_EQ(root->localSize(), 0);
    EXPECT_EQ(root->localModification(), FileItem::defaultDate());

    const auto nodes = treeOf(profile);
    // Seven entries: .hidden, skip.tmp and the buffer are absent, while folders and links count
    // like files, matching scannedLocalFiles below.
    EXPECT_EQ(pathsOf(nodes),
              (QStringList{"/a.txt", "/dangling", "/link", "/link/linked.txt", "/sub", "/sub/b.txt", "/sub/up"}));
    EXPECT_EQ(profile.scannedLocalFiles(), 7);
    EXPECT_EQ(nodes.at("/a.txt").localSize, 3);
    EXPECT_EQ(root->findChild("a.txt")->localModification(), time);
    EXPECT_EQ(nodes.at("/link/linked.txt").localSize, 2);
    FileItem *link = root->findChild("link");
    EXPECT_TRUE(link->isDirectory());
    // The link's resolved path is the canonical path of its target.
    EXPECT_EQ(link->resolvedSymlinks(), QFileInfo(outside).canonicalFilePath());
    const FileItem *dangling = root->findChild("dangling");
    EXPECT_FALSE(dangling->isDirectory());
    EXPECT_EQ(dangling->localSize(), 0);
    EXPECT_FALSE(dangling->localModification().isValid());
    // The link back to the root is a folder that is not listed again: it is
    // taken out of the comparison instead of being walked for ever.
    EXPECT_TRUE(nodes.at("/sub/up").isDirectory);
    // Runtime exclusions are absolute local paths, not paths relative to the root.
    EXPECT_EQ(profile.runtimeExclusion(), (QStringList{local + "/sub/up"}));
}

TEST(LocalScanTest, UnreadableLocalRootFailsTheScan)
{
    // A path under a freshly made temporary folder, so it cannot exist.
    const QString missing = q(makeTempFolder("gone")) + "/not-there";
    Profile profile;
    profile.setFolders({missing, QStringLiteral("/remote")});
    ScanRecord record(profile);
    profile.refreshFilters();
    profile.scanLocal();
    // Both scan states are still emitted when the root cannot be read.
    EXPECT_EQ(record.states, (States{ProfileStateScanningLocal, ProfileStateLocalScanned}));
    EXPECT_TRUE(profile.scanFailed());
    // A failed scan also marks the profile cancelled.
    EXPECT_TRUE(profile.isCancelled());
    EXPECT_EQ(record.errors, (QStringList{QStringLiteral("Unable to read local folder \"%1\"").arg(missing)}));
    EXPECT_EQ(profile.rootItems().size(), 1);
    // The root item stays, with localSize -1 for the unreadable side.
    EXPECT_EQ(profile.rootItems().first()->localSize(), -1);
}

// --- The walk ----------------------------------------------------------------

TEST(ItemWalkTest, VisitsBreadthFirstFiltersChildrenAndStopsOneFolderAtATime)
{
    const QString local = q(makeTempFolder("walk"));
    for (const char *path : {"/a/a1", "/a/a2", "/b/b1", "/c"})
        writeFileAt(local + path, "x");
    QDir().mkpath(local + "/a/deep");
    writeFileAt(local + "/a/deep/d1", "x");
    Profile profile;
    profile.setFolders({local, QStringLiteral("/r")});
    profile.refreshFilters();
    profile.scanLocal();
    // The root's children and those of "a" are sorted by name, so the walk order below is fixed;
    // the other folders have one child each.
    for (FileItem *folder : {profile.rootItems().first().get()})
        folder->sortChildren([](const FileItem &x, const FileItem &y) { return x.localName() < y.localName(); });
    profile.rootItems().first()->findChild("a")->sortChildren(
        [](const FileItem &x, const FileItem &y) { return x.localName() < y.localName(); });

    // Records each visited item as a path relative to the root, with "/" for the root itself, and
    // sets the stop flag on the item named stopAt.
    auto walk = [&](const Profile::ItemFilter &filter, const QString &stopAt) {
        QStringList seen;
        profile.enumerateItemsUsingBlock(filter, [&](FileItem *item, bool *stop) {
            seen << (item->isRoot() ? QStringLiteral("/") : item->localPath().mid(local.size()));
            if (item->localName() == stopAt)
                *stop = true;
        });
        return seen;
    };
    // Breadth-first: the root, then all of its children, then their children in order, and
    // "/a/deep/d1" last.
    EXPECT_EQ(walk(nullptr, {}),
              (QStringList{"/", "/a", "/b", "/c", "/a/a1", "/a/a2", "/a/deep", "/b/b1", "/a/deep/d1"}));
    // A stop at the first child of "a" leaves its other children unvisited
    // and unqueued; the walk goes on with "b".
    EXPECT_EQ(walk(nullptr, QStringLiteral("a1")), (QStringList{"/", "/a", "/b", "/c", "/a/a1", "/b/b1"}));
    // A filter takes the children it answers true for out of the tree.
    EXPECT_EQ(walk([](FileItem *item, bool *) { return item->localName() == QLatin1String("a"); }, {}),
              (QStringList{"/", "/b", "/c", "/b/b1"}));
    // The filter removes "a" from the tree itself, not only from this walk.
    EXPECT_EQ(profile.rootItems().first()->findChild("a"), nullptr);
    // A filter that answers true for every child leaves only the root to be visited.
    EXPECT_EQ(walk([](FileItem *, bool *) { return true; }, {}), (QStringList{"/"}));
}

// --- Remote scan against real servers ----------------------------------------

class RemoteScanTest : public ServerScanTest
{
};

TEST_P(RemoteScanTest, MergesEveryRemoteEntryIntoTheLocalTree)
{
    writeFileAt(m_local + "/both.txt", "local");
    writeFileAt(m_local + "/localonly.txt", "l");
    writeFileAt(m_local + "/dir/inner.txt", "i");
    // A local file where the server has a folder.
    writeFileAt(m_local + "/clash", "a file here");
    writeFileAt(m_remote + "/both.txt", "remote side");
    writeFileAt(m_remote + "/dir/inner.txt", "inner");
    writeFileAt(m_remote + "/dir/.hidden", "h");
    writeFileAt(m_remote + "/.profile", "h");
    writeFileAt(m_remote + "/newdir/deep/file.txt", "12");
    // A transfer buffer on the server is ignored just as it is locally.
    writeFileAt(m_remote + "/part.bin.tidewell_buffer", "b");
    writeFileAt(m_remote + "/clash/x.txt", "a folder there");

    ScanRecord record(m_profile);
    scan();
    EXPECT_EQ(record.states, (States{ProfileStateScanningLocal, ProfileStateLocalScanned, ProfileStateScanningRemote,
                                     ProfileStateRemoteScanned}));
    EXPECT_TRUE(record.errors.isEmpty()) << record.errors.join('\n').toStdString();
    EXPECT_FALSE(m_profile.scanFailed());
    const auto nodes = treeOf(m_profile);
    EXPECT_EQ(pathsOf(nodes), (QStringList{"/both.txt", "/clash", "/dir", "/dir/inner.txt", "/localonly.txt", "/newdir",
                                           "/newdir/deep", "/newdir/deep/file.txt"}))
        << "hidden names and transfer buffers are on neither side";
    EXPECT_EQ(nodes.at("/both.txt").localSize, 5);
    // "remote side" is 11 bytes on the server, against 5 for "local".
    EXPECT_EQ(nodes.at("/both.txt").remoteSize, 11);
    EXPECT_EQ(nodes.at("/localonly.txt").remoteSize, -1);
    EXPECT_EQ(nodes.at("/dir/inner.txt").remoteSize, 5);
    EXPECT_EQ(nodes.at("/newdir/deep/file.txt").localSize, -1);
    EXPECT_EQ(nodes.at("/newdir/deep/file.txt").remoteSize, 2);
    // A local file named like a remote folder stays a file and is not listed.
    EXPECT_FALSE(nodes.at("/clash").isDirectory);
    // Seven remote entries: both.txt, clash, dir, dir/inner.txt, newdir, newdir/deep and file.txt;
    // the hidden names and the buffer are not counted, and neither is clash/x.txt, since clash is
    // never listed.
    EXPECT_EQ(m_profile.scannedRemoteFiles(), 7);
    EXPECT_EQ(m_profile.rootItems().first()->remoteSize(), 0);
    // Sorted so that the comparison does not depend on the order in which the folders were listed;
    // clash is absent because it is a file locally.
    record.listed.sort();
    EXPECT_EQ(record.listed, (QStringList{m_local, m_local + "/dir", m_local + "/newdir", m_local + "/newdir/deep"}));
    EXPECT_TRUE(m_profile.runtimeExclusion().isEmpty());

    // A local folder that is a file on the server cannot be listed there:
    // taken out of the comparison, and the scan goes on.
    QFile::remove(m_local + "/clash");
    writeFileAt(m_local + "/clash/y.txt", "y");
    QDir(m_remote + "/clash").removeRecursively();
    writeFileAt(m_remote + "/clash", "file");
    scan();
    EXPECT_FALSE(m_profile.scanFailed());
    // The second scan reuses m_profile without resetting its exclusions, and the list holds just
    // the clashing folder.
    EXPECT_EQ(m_profile.runtimeExclusion(), (QStringList{m_local + "/clash"}));
}

TEST_P(RemoteScanTest, UploadWithoutDeleteObsoleteAddsNothingThatIsOnlyRemote)
{
    writeFileAt(m_local + "/both.txt", "l");
    writeFileAt(m_remote + "/both.txt", "r");
    writeFileAt(m_remote + "/only.txt", "r");
    writeFileAt(m_remote + "/onlydir/x.txt", "r");
    m_profile.setSyncMethod(QStringLiteral("Upload files to FTP server"));
    // Without deleting obsolete files, an upload has no use for entries that exist only on the
    // server.
    m_profile.setDeleteObsolete(false);
    ScanRecord record(m_profile);
    scan();
    EXPECT_EQ(pathsOf(treeOf(m_profile)), (QStringList{"/both.txt"}));
    // Only both.txt is counted, and onlydir is never entered, so only the root is listed.
    EXPECT_EQ(m_profile.scannedRemoteFiles(), 1);
    EXPECT_EQ(record.listed, (QStringList{m_local}));
}

// Runs each RemoteScanTest once per server mode, named by the mode's name.
INSTANTIATE_TEST_SUITE_P(Servers, RemoteScanTest, ::testing::ValuesIn(kServerModes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RemoteScanFailureTest, MissingRemoteRootFailsExceptWhenUploading)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start(serverOptions())) << server.process().log();
    const QString local = q(makeTempFolder("local"));
    writeFileAt(local + "/a.txt", "a");
    Profile profile;
    connectProfile(profile, server, local, QStringLiteral("/missing"));
    // Each pass resets the cancelled and failed flags, which a failure sets, and makes its own
    // record, so the errors and states checked belong to that pass alone.
    for (const char *method : {"Download files from FTP server", "Synchronize both sides"}) {
        profile.setSyncMethod(QString::fromLatin1(method));
        profile.setIsCancelled(false);
        profile.setScanFailed(false);
        ScanRecord record(profile);
        profile.refreshFilters();
        profile.scanLocal();
        profile.scanRemote();
        EXPECT_TRUE(profile.scanFailed()) << method;
        EXPECT_TRUE(profile.isCancelled());
        EXPECT_EQ(record.errors, (QStringList{"Failed to list remote folder \"/missing\""}));
        EXPECT_EQ(record.states, (States{ProfileStateScanningLocal, ProfileStateLocalScanned,
                                         ProfileStateScanningRemote, ProfileStateRemoteScanned}));
    }
    profile.setSyncMethod(QStringLiteral("Upload files to FTP server"));
    profile.setIsCancelled(false);
    profile.setScanFailed(false);
    // The upload pass also clears the exclusions and then expects exactly the root in them.
    profile.setRuntimeExclusion({});
    ScanRecord record(profile);
    profile.refreshFilters();
    profile.scanLocal();
    profile.scanRemote();
    EXPECT_FALSE(profile.scanFailed()) << "an upload creates the remote folder";
    EXPECT_TRUE(record.errors.isEmpty());
    // The missing root keeps remote size -1, and the root goes into the exclusions instead of
    // failing the scan.
    EXPECT_EQ(profile.rootItems().first()->remoteSize(), -1);
    EXPECT_EQ(profile.runtimeExclusion(), (QStringList{local}));
}

// A cancel from another thread is seen between folders: the folder being merged
// is still told, nothing after it is listed, and the scan ends with its state.
TEST(RemoteScanCancelTest, CancelStopsBeforeTheNextFolder)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start(serverOptions())) << server.process().log();
    const QString local = q(makeTempFolder("local"));
    for (const char *path : {"/one/a.txt", "/two/b.txt", "/three/c.txt"})
        writeFileAt(q(server.root()) + path, "x");
    Profile profile;
    connectProfile(profile, server, local);
    profile.setSyncMethod(QStringLiteral("Download files from FTP server"));
    ScanRecord record(profile);
    const auto id = NotificationCenter::defaultCenter().addObserver(
        SyncNotificationFolderListed, [&profile](const Notification &) { profile.setIsCancelled(true); });
    profile.refreshFilters();
    profile.scanLocal();
    profile.scanRemote();
    NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(record.listed, (QStringList{local}));
    EXPECT_EQ(record.states, (States{ProfileStateScanningLocal, ProfileStateLocalScanned, ProfileStateScanningRemote,
                                     ProfileStateRemoteScanned}));
    EXPECT_FALSE(profile.scanFailed());
    // The root's children merged before the cancel stay, but none of them is listed.
    EXPECT_EQ(pathsOf(treeOf(profile)), (QStringList{"/one", "/three", "/two"})) << "the tree so far stays";
}

// --- Whole runs ----------------------------------------------------------------

class ScanRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_local = q(makeTempFolder("local"));
        // The id and name determine the name of the cumulative log file that cumulativeLog reads.
        m_profile.setProfileID(QStringLiteral("4711"));
        m_profile.setName(QStringLiteral("Scans"));
        m_profile.setSyncMethod(QStringLiteral("Synchronize both sides"));
        // The profile is the connection's context, so recording ends when the fixture's profile is
        // destroyed.
        QObject::connect(
            &m_profile, &Profile::stateChanged, &m_profile, [this](ProfileState state) { m_states.push_back(state); },
            Qt::DirectConnection);
    }
    QString cumulativeLog() const
    {
        return logsFolder() + QLatin1Char('/') + LogFile::cumulativeFileName(m_profile.name(), m_profile.profileID());
    }

    Profile m_profile;
    QString m_local;
    States m_states;
};

TEST_F(ScanRunTest, RunsPassTheScanStatesAgainstARealServer)
{
    FtpTestServer server;
    // This test uses the Vsftpd kind of server.
    ASSERT_TRUE(server.start(serverOptions(FtpTestServer::Kind::Vsftpd))) << server.process().log();
    connectProfile(m_profile, server, m_local);
    writeFileAt(q(server.root()) + "/same.txt", "same");
    writeFileAt(m_local + "/same.txt", "same");

    m_profile.start(RunTypePreview);
    EXPECT_EQ(m_states, (States{ProfileStateStarted, ProfileStatePreviewStarted, ProfileStateScanningLocal,
                                ProfileStateLocalScanned, ProfileStateScanningRemote, ProfileStateRemoteScanned,
                                ProfileStateBuildingFileList, ProfileStateFileListBuilt, ProfileStatePreviewEnded,
                                ProfileStateIdle}));
    EXPECT_FALSE(m_profile.scanFailed());
    EXPECT_EQ(m_profile.scannedRemoteFiles(), 1);

    m_states.clear();
    m_profile.start(RunTypePreviewAndSync);
    EXPECT_EQ(m_states, (States{ProfileStateStarted, ProfileStatePreviewStarted, ProfileStateScanningLocal,
                                ProfileStateLocalScanned, ProfileStateScanningRemote, ProfileStateRemoteScanned,
                                ProfileStateBuildingFileList, ProfileStateFileListBuilt, ProfileStatePreviewEnded,
                                ProfileStateSyncStarted, ProfileStateSyncEnded, ProfileStateIdle}));
    EXPECT_TRUE(m_profile.lastSyncSuccess());

    m_states.clear();
    // With fast sync, the preview goes straight from the local scan to building the file list.
    m_profile.setFastSync(true);
    m_profile.start(RunTypePreview);
    EXPECT_EQ(m_states, (States{ProfileStateStarted, ProfileStatePreviewStarted, ProfileStateScanningLocal,
                                ProfileStateLocalScanned, ProfileStateBuildingFileList, ProfileStateFileListBuilt,
                                ProfileStatePreviewEnded, ProfileStateIdle}))
        << "fast sync does not connect";
}

TEST_F(ScanRunTest, FailedConnectionEndsThePreviewAndTheRunFails)
{
    m_profile.setAddress(QStringLiteral("127.0.0.1"));
    m_profile.setPort(1); // nothing listens there
    m_profile.setFolders({m_local, QStringLiteral("/")});

    m_profile.start(RunTypePreviewAndSync);
    // After the failed scan no file list is built, yet the sync still starts and ends, and the run
    // is then recorded as failed.
    EXPECT_EQ(m_states,
              (States{ProfileStateStarted, ProfileStatePreviewStarted, ProfileStateScanningLocal,
                      ProfileStateLocalScanned, ProfileStateScanningRemote, ProfileStateRemoteScanned,
                      ProfileStatePreviewEnded, ProfileStateSyncStarted, ProfileStateSyncEnded, ProfileStateIdle}));
    EXPECT_TRUE(m_profile.scanFailed());
    EXPECT_FALSE(m_profile.lastSyncSuccess());
    const QString log = QString::fromStdString(readFile(cumulativeLog().toStdString()));
    // The reason follows the server's name: here the system's refusal.
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to connect to FTP server \"127.0.0.1\": ")) &&
                log.contains(QStringLiteral("Connection refused\n")))
        << log.toStdString();
}

TEST_F(ScanRunTest, DebugModeKeepsTheScanTraceWithoutThePassword)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start(serverOptions())) << server.process().log();
    connectProfile(m_profile, server, m_local);
    // Debug mode is a global setting, so it is switched off again right after the run.
    AppConfig::defaultConfig().setDebugMode(true);
    m_profile.start(RunTypePreview);
    AppConfig::defaultConfig().setDebugMode(false);
    const QString trace = m_profile.debugLogs();
    // The password is masked in the trace of the PASS command.
    EXPECT_TRUE(trace.contains(QStringLiteral("> PASS ****\n"))) << trace.toStdString();
    EXPECT_TRUE(trace.contains(QStringLiteral("> MLSD\n")));
    EXPECT_FALSE(trace.contains(q(server.password())));
}

} // namespace
