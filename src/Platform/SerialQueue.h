#pragma once

#include <QString>
#include <functional>
#include <memory>

// Runs tasks one after the other, in the order they were queued, on one worker
// thread of its own: the stand-in for a serial dispatch queue ("folder-list-queue",
// "checkQueue"). The thread carries the queue's name (cut to the 15 characters
// the system keeps), which shows in debuggers and `top -H`.
class SerialQueue
{
public:
    explicit SerialQueue(const QString &name);
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;
    // Tasks already queued still run; the destructor waits for them. When the
    // last task itself destroys the queue, the thread ends after that task.
    ~SerialQueue();

    [[nodiscard]] const QString &name() const { return m_name; }

    // Queues the task and returns at once.
    void async(std::function<void()> task);
    // Queues the task and returns when it has run. On the queue's own thread
    // the task runs at once (waiting for it there could never end); on the main
    // thread the wait keeps serving main-thread work.
    void sync(const std::function<void()> &task);

    // Whether the caller runs on this queue's thread.
    [[nodiscard]] bool isCurrent() const;

private:
    struct State;
    static void runTasks(const std::shared_ptr<State> &state);

    QString m_name;
    std::shared_ptr<State> m_state;
};
