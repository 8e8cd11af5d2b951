/*
 * Checks that each post of a name reaches every observer of that name, synchronously on the
 * posting thread and in the order the observers were added. It also pins down the removal rules
 * that matter under threads: removing twice does nothing more, a removal waits for a handler
 * already running on another thread, and a handler may remove itself. A main-thread removal must
 * keep serving MainThread::runSync, and under heavy add and remove churn no handler may run after
 * its removeObserver returned. Each threaded test starts a Watchdog, so a deadlock fails the test
 * instead of hanging it.
 */
#include "Platform/NotificationCenter.h"
#include "Platform/MainThread.h"

#include "ThreadTestSupport.h"

#include <QObject>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

using namespace tidewell::test;

namespace {

// Stands for an engine class that is not a QObject (a FileItem).
struct PlainItem
{
    // Lets the handler show which item came through n.object.
    QString name;
};

} // namespace

TEST(NotificationCenter, deliversToEveryObserverOfTheNameInOrderOnThePostingThread)
{
    NotificationCenter center;
    // The item is not a QObject, so the handler gets it back from the QVariant as a plain pointer
    // and reads its name.
    PlainItem item{QStringLiteral("a.txt")};
    QObject profile;
    std::vector<QString> calls;
    std::thread::id handlerThread;
    const auto first = center.addObserver(QStringLiteral("SyncNotificationFileEnd"), [&](const Notification &n) {
        calls.push_back("first:" + n.object.value<PlainItem *>()->name);
        handlerThread = std::this_thread::get_id();
    });
    const auto second = center.addObserver(QStringLiteral("SyncNotificationFileEnd"), [&](const Notification &n) {
        calls.push_back("second:" + n.name);
        EXPECT_EQ(n.userInfo.value("profile").value<QObject *>(), &profile);
    });
    const auto other = center.addObserver(QStringLiteral("SyncErrorMessage"), [&](const Notification &n) {
        calls.push_back("error:" + n.object.toString());
    });

    // Posting from a separate thread lets the check inside compare the handler's thread with the
    // poster's.
    std::thread poster([&] {
        center.post(QStringLiteral("SyncNotificationFileEnd"), QVariant::fromValue(&item),
                    {{"profile", QVariant::fromValue(&profile)}});
        // handlerThread was set by the first handler, so equality shows that post ran the handlers
        // inline before it returned.
        EXPECT_EQ(handlerThread, std::this_thread::get_id());
    });
    poster.join();
    // The later posts come after join, so the calls vector is never written by two threads at
    // once.
    center.post(QStringLiteral("SyncErrorMessage"), QStringLiteral("Connect failed"));
    // A name with no observers must add nothing, which leaves calls at exactly three entries.
    center.post(QStringLiteral("NobodyListens"));
    EXPECT_EQ(calls, (std::vector<QString>{"first:a.txt", "second:SyncNotificationFileEnd", "error:Connect failed"}));

    center.removeObserver(first);
    center.removeObserver(first); // a second removal is harmless
    calls.clear();
    center.post(QStringLiteral("SyncNotificationFileEnd"), QVariant::fromValue(&item),
                {{"profile", QVariant::fromValue(&profile)}});
    EXPECT_EQ(calls, (std::vector<QString>{"second:SyncNotificationFileEnd"}));
    center.removeObserver(second);
    center.removeObserver(other);
}

TEST(NotificationCenter, removalWaitsForAHandlerRunningOnAnotherThread)
{
    Watchdog watchdog("removal waits");
    NotificationCenter center;
    Signal entered;
    Signal release;
    std::atomic<bool> handlerDone{false};
    // The handler blocks until released, so it is still running when the removal starts.
    const auto id = center.addObserver(QStringLiteral("n"), [&](const Notification &) {
        entered.raise();
        release.wait();
        handlerDone = true;
    });
    std::thread poster([&] { center.post(QStringLiteral("n")); });
    // Starting the remover only after the handler entered makes the removal overlap a running
    // handler.
    entered.wait();

    Signal removed;
    bool handlerDoneWhenRemoved = false;
    std::thread remover([&] {
        center.removeObserver(id);
        // Read at once after removeObserver returns: true only if the removal waited for the
        // handler to end.
        handlerDoneWhenRemoved = handlerDone.load();
        removed.raise();
    });
    // A removal that does not wait returns while the handler still hangs.
    EXPECT_FALSE(removed.waitFor(std::chrono::milliseconds(100)));
    // Released only after the 100 ms check, which lets the handler and then the waiting removal
    // finish.
    release.raise();
    remover.join();
    poster.join();
    EXPECT_TRUE(handlerDoneWhenRemoved);
}

TEST(NotificationCenter, handlerMayRemoveItselfAndMainThreadRemovalServesTheMainThread)
{
    Watchdog watchdog("self removal and main-thread removal");
    NotificationCenter center;
    int calls = 0;
    // The lambda captures self by reference, so when it runs it sees the id assigned on the next
    // line.
    NotificationCenter::ObserverId self = 0;
    self = center.addObserver(QStringLiteral("once"), [&](const Notification &) {
        ++calls;
        center.removeObserver(self);
    });
    center.post(QStringLiteral("once"));
    // The second post must find no observer, which leaves calls at 1. A removal that waited for
    // its own running handler would deadlock here instead.
    center.post(QStringLiteral("once"));
    EXPECT_EQ(calls, 1);

    // A window's handler hands its work to the main thread synchronously while
    // the main thread removes that observer.
    Signal entered;
    std::atomic<bool> servedOnMain{false};
    const auto id = center.addObserver(QStringLiteral("progress"), [&](const Notification &) {
        entered.raise();
        // runSync needs the main thread, which at that moment is inside removeObserver waiting for
        // this handler, so the removal has to serve it.
        MainThread::runSync([&] { servedOnMain = MainThread::isCurrent(); });
    });
    std::thread worker([&] { center.post(QStringLiteral("progress")); });
    // Removing only after entered makes the main-thread removal overlap the handler's runSync.
    entered.wait();
    center.removeObserver(id);
    worker.join();
    EXPECT_TRUE(servedOnMain.load());
}

TEST(NotificationCenter, manyPostersWhileObserversComeAndGo)
{
    Watchdog watchdog("stress", std::chrono::seconds(60));
    NotificationCenter center;
    std::atomic<long> steadyCalls{0};
    const auto steady = center.addObserver(QStringLiteral("tick"), [&](const Notification &) { ++steadyCalls; });

    // Each transient observer guards an object that dies right after removal; a
    // handler call after removeObserver returned counts as a use after removal.
    std::atomic<long> callsAfterRemoval{0};
    std::atomic<bool> stop{false};
    auto churn = [&] {
        while (!stop.load()) {
            // Shared ownership keeps the flag alive inside the handler copy after this loop
            // iteration ends.
            auto alive = std::make_shared<std::atomic<bool>>(true);
            const auto id = center.addObserver(QStringLiteral("tick"), [&, alive](const Notification &) {
                if (!alive->load())
                    ++callsAfterRemoval;
            });
            std::this_thread::yield();
            center.removeObserver(id);
            // Cleared only after removeObserver returned, so a handler that sees false ran after
            // its removal.
            alive->store(false);
        }
    };
    std::thread churn1(churn), churn2(churn);
    constexpr int kPosters = 8;
    constexpr int kPosts = 5000;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i)
                center.post(QStringLiteral("tick"), i);
        });
    }
    for (auto &poster : posters)
        poster.join();
    stop = true;
    churn1.join();
    churn2.join();
    center.removeObserver(steady);
    // 8 posters × 5000 posts = 40000: the steady observer must get every post despite the
    // concurrent adds and removes.
    EXPECT_EQ(steadyCalls.load(), long(kPosters) * kPosts);
    EXPECT_EQ(callsAfterRemoval.load(), 0);
}
