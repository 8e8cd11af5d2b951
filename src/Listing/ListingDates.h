#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

// A date and time of day in the local time of the machine that runs the
// application. Parts may lie out of their range; localEntryTime normalises them.
struct LocalDateTime
{
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The date rules that every LIST parser shares. Listings carry no time zone:
// listed times are read as the local time of this machine (TZ), the system
// deciding daylight saving for each date.
//
// "Now" is fixed when the object is made and again by setNow at the start of each
// parse, so every entry of a listing is placed against the same today. Not
// thread-safe (a listing is parsed on the thread that owns the connection).
class ListingDates
{
public:
    // "Now" is the system's current time.
    ListingDates();
    // "Now" is `now` (seconds since 1970 UTC), read in the local time zone.
    explicit ListingDates(std::int64_t now);

    // Moves "now" (seconds since 1970 UTC); what was learnt about days stays.
    void setNow(std::int64_t now);

    // The current local date and time: the parts a parser starts from before it
    // replaces those the line gives.
    [[nodiscard]] const LocalDateTime &now() const { return m_now; }

    // The year of a date listed as month and day without a year (Unix "Mar 3 10:15"):
    // the current year, or the one before when that month and day lie after today.
    // Today itself belongs to the current year.
    [[nodiscard]] int recentYear(int month, int day) const;

    // The date of the three columns Unix-style listings share: a month name (its
    // first three letters count, in either case), the day, and "HH:MM" for a date
    // within the last year or the year itself ("Mar 3 10:15", "Mar 3 2019").
    [[nodiscard]] LocalDateTime unixStyleDate(std::string_view month, std::string_view day,
                                              std::string_view timeOrYear) const;
    // The same with the month already known (1..12).
    [[nodiscard]] LocalDateTime unixStyleDate(int month, std::string_view day, std::string_view timeOrYear) const;

    // The instant (seconds since 1970 UTC) of local date and time `parts`, out-of-range
    // parts normalised the way mktime does (day 0 is the last day of the month before).
    [[nodiscard]] std::int64_t localEntryTime(const LocalDateTime &parts);

    // Month 1..12 of a lower-cased month name, decided by its first letters:
    // English names and abbreviations, "mai" for May; anything unknown is January.
    [[nodiscard]] static int monthFromName(std::string_view lowerName);

    // Month 1..12 of a month name as servers print it in the languages they are set
    // to ("Dec", "December", "dic", "Dez.", "déc.", "Okt"), letter case ignored and a
    // closing '.' or ',' allowed; 0 when the word is no month name. Unlike
    // monthFromName it says when it does not know, so that a reader can tell a date
    // column from an owner or group that happens to stand where the date should.
    [[nodiscard]] static int monthOfWord(std::string_view word);

    // The instant of date and time `parts` listed with their own offset from UTC
    // (`offsetSeconds`, east positive), as "ls --full-time" prints it.
    [[nodiscard]] static std::int64_t zonedEntryTime(const LocalDateTime &parts, std::int64_t offsetSeconds);

    // A year listed with two digits: below `firstOf1900s` it is 2000 + y, from there
    // to 99 it is 1900 + y; a year of three or more digits stays as listed. The
    // formats differ in where the century turns (75, 50, 51), hence the argument.
    [[nodiscard]] static int fullYear(int listedYear, int firstOf1900s);

private:
    struct DayEntry
    {
        std::int64_t dayNumber = std::numeric_limits<std::int64_t>::min();
        std::int64_t midnight = 0;
        bool uniform = false;
    };

    [[nodiscard]] const DayEntry &dayEntry(std::int64_t dayNumber);
    [[nodiscard]] bool utcOfLocal(std::int64_t localSeconds, std::int64_t &utc, long &offset) const;

    LocalDateTime m_now;
    long m_nowOffset = 0; // local minus UTC at "now", for dates the system cannot convert
    // Converting each listed day once and adding the time of day keeps a large
    // listing fast: mktime re-reads the zone file's status on every call. One slot
    // per day, by day number: a small table first, doubled while days keep pushing
    // each other out, up to a 44-year window. Days with a daylight-saving change go
    // through mktime entry by entry, so ambiguous and skipped hours come out exactly
    // as the system decides them.
    std::vector<DayEntry> m_days;
    std::size_t m_evictions = 0;
};
