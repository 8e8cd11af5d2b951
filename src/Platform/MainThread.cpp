#include "MainThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace {

// Waits of the main thread in progress (nested ones count each). A notifier
// wakes the event loop only while one is.
std::atomic<int> g_mainThreadWaits{0};

// A wait that missed its wake-up still looks at its condition this often.
constexpr std::chrono::milliseconds kMissedWakeUpInterval{100};

std::mutex &applicationlessMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

bool MainThread::isCurrent()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void MainThread::runSync(const std::function<void()> &function)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        std::lock_guard guard(applicationlessMutex());
        function();
        return;
    }
    // A blocking queued call from the main thread to itself would wait forever.
    if (QThread::currentThread() == app->thread()) {
        function();
        return;
    }
    QMetaObject::invokeMethod(
        app, [&function] { function(); }, Qt::BlockingQueuedConnection);
}

void MainThread::runAsync(std::function<void()> function)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        std::lock_guard guard(applicationlessMutex());
        function();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(function), Qt::QueuedConnection);
}

void MainThread::waitServingMainThread(std::unique_lock<std::mutex> &lock, std::condition_variable &condition,
                                       const std::function<bool()> &done)
{
    if (!isCurrent()) {
        condition.wait(lock, done);
        return;
    }
    // The main thread sleeps in its event loop, not on the condition: a
    // worker's request (a posted event) and the end of the wait (a notifier
    // calling wakeWaitingMainThread) both wake it at once. A timed poll here
    // cost thousands of wake-ups a second while the workers transferred, and
    // up to one interval of delay per item they took through the main thread.
    g_mainThreadWaits.fetch_add(1);
    QTimer missedWakeUp;
    missedWakeUp.start(kMissedWakeUpInterval);
    while (!done()) {
        lock.unlock();
        // A wake-up that came after done() was checked is not lost: the event
        // dispatcher keeps it until its next wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        lock.lock();
    }
    g_mainThreadWaits.fetch_sub(1);
}

void MainThread::wakeWaitingMainThread()
{
    if (g_mainThreadWaits.load() == 0)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread()))
        dispatcher->wakeUp();
}
