/*
 * Tests MainThread's call routing: runSync runs directly when called on the main thread, and from
 * a worker it blocks until the main thread has run the call. runAsync always queues the call for
 * later. The test thread is the main thread, so tests that wait on workers must keep its event
 * loop turning, through pumpMainThreadUntil, processEvents or waitServingMainThread. Otherwise a
 * worker's runSync would never be served, and the Watchdog would report the hang.
 */
#include "Platform/MainThread.h"
#include "Platform/OperationQueue.h"

#include "ThreadTestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tidewell::test;

TEST(MainThread, syncCallFromTheMainThreadRunsDirectly)
{
    Watchdog watchdog("runSync on the main thread");
    ASSERT_TRUE(MainThread::isCurrent());
    bool ran = false;
    // No event loop turns here, so the call can only have run inline.
    MainThread::runSync([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(MainThread::runSyncResult([] { return 42; }), 42);
}

TEST(MainThread, syncCallFromAWorkerRunsOnTheMainThreadAndWaits)
{
    Watchdog watchdog("runSync from a worker");
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    QString fromMain;
    std::thread worker([&] {
        EXPECT_FALSE(MainThread::isCurrent());
        fromMain = MainThread::runSyncResult([&] {
            ranOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            return QStringLiteral("from main");
        });
        returned = true;
    });
    // The worker is blocked inside runSync until the main thread processes its call, so joining
    // before this pump would deadlock.
    pumpMainThreadUntil([&] { return returned.load(); });
    worker.join();
    EXPECT_TRUE(ranOnMain.load());
    EXPECT_EQ(fromMain, QStringLiteral("from main"));
}

TEST(MainThread, asyncCallRunsLaterOnTheMainThread)
{
    Watchdog watchdog("runAsync");
    std::atomic<int> order{0};
    int ranAt = -1;
    bool onMain = false;
    MainThread::runAsync([&] {
        onMain = MainThread::isCurrent();
        ranAt = order++;
    });
    // Here order is still 0, so after order++ it is 1. The first queued call records 1 and raises
    // order to 2, and the worker's call adds 10, so waiting for 12 waits for both calls.
    EXPECT_EQ(ranAt, -1) << "an asynchronous call must not run before the caller returns";
    order++;
    std::thread worker([&] { MainThread::runAsync([&] { order += 10; }); });
    worker.join();
    pumpMainThreadUntil([&] { return order.load() >= 12; });
    EXPECT_EQ(ranAt, 1);
    EXPECT_TRUE(onMain);
}

// The command-line run: the main thread waits for its transfer workers by turning
// its event loop every 200 microseconds while they take their items through it.
TEST(MainThread, commandLineWaitLoopServesWorkersTakingItems)
{
    Watchdog watchdog("command-line wait loop");
    // Only code sent through runSync touches the deque, so it needs no lock, provided every one of
    // those calls runs on the main thread; handedOutOffMain must therefore stay at 0.
    std::deque<int> pending;
    for (int i = 0; i < 2000; ++i)
        pending.push_back(i);
    std::atomic<int> handled{0};
    std::atomic<int> handedOutOffMain{0};
    OperationQueue transferQueue;
    for (int worker = 0; worker < 6; ++worker) {
        transferQueue.addOperation([&] {
            for (;;) {
                bool gotItem = false;
                MainThread::runSync([&] {
                    if (!MainThread::isCurrent())
                        ++handedOutOffMain;
                    if (!pending.empty()) {
                        pending.pop_front();
                        gotItem = true;
                    }
                });
                if (!gotItem)
                    return;
                ++handled;
            }
        });
    }
    // The loop ends only once all six workers have found the deque empty and returned.
    while (transferQueue.operationCount() > 0) {
        QCoreApplication::processEvents();
        usleep(200);
    }
    EXPECT_EQ(handled.load(), 2000);
    EXPECT_EQ(handedOutOffMain.load(), 0);
    EXPECT_TRUE(pending.empty());
}

// A main thread that waits for a worker sleeps until the worker asks for it or
// ends, instead of turning its event loop on a timer: over 300 ms its
// condition is looked at a handful of times, not thousands.
TEST(MainThread, waitSleepsUntilWokenInsteadOfPolling)
{
    Watchdog watchdog("main thread wait");
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    std::atomic<int> servedOnMain{0};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            MainThread::runSync([&] { servedOnMain += MainThread::isCurrent() ? 1 : 0; });
        }
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
        // Called after notify_all, so that a main thread asleep in waitServingMainThread wakes and
        // checks finished again.
        MainThread::wakeWaitingMainThread();
    });

    int looks = 0;
    {
        std::unique_lock lock(mutex);
        MainThread::waitServingMainThread(lock, changed, [&] {
            ++looks;
            return finished;
        });
        EXPECT_TRUE(finished);
    }
    worker.join();

    // The three runSync calls were served while the main thread sat inside waitServingMainThread.
    // A check every 200 µs over about 300 ms would be roughly 1500 looks, so fewer than 30 shows
    // the main thread slept until it was woken.
    EXPECT_EQ(servedOnMain.load(), 3);
    EXPECT_LT(looks, 30);
}
