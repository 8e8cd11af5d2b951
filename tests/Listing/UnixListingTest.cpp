/*
 * Checks the Unix ls reader. Each case's lines are joined into one CRLF reply and parsed by
 * parseListingReply into ListingState::dirEntries against a clock fixed at kNow. The result is
 * then compared with expected entries written in ListingFixture's text syntax. Every parse starts
 * from a fresh state, and one test reads all cases as a single listing. Further tests cover
 * entry-shaped lines that cannot be read, the carry-over from a seven-field dot line, pattern
 * filtering, the detail log, field counting against a reference rule, the entry name index and the
 * SYST check that turns filtering on.
 */
#include "Listing/DirListing.h"

#include "ListingFixture.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Dates without a year are placed against this moment: Jun 29 11:59 stays in 2026, while Jun 30
// 00:01 lies after it and goes to 2025. A stamp with an offset is shown in this zone, so 10:00:59
// +0100 becomes 11:00:59.
constexpr const char *kNow = "2026-06-29 12:00:00"; // local time, Europe/Berlin

// One behaviour of the reader: its lines form one reply and must yield the entries in that order.
// An empty entries list means the lines give none, and the outcome is then left unchecked.
struct UnixCase
{
    const char *behaviour;
    std::vector<std::string> lines;
    std::vector<std::string> entries; // "kind | size | local time | name [| field=value...]"
};

// A malformed expected string fails the test with the parser's error and the text itself. The
// entry is returned either way, so the comparison still runs.
ListingFixture::Entry parseExpected(const std::string &text)
{
    ListingFixture::Entry entry;
    std::string error;
    EXPECT_TRUE(ListingFixture::parseEntry(text, entry, error)) << error << ": " << text;
    return entry;
}

// A new state per parse keeps the entries, counters and any reading carried across lines in one
// listing out of the next.
ListingState stateAtNow()
{
    ListingState state;
    state.clock = ListingClock::fixedAt(ListingFixture::instantOf(kNow));
    return state;
}

// Every line, the last included, ends in CRLF; an empty list gives an empty reply.
std::string joined(const std::vector<std::string> &lines)
{
    std::string data;
    for (const std::string &l : lines)
        data += l + "\r\n";
    return data;
}

// Parses `lines` and compares the entries, in the fixture syntax, with `expected`.
void expectEntries(ListingState &state, const std::vector<std::string> &lines, const std::vector<std::string> &expected,
                   const char *behaviour)
{
    CallLog log;
    // The detail flag is on, so each line is logged, and the entries land in state.dirEntries.
    const ListingOutcome outcome = parseListingReply(state, joined(lines), log, true);
    std::vector<std::string> wanted, actual;
    std::vector<ListingFixture::Entry> like;
    // Each expected string is parsed once. Its rendering is what the actual entries must equal,
    // and the parsed entry is kept to be passed along when the actual entry at the same index is
    // rendered.
    for (const std::string &e : expected) {
        like.push_back(parseExpected(e));
        wanted.push_back(ListingFixture::render(like.back()));
    }
    // An actual entry past the end of the expected ones is rendered with an empty Entry, so an
    // extra entry still shows up as a mismatch.
    for (std::size_t i = 0; i < state.dirEntries.size(); ++i) {
        const FtpFileInfo &info = state.dirEntries[i];
        actual.push_back(ListingFixture::render(info, i < like.size() ? like[i] : ListingFixture::Entry{}));
        // Every entry must be exactly one of folder or known file, links included, and must carry
        // the unix permission type.
        EXPECT_NE(info.isDir, info.isKnownFile) << behaviour;
        EXPECT_EQ(info.permType, "unix") << behaviour;
    }
    // Outcome and format are checked only when an entry is expected, because lines that give none
    // need not be recognized as Unix at all.
    if (!expected.empty()) {
        EXPECT_EQ(outcome, ListingOutcome::Recognized) << behaviour;
        EXPECT_EQ(state.listingFormat, ListingFormat::Unix) << behaviour;
    }
    // Comparing whole vectors catches missing, extra and reordered entries in one check.
    EXPECT_EQ(actual, wanted) << behaviour;
}

// Each case is read alone and then all of them as one listing, so order and mix matter. Worked
// numbers: "33.5k" is 33.5 × 1024 = 34304 and "1,5M" is 1.5 × 1048576 = 1572864. "Jan 123 2020"
// counts past the month ends: 31 + 29 + 31 + 30 = 121 days fill January to April, so day 123 is
// May 2. "09-26 13:45" and "7 1 10:00" lie after June 29 and fall in 2025. The device column "5,
// 0" gives size 0.
const UnixCase kCases[] = {
    {"a total line gives no entry",
     {"total 48", "-rw-r--r-- 1 a b 5 Jan 5 2019 f"},
     {"file | 5 | 2019-01-05 00:00:00 | f"}},
    {"a long line without a blank gives no entry", {"-rw-r--r--x", "-rw-r--r--xxxxxxxxxxxxxxxxx"}, {}},
    {"folder with blanks in its name",
     {"drwxr-xr-x 2 user staff 4096 Mar 3 10:15 My Folder"},
     {"dir | 4096 | 2026-03-03 10:15:00 | My Folder | owner=user | group=staff | perms=drwxr-xr-x | permType=unix"}},
    // ls puts one blank between the date and the name: every other blank, before
    // the name or at its end, is the name's own.
    {"a name keeps its blanks after the one that ends the date",
     {"-rw-r--r-- 1 a b 5 Jan 5 2019 two  blanks   ", "-rw-r--r-- 1 a b 5 Jun 2 15:13   zxbox",
      "-rw-r--r-- 1 a b 5 Jun 2 15:13\t tabbed"},
     {"file | 5 | 2019-01-05 00:00:00 | \"two  blanks   \"", "file | 5 | 2026-06-02 15:13:00 | \"  zxbox\"",
      "file | 5 | 2026-06-02 15:13:00 | \" tabbed\""}},
    {"a name found by an ls date's shape keeps its blanks too",
     {"-rw-r--r-- 1 ftp Domain Users 5 Jan 1 2020  spaced ", "lrwxrwxrwx 1 a b 7 Jan 1 2020  lead -> usr"},
     {"file | 5 | 2020-01-01 00:00:00 | \" spaced \" | group=Domain Users",
      "link | 7 | 2020-01-01 00:00:00 | \" lead\""}},
    // Servers that write other date shapes pad their columns: the blanks before
    // the name are padding, those it ends in are its own.
    {"after any other date shape the name starts at its first character that is not a blank",
     {"-rw-r--r--   1 root  root  14 2004.07.15   inner.txt",
      "-rw-r--r-- 1 ftp Domain Users 5 2026-05-01 10:00   spaced ",
      "-rw-r--r-- 1 ftp ftp 5 2026-05-01 10:00:59.000000000 +0100 \t tabbed", "-rw-r--r-- 1 ftp ftp 5 01-05-2026  a",
      "-rw-r--r-- 1 ftp ftp 5 01 Dec 10:00  b", "-rw-r--r-- 1 ftp ftp 5 1. Dez. 2025   c",
      "-rw-r--r-- 1 ftp ftp 5 Dec 01, 2025 10:00  d", "-rw-r--r-- 1 ftp ftp 5 09-26 13:45  e",
      "-rw-r--r-- 1 ftp ftp 5 01-jun-99    f ", "-rw-r--r-- 1 ftp ftp 5 2003年3月20日  g",
      "-rw-r--r-- 1 ftp ftp 5 2005년 1월 6일   h", "-rw-r--r-- 1 ftp ftp 5 3 29 03:26   i"},
     {"file | 14 | 2004-07-15 00:00:00 | inner.txt | owner=root | group=root",
      "file | 5 | 2026-05-01 10:00:00 | \"spaced \" | group=Domain Users", "file | 5 | 2026-05-01 11:00:59 | tabbed",
      "file | 5 | 2026-05-01 00:00:00 | a", "file | 5 | 2025-12-01 10:00:00 | b", "file | 5 | 2025-12-01 00:00:00 | c",
      "file | 5 | 2025-12-01 10:00:00 | d", "file | 5 | 2025-09-26 13:45:00 | e",
      "file | 5 | 1999-06-01 00:00:00 | \"f \"", "file | 5 | 2003-03-20 00:00:00 | g",
      "file | 5 | 2005-01-06 00:00:00 | h", "file | 5 | 2026-03-29 03:26:00 | i"}},
    {"symbolic link",
     {"lrwxrwxrwx 1 root root 7 Jan 1 2020 bin -> usr/bin"},
     {"link | 7 | 2020-01-01 00:00:00 | bin | perms= | owner=root"}},
    {"link without an arrow keeps its name",
     {"lrwxrwxrwx 1 a b 7 Jan 1 2020 odd"},
     {"link | 7 | 2020-01-01 00:00:00 | odd"}},
    {"link cut at the first arrow",
     {"lrwxrwxrwx 1 a b 7 Jan 1 2020 x -> y -> z"},
     {"link | 7 | 2020-01-01 00:00:00 | x"}},
    {"plain file named with an arrow keeps its name",
     {"-rw-r--r-- 1 a b 5 Jan 5 2019 a -> b", "-rw-r--r-- 1 a b 5 Jan 5 2019 c->d"},
     {"file | 5 | 2019-01-05 00:00:00 | a -> b", "file | 5 | 2019-01-05 00:00:00 | c->d"}},
    {"eight fields have no group column",
     {"-rw-r--r-- 1 ftp 1234 Jan 5 2019 a.txt"},
     {"file | 1234 | 2019-01-05 00:00:00 | a.txt | owner=ftp | group="}},
    {"folder word in place of the link count",
     {"drwxrwxr-x folder 2 May 10 1996 network"},
     {"dir | 2 | 1996-05-10 00:00:00 | network | owner= | group="}},
    {"folder word also when the name has blanks",
     {"drwxrwxr-x folder 2 May 10 1996 my network"},
     {"dir | 2 | 1996-05-10 00:00:00 | my network | owner="}},
    {"fewer than eight fields have no owner",
     {"-rw-r--r-- 1 1234 Jun 02 08:00 f"},
     {"file | 1234 | 2026-06-02 08:00:00 | f | owner= | group="}},
    {"named pipe is a file without permissions",
     {"prw-r--r-- 1 root root 0 Jan 1 12:00 fifo"},
     {"file | 0 | 2026-01-01 12:00:00 | fifo | perms="}},
    {"device numbers are one column",
     {"crw-rw-rw- 1 root tty 5,   0 Jun 20 10:00 tty"},
     {"file | 0 | 2026-06-20 10:00:00 | tty | group=tty"}},
    {"time column with trailing letters", {"-rw-r--r-- 1 a b 5 Jan 5 12:5x f"}, {"file | 5 | 2026-01-05 12:05:00 | f"}},
    {"time column without digits is midnight",
     {"-rw-r--r-- 1 a b 5 Jan 5 ab:cd f"},
     {"file | 5 | 2026-01-05 00:00:00 | f"}},
    {"today is this year", {"-rw-r--r-- 1 a b 5 Jun 29 11:59 f"}, {"file | 5 | 2026-06-29 11:59:00 | f"}},
    {"tomorrow is last year", {"-rw-r--r-- 1 a b 5 Jun 30 00:01 f"}, {"file | 5 | 2025-06-30 00:01:00 | f"}},
    {"month names in any case and german may",
     {"-rw-r--r-- 1 a b 5 JUL 4 2021 f", "-rw-r--r-- 1 a b 5 Mai 4 2021 g"},
     {"file | 5 | 2021-07-04 00:00:00 | f", "file | 5 | 2021-05-04 00:00:00 | g"}},
    {"sizes beyond four gigabytes",
     {"-rw-r--r-- 1 a b 109951162777600 Jan 5 2019 huge"},
     {"file | 109951162777600 | 2019-01-05 00:00:00 | huge"}},
    {"tabs end owner group and time columns",
     {"-rw-r--r-- 1 owner\tgroup\t 1234 Jan 5 2019\ttab name"},
     {"file | 1234 | 2019-01-05 00:00:00 | tab name | owner=owner | group=group"}},
    {"utf-8 names pass unchanged",
     {"-rw-r--r-- 1 a b 5 Jan 5 2019 Grüße €.txt"},
     {"file | 5 | 2019-01-05 00:00:00 | Grüße €.txt"}},
    // Lines whose columns a count cannot place: the date, found by its shape, tells
    // the size (the column before it) from the name (the rest after it).
    {"owner and group with blanks",
     {"-rw-r--r--   1 ftp      Domain Users      1024 Dec  1 10:00 report 2026.pdf",
      "-rw-r--r-- 1 john smith staff 99 Jun 3 2024 a"},
     {"file | 1024 | 2025-12-01 10:00:00 | report 2026.pdf | owner=ftp | group=Domain Users",
      "file | 99 | 2024-06-03 00:00:00 | a | owner=john | group=smith staff"}},
    {"owner with a blank and no group",
     {"drwxr-xr-x   2 owner                    4096 Jan  5  2024 old files",
      "-rw-r--r-- 1 Domain Users 7 Jan 5 2024 b c"},
     {"dir | 4096 | 2024-01-05 00:00:00 | old files | owner=owner",
      "file | 7 | 2024-01-05 00:00:00 | b c | owner=Domain | group=Users"}},
    {"neither owner nor group and a name with a blank",
     {"-rw-r--r-- 1 1234 Jun 02 08:00 a b"},
     {"file | 1234 | 2026-06-02 08:00:00 | a b | owner= | group="}},
    {"group glued to the size",
     {"-rw-r--r-- 1 ftp staff1024 Jan 5 2020 a b"},
     {"file | 1024 | 2020-01-05 00:00:00 | a b | owner=ftp | group=staff"}},
    {"sizes with a unit",
     {"-rw-r--r-- 1 ftp ftp 33.5k Jan 5 2020 notes.txt", "-rw-r--r-- 1 ftp ftp 1,5M Jan 5 2020 b",
      "-rw-r--r-- 1 ftp ftp 512B Jan 5 2020 c"},
     {"file | 34304 | 2020-01-05 00:00:00 | notes.txt", "file | 1572864 | 2020-01-05 00:00:00 | b",
      "file | 512 | 2020-01-05 00:00:00 | c"}},
    {"a date inside the name stays in the name",
     {"-rw-r--r-- 1 ftp Domain Users 5 Jan 5 2020 Dec 1 10:00 notes"},
     {"file | 5 | 2020-01-05 00:00:00 | Dec 1 10:00 notes"}},
    {"numeric dates",
     {"-rw-r--r-- 1 ftp ftp 1024 2026-05-01 10:00 long iso.txt",
      "-rw-r--r-- 1 ftp ftp 1024 2026-05-01 10:00:59.000000000 +0100 full iso.txt",
      "drwxr-xr-x 2 ftp ftp 4096 01-05-2026 day first", "-rw-r--r-- 1 ftp ftp 9 2026/05/01 year first",
      "-rw-r--r-- 1 ftp ftp 9 12/24/2025 09:30 us style", "-rw-r--r-- 1 ftp ftp 9 24.12.2025 dotted"},
     {"file | 1024 | 2026-05-01 10:00:00 | long iso.txt",
      // 09:00:59 UTC is 11:00:59 in Berlin's summer time
      "file | 1024 | 2026-05-01 11:00:59 | full iso.txt", "dir | 4096 | 2026-05-01 00:00:00 | day first",
      "file | 9 | 2026-05-01 00:00:00 | year first", "file | 9 | 2025-12-24 09:30:00 | us style",
      "file | 9 | 2025-12-24 00:00:00 | dotted"}},
    {"month, day and year with a comma",
     {"-rw-r--r-- 1 ftp ftp 1024 Dec 01, 2025 10:00 a", "-rw-r--r-- 1 ftp ftp 1024 Dec 01, 2025 b"},
     {"file | 1024 | 2025-12-01 10:00:00 | a", "file | 1024 | 2025-12-01 00:00:00 | b"}},
    {"day first and localized months",
     {"-rw-r--r-- 1 ftp ftp 1024 01 Dec 10:00 a", "-rw-r--r-- 1 ftp ftp 1024 1. Dez. 2025 b c",
      "-rw-r--r-- 1 ftp ftp 1024 01 dic 2025 d", "-rw-r--r-- 1 ftp ftp 1024 3 juin 11:00 e",
      "-rw-r--r-- 1 ftp ftp 1024 ago 5 2020 f", "-rw-r--r-- 1 ftp ftp 1024 Okt 5 2020 g"},
     {"file | 1024 | 2025-12-01 10:00:00 | a", "file | 1024 | 2025-12-01 00:00:00 | b c",
      "file | 1024 | 2025-12-01 00:00:00 | d", "file | 1024 | 2026-06-03 11:00:00 | e",
      "file | 1024 | 2020-08-05 00:00:00 | f", "file | 1024 | 2020-10-05 00:00:00 | g"}},
    {"month and day before a year or a time",
     {"-rw-r--r-- 1 ftp ftp 14 09-26 2000 a b", "-rw-r--r-- 1 ftp ftp 14 09-26 13:45 c",
      "-rw-r--r-- 1 ftp ftp 14 07-01 13:45 d"},
     {"file | 14 | 2000-09-26 00:00:00 | a b", "file | 14 | 2025-09-26 13:45:00 | c",
      "file | 14 | 2025-07-01 13:45:00 | d"}},
    {"dotted year first",
     {"-rw-r--r-- 1 root root 14 2004.07.15 inner.txt", "-rw-r--r-- 1 root root 14 2004.07.15 08:30 b"},
     {"file | 14 | 2004-07-15 00:00:00 | inner.txt | owner=root | group=root", "file | 14 | 2004-07-15 08:30:00 | b"}},
    {"day, month name and two-digit year",
     {"-rw-r--r-- 1 ftp ftp 14 01-jun-99 old file", "-rw-r--r-- 1 ftp ftp 14 15-Feb-07 10:20 new",
      "-rw-r--r-- 1 ftp ftp 14 15-Feb-2007 full"},
     {"file | 14 | 1999-06-01 00:00:00 | old file", "file | 14 | 2007-02-15 10:20:00 | new",
      "file | 14 | 2007-02-15 00:00:00 | full"}},
    {"year, month and day with east asian marks",
     {"-rw-r--r-- 1 ftp ftp 14 2003 3月 20 a", "-rw-r--r-- 1 ftp ftp 14 2005년 1월 6일 b c",
      "-rw-r--r-- 1 ftp ftp 14 2003年3月20日 d", "-rw-r--r-- 1 ftp ftp 14 2003年3月20日 09:05 e",
      "drwxr-xr-x 2 ftp ftp 4096 2005년 12월 31일 폴더"},
     {"file | 14 | 2003-03-20 00:00:00 | a", "file | 14 | 2005-01-06 00:00:00 | b c",
      "file | 14 | 2003-03-20 00:00:00 | d", "file | 14 | 2003-03-20 09:05:00 | e",
      "dir | 4096 | 2005-12-31 00:00:00 | 폴더"}},
    // ls under Japanese, Chinese and Korean locales: the abbreviated month name is a
    // number with a mark, the day and the year may carry theirs. The column before
    // the month is the size, never a year of the year-first shape.
    {"month first with east asian marks",
     {"-rw-r--r-- 1 user group 4096  3月  2 15:13 zxbox", "-rw-r--r-- 1 user group 4096 12月 25  2003 試験.csv",
      "-rw-r--r-- 1 user group 4096  3월  2 15:13 kor", "-rw-rw---- 1 ep1adm sapsys 0 6月 3日 2003年 試験ファイル.csv",
      "drwxr-xr-x 2 root root   4096  9月29日 03:26 보고서",
      "-rw-r--r-- 1 root root      5 12월  1일  08:05   two leading", "-rw-r--r-- 1 0 0 4096 11月  2 15:13 numeric ids",
      "-rw-r--r-- 1 0 0 4096 11월  2일  2024년 c d", "-rw-r--r-- 1 user group 4.0K  3月  2 15:13 human"},
     {"file | 4096 | 2026-03-02 15:13:00 | zxbox | owner=user | group=group",
      "file | 4096 | 2003-12-25 00:00:00 | 試験.csv | owner=user | group=group",
      "file | 4096 | 2026-03-02 15:13:00 | kor",
      "file | 0 | 2003-06-03 00:00:00 | 試験ファイル.csv | owner=ep1adm | group=sapsys | perms=-rw-rw----",
      "dir | 4096 | 2025-09-29 03:26:00 | 보고서", "file | 5 | 2025-12-01 08:05:00 | \"  two leading\"",
      "file | 4096 | 2025-11-02 15:13:00 | numeric ids | owner=0 | group=0",
      "file | 4096 | 2024-11-02 00:00:00 | c d | owner=0 | group=0", "file | 4096 | 2026-03-02 15:13:00 | human"}},
    {"month and day as bare numbers",
     {"-rw-r--r-- 1 user group 531 3 29 03:26 name", "-rw-r--r-- 1 user group 531 12 5 2003 a b",
      "-rw-r--r-- 1 531 7 1 10:00 c"},
     {"file | 531 | 2026-03-29 03:26:00 | name | owner=user | group=group", "file | 531 | 2003-12-05 00:00:00 | a b",
      "file | 531 | 2025-07-01 10:00:00 | c | owner= | group="}},
    // ls under locales whose month names none of the rules above know: Russian
    // (genitive "мая"), Ukrainian, Greek, Turkish, Croatian, Thai (dotted) and
    // Indonesian. Their first letters gave January, or another month ("Nis" is
    // April, not November).
    {"month names ls prints under other locales",
     {"-rw-r--r-- 1 root root 5 мая 15  2024 ru", "-rw-r--r-- 1 root root 5 кві  4 10:05 uk",
      "-rw-r--r-- 1 root root 5 Απρ  4  2024 el", "-rw-r--r-- 1 root root 5 Nis  4  2024 tr",
      "-rw-r--r-- 1 root root 5 svi 15  2024 hr", "-rw-r--r-- 1 root root 5 เม.ย.   4  2024 th",
      "-rw-r--r-- 1 root root 5 Agu 14 11:06 id"},
     {"file | 5 | 2024-05-15 00:00:00 | ru | owner=root | group=root", "file | 5 | 2026-04-04 10:05:00 | uk",
      "file | 5 | 2024-04-04 00:00:00 | el", "file | 5 | 2024-04-04 00:00:00 | tr", "file | 5 | 2024-05-15 00:00:00 | hr",
      "file | 5 | 2024-04-04 00:00:00 | th", "file | 5 | 2025-08-14 11:06:00 | id"}},
    {"a line without a date anywhere reads as it always has",
     {"-rw-r--r-- 1 a b 5 Xyz 5 2020 f", "-rw-r--r-- 1 a b 5 Jan 123 2020 g"},
     {"file | 5 | 2020-01-05 00:00:00 | f", "file | 5 | 2020-05-02 00:00:00 | g"}},
    {"lines of other kinds give no entry",
     {"06-28-26  04:15PM                 1024 notes.txt", "-rw-r--r-- 1 a b 5 Jan 5 2019 f"},
     {"file | 5 | 2019-01-05 00:00:00 | f"}},
};

// Each case is read alone on a fresh state, and its behaviour text labels any failure.
TEST(UnixListing, ReadsWhatServersSend)
{
    for (const UnixCase &c : kCases) {
        ListingState state = stateAtNow();
        expectEntries(state, c.lines, c.entries, c.behaviour);
    }
}

// The same lines as one listing: no line's reading may depend on the one before it.
TEST(UnixListing, ReadsTheCasesAsOneListing)
{
    // The lines and expected entries of all cases are appended in the same order, so entry i of
    // the joined listing must match expected entry i. One case giving an extra or missing entry
    // shifts every later comparison.
    std::vector<std::string> lines, entries;
    for (const UnixCase &c : kCases) {
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    }
    ListingState state = stateAtNow();
    expectEntries(state, lines, entries, "joined");
}

// A line with the shape of an entry (permissions, then at least a link count and a
// size) that the reader cannot read would be an entry left out, which a sync takes
// for a deleted file: the listing fails and names the line. The lines it could read
// stay, and lines of no entry's shape are passed over as ever.
TEST(UnixListing, AnEntryLineItCannotReadFailsTheListing)
{
    // For each case: the lines, the first line of entry shape left unread (empty when none), how
    // many such lines there are, and how many entries were still read.
    const struct
    {
        const char *behaviour;
        std::vector<std::string> lines;
        std::string firstUnreadable;
        std::size_t unreadable;
        std::size_t entries;
    } cases[] = {
        {"a date of no known shape",
         {"total 8", "-rw-r--r-- 1 root root 14 2004_07_15 inner.txt", "-rw-r--r-- 1 a b 5 Jan 5 2019 same.txt"},
         "-rw-r--r-- 1 root root 14 2004_07_15 inner.txt",
         1,
         1},
        {"a line that ends before the name",
         {"-rw-r--r-- 1 a b 5 Jan 5 2019", "-rw-r--r-- 1 a b 5 Jan 5 2019 "},
         "-rw-r--r-- 1 a b 5 Jan 5 2019",
         2,
         0},
        {"a name of blanks alone", {"-rw-r--r-- 1 a b 5 Jan 5 2019    "}, "-rw-r--r-- 1 a b 5 Jan 5 2019    ", 1, 0},
        {"no owner columns and a date of no known shape",
         {"-rw-r--r-- 1 14 15/07/04 a"},
         "-rw-r--r-- 1 14 15/07/04 a",
         1,
         0},
        {"an ACL mark and a date cut short", {"drwxr-xr-x+ 2 a b 4096 Jan"}, "drwxr-xr-x+ 2 a b 4096 Jan", 1, 0},
        // A month name and two numbers are no numeric date: a line cut apart so stays
        // unread rather than misread. A year with its mark before month and day is the
        // date Chinese ls writes for an old file with a one-digit month.
        {"a date cut apart by a stray blank",
         {"-rw-r--r-- 1 a b 5368709120 Dec 2\t4  2025 big.iso", "-rw-r--r-- 1 a b 99 2003年 3月20日 09:05 資料 1.doc"},
         "-rw-r--r-- 1 a b 5368709120 Dec 2\t4  2025 big.iso",
         1,
         1},
        {"lines of no entry's shape are passed over",
         {"total 48", "-rw-r--r--x", "-rw-r--r-- 5", "ls: cannot open folder: Permission denied", "",
          "-rw-r--r-- 1 a b 5 Jan 5 2019 f"},
         "",
         0,
         1},
    };
    // A fresh state per case keeps the unreadable counters of one case from adding into the next.
    for (const auto &c : cases) {
        ListingState state = stateAtNow();
        CallLog log;
        const ListingOutcome outcome = parseListingReply(state, joined(c.lines), log, true);
        // Any unreadable line turns the outcome to Unreadable, while the lines read around it stay
        // in dirEntries, as same.txt in the first case shows.
        EXPECT_EQ(outcome, c.unreadable ? ListingOutcome::Unreadable : ListingOutcome::Recognized) << c.behaviour;
        EXPECT_EQ(state.unreadableLines, c.unreadable) << c.behaviour;
        EXPECT_EQ(state.firstUnreadableLine, c.firstUnreadable) << c.behaviour;
        EXPECT_EQ(state.dirEntries.size(), c.entries) << c.behaviour;
        // The log must name the first unreadable line in full so the failure can be traced to it.
        if (c.unreadable) {
            EXPECT_NE(log.text().find(c.firstUnreadable), std::string::npos) << c.behaviour << ": " << log.text();
        }
    }
}

// A "." line of seven fields, with no owner or group, changes how the lines after it are read. The
// line before it still gets owner u and group g. The line after it, with blanks in its name, is
// read without owner columns although its count alone would give it some.
TEST(UnixListing, SevenFieldDotLineDropsOwnerColumnsForLaterLinesOnly)
{
    ListingState state = stateAtNow();
    expectEntries(state,
                  {"-rw-r--r-- 1 u g 1 Jun 02 08:00 before with blanks", "drwxr-xr-x 3 4096 Jun 01 12:00 .",
                   "-rw-r--r-- 1 1234 Jun 02 08:00 nine fields in all", "-rw-r--r-- 1 u g 7 Jun 02 08:00 x"},
                  {"file | 1 | 2026-06-02 08:00:00 | before with blanks | owner=u | group=g",
                   "dir | 4096 | 2026-06-01 12:00:00 | .",
                   "file | 1234 | 2026-06-02 08:00:00 | nine fields in all | owner= | group=",
                   // Read without owner and group, "u" would be the month and the date part
                   // of the name; the date found by its shape puts the columns right.
                   "file | 7 | 2026-06-02 08:00:00 | x | owner=u | group=g"},
                  "dot line");
}

// A dot line of eight fields has an owner but no group, and the lines after it are still read with
// both owner and group.
TEST(UnixListing, EightFieldDotLineKeepsOwnerColumns)
{
    ListingState state = stateAtNow();
    expectEntries(state, {"drwxr-xr-x 3 u 4096 Jun 01 12:00 .", "-rw-r--r-- 1 u g 7 Jun 02 08:00 x y"},
                  {"dir | 4096 | 2026-06-01 12:00:00 | . | owner=u | group=",
                   "file | 7 | 2026-06-02 08:00:00 | x y | owner=u | group=g"},
                  "eight-field dot line");
}

// The cases show how ListPattern works once filterByPattern is set. Matching is case sensitive, so
// *.txt drops NOTES.TXT. A link matches by its whole listed text, a doubled star acts as one, and
// "*.*" or an empty pattern keep everything. With the other patterns here, apart from an
// unfiltered "*", the . and .. entries are left out. That holds even unfiltered under *.txt and
// even where the pattern fits them, as "*." shows.
TEST(UnixListing, PatternFilter)
{
    const std::vector<std::string> lines = {
        "drwxr-xr-x 2 a b 512 Jun 28 10:00 .",
        "drwxr-xr-x 2 a b 512 Jun 28 10:00 ..",
        "-rw-r--r-- 1 a b 10 Jun 28 10:00 notes.txt",
        "-rw-r--r-- 1 a b 10 Jun 28 10:00 NOTES.TXT",
        "-rw-r--r-- 1 a b 10 Jun 28 10:00 image.png",
        "-rw-r--r-- 1 a b 10 Jun 28 10:00 a.txt.bak",
        "lrwxrwxrwx 1 a b 9 Jun 28 10:00 doc -> notes.txt",
    };
    const struct
    {
        const char *pattern;
        bool filter;
        std::vector<std::string> names;
    } cases[] = {
        {"*", false, {".", "..", "notes.txt", "NOTES.TXT", "image.png", "a.txt.bak", "doc"}},
        {"*.*", true, {".", "..", "notes.txt", "NOTES.TXT", "image.png", "a.txt.bak", "doc"}},
        {"", true, {".", "..", "notes.txt", "NOTES.TXT", "image.png", "a.txt.bak", "doc"}},
        {"*.txt", false, {"notes.txt", "NOTES.TXT", "image.png", "a.txt.bak", "doc"}},
        // A link matches by its listed text, arrow and target included.
        {"*.txt", true, {"notes.txt", "doc"}},
        {"*.TXT", true, {"NOTES.TXT"}},
        {"image.png", true, {"image.png"}},
        {"*t*t*", true, {"notes.txt", "a.txt.bak", "doc"}},
        {"n*s.t*", true, {"notes.txt"}},
        {"**.png", true, {"image.png"}},
        {"*.", true, {}},
    };
    // Each pattern gets a fresh state, with pattern and flag set before the parse reads the reply.
    for (const auto &c : cases) {
        ListingState state = stateAtNow();
        state.ListPattern = c.pattern;
        state.filterByPattern = c.filter;
        CallLog log;
        ASSERT_EQ(parseListingReply(state, joined(lines), log, true), ListingOutcome::Recognized);
        std::vector<std::string> names;
        for (const FtpFileInfo &e : state.dirEntries)
            names.push_back(e.filename);
        EXPECT_EQ(names, c.names) << c.pattern << (c.filter ? " filtered" : "");
    }
}

TEST(UnixListing, PatternOnAPathologicalNameStaysFast)
{
    // A backtracking matcher would take exponential time on this; the reader must not.
    ListingState state = stateAtNow();
    // Twelve stars each followed by a, then a b the name never holds, so no split of the name can
    // match.
    state.ListPattern = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
    state.filterByPattern = true;
    CallLog log;
    // One entry whose name is 20000 a's; with no b in it the filter must drop it, leaving
    // dirEntries empty.
    const std::string line = "-rw-r--r-- 1 a b 5 Jan 5 2019 " + std::string(20000, 'a') + "\r\n";
    ASSERT_EQ(parseListingReply(state, line, log, true), ListingOutcome::Recognized);
    EXPECT_TRUE(state.dirEntries.empty());
}

// testParse leaves per-line values in the log. For this line fieldCount is 10 (perms, 1, ftp,
// staff, 1234, Jan, 5, 2019, a, b.txt), because name words count too, yet the name comes out whole
// as "a b.txt". The total line adds no entry.
TEST(UnixListing, DetailFlagLogsWhatEachLineGave)
{
    ListingState state = stateAtNow();
    CallLog log;
    ASSERT_EQ(testParse(state, "total 1\r\n-rw-r--r-- 1 ftp staff 1234 Jan 5 2019 a b.txt\r\n", log),
              ListingOutcome::Recognized);
    EXPECT_TRUE(log.hasInfo("Unix/Linux directory listing"));
    EXPECT_EQ(log.valueOf("dirLine"), "-rw-r--r-- 1 ftp staff 1234 Jan 5 2019 a b.txt");
    EXPECT_EQ(log.valueOf("fieldCount"), "10");
    EXPECT_EQ(log.valueOf("refcount"), "1");
    EXPECT_EQ(log.valueOf("user"), "ftp");
    EXPECT_EQ(log.valueOf("group"), "staff");
    EXPECT_EQ(log.valueOf("size"), "1234");
    EXPECT_EQ(log.valueOf("filename"), "a b.txt");
    EXPECT_EQ(log.valueOf("fileSize"), "1234");

    // Without the detail flag the log holds only the format's name.
    CallLog quietLog;
    ASSERT_EQ(parseListingReply(state, "-rw-r--r-- 1 ftp staff 1234 Jan 5 2019 a\r\n", quietLog, false),
              ListingOutcome::Recognized);
    ASSERT_EQ(quietLog.entries().size(), 1u);
}

// In the first line the quotes keep "a b c" one field, and in the second each backslash keeps the
// blank after it. Both lines therefore count seven fields, and no owner or group is taken from
// them. The name keeps its quotes and backslashes, and the size is the third field.
TEST(UnixListing, FieldCountKeepsQuotedAndEscapedBlanksInOneField)
{
    // Seven fields by quoting: no owner columns are read.
    ListingState state = stateAtNow();
    CallLog log;
    ASSERT_EQ(testParse(state, "-rw-r--r-- 1 1234 Jun 02 08:00 \"a b c\"\n-rw-r--r-- 1 99 Jun 02 08:00 x\\ y\\ z", log),
              ListingOutcome::Recognized);
    ASSERT_EQ(state.dirEntries.size(), 2u);
    EXPECT_EQ(state.dirEntries[0].filename, "\"a b c\"");
    EXPECT_EQ(state.dirEntries[0].fileSize, 1234);
    EXPECT_EQ(state.dirEntries[1].filename, "x\\ y\\ z");
    EXPECT_EQ(state.dirEntries[1].fileSize, 99);
}

// The field count decides whether owner and group are read. Plain lines are
// counted eight bytes at a time, lines with quotes or backslashes one by one; both
// must agree with the rule on every mix of separators and line length.
TEST(UnixListing, FieldCountFollowsTheRuleOnRandomLines)
{
    const auto reference = [](const std::string &line) {
        std::size_t count = 0;
        bool inField = false, inQuotes = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (!inQuotes && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
                inField = false;
                continue;
            }
            if (!inField) {
                ++count;
                inField = true;
            }
            if (c == '\\')
                ++i;
            else if (c == '"')
                inQuotes = !inQuotes;
        }
        return count;
    };
    // A fixed seed gives the same 2000 lines on every run.
    std::mt19937 random(7);
    // The blank is listed three times, so separators are frequent and runs of them common.
    const char alphabet[] = {' ', ' ', ' ', '\t', '\r', 'a', 'b', '-', '"', '\\'};
    for (int round = 0; round < 2000; ++round) {
        std::string line = "-rw-r--r-- ";
        const std::size_t length = random() % 40;
        for (std::size_t i = 0; i < length; ++i)
            line += alphabet[random() % (round % 2 ? sizeof alphabet : sizeof alphabet - 2)];
        line += 'z';
        // The parse outcome is ignored; only the logged field count is compared with the
        // reference.
        ListingState state = stateAtNow();
        CallLog log;
        (void)testParse(state, line, log);
        EXPECT_EQ(log.valueOf("fieldCount"), std::to_string(reference(line))) << line;
    }
}

// Two README spellings and a repeated Dup, all kept as separate entries, fill an index of exact
// names and lower-cased forms.
TEST(EntryNameIndex, LastEntryOfANameWinsAndFirstLowerCaseFormWins)
{
    ListingState state = stateAtNow();
    CallLog log;
    ASSERT_EQ(parseListingReply(state,
                                joined({"-rw-r--r-- 1 a b 1 Jan 5 2019 README", "-rw-r--r-- 1 a b 2 Jan 5 2019 readme",
                                        "-rw-r--r-- 1 a b 3 Jan 5 2019 Dup", "-rw-r--r-- 1 a b 4 Jan 5 2019 Dup"}),
                                log, true),
              ListingOutcome::Recognized);
    ASSERT_EQ(state.dirEntries.size(), 4u); // a repeated name gives two entries
    // README's lower-cased form pointed at 0 until the exact name readme, at 1, took that key. Dup
    // maps to its last index 3, while the lower-cased dup keeps its first, 2. findEntry tries the
    // exact name and then the lower-cased form, so ReadMe finds 1 and DUP finds 2.
    EXPECT_EQ(state.entryNameIndex().find("README"), 0u);
    EXPECT_EQ(state.entryNameIndex().find("readme"), 1u); // the exact name replaced the lower-cased form
    EXPECT_EQ(state.entryNameIndex().find("Dup"), 3u);
    EXPECT_EQ(state.entryNameIndex().find("dup"), 2u); // first lower-cased form stays
    EXPECT_EQ(state.findEntry("ReadMe"), 1);           // by its lower-cased form
    EXPECT_EQ(state.findEntry("DUP"), 2);
    EXPECT_EQ(state.findEntry("Dup"), 3);
    EXPECT_TRUE(state.hasEntryName("dup"));

    // The next listing starts empty.
    ASSERT_EQ(parseListingReply(state, "", log, true), ListingOutcome::Recognized);
    EXPECT_TRUE(state.dirEntries.empty());
    EXPECT_TRUE(state.entryNameIndex().empty());
}

// The check ignores letter case: the BSD-44 reply turns filtering on in upper or lower case, while
// a UNIX reply without that version part and a Windows reply leave it off.
TEST(ListingState, SystReplyOfABsdServerSwitchesPatternFiltering)
{
    EXPECT_TRUE(ListingState::filterBySystReply("215 UNIX Type: L8 Version: BSD-44"));
    EXPECT_TRUE(ListingState::filterBySystReply("215 unix type: l8 version: bsd-44"));
    EXPECT_FALSE(ListingState::filterBySystReply("215 UNIX Type: L8"));
    EXPECT_FALSE(ListingState::filterBySystReply("215 Windows_NT"));
}

} // namespace
