/*
 * Turns the local dates and times that LIST readers take from a line into instants in UTC. A date
 * is first split into a day number and a second of that day. localEntryTime then finds the day in
 * a hash table of DayEntry records, each holding that day's midnight in UTC and whether the offset
 * stays the same all day, so most entries cost one addition. Days whose offset changes go through
 * mktime entry by entry, and dates beyond what the system converts use the offset at "now". setNow
 * fixes the today that recentYear and unixStyleDate compare against.
 */
#include "Listing/ListingDates.h"

#include "Listing/CivilDate.h"
#include "Listing/ListingText.h"

#include <algorithm>
#include <climits>
#include <ctime>

namespace {

// Rounds toward minus infinity, where / rounds toward zero. floorDiv(-1, 12) is -1, not 0, and
// floorDiv(-7, 2) is -4.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The date's day number (days since 1970-01-01) and its second of that day
// counted linearly, month first, so that "day 0" or "minute 75" roll over
// exactly as mktime would roll them.
struct DaySeconds
{
    std::int64_t days;
    std::int64_t seconds;
};

DaySeconds daySeconds(const LocalDateTime &parts)
{
    // The month is normalised into the year first: month 0 of 2024 becomes December 2023, and
    // month 13 becomes January 2025.
    const std::int64_t monthIndex = static_cast<std::int64_t>(parts.month) - 1;
    const std::int64_t year = static_cast<std::int64_t>(parts.year) + floorDiv(monthIndex, 12);
    const std::int64_t month = monthIndex - floorDiv(monthIndex, 12) * 12 + 1;
    // The day is an offset from the first of the month, so day 0 is the previous month's last day
    // and day 32 of January is 1 February.
    const std::int64_t days = CivilDate::daysFromCivil(year, static_cast<int>(month), 1) + (static_cast<std::int64_t>(parts.day) - 1);
    // The seconds are not reduced here; hour 25 gives 90000 seconds, which localEntryTime carries
    // into the next day.
    const std::int64_t seconds =
        static_cast<std::int64_t>(parts.hour) * 3600 + static_cast<std::int64_t>(parts.minute) * 60 + parts.second;
    return {days, seconds};
}

// mktime with the system deciding daylight saving; false when the date lies
// outside what the system can convert.
bool systemLocalTime(std::int64_t year, int month, int day, int hour, int minute, int second, std::int64_t &out)
{
    // Keeps year - 1900 within int so it fits tm_year.
    if (year - 1900 < INT_MIN + 1 || year - 1900 > INT_MAX - 1)
        return false;
    std::tm tm{};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    // tm_wday is set to -1 as a marker, because a successful mktime overwrites it with 0..6.
    tm.tm_wday = -1;
    const std::time_t t = std::mktime(&tm);
    // -1 is also a real instant (one second before 1970 UTC); only a failed
    // conversion leaves tm_wday untouched.
    if (t == static_cast<std::time_t>(-1) && tm.tm_wday == -1)
        return false;
    out = static_cast<std::int64_t>(t);
    return true;
}

} // namespace

ListingDates::ListingDates() : ListingDates(static_cast<std::int64_t>(std::time(nullptr)))
{
}

ListingDates::ListingDates(std::int64_t now)
{
    setNow(now);
}

void ListingDates::setNow(std::int64_t now)
{
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    if (localtime_r(&t, &tm)) {
        // If localtime_r fails, the previous today stays; on the first call that is 1970-01-01
        // with offset 0. tm_gmtoff is seconds east of UTC.
        m_now = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
        m_nowOffset = tm.tm_gmtoff;
    }
}

int ListingDates::recentYear(int month, int day) const
{
    // With today 2024-03-05, "Mar 6" gives 2023, while "Mar 5" and "Feb 1" give 2024.
    if (m_now.month < month || (m_now.month == month && m_now.day < day))
        return m_now.year - 1;
    return m_now.year;
}

LocalDateTime ListingDates::unixStyleDate(std::string_view month, std::string_view day,
                                          std::string_view timeOrYear) const
{
    // Only the first three bytes are lowered and passed on; a shorter name passes at its own
    // length, and non-letters pass unchanged.
    char lowerMonth[3] = {};
    for (std::size_t c = 0; c < 3 && c < month.size(); ++c)
        lowerMonth[c] = (month[c] >= 'A' && month[c] <= 'Z') ? static_cast<char>(month[c] - 'A' + 'a') : month[c];
    return unixStyleDate(monthFromName(std::string_view(lowerMonth, std::min<std::size_t>(3, month.size()))), day,
                         timeOrYear);
}

LocalDateTime ListingDates::unixStyleDate(int month, std::string_view day, std::string_view timeOrYear) const
{
    using T = ListingText;
    LocalDateTime when = m_now;
    when.month = month;
    when.day = T::toInt(day);
    // The colon decides the form. "10:15" takes the recent year with 10:15, "10:xx" takes the same
    // year at midnight, and "2019" is that year at 00:00.
    if (T::containsChar(timeOrYear, ':')) {
        when.year = recentYear(when.month, when.day);
        const T::Scanned hm = T::scan(timeOrYear, "%d:%d");
        when.hour = hm.complete ? hm.numbers[0] : 0;
        when.minute = hm.complete ? hm.numbers[1] : 0;
    } else {
        when.year = T::toInt(timeOrYear);
        when.hour = 0;
        when.minute = 0;
    }
    when.second = 0;
    return when;
}

bool ListingDates::utcOfLocal(std::int64_t localSeconds, std::int64_t &utc, long &offset) const
{
    // The offset at the guessed instant gives a better guess; two agreeing rounds
    // settle it. localtime_r, unlike mktime, does not go back to the zone file.
    long guess = m_nowOffset;
    // A guess of +3600 for a summer noon at +7200 probes an instant whose offset is 7200, and the
    // next round agrees. A local time inside a skipped or repeated hour can keep alternating, and
    // after three rounds this gives up.
    for (int round = 0; round < 3; ++round) {
        const std::time_t t = static_cast<std::time_t>(localSeconds - guess);
        std::tm tm{};
        if (!localtime_r(&t, &tm))
            return false;
        if (tm.tm_gmtoff == guess) {
            utc = localSeconds - guess;
            offset = guess;
            return true;
        }
        guess = tm.tm_gmtoff;
    }
    return false;
}

const ListingDates::DayEntry &ListingDates::dayEntry(std::int64_t dayNumber)
{
    // Sizes stay powers of two, so masking with size - 1 is the day number modulo the size.
    // Negative day numbers land in range too.
    constexpr std::size_t firstSize = 512;
    constexpr std::size_t largestSize = 16384;
    if (m_days.empty())
        m_days.resize(firstSize);
    DayEntry *slot = &m_days[static_cast<std::size_t>(dayNumber) & (m_days.size() - 1)];
    if (slot->dayNumber == dayNumber)
        return *slot;
    // An empty slot holds the minimum int64 day number, and filling it is not an eviction. Once
    // evictions exceed the slot count, the table doubles and is cleared. At 16384 slots it stops
    // growing and slots are simply overwritten.
    if (slot->dayNumber != DayEntry{}.dayNumber && ++m_evictions > m_days.size() && m_days.size() < largestSize) {
        m_days.assign(m_days.size() * 2, DayEntry{});
        m_evictions = 0;
        // The slot is looked up again because assign replaced the storage and the mask widened.
        slot = &m_days[static_cast<std::size_t>(dayNumber) & (m_days.size() - 1)];
    }
    DayEntry &entry = *slot;
    entry.dayNumber = dayNumber;
    std::int64_t midnight = 0, nextMidnight = 0;
    long offset = 0, nextOffset = 0;
    // A day counts as uniform only when the local midnights of it and of the next day have the
    // same offset. The local seconds are the day number times 86400, as if local time were UTC.
    if (utcOfLocal(dayNumber * 86400, midnight, offset) &&
        utcOfLocal((dayNumber + 1) * 86400, nextMidnight, nextOffset)) {
        entry.midnight = midnight;
        entry.uniform = offset == nextOffset;
    } else {
        // Reached when probing fails, for example when local midnight falls in a skipped hour.
        const CivilDate date = CivilDate::civilFromDays(dayNumber);
        if (systemLocalTime(date.year, date.month, date.day, 0, 0, 0, midnight) &&
            systemLocalTime(date.year, date.month, date.day + 1, 0, 0, 0, nextMidnight)) {
            // A change at midnight itself (some zones skip 00:00-01:00).
            entry.midnight = midnight;
            entry.uniform = false;
        } else {
            // Beyond what the system converts (a fuzzed year 2147483647): keep today's offset.
            entry.midnight = dayNumber * 86400 - m_nowOffset;
            entry.uniform = true;
        }
    }
    return entry;
}

std::int64_t ListingDates::localEntryTime(const LocalDateTime &parts)
{
    const auto [days, seconds] = daySeconds(parts);
    // Seconds spill into the day number: 90000 seconds give the next day at 3600, and -60 gives
    // the day before at 86340.
    const std::int64_t dayNumber = days + floorDiv(seconds, 86400);
    const std::int64_t secondOfDay = seconds - floorDiv(seconds, 86400) * 86400;

    const DayEntry &entry = dayEntry(dayNumber);
    if (entry.uniform)
        return entry.midnight + secondOfDay;

    const CivilDate date = CivilDate::civilFromDays(dayNumber);
    std::int64_t result = 0;
    const int h = static_cast<int>(secondOfDay / 3600);
    const int mi = static_cast<int>(secondOfDay / 60 % 60);
    const int s = static_cast<int>(secondOfDay % 60);
    // On a day with a change, mktime places each time, so a time in a skipped or repeated hour
    // comes out as the system chooses.
    if (systemLocalTime(date.year, date.month, date.day, h, mi, s, result))
        return result;
    return dayNumber * 86400 + secondOfDay - m_nowOffset;
}

int ListingDates::monthFromName(std::string_view name)
{
    // Missing letters read as '\0', so an empty or short name still maps to a month.
    const char c1 = name.size() > 0 ? name[0] : '\0';
    const char c2 = name.size() > 1 ? name[1] : '\0';
    const char c3 = name.size() > 2 ? name[2] : '\0';
    // "aug" gives 8 and any other 'a' word gives 4. "jun" gives 6, other "ju" words 7, other 'j'
    // words 1. "mai" and "may" give 5, other "ma" words 3, and 'm' without 'a' gives 1.
    switch (c1) {
    case 'a':
        return c2 == 'u' ? 8 : 4;
    case 'd':
        return 12;
    case 'f':
        return 2;
    case 'j':
        if (c2 == 'u')
            return c3 == 'n' ? 6 : 7;
        return 1;
    case 'm':
        if (c2 == 'a')
            return (c3 == 'i' || c3 == 'y') ? 5 : 3;
        return 1;
    case 'n':
        return 11;
    case 'o':
        return 10;
    case 's':
        return 9;
    default:
        return 1;
    }
}

namespace {

struct MonthWord
{
    std::string_view prefix; // lower case; UTF-8 bytes of accented letters as they are
    int month;
};

// What localized servers print beside the English names (German, French, Spanish,
// Italian, Portuguese, Dutch, Swedish). A word is a month when it begins with one
// of these: "dez.", "juil." and "marzo" all count.
constexpr MonthWord kMonthWords[] = {
    {"ene", 1}, {"gen", 1}, {"fev", 2}, {"fév", 2},  {"mär", 3},  {"mrz", 3},  {"mrt", 3},  {"abr", 4},  {"avr", 4},
    {"mai", 5}, {"mag", 5}, {"mei", 5}, {"maj", 5},  {"juin", 6}, {"giu", 6},  {"juil", 7}, {"lug", 7},  {"ago", 8},
    {"aoû", 8}, {"aou", 8}, {"set", 9}, {"okt", 10}, {"ott", 10}, {"out", 10}, {"dez", 12}, {"dic", 12}, {"déc", 12},
};

} // namespace

int ListingDates::monthOfWord(std::string_view word)
{
    // Trailing '.' and ',' are stripped before the length test, so "Dez." is checked as "dez".
    while (!word.empty() && (word.back() == '.' || word.back() == ','))
        word.remove_suffix(1);
    // Month names are short; a long word in the date's place is something else.
    if (word.size() < 3 || word.size() > 12)
        return 0;
    // Bytes from 0x80 count as letters, so UTF-8 accented letters pass unchanged, and only A-Z is
    // lowered. The 12-byte limit keeps lower within its size.
    const auto isLetter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; };
    const auto lowerOf = [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    char lower[12];
    for (std::size_t i = 0; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (!isLetter(c))
            return 0;
        lower[i] = lowerOf(c);
    }
    // The English names first, by their three letters at once: a large listing asks
    // for one on every line.
    constexpr auto key = [](char a, char b, char c) {
        // Packs three bytes into one number so the switch compares once. Being constexpr, the
        // lambda can form the case labels.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 | static_cast<unsigned char>(c);
    };
    // Any word starting with an English abbreviation matches here: "december" gives 12 and "marzo"
    // 3. "mär" and "juil" do not, and go on to the table.
    switch (key(lower[0], lower[1], lower[2])) {
    case key('j', 'a', 'n'):
        return 1;
    case key('f', 'e', 'b'):
        return 2;
    case key('m', 'a', 'r'):
        return 3;
    case key('a', 'p', 'r'):
        return 4;
    case key('m', 'a', 'y'):
        return 5;
    case key('j', 'u', 'n'):
        return 6;
    case key('j', 'u', 'l'):
        return 7;
    case key('a', 'u', 'g'):
        return 8;
    case key('s', 'e', 'p'):
        return 9;
    case key('o', 'c', 't'):
        return 10;
    case key('n', 'o', 'v'):
        return 11;
    case key('d', 'e', 'c'):
        return 12;
    default:
        break;
    }
    const std::string_view lowered(lower, word.size());
    // The first prefix in table order wins: "okt." gives 10 and "juil" gives 7. A word with no
    // English or listed prefix gives 0.
    for (const MonthWord &m : kMonthWords)
        if (lowered.starts_with(m.prefix))
            return m.month;
    return 0;
}

std::int64_t ListingDates::zonedEntryTime(const LocalDateTime &parts, std::int64_t offsetSeconds)
{
    const auto [days, seconds] = daySeconds(parts);
    // A fixed offset, with no zone lookup. 2024-01-01 00:00 at +3600 is day 19723, so 1704067200 -
    // 3600 = 1704063600.
    return days * 86400 + seconds - offsetSeconds;
}

int ListingDates::fullYear(int listedYear, int firstOf1900s)
{
    // Values outside 0..99, negatives included, come back unchanged. With firstOf1900s = 75, 74
    // gives 2074 and 75 gives 1975.
    if (listedYear < 0 || listedYear > 99)
        return listedYear;
    return listedYear < firstOf1900s ? 2000 + listedYear : 1900 + listedYear;
}
