/*
 * Tests ListingDates, which turns date parts read from listing lines into instants. It reads
 * months from the first letters of their names, places a yearless date against the clock's now,
 * widens two-digit years at a pivot, and converts local wall-clock parts into epoch seconds.
 * Expected values come from the fixture's local-time conversions and from mktime, so they depend
 * on the process time zone. One test switches that zone and restores the test environment's zone
 * when it ends.
 */
#include "Listing/ListingDates.h"

#include "ListingFixture.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Shorthands that convert between a local time string and its instant through the fixture, in the
// machine's current zone.
std::int64_t at(const char *localTime)
{
    return ListingFixture::instantOf(localTime);
}

std::string local(std::int64_t instant)
{
    return ListingFixture::localTimeOf(instant);
}

TEST(MonthFromName, DecidesByTheFirstLetters)
{
    const struct
    {
        const char *name;
        int month;
    } cases[] = {
        {"jan", 1},  {"feb", 2},  {"mar", 3},  {"apr", 4}, {"may", 5},       {"mai", 5},   {"jun", 6},
        {"june", 6}, {"jul", 7},  {"aug", 8},  {"sep", 9}, {"oct", 10},      {"nov", 11},  {"dec", 12},
        {"xyz", 1},  {"", 1},     {"m", 1},    {"ma", 3},  {"j", 1},         {"ju", 7},    {"august", 8},
        {"mär", 1},  {"okt", 10}, {"dez", 12}, {"MAR", 1}, {"september", 9}, {"march", 3},
    };
    // Only the first letters decide: ma is already March and ju is July, while mai is May and jun
    // is June. An unknown, empty or one-letter name gives 1, and so do MAR in capitals and mär.
    for (const auto &c : cases)
        EXPECT_EQ(ListingDates::monthFromName(c.name), c.month) << c.name;
}

// With now on 29 June, any month and day up to today is placed in 2026, and any after it, such as
// 30 June, 1 July or 31 December, in 2025.
TEST(RecentYear, ADateAfterTodayBelongsToTheYearBefore)
{
    const ListingDates dates(at("2026-06-29 12:00:00"));
    EXPECT_EQ(dates.recentYear(6, 29), 2026); // today
    EXPECT_EQ(dates.recentYear(6, 30), 2025); // tomorrow
    EXPECT_EQ(dates.recentYear(6, 1), 2026);
    EXPECT_EQ(dates.recentYear(7, 1), 2025);
    EXPECT_EQ(dates.recentYear(1, 1), 2026);
    EXPECT_EQ(dates.recentYear(12, 31), 2025);
}

// Half an hour into 1 January, only that day itself is not in the future, so every other date
// falls in the year before.
TEST(RecentYear, OnNewYearsDayEveryOtherDateIsLastYear)
{
    const ListingDates dates(at("2027-01-01 00:30:00"));
    EXPECT_EQ(dates.recentYear(1, 1), 2027);
    EXPECT_EQ(dates.recentYear(1, 2), 2026);
    EXPECT_EQ(dates.recentYear(12, 31), 2026);
}

TEST(ListingDatesNow, IsTheLocalTimeOfTheClock)
{
    // 22:30 UTC on 30 June is already 1 July in Berlin (UTC+2 in summer).
    const ListingDates dates(1782858600); // 2026-06-30 22:30:00 UTC
    EXPECT_EQ(dates.now().year, 2026);
    EXPECT_EQ(dates.now().month, 7);
    EXPECT_EQ(dates.now().day, 1);
    EXPECT_EQ(dates.now().hour, 0);
    EXPECT_EQ(dates.now().minute, 30);
}

TEST(LocalEntryTime, ReadsPartsAsLocalTimeWithDaylightSaving)
{
    ListingDates dates(at("2026-06-29 12:00:00"));
    EXPECT_EQ(dates.localEntryTime({2026, 1, 15, 10, 0, 0}), 1768467600); // CET, UTC+1
    EXPECT_EQ(dates.localEntryTime({2026, 7, 15, 10, 0, 0}), 1784102400); // CEST, UTC+2
    // Local 01:00 on the first day of 1970 is instant 0 in the test zone, so a local second before
    // midnight is one hour and one second earlier, -3601.
    EXPECT_EQ(dates.localEntryTime({1970, 1, 1, 1, 0, 0}), 0);
    EXPECT_EQ(dates.localEntryTime({1969, 12, 31, 23, 59, 59}), -3601);
}

// The listing carries no zone: the same line is another instant on a machine in
// another zone.
TEST(LocalEntryTime, FollowsTheMachinesTimeZone)
{
    // Sets TZ for one scope and restores the test environment's zone on leaving; tzset follows
    // each setenv so the C library rereads the variable.
    struct ZoneGuard
    {
        explicit ZoneGuard(const char *zone)
        {
            setenv("TZ", zone, 1);
            tzset();
        }
        ~ZoneGuard()
        {
            setenv("TZ", tidewell::test::kTestTimeZone, 1);
            tzset();
        }
    };
    const LocalDateTime winter{2026, 1, 15, 10, 0, 0};
    const LocalDateTime summer{2026, 7, 15, 10, 0, 0};
    {
        ZoneGuard utc("UTC");
        ListingDates dates(1782734400);
        EXPECT_EQ(dates.localEntryTime(winter), 1768471200);
        EXPECT_EQ(dates.localEntryTime(summer), 1784109600);
    }
    {
        ZoneGuard newYork("America/New_York");
        ListingDates dates(1782734400);
        // The same wall-clock parts give an instant five hours later in New York in winter
        // (UTC-5), and four hours later in summer (UTC-4), than under UTC.
        EXPECT_EQ(dates.localEntryTime(winter), 1768471200 + 5 * 3600);
        EXPECT_EQ(dates.localEntryTime(summer), 1784109600 + 4 * 3600);
        EXPECT_EQ(dates.now().hour, 8); // 12:00 UTC
    }
}

TEST(LocalEntryTime, NormalisesPartsOutOfRange)
{
    ListingDates dates(at("2026-06-29 12:00:00"));
    const struct
    {
        LocalDateTime parts;
        const char *expected;
    } cases[] = {
        {{2026, 3, 0, 0, 0, 0}, "2026-02-28 00:00:00"},   // day 0: last day of the month before
        {{2024, 3, 0, 0, 0, 0}, "2024-02-29 00:00:00"},   // ... in a leap year
        {{2026, 13, 1, 0, 0, 0}, "2027-01-01 00:00:00"},  // month 13
        {{2026, 0, 15, 0, 0, 0}, "2025-12-15 00:00:00"},  // month 0
        {{2026, 6, 31, 0, 0, 0}, "2026-07-01 00:00:00"},  // 31 June
        {{2026, 6, 1, 10, 75, 0}, "2026-06-01 11:15:00"}, // minute 75
        {{2026, 6, 1, 24, 0, 0}, "2026-06-02 00:00:00"},  // hour 24
        {{2026, 6, 1, 0, 0, -1}, "2026-05-31 23:59:59"},  // a second before midnight
        {{2026, -11, 1, 0, 0, 0}, "2025-01-01 00:00:00"}, // month -11
    };
    // Parts out of range carry into the next field as mktime does. Day 0 of March is the last day
    // of February, 28 or 29 by leap year. Month 13 is January of the next year, and month -11 is
    // January of the year before.
    for (const auto &c : cases)
        EXPECT_EQ(local(dates.localEntryTime(c.parts)), c.expected) << c.expected;
}

// Days with a daylight-saving change go through the system's own conversion; every
// other day is converted once and the time of day added. Both must agree with mktime
// for every hour of the days around both changes of 2026.
TEST(LocalEntryTime, AgreesWithTheSystemAroundBothChanges)
{
    ListingDates dates(at("2026-06-29 12:00:00"));
    for (const int month : {3, 10}) {
        for (int day = 27; day <= 31; ++day) {
            for (int minute = 0; minute < 24 * 60; minute += 15) {
                std::tm tm{};
                tm.tm_year = 2026 - 1900;
                tm.tm_mon = month - 1;
                tm.tm_mday = day;
                tm.tm_hour = minute / 60;
                tm.tm_min = minute % 60;
                // A tm_isdst of -1 lets mktime decide for itself whether daylight saving applies,
                // which the expected value must do on the days of the change.
                tm.tm_isdst = -1;
                const std::int64_t expected = std::mktime(&tm);
                // Quarter-hour steps across 27 to 31 March and October cover the skipped and the
                // repeated hour of each change.
                EXPECT_EQ(dates.localEntryTime({2026, month, day, minute / 60, minute % 60, 0}), expected)
                    << month << "/" << day << " minute " << minute;
            }
        }
    }
}

// Converted days are remembered in a table that grows while days push each other
// out; over sixty years of days, in two passes, every answer must stay the system's.
TEST(LocalEntryTime, AgreesWithTheSystemOverManyDays)
{
    ListingDates dates(at("2026-06-29 12:00:00"));
    for (int pass = 0; pass < 2; ++pass) {
        // Day counts past 31 rely on mktime normalising tm_mday, which localEntryTime must match;
        // the second pass steps two days at a time.
        for (int day = 0; day < 22000; day += 1 + pass) {
            std::tm tm{};
            tm.tm_year = 1970 - 1900;
            tm.tm_mon = 0;
            tm.tm_mday = 1 + day;
            tm.tm_hour = 3 + day % 20;
            tm.tm_min = day % 60;
            tm.tm_isdst = -1;
            const std::int64_t expected = std::mktime(&tm);
            ASSERT_EQ(dates.localEntryTime({1970, 1, 1 + day, 3 + day % 20, day % 60, 0}), expected) << "day " << day;
        }
    }
}

TEST(LocalEntryTime, ExtremePartsGiveAnInstantWithoutFault)
{
    ListingDates dates(at("2026-06-29 12:00:00"));
    const int big = 2147483647;
    const int small = -2147483647 - 1;
    for (const LocalDateTime parts :
         {LocalDateTime{big, big, big, big, big, big}, LocalDateTime{small, small, small, small, small, small},
          LocalDateTime{big, 1, 1, 0, 0, 0}, LocalDateTime{0, 1, 1, 0, 0, 0}}) {
        // Parts at the int limits must not fault. No instant is checked here, only that a second
        // call gives the same answer.
        const std::int64_t first = dates.localEntryTime(parts);
        EXPECT_EQ(dates.localEntryTime(parts), first); // the cached day answers the same
    }
}

TEST(FullYear, TurnsTheCenturyWhereTheFormatSays)
{
    // Below the pivot a year goes to 20xx and at or above it to 19xx. Values of 100 or more pass
    // through unchanged, so 100 stays year 100 and 2010 stays 2010.
    EXPECT_EQ(ListingDates::fullYear(74, 75), 2074);
    EXPECT_EQ(ListingDates::fullYear(75, 75), 1975);
    EXPECT_EQ(ListingDates::fullYear(99, 75), 1999);
    EXPECT_EQ(ListingDates::fullYear(0, 75), 2000);
    EXPECT_EQ(ListingDates::fullYear(49, 50), 2049);
    EXPECT_EQ(ListingDates::fullYear(50, 50), 1950);
    EXPECT_EQ(ListingDates::fullYear(50, 51), 2050);
    EXPECT_EQ(ListingDates::fullYear(100, 50), 100);
    EXPECT_EQ(ListingDates::fullYear(2010, 75), 2010);
}

} // namespace
