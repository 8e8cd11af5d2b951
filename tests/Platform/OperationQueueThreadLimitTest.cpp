// A queue on a system that gives no more threads: the operations still all
// run (on fewer threads), and nothing aborts.
#include "Platform/OperationQueue.h"

#include <QThread>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The process's address space, capped `headroom` bytes above what it uses now,
// so a new thread's stack (8 MiB) soon cannot be mapped. The limit goes with
// the object.
class AddressSpaceCap
{
public:
    explicit AddressSpaceCap(rlim_t headroom)
    {
        getrlimit(RLIMIT_AS, &m_old);
        std::ifstream statm("/proc/self/statm");
        rlim_t pages = 0;
        statm >> pages;
        rlimit capped = m_old;
        capped.rlim_cur = pages * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
        m_set = setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &m_old); }
    [[nodiscard]] bool isSet() const { return m_set; }
    // The address sanitizer maps its shadow memory as it goes, past any cap.
    static constexpr bool kUsable =
#if defined(__SANITIZE_ADDRESS__)
        false;
#else
        true;
#endif

private:
    rlimit m_old{};
    bool m_set = false;
};

TEST(OperationQueueThreadLimit, operationsThatGetNoThreadRunOnTheThreadsThereAre)
{
    OperationQueue queue;
    std::atomic<int> ran{0};
    constexpr int kCount = 40;
    if (!AddressSpaceCap::kUsable)
        GTEST_SKIP() << "no address-space cap under the address sanitizer";
    {
        AddressSpaceCap cap(64 * 1024 * 1024);
        ASSERT_TRUE(cap.isSet());
        for (int i = 0; i < kCount; ++i) {
            queue.addOperation([&ran] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ++ran;
            });
        }
        queue.waitUntilAllOperationsAreFinished();
    }
    EXPECT_EQ(ran.load(), kCount);
}

TEST(OperationQueueThreadLimit, withNoThreadAtAllTheCallersThreadRunsTheOperation)
{
    OperationQueue queue;
    std::thread::id ranOn;
    if (!AddressSpaceCap::kUsable)
        GTEST_SKIP() << "no address-space cap under the address sanitizer";
    {
        AddressSpaceCap cap(0);
        ASSERT_TRUE(cap.isSet());
        try {
            // Stacks of threads that ended earlier in this process are reused
            // without a new mapping (ctest runs each test in a fresh process).
            std::thread([] {}).join();
            GTEST_SKIP() << "this process still has a thread stack to reuse";
        } catch (const std::system_error &) {
        }
        queue.addOperation([&ranOn] { ranOn = std::this_thread::get_id(); });
        queue.waitUntilAllOperationsAreFinished();
    }
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

} // namespace
