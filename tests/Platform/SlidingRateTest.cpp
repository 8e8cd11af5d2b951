#include "Platform/SlidingRate.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Clock = SlidingRate::Clock;

// A server that reads 256 kB a second, whose kernel took 2 MB at once and
// acknowledges the rest in one burst a second, sampled every quarter second
// as a transfer's progress events come.
struct BurstyUpload
{
    static constexpr qint64 kPace = 256 * 1000;
    static constexpr qint64 kAtOnce = 2 * 1000 * 1000;
    static qint64 acknowledgedAt(Clock::duration since)
    {
        return kAtOnce + kPace * std::chrono::duration_cast<std::chrono::seconds>(since).count();
    }
};

} // namespace

TEST(SlidingRate, followsThePaceOfBurstsOnceTheFirstBurstIsPastAndNeverReadsZeroBetweenThem)
{
    const Clock::time_point start{};
    SlidingRate rate;
    rate.restart(0, start);
    for (auto since = 250ms; since <= 12s; since += 250ms) {
        const Clock::time_point now = start + since;
        rate.add(BurstyUpload::acknowledgedAt(since), now);
        SCOPED_TRACE(std::to_string(since.count()) + " ms");
        EXPECT_GT(rate.rate(now), 0);
        if (since >= 3s) {
            EXPECT_GE(rate.rate(now), BurstyUpload::kPace / 2);
            EXPECT_LE(rate.rate(now), BurstyUpload::kPace * 2);
        }
    }
}

TEST(SlidingRate, aCountThatStopsGrowingReadsZeroOnceItsWindowHasPassed)
{
    const Clock::time_point start{};
    SlidingRate rate;
    rate.restart(0, start);
    // The first burst is taken over two seconds at least.
    rate.add(1000, start + 1s);
    EXPECT_EQ(rate.rate(start + 1s), 500);
    // Asked later without a new sample: the time since counts too.
    EXPECT_EQ(rate.rate(start + 4s), 250);
    rate.add(2000, start + 2s);
    rate.add(3000, start + 3s);
    rate.add(3000, start + 4s);
    rate.add(3000, start + 10s);
    EXPECT_EQ(rate.rate(start + 10s), 0);
    // Restarted, it measures from the new start only.
    rate.restart(1000, start + 11s);
    rate.add(5000, start + 13s);
    EXPECT_EQ(rate.rate(start + 13s), 2000);
    EXPECT_EQ(SlidingRate().rate(start), 0);
}
