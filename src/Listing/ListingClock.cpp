/*
 * Answers "now" in seconds since 1970, either the instant given to fixedAt or the system clock.
 */
#include "Listing/ListingClock.h"

#include <ctime>

ListingClock ListingClock::fixedAt(std::int64_t instant)
{
    ListingClock clock;
    clock.m_fixed = instant;
    return clock;
}

std::int64_t ListingClock::now() const
{
    if (m_fixed)
        return *m_fixed;
    return static_cast<std::int64_t>(std::time(nullptr));
}
