// What one line leaves open is read from the whole listing: where its names start,
// which of its dates is the date, and the shapes ls writes under the C library's
// locales. Every case is one listing as a server sends it.

#include "ListingCases.h"

#include "Listing/ListingText.h"

#include <gtest/gtest.h>

namespace {

const std::vector<ListingCase> kWholeListings = {
    // ls pads its columns, so its names start in one column; a blank at or after it
    // belongs to the name.
    {"a name keeps its leading blank after a day-first date",
     {"insgesamt 12", "-rw-r--r-- 1 root root 12 20. Jun 08:05  lead", "-rw-r--r-- 1 root root 11 20. Jun 08:05 lead",
      "-rw-r--r-- 1 root root 13 28. Feb 2025  old"},
     {"file | 12 | 2026-06-20 08:05:00 | \" lead\"", "file | 11 | 2026-06-20 08:05:00 | lead",
      "file | 13 | 2025-02-28 00:00:00 | old"}},
    {"a name keeps its leading blanks after an ISO date",
     {"-rw-r--r-- 1 root root 12 2026-03-02 15:13  lead", "-rw-r--r-- 1 root root 11 2026-03-02 15:13 lead",
      "-rw-r--r-- 1 root root 13 2025-02-28 00:00   two"},
     {"file | 12 | 2026-03-02 15:13:00 | \" lead\"", "file | 11 | 2026-03-02 15:13:00 | lead",
      "file | 13 | 2025-02-28 00:00:00 | \"  two\""}},
    {"padding before the name column is dropped",
     {"-rw-r--r--   1 root  root  14 2004.07.15         inner.txt",
      "-rw-r--r--   1 root  root  15 2026-05-01 10:00   name"},
     {"file | 14 | 2004-07-15 00:00:00 | inner.txt", "file | 15 | 2026-05-01 10:00:00 | name"}},
    {"every name after the same run of blanks reads as one line does",
     {"-rw-r--r-- 1 root root 12 20. Jun 08:05  a", "-rw-r--r-- 1 root root 11 20. Jun 08:05  b"},
     {"file | 12 | 2026-06-20 08:05:00 | a", "file | 11 | 2026-06-20 08:05:00 | b"}},
    // The first date after the size is the date.
    {"an English date in a name stays in the name",
     {"-rw-r--r-- 1 root root 2025 апр 10  2025 Mar  2 15:13 x", "-rw-r--r-- 1 root root    5 апр 10  2025 y"},
     {"file | 2025 | 2025-04-10 00:00:00 | Mar  2 15:13 x", "file | 5 | 2025-04-10 00:00:00 | y"}},
    {"a dotted time of day is no year",
     {"-rw-r--r-- 1 root root 234 szept 30 12.34 hm", "-rw-r--r-- 1 root root 0 5 ott 07.07 x",
      "-rw-r--r-- 1 root root 0  5. čec 05.05 y"},
     {"file | 234 | 2025-09-30 12:34:00 | hm", "file | 0 | 2025-10-05 07:07:00 | x",
      "file | 0 | 2025-07-05 05:05:00 | y"}},
    {"shapes ls writes under other locales",
     {"-rw-r--r-- 1 root root 102 2025年 2月11日 zh", "-rw-r--r-- 1 root root 102 2025 febr  28 hu",
      "-rw-r--r-- 1 root root 102 2025  ots 28 eu", "-rw-r--r-- 1 root root 102 28. 2.  2025 fi",
      "-rw-r--r-- 1 root root 102 11.12. 12:34 fi recent", "-rw-r--r-- 1 root root 102 28.\xc2\xa0úno  2025 cs",
      "-rw-r--r-- 1 root root 102 28 фев 2025 bg", "-rw-r--r-- 1 root root 102 11. дец. у 12:34 sr recent",
      "-rw-r--r-- 1 root root 102 24. дец. 2025. sr", "-rw-r--r-- 1 root root 102 11 de des.  12:34 ca",
      "-rw-r--r-- 1 root root 102 24 Thg 12  2025 vi"},
     {"file | 102 | 2025-02-11 00:00:00 | zh", "file | 102 | 2025-02-28 00:00:00 | hu",
      "file | 102 | 2025-02-28 00:00:00 | eu", "file | 102 | 2025-02-28 00:00:00 | fi",
      "file | 102 | 2025-12-11 12:34:00 | fi recent", "file | 102 | 2025-02-28 00:00:00 | cs",
      "file | 102 | 2025-02-28 00:00:00 | bg", "file | 102 | 2025-12-11 12:34:00 | sr recent",
      "file | 102 | 2025-12-24 00:00:00 | sr", "file | 102 | 2025-12-11 12:34:00 | ca",
      "file | 102 | 2025-12-24 00:00:00 | vi"}},
};

TEST(WholeListing, ReadsWhatOneLineLeavesOpenFromTheListing)
{
    expectCases(kWholeListings, "Unix");
}

// A month abbreviation that means different months in different languages is read
// in the language of the listing's other month words; where they do not tell, the
// line reads as it alone always has (its first letter: "Kas" and "lis" as January).
const std::vector<ListingCase> kAmbiguousMonths = {
    {"Turkish 'Kas' beside another Turkish month is November",
     {"toplam 8", "-rw-r--r-- 1 root root 12 Kas 23 08:05 a", "-rw-r--r-- 1 root root 13 Eki 10  2025 b",
      "-rw-r--r-- 1 root root 14 Kas 28  2025 c"},
     {"file | 12 | 2025-11-23 08:05:00 | a", "file | 13 | 2025-10-10 00:00:00 | b",
      "file | 14 | 2025-11-28 00:00:00 | c"}},
    {"Croatian months are read as Croatian",
     {"sveukupno 8", "-rw-r--r-- 1 root root 106 lip   3  2025 old 06", "-rw-r--r-- 1 root root 107 srp   8  2025 old 07",
      "-rw-r--r-- 1 root root 108 kol  13  2025 old 08", "-rw-r--r-- 1 root root 109 ruj  18  2025 old 09",
      "-rw-r--r-- 1 root root 110 lis  23  2025 old 10", "-rw-r--r-- 1 root root 111 stu  28  2025 old 11",
      "-rw-r--r-- 1 root root 102 velj 11  2025 old 02"},
     {"file | 106 | 2025-06-03 00:00:00 | old 06", "file | 107 | 2025-07-08 00:00:00 | old 07",
      "file | 108 | 2025-08-13 00:00:00 | old 08", "file | 109 | 2025-09-18 00:00:00 | old 09",
      "file | 110 | 2025-10-23 00:00:00 | old 10", "file | 111 | 2025-11-28 00:00:00 | old 11",
      "file | 102 | 2025-02-11 00:00:00 | old 02"}},
    {"ambiguous words alone tell their language together",
     {"-rw-r--r-- 1 root root 1 lip 3 2025 a", "-rw-r--r-- 1 root root 2 srp 8 2025 b",
      "-rw-r--r-- 1 root root 3 lis 23 2025 c"},
     {"file | 1 | 2025-06-03 00:00:00 | a", "file | 2 | 2025-07-08 00:00:00 | b", "file | 3 | 2025-10-23 00:00:00 | c"}},
    {"Czech 'lis' beside 'úno' is November",
     {"celkem 8", "-rw-r--r-- 1 root root 12 23.\xc2\xa0lis 08.05  lead", "-rw-r--r-- 1 root root 11 23.\xc2\xa0lis 08.05 lead",
      "-rw-r--r-- 1 root root 13 28.\xc2\xa0úno  2025   two"},
     {"file | 12 | 2025-11-23 08:05:00 | \" lead\"", "file | 11 | 2025-11-23 08:05:00 | lead",
      "file | 13 | 2025-02-28 00:00:00 | \"  two\""}},
    {"Czech 'lis' beside 'led' is November",
     {"-rw-r--r-- 1 root root 1 10. lis  2024 a", "-rw-r--r-- 1 root root 2  6. led  2025 b"},
     {"file | 1 | 2024-11-10 00:00:00 | a", "file | 2 | 2025-01-06 00:00:00 | b"}},
    {"the ambiguous word alone keeps its reading",
     {"-rw-r--r-- 1 root root 12 Kas 23 08:05 a", "-rw-r--r-- 1 root root 14 Kas 28  2025 c"},
     {"file | 12 | 2026-01-23 08:05:00 | a", "file | 14 | 2025-01-28 00:00:00 | c"}},
    {"other words that fit two languages keep the reading",
     // "pro" is December in Croatian and in Czech, where "lis" is October and November.
     {"-rw-r--r-- 1 root root 1 lis 10 2024 a", "-rw-r--r-- 1 root root 2 pro 24 2025 b"},
     {"file | 1 | 2024-01-10 00:00:00 | a", "file | 2 | 2025-12-24 00:00:00 | b"}},
    {"a whole month word is not read by its first letters",
     // Irish "Meith" (June) begins like Dutch "mei", Finnish "marras" (November) like "mar".
     {"-rw-r--r-- 1 root root 106 Meith  3  2025 old 06", "-rw-r--r-- 1 root root 105 Beal  26  2025 old 05",
      "-rw-r--r-- 1 root root 111 marras 28 2025 fi"},
     {"file | 106 | 2025-06-03 00:00:00 | old 06", "file | 105 | 2025-05-26 00:00:00 | old 05",
      "file | 111 | 2025-11-28 00:00:00 | fi"}},
};

TEST(WholeListing, ReadsAnAmbiguousMonthInTheListingsLanguage)
{
    expectCases(kAmbiguousMonths, "Unix");
    // A day-first date with the word alone could not be read before either: the
    // listing fails, as it did, rather than guess a month.
    for (const bool detail : {false, true}) {
        const ParsedListing alone = parseCaseLines(
            {"-rw-r--r-- 1 root root 1 23. lis 08.05 a", "-rw-r--r-- 1 root root 2 24. lis 08.05 b"}, detail);
        EXPECT_EQ(alone.state.unreadableLines, 2u);
        EXPECT_EQ(alone.state.firstUnreadableLine, "-rw-r--r-- 1 root root 1 23. lis 08.05 a");
        EXPECT_TRUE(alone.state.dirEntries.empty());
    }
}

// ls lists an empty folder as its total alone, in the language of its locale.
TEST(WholeListing, LsTotalOfAnEmptyFolderInAnyLanguageIsAnEmptyFolder)
{
    for (const char *total : {"total 0", "insgesamt 0", "итого 0", "合計 0", "toplam 0", "razem 0", "σύνολο 0"}) {
        SCOPED_TRACE(total);
        const ParsedListing parsed = parseCaseLines({total});
        EXPECT_EQ(parsed.format, "Type1");
        EXPECT_TRUE(parsed.state.dirEntries.empty());
        EXPECT_FALSE(parsed.log.hasError("Unrecognized directory listing"));
    }
    // A total above 0 is a folder with entries, none of which came: not an empty folder.
    EXPECT_FALSE(ListingText::isEmptyFolderTotal("итого 52"));
    EXPECT_FALSE(ListingText::isEmptyFolderTotal("Error 550 0"));
    EXPECT_TRUE(ListingText::isEmptyFolderTotal("insgesamt 0"));
}

} // namespace
