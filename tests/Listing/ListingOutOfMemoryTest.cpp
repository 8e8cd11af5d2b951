// Memory that runs out halfway through a listing must give a failed listing, never
// a shorter one that looks complete: the sync would take the missing entries for
// files deleted on the server.

#include "Listing/DirListing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

// Allocations left before operator new fails; negative: never fails.
thread_local long allocationsLeft = -1;

struct FailingAllocations
{
    explicit FailingAllocations(long after) { allocationsLeft = after; }
    ~FailingAllocations() { allocationsLeft = -1; }
};

} // namespace

// Replaced for this test program only; unarmed it is plain malloc.
void *operator new(std::size_t size)
{
    if (allocationsLeft == 0)
        throw std::bad_alloc();
    if (allocationsLeft > 0)
        --allocationsLeft;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// GCC takes these for a mismatch of new and free; they are the replacement pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

TEST(ListingOutOfMemory, RunningOutHalfwayIsAFailedListing)
{
    std::string listing;
    for (int i = 0; i < 40; ++i)
        listing += "-rw-r--r-- 1 owner group 1234 Jan 5 2019 a fairly long file name " + std::to_string(i) + "\r\n";

    ListingState state;
    CallLog fullLog;
    ASSERT_EQ(parseListingReply(state, listing, fullLog, true), ListingOutcome::Recognized);
    const std::size_t complete = state.dirEntries.size();
    ASSERT_EQ(complete, 40u);

    bool sawIncomplete = false;
    for (long after = 0; after < 400; ++after) {
        ListingState partial;
        CallLog log;
        std::string copy = listing;
        ListingOutcome outcome;
        {
            FailingAllocations failing(after);
            outcome = parseListingReply(partial, std::move(copy), log, true);
        }
        if (outcome == ListingOutcome::Recognized) {
            EXPECT_EQ(partial.dirEntries.size(), complete) << "after " << after << " allocations";
        } else {
            EXPECT_EQ(outcome, ListingOutcome::Incomplete) << "after " << after << " allocations";
            EXPECT_LE(partial.dirEntries.size(), complete);
            sawIncomplete = true;
        }
    }
    EXPECT_TRUE(sawIncomplete);
}

} // namespace
