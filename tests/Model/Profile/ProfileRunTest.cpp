/*
 * Tests what a Profile's run does: the states it reports for each run type, cancellation from
 * other threads, how the items of a previewed tree reach transfer workers, which files a run
 * writes (cumulative log, profile file, debug trace, run lock), and how a second concurrent start
 * is refused. The fixture builds a fresh profile with a temporary local folder and a loopback
 * address. StateRecord records every stateChanged emission together with the thread it came on. An
 * optional worker factory hands each item a worker takes to a test callback. Tests steer a run
 * from inside by setting onState, which runs synchronously on whichever thread emits the state.
 */
#include "Model/Profile/Profile.h"

#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/SyncNotifications.h"
#include "Platform/MainThread.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PropertyList.h"

#include "ItemTreeSupport.h"
#include "RunTestSupport.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <sys/wait.h>
#include <unistd.h>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tidewell::test;
using namespace std::chrono_literals;

namespace {

// Every state told to the observers, with the thread it was told on.
struct StateRecord
{
    // Guards states and threads, because emissions can come from the run's thread and from a
    // cancelling thread at the same time.
    std::mutex mutex;
    std::vector<ProfileState> states;
    std::vector<std::thread::id> threads;
    // Hook a test sets to act in the middle of a run. It runs on the emitting thread after the
    // lock is released, so it may call cancel or start, which emit further states, without
    // relocking the non-recursive mutex.
    std::function<void(ProfileState)> onState;

    void attach(Profile &profile)
    {
        // The profile is the connection's context, so replacing m_profile in SetUp drops this
        // connection along with the old profile. The direct connection runs the lambda on the
        // emitting thread, which is what makes the thread ids recorded below meaningful.
        QObject::connect(
            &profile, &Profile::stateChanged, &profile,
            [this](ProfileState state) {
                {
                    std::lock_guard guard(mutex);
                    states.push_back(state);
                    threads.push_back(std::this_thread::get_id());
                }
                // Called outside the locked block above: a nested emission from inside the hook
                // would otherwise deadlock on the mutex.
                if (onState)
                    onState(state);
            },
            Qt::DirectConnection);
    }
};

class ProfileRunTest : public testing::Test
{
public:
    // gtest calls this before each test, and the table-driven test calls it again by hand for each
    // case, so it must reset everything a run leaves behind.
    void SetUp() override
    {
        // Removes the application support folder so that profile files, logs and traces from
        // earlier runs cannot satisfy the existence checks of a later test.
        QDir(applicationSupportFolder()).removeRecursively();
        QFile::remove(QDir::tempPath() + QStringLiteral("/profile-1234.log"));
        {
            // Clearing onState keeps a previous case's hook from firing on the new profile's run.
            std::lock_guard guard(m_record.mutex);
            m_record.states.clear();
            m_record.threads.clear();
            m_record.onState = {};
        }
        m_local = QString::fromStdString(makeTempFolder("local"));
        // The old profile is destroyed here, and with it its stateChanged connection to the
        // record.
        m_profile = std::make_unique<Profile>();
        m_profile->setProfileID(QStringLiteral("1234"));
        m_profile->setName(QStringLiteral("Site"));
        // A two-entry list: the local folder and the remote root. The folder-pair test below shows
        // that a single entry makes the run fail without scanning.
        m_profile->setFolders({m_local, QStringLiteral("/")});
        // No remote listing and no deletions: whatever the scans and the
        // comparison do, an empty local folder plans nothing.
        m_profile->setSyncMethod(QStringLiteral("Download files from FTP server"));
        // With fast sync a preview skips the remote scan: the expected states of the first case
        // have no ScanningRemote, and the remote-scan-failure cases turn fast sync off to get one.
        m_profile->setFastSync(true);
        // A loopback address with the port from closedPort(), so no connection attempt leaves the
        // machine.
        m_profile->setAddress(QStringLiteral("127.0.0.1"));
        m_profile->setPort(closedPort());
        // Attached after the profile is configured, so only states from runs are recorded, not
        // anything the setters might emit.
        m_record.attach(*m_profile);
    }

    // A tree of the last preview: root / {dir / {inner}, file, skipped}.
    void givePreviewedTree()
    {
        // Of the five items, only the three whose action is not Skip (dir, file, inner) are handed
        // to workers. The connection-number test expects exactly 3 handled items in total.
        m_root = makeItem(nullptr, m_local, FileItemAction::Skip, true);
        m_root->setRemoteName(QStringLiteral("/www"));
        m_dir = makeItem(m_root.get(), QStringLiteral("dir"), FileItemAction::AddRemote, true);
        m_file = makeItem(m_root.get(), QStringLiteral("file"), FileItemAction::UpdateRemote);
        m_skipped = makeItem(m_root.get(), QStringLiteral("skipped"), FileItemAction::Skip);
        m_inner = makeItem(m_dir.get(), QStringLiteral("inner"), FileItemAction::DeleteLocal);
        // Emits rootItemsChanged exactly once; the tree-replacement test counts on told being 1
        // right after this call.
        m_profile->setRootItems({m_root});
    }

    // Workers that complete every item they take (or fail it, when told).
    void useWorkers(std::function<void(ScriptedWorker &, FileItem &)> onItem = {})
    {
        // The profile calls this factory once per worker with that worker's index. onItem is
        // captured by value because the factory outlives this call.
        m_profile->setTransferWorkerFactory([this, onItem](Profile &profile, qint64 index) {
            auto worker = std::make_shared<ScriptedWorker>(profile, index, onItem);
            // Workers are kept alive in m_workers so tests can read each worker's m_index and
            // taken list after the run. The lock is there because the factory runs on the run's
            // thread.
            std::lock_guard guard(m_workersLock);
            m_workers.push_back(worker);
            return worker;
        });
    }

    // Returns a copy taken under the lock, so assertions compare a snapshot rather than a vector
    // another thread may still be appending to.
    std::vector<ProfileState> states()
    {
        std::lock_guard guard(m_record.mutex);
        return m_record.states;
    }

    // The profile file, cumulative log and trace paths are derived from the id and name set in
    // SetUp.
    QString profileFile() const { return profilePathForID(QStringLiteral("1234")); }
    QString cumulativeLog() const { return logsFolder() + QStringLiteral("/Site (1234).log"); }
    QString trace() const { return debugFolder() + QStringLiteral("/debug.txt"); }

    QString m_local;
    std::unique_ptr<Profile> m_profile;
    StateRecord m_record;
    // Raw handles to the tree's items so tests can name them in setPendingItems and compare them
    // with rootItemsCopy.
    FileItem::Ptr m_root, m_dir, m_file, m_skipped, m_inner;
    std::mutex m_workersLock;
    std::vector<std::shared_ptr<ScriptedWorker>> m_workers;
};

using States = std::vector<ProfileState>;

// Each case resets the fixture, optionally prepares the profile, and runs start on its own thread
// while the main thread pumps Qt events. It then checks the exact state sequence, that every
// emission came from the run's thread, that the run has ended, and that runType still reports the
// requested type.
TEST_F(ProfileRunTest, RunTypesPassTheirStatesInOrderOnTheRunsThread)
{
    struct Case
    {
        const char *name;
        RunType runType;
        std::function<void(ProfileRunTest &)> prepare;
        States expected;
    };
    // Worked differences between the cases: sync after a preview adds SyncStarted and SyncEnded.
    // Items to transfer tell SyncStarted a second time. An enabled report adds SendingEmail and
    // EmailSent after SyncEnded. An unknown type gives only Started and Idle. A failed remote scan
    // skips BuildingFileList and FileListBuilt but still tells the sync states.
    const std::vector<Case> cases = {
        {"preview only, fast sync",
         RunTypePreview,
         {},
         {ProfileStateStarted, ProfileStatePreviewStarted, ProfileStateScanningLocal, ProfileStateLocalScanned,
          ProfileStateBuildingFileList, ProfileStateFileListBuilt, ProfileStatePreviewEnded, ProfileStateIdle}},
        {"preview and sync, nothing to transfer",
         RunTypePreviewAndSync,
         {},
         {ProfileStateStarted, ProfileStatePreviewStarted, ProfileStateScanningLocal, ProfileStateLocalScanned,
          ProfileStateBuildingFileList, ProfileStateFileListBuilt, ProfileStatePreviewEnded, ProfileStateSyncStarted,
          ProfileStateSyncEnded, ProfileStateIdle}},
        {"sync never previewed",
         RunTypeSync,
         {},
         {ProfileStateStarted, ProfileStateSyncStarted, ProfileStateSyncEnded, ProfileStateIdle}},
        {"sync with items: SyncStarted again before the workers",
         RunTypeSync,
         [](ProfileRunTest &t) {
             // Gives the sync items to transfer and workers that complete every item, so the
             // transfer phase actually starts.
             t.givePreviewedTree();
             t.useWorkers();
         },
         {ProfileStateStarted, ProfileStateSyncStarted, ProfileStateSyncStarted, ProfileStateSyncEnded,
          ProfileStateIdle}},
        {"report e-mail enabled",
         RunTypeSync,
         [](ProfileRunTest &t) { t.m_profile->setNotificationEnabled(true); },
         {ProfileStateStarted, ProfileStateSyncStarted, ProfileStateSyncEnded, ProfileStateSendingEmail,
          ProfileStateEmailSent, ProfileStateIdle}},
        {"unknown run type", static_cast<RunType>(7), {}, {ProfileStateStarted, ProfileStateIdle}},
        {"remote scan that fails",
         RunTypePreviewAndSync,
         [](ProfileRunTest &t) {
             // Fast sync off, so the preview includes the remote scan where the failure is
             // injected.
             t.m_profile->setFastSync(false);
             // What the scan's failure path does when its connection is refused.
             t.m_record.onState = [&t](ProfileState state) {
                 // Runs on the run's thread during the ScanningRemote emission, before the scan
                 // goes on. It sets the same flags a refused connection would, and the expected
                 // states then go from RemoteScanned straight to PreviewEnded.
                 if (state == ProfileStateScanningRemote) {
                     t.m_profile->setScanFailed(true);
                     t.m_profile->setIsCancelled(true);
                 }
             };
         },
         {ProfileStateStarted, ProfileStatePreviewStarted, ProfileStateScanningLocal, ProfileStateLocalScanned,
          ProfileStateScanningRemote, ProfileStateRemoteScanned, ProfileStatePreviewEnded, ProfileStateSyncStarted,
          ProfileStateSyncEnded, ProfileStateIdle}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand because gtest runs SetUp only once per TEST_F, not once per table row.
        SetUp();
        if (c.prepare)
            c.prepare(*this);
        // As a window does: the run on a thread of its own, while the main
        // thread serves the workers' requests.
        std::atomic<bool> done{false};
        // done is atomic because the main thread polls it while this thread sets it.
        std::thread run([&] {
            m_profile->start(c.runType);
            done = true;
        });
        const auto runThread = run.get_id();
        // processEvents waits at most 5 ms per call, so the loop both serves queued requests on
        // the main thread and notices done soon after start returns.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Joined before reading the record, so no emission can still be in flight.
        run.join();
        EXPECT_EQ(states(), c.expected);
        // Includes emissions triggered from inside onState: all of them must come from the thread
        // that called start.
        for (const auto &thread : m_record.threads)
            EXPECT_EQ(thread, runThread);
        EXPECT_FALSE(m_profile->isRunning());
        // runType keeps the requested value after the run is idle, even the out-of-range value 7.
        EXPECT_EQ(m_profile->runType(), c.runType);
    }
}

// start runs on the main thread. The hook spawns a canceller and joins it, so cancel runs to
// completion while the run is blocked inside its PreviewStarted emission.
TEST_F(ProfileRunTest, CancelIsToldOnTheCancellingThreadAndTheRunStillEnds)
{
    std::thread::id cancellingThread;
    m_record.onState = [&](ProfileState state) {
        if (state != ProfileStatePreviewStarted)
            return;
        std::thread canceller([&] {
            cancellingThread = std::this_thread::get_id();
            m_profile->cancel();
        });
        canceller.join();
    };
    m_profile->start(RunTypePreviewAndSync);

    // Cancelling is told right after PreviewStarted. The run still passes its local scan and the
    // preview and sync end states, but builds no file list.
    EXPECT_EQ(states(), (States{ProfileStateStarted, ProfileStatePreviewStarted, ProfileStateCancelling,
                                ProfileStateScanningLocal, ProfileStateLocalScanned, ProfileStatePreviewEnded,
                                ProfileStateSyncStarted, ProfileStateSyncEnded, ProfileStateIdle}));
    // Index 2 is ProfileStateCancelling: that one state is told on the thread that called cancel,
    // not on the run's thread.
    EXPECT_EQ(m_record.threads.at(2), cancellingThread);
    // The cancelled flag outlives the run; the idle-cancel test shows a cancel on an idle profile
    // leaves it false.
    EXPECT_TRUE(m_profile->isCancelled());
    EXPECT_FALSE(m_profile->fileListBuilt());
    EXPECT_FALSE(m_profile->isRunning());
}

// The first sync runs to completion. The record is then emptied, so that anything recorded
// afterwards comes only from the late cancel and the next run.
TEST_F(ProfileRunTest, CancelOfAnIdleProfileLeavesItIdleAndRunnable)
{
    givePreviewedTree();
    useWorkers();
    m_profile->start(RunTypeSync);
    m_record.states.clear();

    // A stop that arrives after the run ended, from another thread.
    std::thread([&] { m_profile->cancel(); }).join();
    // A cancel on an idle profile tells no state and does not set the cancelled flag, so the next
    // start is not born cancelled.
    EXPECT_EQ(m_profile->state(), ProfileStateIdle);
    EXPECT_FALSE(m_profile->isRunning());
    EXPECT_FALSE(m_profile->isCancelled());
    EXPECT_TRUE(states().empty());

    m_profile->start(RunTypePreview);
    EXPECT_EQ(states(), (States{ProfileStateStarted, ProfileStatePreviewStarted, ProfileStateScanningLocal,
                                ProfileStateLocalScanned, ProfileStateBuildingFileList, ProfileStateFileListBuilt,
                                ProfileStatePreviewEnded, ProfileStateIdle}));
}

// One connection means one worker takes the three items one at a time, each taking 50 ms. Cancel
// must return only after the item in progress is finished: exactly 1 item handled, 2 left pending,
// and no item started after cancel returned.
TEST_F(ProfileRunTest, CancelDuringTransfersStopsBetweenItemsAndWaitsForTheWorkers)
{
    givePreviewedTree();
    m_profile->setConnectionNumber(1);
    std::atomic<int> handled{0};
    std::atomic<bool> workerRunning{false};
    std::atomic<bool> cancelReturned{false};
    std::atomic<bool> workerRanAfterCancelReturned{false};
    // The callback's flags let the canceller time its call and detect any work done after cancel
    // has returned.
    useWorkers([&](ScriptedWorker &, FileItem &item) {
        workerRunning = true;
        std::this_thread::sleep_for(50ms);
        // Set if the worker handles an item after cancel returned, which the test expects never to
        // happen.
        if (cancelReturned)
            workerRanAfterCancelReturned = true;
        item.setIsCompleted(true);
        ++handled;
        workerRunning = false;
    });
    std::thread canceller;
    m_record.onState = [&](ProfileState state) {
        // The first SyncStarted starts a canceller thread. It is not joined here, because the run
        // must go on into its transfers. The joinable check keeps the second SyncStarted from
        // starting another.
        if (state == ProfileStateSyncStarted && !canceller.joinable()) {
            // Cancel once the first item is being worked on.
            canceller = std::thread([&] {
                // Waits until the single worker has started its first item, so the cancel lands
                // while an item is being worked on.
                while (handled == 0 && !workerRunning)
                    std::this_thread::sleep_for(1ms);
                m_profile->cancel();
                EXPECT_FALSE(workerRunning);
                // The cancel has emptied the transfer queue by the time it returns.
                EXPECT_EQ(m_profile->fileTransferQueue()->operationCount(), 0);
                cancelReturned = true;
            });
        }
    };
    // The command-line run: on the main thread, which must keep serving the
    // worker's requests for items while it waits.
    m_profile->start(RunTypeSync);
    // Joined only after start returns: the canceller's checks and the run's wait for the worker
    // happen while both are live.
    canceller.join();

    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(workerRanAfterCancelReturned);
    // Three transferable items minus the one handled leaves 2: file and inner.
    EXPECT_EQ(m_profile->pendingItems().size(), 2);
    const States seen = states();
    EXPECT_EQ(seen.back(), ProfileStateIdle);
    EXPECT_NE(std::find(seen.begin(), seen.end(), ProfileStateCancelling), seen.end());
}

// The callback records each taken item's name and completes every item except "file". The first
// sync takes the items level by level: dir and file under the root, then inner under dir, and
// skipped not at all. The second sync of the same tree takes only the incomplete "file".
TEST_F(ProfileRunTest, ItemsAreQueuedBreadthFirstAndCompletedOnesAreNotQueuedAgain)
{
    givePreviewedTree();
    std::vector<QString> taken;
    useWorkers([&](ScriptedWorker &, FileItem &item) {
        taken.push_back(item.localName());
        // The first phase completes everything but the file.
        item.setIsCompleted(item.localName() != QStringLiteral("file"));
    });
    m_profile->start(RunTypeSync);
    // The order is fixed because the fixture keeps the default single connection, so one worker
    // takes the items one after another.
    EXPECT_EQ(taken, (std::vector<QString>{"dir", "file", "inner"}));

    // A later run of the same tree retries only what did not complete.
    taken.clear();
    m_profile->start(RunTypeSync);
    EXPECT_EQ(taken, (std::vector<QString>{"file"}));
}

// Pending items, when set, decide what a sync transfers: only inner is taken, not the whole tree.
// A run cancelled at Started creates no worker and keeps its pending item. A later preview then
// clears the pending list.
TEST_F(ProfileRunTest, ItemsLeftPendingByACancelledPhaseAreContinuedOnlyBySync)
{
    givePreviewedTree();
    std::vector<QString> taken;
    useWorkers([&](ScriptedWorker &, FileItem &item) {
        taken.push_back(item.localName());
        item.setIsCompleted(true);
    });
    m_profile->setPendingItems({FileItem::Ptr(m_inner.get())});
    m_profile->start(RunTypeSync);
    EXPECT_EQ(taken, (std::vector<QString>{"inner"}));

    // A run cancelled before its transfers start keeps them for later and
    // starts no worker.
    m_profile->setPendingItems({FileItem::Ptr(m_file.get())});
    // Emptied so that the empty check below refers only to the cancelled run.
    m_workers.clear();
    // The cancel is joined inside the Started emission, so it happens before any transfer can
    // begin.
    m_record.onState = [this](ProfileState state) {
        if (state == ProfileStateStarted)
            std::thread([this] { m_profile->cancel(); }).join();
    };
    m_profile->start(RunTypeSync);
    EXPECT_TRUE(m_workers.empty());
    EXPECT_EQ(m_profile->pendingItems().size(), 1);

    m_record.onState = {};
    m_profile->start(RunTypePreview);
    // A new preview replaces the plan, so nothing carried over from the cancelled run remains
    // pending.
    EXPECT_TRUE(m_profile->pendingItems().isEmpty());
}

// The worker count follows connectionNumber, with at least one worker: 3 gives indexes 0,1,2, and
// 1, 0 or -2 give index 0 only. In every case the workers together take all 3 transferable items.
TEST_F(ProfileRunTest, ConnectionNumberGivesTheWorkersAndAtLeastOne)
{
    for (const auto &[connections, expected] :
         std::vector<std::pair<qint64, std::vector<qint64>>>{{3, {0, 1, 2}}, {1, {0}}, {0, {0}}, {-2, {0}}}) {
        SCOPED_TRACE(connections);
        // A fresh tree each round, because the previous round's items are completed and would not
        // be queued again.
        givePreviewedTree();
        m_workers.clear();
        useWorkers([](ScriptedWorker &, FileItem &item) { item.setIsCompleted(true); });
        m_profile->setConnectionNumber(connections);
        m_profile->start(RunTypeSync);

        std::vector<qint64> indexes;
        qint64 handled = 0;
        for (const auto &worker : m_workers) {
            indexes.push_back(worker->m_index);
            // Sums the items each worker took, to show the items were shared among the workers
            // rather than duplicated.
            handled += qint64(worker->taken.size());
        }
        EXPECT_EQ(indexes, expected);
        EXPECT_EQ(handled, 3);
    }
}

// Each worker writes its item to the run's log and counts one addition. The log is open by Started
// and closed after the run. The cumulative log holds the profile header, the item line with its
// remote path (root /www plus dir), and the summary line. The last sync is marked successful in
// memory and in the profile file.
TEST_F(ProfileRunTest, SynchronisingRunWritesLogLastSyncAndProfileFile)
{
    givePreviewedTree();
    useWorkers([](ScriptedWorker &worker, FileItem &item) {
        item.setIsCompleted(true);
        worker.m_profile.logFile().writeFileItem(item);
        worker.m_profile.addSyncAdded(1);
    });
    // Taken one second early, leaving slack for how the stored date is rounded.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    bool logOpenAtStart = false;
    m_record.onState = [&](ProfileState state) {
        if (state == ProfileStateStarted)
            logOpenAtStart = m_profile->logFile().isOpen();
    };
    m_profile->start(RunTypeSync);

    EXPECT_TRUE(logOpenAtStart);
    EXPECT_FALSE(m_profile->logFile().isOpen());
    const QString log = QString::fromStdString(readFile(cumulativeLog().toStdString()));
    // The header starts with two newlines, separating this run's entry from any earlier one in the
    // same file.
    EXPECT_TRUE(log.startsWith(QStringLiteral("\n\nPROFILE: \"Site\"\n\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[Add Remote] [OK] /www/dir\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("===== %1 =====\n").arg(m_profile->syncSummary())));

    EXPECT_TRUE(m_profile->lastSyncSuccess());
    EXPECT_GE(m_profile->lastSyncDate(), before);
    const auto file = PropertyList::readFile(profileFile());
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->value(QStringLiteral("LastSyncSuccess")), QVariant(true));
    EXPECT_GE(file->value(QStringLiteral("LastSyncDate")).toDateTime(), before);
    // No trace file, because nothing was added to the debug logs during this run.
    EXPECT_FALSE(QFile::exists(trace()));
}

// One failed item makes the last sync unsuccessful. A sync that completes every item makes it
// successful again. A failed remote scan makes it unsuccessful, leaves no file list, and is
// written to the profile file.
TEST_F(ProfileRunTest, LastSyncSuccessIsFalseAfterAFailedItemOrAFailedScan)
{
    givePreviewedTree();
    // This worker counts a failure and does not complete its item, so the next sync retries the
    // same items.
    useWorkers([](ScriptedWorker &worker, FileItem &) { worker.m_profile.addSyncFailed(1); });
    m_profile->start(RunTypeSync);
    EXPECT_FALSE(m_profile->lastSyncSuccess());

    m_workers.clear();
    useWorkers([](ScriptedWorker &, FileItem &item) { item.setIsCompleted(true); });
    m_profile->start(RunTypeSync);
    EXPECT_TRUE(m_profile->lastSyncSuccess());

    // Fast sync off, so the hook below can make the remote scan fail.
    m_profile->setFastSync(false);
    m_record.onState = [this](ProfileState state) {
        if (state == ProfileStateScanningRemote) {
            m_profile->setScanFailed(true);
            m_profile->setIsCancelled(true);
        }
    };
    m_profile->start(RunTypePreviewAndSync);
    EXPECT_FALSE(m_profile->lastSyncSuccess());
    EXPECT_FALSE(m_profile->fileListBuilt());
    EXPECT_FALSE(PropertyList::readFile(profileFile())->value(QStringLiteral("LastSyncSuccess")).toBool());
}

// A preview alone writes no profile file, no cumulative log, no temporary run log and no last-sync
// date. It does write the debug text recorded during the run to the trace file, unreadable by
// group and others. The hook's appended line stands for a traced command.
TEST_F(ProfileRunTest, PreviewOnlyWritesNoLogNoProfileFileButItsTrace)
{
    m_record.onState = [this](ProfileState state) {
        if (state == ProfileStateLocalScanned)
            m_profile->setDebugLogs(m_profile->debugLogs() + QStringLiteral("12:00:00> USER me\n"));
    };
    m_profile->start(RunTypePreview);

    EXPECT_FALSE(QFile::exists(profileFile()));
    EXPECT_FALSE(QFile::exists(cumulativeLog()));
    EXPECT_FALSE(QFile::exists(QDir::tempPath() + QStringLiteral("/profile-1234.log")));
    EXPECT_FALSE(m_profile->lastSyncDate().isValid());
    EXPECT_EQ(readFile(trace().toStdString()), "12:00:00> USER me\n");
    EXPECT_FALSE(QFile::permissions(trace()).testAnyFlags(QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

// The trace holds exactly what this run recorded. Once the Debug folder is removed, the next run
// records nothing: its debug logs are empty and no trace file appears, so the earlier run's text
// is not carried over.
TEST_F(ProfileRunTest, ARunWritesOnlyTheTraceItRecorded)
{
    m_record.onState = [this](ProfileState state) {
        if (state == ProfileStateLocalScanned)
            m_profile->setDebugLogs(m_profile->debugLogs() + QStringLiteral("traced\n"));
    };
    m_profile->start(RunTypePreviewAndSync);
    ASSERT_EQ(readFile(trace().toStdString()), "traced\n");

    // Debug mode switched off: the Debug folder is deleted, nothing is traced.
    QDir(debugFolder()).removeRecursively();
    m_record.onState = {};
    m_profile->start(RunTypePreviewAndSync);
    EXPECT_TRUE(m_profile->debugLogs().isEmpty());
    EXPECT_FALSE(QFile::exists(trace()));
}

TEST_F(ProfileRunTest, ATreeIsJudgedOnlyWhenItsOwnComparisonRan)
{
    // Whatever the comparison said of the last tree, a preview that stops
    // before its comparison leaves a tree that must not move the snapshot.
    m_profile->start(RunTypePreview);
    // The preview just above built a file list. This cancel, at LocalScanned, stops the next run
    // before its comparison, and that tree must then report no built file list.
    m_record.onState = [this](ProfileState state) {
        if (state == ProfileStateLocalScanned)
            std::thread([this] { m_profile->cancel(); }).join();
    };
    m_profile->start(RunTypePreviewAndSync);
    EXPECT_FALSE(m_profile->fileListBuilt());

    m_record.onState = {};
    m_profile->start(RunTypePreview);
    // Dropping the preview also clears fileListBuilt, even though the preview before it built one.
    m_profile->removePreview();
    EXPECT_FALSE(m_profile->fileListBuilt());
}

// A second start from another thread during PreviewStarted returns false with a refusal text, and
// the first run finishes its full sequence. Then four threads start at once, and the recorded
// Started and Idle states must alternate with no overlap.
TEST_F(ProfileRunTest, ASecondStartIsRefusedWhileTheProfileRunsAndTheRunGoesOn)
{
    bool refused = false;
    QString refusal;
    m_record.onState = [&](ProfileState state) {
        if (state != ProfileStatePreviewStarted)
            return;
        // The second click of a quick double click, on another queue thread.
        std::thread([&] { refused = !m_profile->start(RunTypePreviewAndSync, &refusal); }).join();
    };
    EXPECT_TRUE(m_profile->start(RunTypePreview));
    EXPECT_TRUE(refused);
    EXPECT_EQ(refusal, QStringLiteral("The profile \"Site\" is running already."));
    EXPECT_EQ(states(), (States{ProfileStateStarted, ProfileStatePreviewStarted, ProfileStateScanningLocal,
                                ProfileStateLocalScanned, ProfileStateBuildingFileList, ProfileStateFileListBuilt,
                                ProfileStatePreviewEnded, ProfileStateIdle}));

    // Of several starts at once exactly one runs.
    m_record.onState = {};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { started += m_profile->start(RunTypePreview) ? 1 : 0; });
    for (auto &thread : threads)
        thread.join();
    EXPECT_GE(started.load(), 1);
    // All threads have been joined; the lock only keeps the read consistent with the record's own
    // rule.
    std::lock_guard guard(m_record.mutex);
    // Every run that started told its start and its end, and no start came
    // between the start and the end of another.
    std::vector<ProfileState> startsAndEnds;
    for (ProfileState state : m_record.states)
        if (state == ProfileStateStarted || state == ProfileStateIdle)
            startsAndEnds.push_back(state);
    // The extra 1 is the first preview of this test, whose Started and Idle are still in the
    // record.
    ASSERT_EQ(startsAndEnds.size(), size_t(2 * (started.load() + 1)));
    for (size_t i = 0; i < startsAndEnds.size(); ++i)
        EXPECT_EQ(startsAndEnds[i], i % 2 == 0 ? ProfileStateStarted : ProfileStateIdle);
}

// The run lock is the file <id>.lock in the profiles folder. While another lock holder has it,
// start fails with a refusal that is also posted as a SyncErrorMessage notification, and it tells
// no state and writes no files. Once released, runs start and release the lock themselves. A lock
// naming a process that no longer exists is taken over and removed.
TEST_F(ProfileRunTest, AProfileRunningInAnotherProcessIsNotStarted)
{
    // The lock a run in another process holds (this process stands in for it:
    // a lock file is held as long as the process that wrote it lives).
    QLockFile other(profilesFolder() + QStringLiteral("/1234.lock"));
    // A timeout of 0 means the attempt does not wait; the lock file must be free at this point.
    ASSERT_TRUE(other.tryLock(0));
    QStringList messages;
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        SyncErrorMessage, [&](const Notification &n) { messages.append(n.object.toString()); });
    QString refusal;
    EXPECT_FALSE(m_profile->start(RunTypePreviewAndSync, &refusal));
    NotificationCenter::defaultCenter().removeObserver(observer);
    EXPECT_EQ(refusal, QStringLiteral("The profile \"Site\" is running in another Tidewell process."));
    EXPECT_EQ(messages, QStringList{refusal});
    EXPECT_TRUE(states().empty());
    EXPECT_FALSE(QFile::exists(profileFile()));
    EXPECT_FALSE(QFile::exists(cumulativeLog()));

    other.unlock();
    EXPECT_TRUE(m_profile->start(RunTypePreviewAndSync));
    EXPECT_TRUE(QFile::exists(profileFile()));
    // The run let go of its own lock: the next one starts too.
    EXPECT_TRUE(m_profile->start(RunTypePreview));

    // A lock that a killed run left behind names a process that is gone: it
    // does not keep the profile from running for good.
    const QString lockPath = profilesFolder() + QStringLiteral("/1234.lock");
    // Taken again only to produce a lock file in QLockFile's own format, whose lines are then read
    // and reused.
    ASSERT_TRUE(other.tryLock(0));
    QFile held(lockPath);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = held.readAll().split('\n');
    held.close();
    // Unlocking removes the file; it is written back below with its first line changed.
    other.unlock();
    // The child exits at once with _exit, so it runs none of the test process's exit handlers.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    // Reaping the child makes its pid name a process that no longer exists.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // The first line of the lock file holds the holder's pid; here it becomes the dead child's.
    lines[0] = QByteArray::number(child);
    QFile left(lockPath);
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write(lines.join('\n'));
    left.close();
    EXPECT_TRUE(m_profile->start(RunTypePreview, &refusal)) << refusal.toStdString();
    // The run replaced the stale lock with its own and removed that at its end.
    EXPECT_FALSE(QFile::exists(lockPath));
}

// The lock file's mode is read while the run is in its PreviewStarted emission, which is when the
// lock is held. A mode is set only if the file exists then, so the has_value assertion also shows
// the lock is present during the run.
TEST_F(ProfileRunTest, TheRunLockIsForTheUserAlone)
{
    const QString lockPath = profilesFolder() + QStringLiteral("/1234.lock");
    std::optional<unsigned> mode;
    m_record.onState = [&](ProfileState state) {
        struct stat st
        {
        };
        if (state == ProfileStatePreviewStarted && ::stat(QFile::encodeName(lockPath).constData(), &st) == 0)
            mode = st.st_mode & 0777;
    };
    ASSERT_TRUE(m_profile->start(RunTypePreview));
    ASSERT_TRUE(mode.has_value());
    EXPECT_EQ(*mode, 0600u);
}

TEST_F(ProfileRunTest, AProfileRemovedWhileItRunsIsNotWrittenAgainAtTheEnd)
{
    // Saved first so there is a profile file for the remove to delete.
    ASSERT_TRUE(m_profile->save());
    m_record.onState = [&](ProfileState state) {
        // The guard removes the profile only once, however many SyncStarted states the run tells.
        if (state == ProfileStateSyncStarted && !m_profile->isRemoved())
            EXPECT_TRUE(m_profile->remove());
    };
    EXPECT_TRUE(m_profile->start(RunTypePreviewAndSync));
    EXPECT_TRUE(m_profile->isRemoved());
    // The end-of-run save of the last sync does not recreate the file of a removed profile.
    EXPECT_FALSE(QFile::exists(profileFile()));
    // The run's own record stays, as a deleted profile's snapshot and logs do.
    EXPECT_TRUE(QFile::exists(cumulativeLog()));
}

// A window shows the tree of the last preview: it must hear when the tree is
// replaced or dropped, and a dropped plan must leave nothing pending.
TEST_F(ProfileRunTest, ReplacingOrDroppingTheTreeIsToldAndDropsThePendingPlan)
{
    // Counted atomically and through a direct connection, because the run may replace the tree on
    // its own thread.
    std::atomic<int> told{0};
    QObject context;
    QObject::connect(
        m_profile.get(), &Profile::rootItemsChanged, &context, [&told] { ++told; }, Qt::DirectConnection);
    givePreviewedTree();
    EXPECT_EQ(told.load(), 1);
    // rootItemsCopy hands back the same item pointers that were set.
    EXPECT_EQ(m_profile->rootItemsCopy(), QList<FileItem::Ptr>{m_root});

    // The pending plan is made of items from the tree about to be dropped.
    m_profile->setPendingItems({m_file, m_inner});
    m_profile->removePreview();
    EXPECT_EQ(told.load(), 2);
    EXPECT_TRUE(m_profile->rootItemsCopy().isEmpty());
    EXPECT_TRUE(m_profile->pendingItems().isEmpty());

    // The preview's local scan puts a new tree in place.
    m_profile->start(RunTypePreview);
    // At least one more notice: the run may replace the tree more than once.
    EXPECT_GE(told.load(), 3);
    ASSERT_EQ(m_profile->rootItemsCopy().size(), 1);
    // The new root is named after the local folder, the first entry of the folder list.
    EXPECT_EQ(m_profile->rootItemsCopy().first()->localName(), m_local);
}

// With only a local folder and no remote one, the run scans nothing. Only the start and end states
// of preview and sync are told, scanFailed is set, the last sync is unsuccessful, and the error
// goes both to the SyncErrorMessage notification and to the cumulative log.
TEST_F(ProfileRunTest, AProfileWithoutItsFolderPairFailsWithoutScanning)
{
    QStringList messages;
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("SyncErrorMessage"), [&](const Notification &n) { messages.append(n.object.toString()); });
    m_profile->setFolders({m_local});
    m_profile->start(RunTypePreviewAndSync);
    NotificationCenter::defaultCenter().removeObserver(observer);

    EXPECT_EQ(states(), (States{ProfileStateStarted, ProfileStatePreviewStarted, ProfileStatePreviewEnded,
                                ProfileStateSyncStarted, ProfileStateSyncEnded, ProfileStateIdle}));
    EXPECT_TRUE(m_profile->scanFailed());
    EXPECT_FALSE(m_profile->lastSyncSuccess());
    EXPECT_TRUE(m_profile->rootItems().isEmpty());
    const QString message = QStringLiteral("Unable to sync: the profile has no local and remote folder");
    EXPECT_EQ(messages, QStringList{message});
    EXPECT_TRUE(QString::fromStdString(readFile(cumulativeLog().toStdString())).contains(message + "\n"));
}

TEST(ProfileFigures, FiguresTakeEveryCounterAndTheStartOfTheRun)
{
    // No fixture: a profile with no id and no folders.
    Profile profile;
    // A preview without folders sets the start date and writes nothing.
    profile.start(RunTypePreview);
    profile.setScanAdded(1);
    profile.setScanUpdated(2);
    profile.setScanDeleted(3);
    profile.setScanSkipped(4);
    profile.setBytesToSync(5000);
    profile.setSyncAdded(6);
    profile.setSyncUpdated(7);
    profile.setSyncDeletd(8);
    profile.setSyncFailed(9);
    profile.setBytesSynced(1000);
    const RunFigures figures = profile.figures();
    EXPECT_EQ((std::vector<qint64>{figures.scanAdded, figures.scanUpdated, figures.scanDeleted, figures.scanSkipped,
                                   figures.bytesToSync, figures.syncAdded, figures.syncUpdated, figures.syncDeletd,
                                   figures.syncFailed, figures.bytesSynced}),
              (std::vector<qint64>{1, 2, 3, 4, 5000, 6, 7, 8, 9, 1000}));
    EXPECT_EQ(figures.scannedLocalFiles, profile.scannedLocalFiles());
    EXPECT_EQ(figures.scannedRemoteFiles, profile.scannedRemoteFiles());
    EXPECT_EQ(figures.startDate, profile.startDate());
    // bytesSynced 1000 of bytesToSync 5000 gives 20.
    EXPECT_EQ(profile.percent(), 20);
    // Total 10 is the scan counts 1+2+3+4. Each pair is synced over scanned, such as Added 6/1.
    // Failed shows the sync failure count, 9.
    EXPECT_EQ(profile.syncSummary(),
              QStringLiteral("Total 10 (Added 6/1, Updated 7/2, Deleted 8/3, Skipped 4, Failed 9)"));
    // 21 is the synced 6+7+8 and 6 is the scanned 1+2+3 without the skipped; the failed items are
    // not counted.
    EXPECT_TRUE(profile.progress().startsWith(QStringLiteral("21 of 6, 20%, ")));
}

} // namespace
