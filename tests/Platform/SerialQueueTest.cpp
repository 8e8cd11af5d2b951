/*
 * Tests SerialQueue: its tasks run one at a time, in submission order, on one named thread of the
 * queue's own. sync must not deadlock when called from the main thread with a task that needs the
 * main thread, nor when called from a task of the queue. Destruction must still run the queued
 * tasks, even when a task needs the main thread doing the destroying, and even when a task of the
 * queue itself destroys the queue.
 */
#include "Platform/SerialQueue.h"
#include "Platform/MainThread.h"

#include "ThreadTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <set>

using namespace tidewell::test;

TEST(SerialQueue, runsTasksInOrderOnOneNamedThreadOfItsOwn)
{
    Watchdog watchdog("serial order");
    SerialQueue queue(QStringLiteral("folder-list-queue"));
    EXPECT_EQ(queue.name(), QStringLiteral("folder-list-queue"));
    std::mutex mutex;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    char threadName[32] = {};
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            // A running count above 1 means two tasks overlapped.
            if (++running > 1)
                overlapped = true;
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
            }
            // Only the first task reads the thread name, since the threads check expects one
            // thread for all tasks.
            if (i == 0)
                pthread_getname_np(pthread_self(), threadName, sizeof threadName);
            --running;
        });
    }
    bool isOwnThread = false;
    // sync runs after all 200 async tasks, so it also serves as the barrier before order is read.
    queue.sync([&] { isOwnThread = queue.isCurrent(); });
    EXPECT_TRUE(isOwnThread);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(order[i], i);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    // The system keeps 15 characters of a thread's name.
    EXPECT_STREQ(threadName, "folder-list-que");
}

TEST(SerialQueue, syncCallsDoNotDeadlock)
{
    Watchdog watchdog("serial sync");
    SerialQueue queue(QStringLiteral("checkQueue"));
    // From the main thread, with a task that needs the main thread.
    int fromMain = 0;
    // The main thread is blocked in sync while the task needs it, so sync has to serve main-thread
    // work. The result is 1 only if that work ran on the main thread.
    queue.sync([&] { fromMain = MainThread::runSyncResult([] { return MainThread::isCurrent() ? 1 : 2; }); });
    EXPECT_EQ(fromMain, 1);
    // From a task of the queue itself.
    bool nestedRan = false;
    // A nested sync from the queue's own task must run without waiting on itself.
    queue.sync([&] { queue.sync([&] { nestedRan = true; }); });
    EXPECT_TRUE(nestedRan);
}

TEST(SerialQueue, destructionRunsQueuedTasksAndMayHappenInItsOwnLastTask)
{
    Watchdog watchdog("serial destruction");
    std::atomic<int> ran{0};
    {
        SerialQueue queue(QStringLiteral("drain"));
        Signal gate;
        // The gate holds the first task, so the other eleven are still queued when the block ends.
        queue.async([&] { gate.wait(); });
        for (int i = 0; i < 10; ++i)
            queue.async([&] { ++ran; });
        // The last task needs the main thread, which is destroying the queue.
        queue.async([&] { MainThread::runSync([&] { ++ran; }); });
        gate.raise();
    }
    // 10 counting tasks plus the main-thread task make 11.
    EXPECT_EQ(ran.load(), 11);

    auto owned = std::make_unique<SerialQueue>(QStringLiteral("self-ending"));
    Signal destroyed;
    SerialQueue *raw = owned.get();
    raw->async([&owned, &destroyed] {
        // Destroys the queue from its own task, so the destructor runs on the queue's own thread.
        owned.reset();
        destroyed.raise();
    });
    destroyed.wait();
    EXPECT_EQ(owned, nullptr);
}
