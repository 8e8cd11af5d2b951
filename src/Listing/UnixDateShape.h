#pragma once

#include "Listing/ListingDates.h"

#include <cstdint>
#include <optional>
#include <string_view>

// A Unix-style line read by where its date stands rather than by counting columns.
//
// The column count places owner, group and size on most servers, but not on those
// whose owner or group holds a blank ("Domain Users" on Windows-based servers),
// whose group is glued to the size ("staff1024"), whose size carries a unit
// ("33.5k"), or whose date is not "Mon DD HH:MM|YYYY" ("2026-12-01 10:00",
// "Dec 01, 2026 10:00", "01 Dec 10:00", "1. Dez. 2026", "09-26 13:45",
// "2004.07.15", "01-jun-99", "2003年3月20日", " 3月  2 15:13", "3 29 03:26"). On such lines the
// counted columns shift and the name swallows the date, or the line is lost. The
// date has a shape that owners, groups and sizes do not have: found, the column
// before it is the size, the rest of the line after it the name, and whatever lies
// between the link count and the size is owner and group.
struct UnixLineByDate
{
    std::string_view owner;
    std::string_view group;
    std::int64_t fileSize = 0;
    std::string_view name;
    LocalDateTime when;
    // The line gave its own offset from UTC ("ls --full-time"): `when` is in that
    // offset, not in local time.
    bool zoned = false;
    std::int64_t offsetSeconds = 0;
    // Where the date's last column ends in the line, and whether the date has a shape
    // that ls writes (it puts exactly one blank between date and name); the reader of
    // the whole listing uses both to find the listing's name column.
    std::size_t dateEnd = 0;
    bool lsShape = false;
    // Where the date's first column starts: the reader tells the date's shape from
    // its text when lines of one listing differ in width.
    std::size_t dateStart = 0;
    // The date's month word when the C library's locale table read it ("úno",
    // "Kas"); empty for English and numeric months. A listing's words tell the
    // language of a word that means different months in different languages.
    std::string_view localizedMonth;
    // That word is such a word: `when` has the month the caller chose for it.
    bool ambiguousMonth = false;
};

// The first date shape after the link count (and after one column for the size)
// that a name follows. After the shapes ls writes (month name, day, time or year,
// the month name perhaps a number with its mark: " 3月  2 15:13") the name is the
// rest of the line after the one blank that ends the date, blanks and all; after
// every other shape it starts at its first character that is not a blank, its
// trailing blanks kept. Nothing when the line holds no date, or when the
// first date it holds has no name after it (`sawDate` then tells which). `dates`
// gives "now" for dates listed without a year. A month word that means different
// months in different languages is no month, unless `ambiguousAs` (1..12) says
// which month to read it as.
[[nodiscard]] std::optional<UnixLineByDate> readUnixLineByDate(std::string_view line, const ListingDates &dates,
                                                               bool &sawDate, int ambiguousAs = 0);

// The size column of such a line: plain digits, or a number with a unit ("33.5k",
// "1,2M", "512B"; binary multiples, as "ls -h" prints them). Nothing for any other text.
[[nodiscard]] std::optional<std::int64_t> readSizeWithUnit(std::string_view column);
