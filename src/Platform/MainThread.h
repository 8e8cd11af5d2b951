#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

// Hands work to the application's main thread, the stand-in for the original
// platform's main queue. Only code on the main thread touches windows and the
// list of pending transfer items.
//
// runSync blocks the caller until the main thread has run the function. The
// main thread serves these calls from its event loop, or, in a command-line
// run that waits for its transfer workers, from the processEvents() calls of
// its waiting loop. Every wait of our own that can happen on the main thread
// (OperationQueue, SerialQueue, NotificationCenter) serves them too, through
// waitServingMainThread, so a worker that needs the main thread never waits on
// a main thread that waits on that worker.
class MainThread
{
public:
    // True on the thread of the QCoreApplication (or, before one exists, never).
    [[nodiscard]] static bool isCurrent();

    // Runs the function on the main thread and returns when it has run; on the
    // main thread itself it is called directly. Without a QCoreApplication the
    // function runs on the caller's thread, one caller at a time.
    static void runSync(const std::function<void()> &function);

    // Like runSync, and gives back the function's result.
    template <typename Function> static auto runSyncResult(Function &&function) -> std::invoke_result_t<Function &>
    {
        using Result = std::invoke_result_t<Function &>;
        if constexpr (std::is_void_v<Result>) {
            runSync(std::forward<Function>(function));
        } else {
            std::optional<Result> result;
            runSync([&] { result.emplace(function()); });
            return std::move(*result);
        }
    }

    // Queues the function on the main thread's event loop and returns at once.
    static void runAsync(std::function<void()> function);

    // Waits on `condition` (notified under `lock`'s mutex) until `done()` is
    // true. On the main thread it keeps serving queued main-thread work while
    // it waits, with the lock released around each turn of the event queue.
    // Whoever makes `done()` true notifies `condition` and then calls
    // wakeWaitingMainThread().
    static void waitServingMainThread(std::unique_lock<std::mutex> &lock, std::condition_variable &condition,
                                      const std::function<bool()> &done);

    // Wakes a main thread that waits in waitServingMainThread, so that it
    // looks at its condition again. Cheap when none waits; any thread.
    static void wakeWaitingMainThread();
};
