#pragma once

#include <cstdint>
#include <optional>

// Where the LIST reader takes "now" from. Listed dates without a year are placed
// relative to today, so tests fix today through this clock (and the time zone
// through TZ) instead of computing expectations from the real date.
class ListingClock
{
public:
    // The system's real time.
    ListingClock() = default;
    // A clock that always answers `instant` (seconds since 1970 UTC).
    [[nodiscard]] static ListingClock fixedAt(std::int64_t instant);

    // Seconds since 1970-01-01 00:00 UTC.
    [[nodiscard]] std::int64_t now() const;

private:
    std::optional<std::int64_t> m_fixed;
};
