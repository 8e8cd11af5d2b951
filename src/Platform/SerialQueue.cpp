#include "SerialQueue.h"

#include "Platform/MainThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

// Shared by the queue object and its thread, so that a queue destroyed by its
// own last task leaves the thread something valid to finish with.
struct SerialQueue::State
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    bool finished = false;
    std::thread thread;
    std::thread::id threadId;
};

SerialQueue::SerialQueue(const QString &name) : m_name(name), m_state(std::make_shared<State>())
{
    std::lock_guard lock(m_state->mutex);
    m_state->thread = std::thread([state = m_state, threadName = name.toUtf8().left(15)] {
        pthread_setname_np(pthread_self(), threadName.constData());
        runTasks(state);
    });
    m_state->threadId = m_state->thread.get_id();
}

SerialQueue::~SerialQueue()
{
    if (isCurrent()) {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->changed.notify_all();
        m_state->thread.detach();
        return;
    }
    {
        // A queued task may still hand work to the main thread synchronously:
        // a queue destroyed on the main thread keeps serving it until the end.
        std::unique_lock lock(m_state->mutex);
        m_state->stopping = true;
        m_state->changed.notify_all();
        MainThread::waitServingMainThread(lock, m_state->changed, [this] { return m_state->finished; });
    }
    m_state->thread.join();
}

void SerialQueue::async(std::function<void()> task)
{
    if (!task)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->tasks.push_back(std::move(task));
    m_state->changed.notify_all();
}

void SerialQueue::sync(const std::function<void()> &task)
{
    if (!task)
        return;
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    async([&] {
        task();
        std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_all();
        MainThread::wakeWaitingMainThread();
    });
    std::unique_lock lock(doneMutex);
    MainThread::waitServingMainThread(lock, doneChanged, [&] { return done; });
}

bool SerialQueue::isCurrent() const
{
    std::lock_guard lock(m_state->mutex);
    return std::this_thread::get_id() == m_state->threadId;
}

void SerialQueue::runTasks(const std::shared_ptr<State> &state)
{
    // Taking the lock first also waits for the constructor to record the thread's id.
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
        if (state->tasks.empty()) {
            state->finished = true;
            state->changed.notify_all();
            MainThread::wakeWaitingMainThread();
            return;
        }
        std::function<void()> task = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}
