#pragma once

#include <atomic>

// One unit of work run by an OperationQueue. The queue calls start() on a thread
// of its own and counts the operation as finished when start() returns, so a
// subclass does its whole job inside start() and polls isCancelled() between
// steps. start() is called also for an operation cancelled before it began: the
// operation decides what a cancelled start still has to do (a transfer worker
// still closes its connection).
class Operation
{
public:
    Operation() = default;
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;
    virtual ~Operation() = default;

    virtual void start() = 0;

    // Raises the cancelled flag; any thread may call it at any time. A subclass
    // that overrides it (to abort a blocking call) calls this one too.
    virtual void cancel() { m_cancelled.store(true); }
    [[nodiscard]] bool isCancelled() const { return m_cancelled.load(); }

    // Kept by the queue: executing while start() runs, finished once it returned.
    [[nodiscard]] bool isExecuting() const { return m_executing.load(); }
    [[nodiscard]] bool isFinished() const { return m_finished.load(); }

private:
    friend class OperationQueue;

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
};
