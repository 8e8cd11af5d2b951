// DOS/IIS ("Type 1") listings: numeric dates, 12-hour times, <DIR> or a size, names with blanks.

#include "ListingCases.h"

namespace {

// Each case pairs raw DOS lines with the entries expected in fixture form; every date here carries
// its own year, so the fixed clock of parseCaseLines plays no part.
TEST(DosListing, ReadsDateTimeSizeAndName)
{
    // Traced: 09:09PM adds twelve to give 21:09, 12:15AM drops to 00:15 and 12:15PM stays 12:15.
    // Two-digit year 74 becomes 2074 and 75 becomes 1975. A time with no AM/PM is taken as
    // 24-hour. With tab separators the trailing blanks of the name are cut, while the doubled
    // blank inside it is kept.
    expectCases(
        {
            {"folder mark and afternoon time",
             {"04-27-00  09:09PM       <DIR>          public"},
             {"dir | 0 | 2000-04-27 21:09:00 | public"}},
            {"file size and afternoon time",
             {"04-14-00  03:47PM                  589 readme.htm"},
             {"file | 589 | 2000-04-14 15:47:00 | readme.htm"}},
            {"12 AM is midnight, 12 PM is noon",
             {"12-31-99  12:15AM                 1024 x.bin", "12-31-2010  12:15PM    1024 y.bin"},
             {"file | 1024 | 1999-12-31 00:15:00 | x.bin", "file | 1024 | 2010-12-31 12:15:00 | y.bin"}},
            {"lower-case am and pm",
             {"06-01-26  01:05pm  7 a.txt", "06-01-26  12:59am  8 b.txt"},
             {"file | 7 | 2026-06-01 13:05:00 | a.txt", "file | 8 | 2026-06-01 00:59:00 | b.txt"}},
            {"24-hour time of servers on other locales",
             {"06-28-26  21:09                  100 a.txt"},
             {"file | 100 | 2026-06-28 21:09:00 | a.txt"}},
            {"two-digit years turn century at 75",
             {"01-01-74  10:00AM  1 a", "01-01-75  10:00AM  2 b"},
             {"file | 1 | 2074-01-01 10:00:00 | a", "file | 2 | 1975-01-01 10:00:00 | b"}},
            {"name with blanks inside, tabs between columns",
             {"07-04-21\t12:05AM\t1234567\treport 2021  final.pdf   "},
             {"file | 1234567 | 2021-07-04 00:05:00 | report 2021  final.pdf"}},
            {"sizes beyond 32 bits",
             {"02-29-24  11:00PM          5368709120 disk.img"},
             {"file | 5368709120 | 2024-02-29 23:00:00 | disk.img"}},
            {"a time without minutes keeps its hour and takes no AM/PM",
             {"06-01-26  11PM  5 odd.txt"},
             {"file | 5 | 2026-06-01 11:00:00 | odd.txt"}},
        },
        "Type1");
}

// Four-digit years of every century: read as two digits, "1999" would become 2019
// and leave "99" for the time column, so the date, size and name would all shift.
TEST(DosListing, ReadsFourDigitYearsOfAnyCentury)
{
    // Every four-digit year must land where it is written, from 1987 to 2105, and the name keeps
    // its inner blank.
    expectCases(
        {
            {"1990s",
             {"12-31-1999  11:59PM            104857600 big file.iso", "01-02-1987  08:00AM  10 old.txt"},
             {"file | 104857600 | 1999-12-31 23:59:00 | big file.iso", "file | 10 | 1987-01-02 08:00:00 | old.txt"}},
            {"2000s and 2100s",
             {"03-15-2026  09:30AM       <DIR>          Reports", "01-01-2105  12:00PM  3 future.txt"},
             {"dir | 0 | 2026-03-15 09:30:00 | Reports", "file | 3 | 2105-01-01 12:00:00 | future.txt"}},
        },
        "Type1");
}

// Misfit lines are dropped one at a time rather than failing the listing, so each case is still
// detected as Type1 and keeps its good lines.
TEST(DosListing, SkipsLinesThatDoNotFit)
{
    // Month 00 and month 13 are refused while 12 is read. A line ending after the time, or after
    // the size, has no name and gives no entry. A year that is not a number leaves the listing
    // with no entries at all.
    expectCases(
        {
            {"month 00 and 13",
             {"00-14-00  03:47PM  589 a.htm", "13-14-00  03:47PM  589 b.htm", "12-14-00  03:47PM  589 c.htm"},
             {"file | 589 | 2000-12-14 15:47:00 | c.htm"}},
            {"nothing after the time, nothing after the size",
             {"04-14-00  03:47PM", "04-14-00  03:47PM          589", "04-14-00  03:47PM  589 ok"},
             {"file | 589 | 2000-04-14 15:47:00 | ok"}},
            {"short lines among the entries",
             {"total 3", "", "04-14-00  03:47PM  1 a"},
             {"file | 1 | 2000-04-14 15:47:00 | a"}},
            {"year that is no number", {"04-14-xx  03:47PM  589 a.htm"}, {}},
        },
        "Type1");
}

} // namespace
