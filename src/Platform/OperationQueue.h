#pragma once

#include "Platform/Operation.h"

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Runs operations concurrently, each on a thread of its own. Without a limit
// (the default) every added operation starts at once: a queue that runs whole
// profile runs must never make a Stop wait behind other runs. With a limit the
// surplus waits in order of addition and starts as running ones finish.
class OperationQueue
{
public:
    static constexpr int kNoLimit = -1;

    OperationQueue() = default;
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;
    // Waits for every operation (it does not cancel them).
    ~OperationQueue();

    void setMaxConcurrentOperationCount(int count);
    [[nodiscard]] int maxConcurrentOperationCount() const;

    // The queue keeps the operation until it has finished.
    void addOperation(std::shared_ptr<Operation> operation);
    // Wraps the function in a BlockOperation, adds it and returns it.
    std::shared_ptr<Operation> addOperation(std::function<void()> block);

    // Cancels every operation that has not finished; running ones stop when
    // they next poll isCancelled(). Does not wait.
    void cancelAllOperations();

    // Blocks until every operation added so far has finished. On the main
    // thread it keeps serving the main thread's event queue meanwhile, because
    // operations hand work to the main thread synchronously (MainThread::runSync).
    // Called from one of this queue's own operations it waits for the others
    // (with a limit, those still waiting for a free place never start then).
    void waitUntilAllOperationsAreFinished();

    // Operations added and not yet finished (waiting ones included).
    [[nodiscard]] int operationCount() const;
    // Whether at least one operation is executing now.
    [[nodiscard]] bool hasRunningOperation() const;
    // The operations that have not finished, running ones first.
    [[nodiscard]] std::vector<std::shared_ptr<Operation>> operations() const;

private:
    struct Worker
    {
        std::thread thread;
        std::thread::id id;
        bool done = false;
    };

    [[nodiscard]] bool startWorker(const std::shared_ptr<Operation> &operation);
    // `worker` is null when the operation runs on the thread that added it.
    void workerLoop(Worker *worker, std::shared_ptr<Operation> operation);
    [[nodiscard]] bool isWorkerThread() const;
    void joinDoneWorkers();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Worker> m_workers;
    std::vector<std::shared_ptr<Operation>> m_running;
    std::list<std::shared_ptr<Operation>> m_waiting;
    int m_maxConcurrent = kNoLimit;
};
