// ls -l as this machine's ls writes it under locales whose dates come in shapes and
// widths the English ones do not have (the lines are its bytes, cut to a few entries).

#include "ListingCases.h"

namespace {

const std::vector<ListingCase> kLsShapes = {
    // Recent and old dates of two widths: no one name column holds across the
    // listing, but the lines whose dates end together show theirs, and " lead" keeps
    // its blank.
    {"bg_BG day-first dates of two widths",
     {"общо 0", "-rw-r--r-- 1 root root 12 23 ное 08:05  lead", "-rw-r--r-- 1 root root 11 23 ное 08:05 lead",
      "-rw-r--r-- 1 root root 13 28 фев 2025 x"},
     {"file | 12 | 2025-11-23 08:05:00 | \" lead\"", "file | 11 | 2025-11-23 08:05:00 | lead",
      "file | 13 | 2025-02-28 00:00:00 | x"}},
    {"hu_HU month-first recent lines beside year-first old ones",
     {"összesen 0", "-rw-r--r-- 1 root root   12 nov   23 08.05  lead", "-rw-r--r-- 1 root root   11 nov   23 08.05 lead",
      "-rw-r--r-- 1 root root  102 2025 febr  11 old 02", "-rw-r--r-- 1 root root   13 2025 febr  28   two"},
     {"file | 12 | 2025-11-23 08:05:00 | \" lead\"", "file | 11 | 2025-11-23 08:05:00 | lead",
      "file | 102 | 2025-02-11 00:00:00 | old 02", "file | 13 | 2025-02-28 00:00:00 | \"  two\""}},
    {"lt_LT ISO dates with and without a time",
     {"viso 0", "-rw-r--r-- 1 root root 12 2026-11-23 08:05  lead", "-rw-r--r-- 1 root root 11 2026-11-23 08:05 lead",
      "-rw-r--r-- 1 root root 13 2025-02-28 x"},
     {"file | 12 | 2026-11-23 08:05:00 | \" lead\"", "file | 11 | 2026-11-23 08:05:00 | lead",
      "file | 13 | 2025-02-28 00:00:00 | x"}},
    // A padding server still pads: names after a run of blanks of one width start at
    // their first character.
    {"padding after dates of one shape",
     {"-rw-r--r--   1 root  root  14 2004.07.15   inner.txt", "-rw-r--r--   1 root  root  15 2004.07.16   outer.txt",
      "-rw-r--r-- 1 ftp ftp 5 2026-05-01 10:00   name", "-rw-r--r-- 1 ftp ftp 6 2026-05-01 10:00   other"},
     {"file | 14 | 2004-07-15 00:00:00 | inner.txt", "file | 15 | 2004-07-16 00:00:00 | outer.txt",
      "file | 5 | 2026-05-01 10:00:00 | name", "file | 6 | 2026-05-01 10:00:00 | other"}},
    // zh_CN pads a one-digit day after year and month ("2025年12月 5日") as it pads a
    // one-digit month after the year ("2025年 2月28日").
    {"zh_CN old dates with a padded day",
     {"总计 0", "-rw-r--r-- 1 root root 0 2025年 2月28日 feb", "-rw-r--r-- 1 root root 0 12月 9日 23:59 new",
      "-rw-r--r-- 1 root root 0 2025年12月 5日 old"},
     {"file | 0 | 2025-02-28 00:00:00 | feb", "file | 0 | 2025-12-09 23:59:00 | new",
      "file | 0 | 2025-12-05 00:00:00 | old"}},
    // vi_VN writes the time of day before day and month on recent lines.
    {"vi_VN recent lines with the time first",
     {"tổng 0", "-rw-r--r-- 1 root root 0 28 Thg 2   2025 feb", "-rw-r--r-- 1 root root 7 23:59  9 Thg 12 new",
      "-rw-r--r-- 1 root root 0  5 Thg 12  2025 old"},
     {"file | 0 | 2025-02-28 00:00:00 | feb", "file | 7 | 2025-12-09 23:59:00 | new",
      "file | 0 | 2025-12-05 00:00:00 | old"}},
    // The month as its number and a word: mn_MN in two columns, nan_TW@latin in one.
    {"mn_MN numbered months",
     {"-rw-r--r-- 1 root root 0  2-р сар 28  2025 feb", "-rw-r--r-- 1 root root 7 12-р сар  9 23:59 new",
      "-rw-r--r-- 1 root root 0 12-р сар  5  2025 old"},
     {"file | 0 | 2025-02-28 00:00:00 | feb", "file | 7 | 2025-12-09 23:59:00 | new",
      "file | 0 | 2025-12-05 00:00:00 | old"}},
    {"nan_TW@latin numbered months",
     {"-rw-r--r-- 1 root root 0  2g 28  2025 feb", "-rw-r--r-- 1 root root 7 12g  9 23:59 new",
      "-rw-r--r-- 1 root root 0 12g  5  2025 old"},
     {"file | 0 | 2025-02-28 00:00:00 | feb", "file | 7 | 2025-12-09 23:59:00 | new",
      "file | 0 | 2025-12-05 00:00:00 | old"}},
};

} // namespace

TEST(LsShapes, ReadsLsUnderOtherLocales)
{
    expectCases(kLsShapes, "Unix");
}
