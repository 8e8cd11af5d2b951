/*
 * Runs each operation on a std::thread whose Worker record sits in m_workers, a list, so the
 * address workerLoop holds stays valid as records come and go. m_running and m_waiting, guarded by
 * m_mutex, hold the operations not yet finished, and m_changed is notified each time one finishes.
 * A thread that finishes an operation takes the oldest waiting one when the limit allows, and
 * otherwise marks itself done. Done threads are joined by joinDoneWorkers at the next addOperation
 * or wait, or by the destructor.
 */
#include "OperationQueue.h"

#include "Platform/BlockOperation.h"
#include "Platform/MainThread.h"

#include <QtGlobal>
#include <algorithm>
#include <system_error>

OperationQueue::~OperationQueue()
{
    waitUntilAllOperationsAreFinished();
    std::list<Worker> workers;
    {
        std::unique_lock lock(m_mutex);
        // Every record must be done before its thread is joined, so no worker is still between
        // finishing an operation and marking itself done.
        m_changed.wait(lock, [this] {
            return std::all_of(m_workers.begin(), m_workers.end(), [](const Worker &w) { return w.done; });
        });
        workers.splice(workers.end(), m_workers);
    }
    for (Worker &worker : workers)
        worker.thread.join();
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::vector<std::shared_ptr<Operation>> toStart;
    {
        std::lock_guard lock(m_mutex);
        // Any count of zero or below means no limit; setting 0 gives kNoLimit.
        m_maxConcurrent = count > 0 ? count : kNoLimit;
        // Raising the limit starts waiting operations now. Example: a limit of 1 raised to 3, with
        // one running and four waiting, moves two of them to running.
        while (!m_waiting.empty() &&
               (m_maxConcurrent == kNoLimit || static_cast<int>(m_running.size()) < m_maxConcurrent)) {
            m_running.push_back(m_waiting.front());
            toStart.push_back(m_waiting.front());
            m_waiting.pop_front();
        }
        for (auto &operation : toStart) {
            if (!startWorker(operation)) {
                // Taken over by a running thread when one finishes.
                m_running.erase(std::find(m_running.begin(), m_running.end(), operation));
                m_waiting.push_front(operation);
            }
        }
    }
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_maxConcurrent;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    if (!operation)
        return;
    joinDoneWorkers();
    std::unique_lock lock(m_mutex);
    // An operation runs at most once: one that has started, has finished or is already queued is
    // refused.
    if (operation->isExecuting() || operation->isFinished() ||
        std::find(m_running.begin(), m_running.end(), operation) != m_running.end() ||
        std::find(m_waiting.begin(), m_waiting.end(), operation) != m_waiting.end()) {
        qWarning("OperationQueue: an operation was added twice; the second addition is ignored");
        return;
    }
    if (m_maxConcurrent == kNoLimit || static_cast<int>(m_running.size()) < m_maxConcurrent) {
        m_running.push_back(operation);
        if (startWorker(operation))
            return;
        // The system gives no more threads (a limit of threads or of memory for
        // their stacks): fewer operations run at once, never an abort. A running
        // thread takes this one over when it finishes; with none running, the
        // caller's thread runs it now.
        qWarning("OperationQueue: no thread could be started; the operation waits for a running one");
        // More than one entry means another operation is running, and its thread will take this
        // one over.
        if (m_running.size() > 1) {
            m_running.pop_back();
            m_waiting.push_back(std::move(operation));
            return;
        }
        lock.unlock();
        // Runs on the adding thread without a worker record. Its loop also takes over waiting
        // operations, so addOperation returns only when none is left for it to take.
        workerLoop(nullptr, std::move(operation));
    } else {
        m_waiting.push_back(std::move(operation));
    }
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> block)
{
    auto operation = std::make_shared<BlockOperation>(std::move(block));
    addOperation(operation);
    return operation;
}

// Called with m_mutex held, so the worker's record exists before its thread
// can look for it. False when no thread could be started.
bool OperationQueue::startWorker(const std::shared_ptr<Operation> &operation)
{
    Worker &worker = m_workers.emplace_back();
    try {
        worker.thread = std::thread(&OperationQueue::workerLoop, this, &worker, operation);
    } catch (const std::system_error &) {
        m_workers.pop_back();
        return false;
    }
    // Set while m_mutex is still held, so isWorkerThread never sees the thread before its id is
    // known.
    worker.id = worker.thread.get_id();
    return true;
}

void OperationQueue::workerLoop(Worker *worker, std::shared_ptr<Operation> operation)
{
    while (operation) {
        operation->m_executing.store(true);
        operation->start();
        operation->m_executing.store(false);
        operation->m_finished.store(true);

        std::shared_ptr<Operation> finished = std::move(operation);
        {
            std::lock_guard lock(m_mutex);
            m_running.erase(std::find(m_running.begin(), m_running.end(), finished));
            // A waiting operation takes over this thread rather than a new one.
            if (!m_waiting.empty() &&
                (m_maxConcurrent == kNoLimit || static_cast<int>(m_running.size()) < m_maxConcurrent)) {
                operation = m_waiting.front();
                m_waiting.pop_front();
                m_running.push_back(operation);
            }
            // A loop on the adding thread has no record to mark.
            if (!operation && worker)
                worker->done = true;
            m_changed.notify_all();
            MainThread::wakeWaitingMainThread();
        }
        // The queue may have held the last reference: the operation's destructor
        // runs here, outside the lock.
        finished.reset();
    }
}

void OperationQueue::cancelAllOperations()
{
    // Cancels from a snapshot, outside m_mutex, so an overriding cancel() that blocks or calls
    // back into the queue does not hold the lock.
    const std::vector<std::shared_ptr<Operation>> all = operations();
    for (const auto &operation : all)
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    {
        std::unique_lock lock(m_mutex);
        // Called from a worker, its own running operation counts, so the wait ends when only that
        // one is left. Example: with three unfinished and the call made from one of them, it waits
        // until the sum is 1.
        const std::size_t own = isWorkerThread() ? 1 : 0;
        MainThread::waitServingMainThread(lock, m_changed,
                                          [this, own] { return m_running.size() + m_waiting.size() <= own; });
    }
    joinDoneWorkers();
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_running.size() + m_waiting.size());
}

bool OperationQueue::hasRunningOperation() const
{
    std::lock_guard lock(m_mutex);
    // An operation in m_running may not have entered start() yet, so only those whose executing
    // flag is set count.
    return std::any_of(m_running.begin(), m_running.end(),
                       [](const std::shared_ptr<Operation> &operation) { return operation->isExecuting(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<Operation>> all(m_running.begin(), m_running.end());
    all.insert(all.end(), m_waiting.begin(), m_waiting.end());
    return all;
}

// Called with m_mutex held.
bool OperationQueue::isWorkerThread() const
{
    const auto self = std::this_thread::get_id();
    // Records already done are skipped, because the system may reuse the id of a thread that has
    // ended.
    return std::any_of(m_workers.begin(), m_workers.end(), [self](const Worker &w) { return !w.done && w.id == self; });
}

void OperationQueue::joinDoneWorkers()
{
    std::list<Worker> done;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            auto next = std::next(it);
            // A thread never joins itself. Its record is marked done before the finished operation
            // is released outside the lock, and that release may add to the queue and reach here.
            if (it->done && it->id != std::this_thread::get_id())
                done.splice(done.end(), m_workers, it);
            it = next;
        }
    }
    for (Worker &worker : done)
        worker.thread.join();
}
