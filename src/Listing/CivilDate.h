#pragma once

#include <cstdint>

// Dates of the proleptic Gregorian calendar as days since 1970-01-01, both ways
// (H. Hinnant's civil-date algorithms). The LIST reader, the MLSD fact reader and
// the snapshot's reader and writer turn dates into instants and back millions of
// times a run, far too often for a general date library; this lowest layer that
// needs them holds them once. 64-bit arithmetic: any int parts stay exact.
class CivilDate
{
public:
    std::int64_t year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31

    // Days from 1970-01-01 to year-month-day; a day beyond its month's end counts on
    // into the next (day 0 is the last day of the month before). `month` 1..12.
    [[nodiscard]] static constexpr std::int64_t daysFromCivil(std::int64_t year, int month, std::int64_t day)
    {
        year -= month <= 2;
        const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
        const std::int64_t yoe = year - era * 400;
        const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
        const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    }

    // The date of a day counted from 1970-01-01.
    [[nodiscard]] static constexpr CivilDate civilFromDays(std::int64_t days)
    {
        days += 719468;
        const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
        const std::int64_t doe = days - era * 146097;
        const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const std::int64_t mp = (5 * doy + 2) / 153;
        CivilDate date;
        date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
        date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
        date.year = yoe + era * 400 + (date.month <= 2);
        return date;
    }

    [[nodiscard]] static constexpr bool isLeapYear(std::int64_t year)
    {
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    }

    // Month 1..12 and a day that month has in that year (29 February in leap years).
    [[nodiscard]] static constexpr bool isDateOf(std::int64_t year, int month, int day)
    {
        constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (month < 1 || month > 12 || day < 1)
            return false;
        return day <= kDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
    }
};

static_assert(CivilDate::daysFromCivil(1970, 1, 1) == 0);
static_assert(CivilDate::daysFromCivil(2000, 3, 1) == 11017);
static_assert(CivilDate::daysFromCivil(1969, 12, 31) == -1);
static_assert(CivilDate::civilFromDays(11017).year == 2000 && CivilDate::civilFromDays(11017).month == 3);
static_assert(CivilDate::civilFromDays(-1).day == 31);
