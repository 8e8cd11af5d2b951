/*
 * Tests OperationQueue, which runs blocks or Operation objects on threads other than the caller's.
 * With no limit every operation runs at once, while setMaxConcurrentOperationCount keeps the
 * surplus waiting and starts it in order as places free up. Cancelling,
 * waitUntilAllOperationsAreFinished and destruction are checked from another thread, from inside
 * an operation and from the main thread, where the wait must keep serving
 * MainThread::runSyncResult. Watchdogs bound each test, so a deadlock fails it instead of hanging.
 */
#include "Platform/OperationQueue.h"
#include "Platform/BlockOperation.h"
#include "Platform/MainThread.h"

#include "ThreadTestSupport.h"

#include <QThread>
#include <atomic>
#include <barrier>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <semaphore>
#include <set>

using namespace tidewell::test;

namespace {

// Works until cancelled, like a transfer worker between its items.
class PollingOperation : public Operation
{
public:
    // Raises started before polling so the test knows the operation holds a place. The counter
    // reaches 1 only when the loop ends through cancellation.
    void start() override
    {
        started.raise();
        while (!isCancelled())
            std::this_thread::yield();
        ++polledUntilCancelled;
    }
    Signal started;
    std::atomic<int> polledUntilCancelled{0};
};

} // namespace

TEST(OperationQueue, withoutLimitEveryOperationRunsAtOnceOnItsOwnThread)
{
    Watchdog watchdog("unlimited queue");
    // kCount also sizes the barrier, so fewer running threads would leave every operation stuck
    // until the watchdog fires.
    constexpr int kCount = 8;
    // Every operation waits for all the others: only a queue that runs all of
    // them at the same time gets past the barrier.
    std::barrier allRunning(kCount);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    OperationQueue queue;
    std::vector<std::shared_ptr<Operation>> added;
    for (int i = 0; i < kCount; ++i) {
        // Each returned operation is kept so its finished and executing state can be checked after
        // the wait.
        added.push_back(queue.addOperation([&] {
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            allRunning.arrive_and_wait();
        }));
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0);
    EXPECT_FALSE(queue.hasRunningOperation());
    // Eight distinct ids mean eight threads, and the next check shows none of them was the test's
    // own thread.
    EXPECT_EQ(threads.size(), std::size_t(kCount));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    for (const auto &operation : added) {
        EXPECT_TRUE(operation->isFinished());
        EXPECT_FALSE(operation->isExecuting());
    }
}

TEST(OperationQueue, limitKeepsTheSurplusWaitingInOrder)
{
    Watchdog watchdog("limited queue");
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(2);
    // The gate holds each operation until the test releases it. The four single releases plus the
    // final two match the six operations.
    std::counting_semaphore<16> gate(0);
    std::atomic<int> started{0};
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::mutex mutex;
    std::vector<int> order;
    for (int i = 0; i < 6; ++i) {
        queue.addOperation([&, i] {
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            // On failure compare_exchange_weak reloads seen, so the loop ends once mostRunning is
            // at least now. For example, now 2 and seen 1 stores 2.
            const int now = ++running;
            int seen = mostRunning.load();
            while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
            }
            ++started;
            gate.acquire();
            --running;
        });
    }
    auto waitForStarted = [&](int count) {
        while (started.load() < count)
            std::this_thread::yield();
    };
    waitForStarted(2);
    // The count includes the four operations still waiting, not only the two running.
    EXPECT_EQ(queue.operationCount(), 6);
    EXPECT_TRUE(queue.hasRunningOperation());
    EXPECT_EQ(started.load(), 2);
    // Each finished operation frees one place, which the next waiting one takes.
    for (int next = 3; next <= 6; ++next) {
        // For next = 3, one release lets one of the first two finish, operation 2 takes its place,
        // and started reaches 3.
        gate.release();
        waitForStarted(next);
    }
    gate.release(2);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(mostRunning.load(), 2);
    ASSERT_EQ(order.size(), 6u);
    // The first two start together, so their order is left unchecked. From the third on, the start
    // order must match the order of addition.
    EXPECT_EQ(std::vector<int>(order.begin() + 2, order.end()), (std::vector<int>{2, 3, 4, 5}));
}

TEST(OperationQueue, cancelFromAnotherThreadStopsRunningAndWaitingOperations)
{
    Watchdog watchdog("cancel");
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(2);
    // Two pollers fill both places of the limit-2 queue, so the block added after them waits and
    // never starts.
    auto first = std::make_shared<PollingOperation>();
    auto second = std::make_shared<PollingOperation>();
    std::atomic<int> blocksRun{0};
    queue.addOperation(first);
    queue.addOperation(second);
    auto waiting = queue.addOperation([&] { ++blocksRun; });
    first->started.wait();
    second->started.wait();
    EXPECT_EQ(queue.operationCount(), 3);

    // Cancelling and waiting happen on a thread other than the one that added the operations.
    std::thread canceller([&] {
        queue.cancelAllOperations();
        queue.waitUntilAllOperationsAreFinished();
    });
    canceller.join();
    EXPECT_EQ(queue.operationCount(), 0);
    // Exactly 1 means each poll loop ended once, because it saw the cancellation.
    EXPECT_EQ(first->polledUntilCancelled.load(), 1);
    EXPECT_EQ(second->polledUntilCancelled.load(), 1);
    EXPECT_TRUE(waiting->isCancelled());
    EXPECT_TRUE(waiting->isFinished());
    // A block cancelled before it began never runs.
    EXPECT_EQ(blocksRun.load(), 0);
}

TEST(OperationQueue, mainThreadWaitServesOperationsThatNeedTheMainThread)
{
    Watchdog watchdog("main-thread wait");
    OperationQueue queue;
    // pending is touched only inside runSyncResult on the main thread, so it needs no lock. The
    // test thread is blocked in the wait, so the workers progress only if that wait serves their
    // requests.
    std::deque<int> pending;
    for (int i = 0; i < 500; ++i)
        pending.push_back(i);
    std::mutex mutex;
    std::vector<int> taken;
    std::atomic<int> offMainThread{0};
    for (int worker = 0; worker < 4; ++worker) {
        queue.addOperation([&] {
            for (;;) {
                // -1 marks an empty deque and ends that worker.
                const int item = MainThread::runSyncResult([&] {
                    if (!MainThread::isCurrent())
                        ++offMainThread;
                    if (pending.empty())
                        return -1;
                    const int front = pending.front();
                    pending.pop_front();
                    return front;
                });
                if (item < 0)
                    return;
                std::lock_guard lock(mutex);
                taken.push_back(item);
            }
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(offMainThread.load(), 0);
    std::sort(taken.begin(), taken.end());
    ASSERT_EQ(taken.size(), 500u);
    // After sorting, taken[i] == i for all 500 items means each item was handed out exactly once.
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(taken[i], i) << "an item was handed out twice or never";
}

TEST(OperationQueue, operationWaitingForItsOwnQueueWaitsOnlyForTheOthers)
{
    Watchdog watchdog("wait from inside");
    OperationQueue queue;
    Signal release;
    std::atomic<bool> otherFinished{false};
    queue.addOperation([&] {
        release.wait();
        otherFinished = true;
    });
    std::atomic<bool> sawOtherFinished{false};
    queue.addOperation([&] {
        release.raise();
        // Waiting on its own queue from inside: if the wait counted this operation, it would never
        // return.
        queue.waitUntilAllOperationsAreFinished();
        sawOtherFinished = otherFinished.load();
    });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(sawOtherFinished.load());
}

TEST(OperationQueue, releasesFinishedOperationsAndDestructorWaitsForRunningOnes)
{
    Watchdog watchdog("lifetime");
    std::weak_ptr<Operation> released;
    std::atomic<bool> ranToEnd{false};
    {
        OperationQueue queue;
        auto operation = queue.addOperation([] {});
        released = operation;
        // Drops the test's reference, so only the queue could keep the operation alive. The
        // expired check then shows the queue let go of it once it finished.
        operation.reset();
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_TRUE(released.expired());

        Signal running;
        queue.addOperation([&] {
            running.raise();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ranToEnd = true;
        });
        // Ensures the operation is running when the queue is destroyed at the end of the block.
        // ranToEnd then shows the destructor waited for it.
        running.wait();
    }
    EXPECT_TRUE(ranToEnd.load());
}
