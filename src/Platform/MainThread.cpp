#include "MainThread.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// How long the main thread sleeps between two turns of its event queue while it
// waits; short enough that a worker's synchronous request is served at once,
// long enough that the wait costs no CPU worth mentioning.
constexpr std::chrono::microseconds kMainThreadPollInterval{200};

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
    while (!done()) {
        lock.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        lock.lock();
        if (done())
            break;
        condition.wait_for(lock, kMainThreadPollInterval, done);
    }
}
