// AS/400 (IBM i) object lists and NonStop Tandem file lists.

#include "ListingCases.h"

namespace {

// Each AS/400 line reads as owner, size, date, time, object type and name: "QSYS 12345 01/31/05
// 10:20:30 *FILE MYFILE" gives size 12345 and 2005-01-31 10:20:30. Two-digit years below 50 fall
// in the 2000s (49 → 2049, 99 → 1999). A date is month first unless its first number cannot be a
// month: 23/02/00 is 23 February, while 02/30/00 fits neither order and keeps today's date with
// the line's own time.
TEST(As400Listing, ReadsObjectsAndMembers)
{
    // A *MEM line has only owner, type and name, and is dated today at midnight with size 0. A
    // *DOC line has no size column. A *DIR name loses its trailing slash, so a bare slash leaves
    // no name and no entry. A run of blanks inside a name after the object type comes out as one
    // blank, as "Annual  Report 2022.pdf" shows.
    expectCases(
        {
            {"month/day/year",
             {"QSYS 12345 01/31/05 10:20:30 *FILE MYFILE"},
             {"file | 12345 | 2005-01-31 10:20:30 | MYFILE | owner=QSYS | group= | perms= | permType="}},
            {"day.month.year and the century turn at 50",
             {"QSYS 12345 31.01.99 10:20:30 *FILE A", "QSYS 1 31.01.49 10:20:30 *FILE B",
              "QSYS 1 31.01.2049 10:20:30 *FILE C"},
             {"file | 12345 | 1999-01-31 10:20:30 | A", "file | 1 | 2049-01-31 10:20:30 | B",
              "file | 1 | 2049-01-31 10:20:30 | C"}},
            // A job set to day first shows itself by a month above 12; a date of no
            // order is not read at all, never carried into another month or year.
            {"a date that cannot be month first is day first",
             {"QSYS 1 23/02/00 15:09:55 *STMF A", "QSYS 1 02.23.00 15:09:55 *STMF B",
              "QSYS 1 02/30/00 15:09:55 *STMF C", "QSYS 1 29/02/00 15:09:55 *STMF D"},
             {"file | 1 | 2000-02-23 15:09:55 | A", "file | 1 | 2000-02-23 15:09:55 | B",
              "file | 1 | 2026-06-29 15:09:55 | C", "file | 1 | 2000-02-29 15:09:55 | D"}},
            {"a member is dated today at midnight",
             {"QSYS 12345 01/31/05 10:20:30 *FILE MYFILE", "QSYS *MEM MYFILE.MBR"},
             {"file | 12345 | 2005-01-31 10:20:30 | MYFILE",
              "file | 0 | 2026-06-29 00:00:00 | MYFILE.MBR | owner=QSYS"}},
            {"a document line of five fields",
             {"QDOC 01/31/05 10:20:30 *DOC LETTER"},
             {"file | 0 | 2005-01-31 10:20:30 | LETTER | owner=QDOC"}},
            {"only the first 250 reply is passed over",
             {"250 NAMEFMT 1", "250 NAMEFMT 1", "QSYS 1 01/31/05 10:20:30 *FILE A"},
             {"file | 0 | 2026-06-29 00:00:00 | 1 | owner=250", "file | 1 | 2005-01-31 10:20:30 | A"}},
            // The format test reads the first five lines only; the lines after them
            // reach the reader whatever they hold.
            {"lines without a name give nothing; an unreadable date keeps today, an unreadable time is midnight",
             {"QSYS 1 01/31/05 10:20:30 *FILE A", "QSYS *MEM A.MBR", "QSYS *MEM B.MBR", "QSYS *MEM C.MBR",
              "QSYS *MEM D.MBR", "QSYS 01/31/05 10:20:30 *FILE", "QSYS 1 01/31/05 10:20:30 *FILE A B", "QSYS",
              "QSYS 77824 XX 15:09:55 *DIR QDLS/", "QSYS 77824 02/23/00 NOON *DIR QDOC/"},
             {"file | 1 | 2005-01-31 10:20:30 | A", "file | 0 | 2026-06-29 00:00:00 | A.MBR",
              "file | 0 | 2026-06-29 00:00:00 | B.MBR", "file | 0 | 2026-06-29 00:00:00 | C.MBR",
              "file | 0 | 2026-06-29 00:00:00 | D.MBR", "file | 1 | 2005-01-31 10:20:30 | A B",
              "dir | 77824 | 2026-06-29 15:09:55 | QDLS", "dir | 77824 | 2000-02-23 00:00:00 | QDOC"}},
            {"folders, and names with blanks after the object type",
             {"QSYS 77824 02/23/26 15:09:55 *DIR QDLS/", "QSYS 77824 02/23/26 15:09:55 *DIR /",
              "MYUSER 4096 11/04/22 09:00:12 *STMF Annual  Report 2022.pdf",
              "MYUSER 4096 11/04/22 09:00:12 *DIR old  files/", "QDOC 01/31/05 10:20:30 *DOC MY LETTER",
              "MYUSER *MEM MYLIB.LIB/QCLSRC.FILE/A B.MBR"},
             {"dir | 77824 | 2026-02-23 15:09:55 | QDLS | owner=QSYS",
              "file | 4096 | 2022-11-04 09:00:12 | Annual Report 2022.pdf | owner=MYUSER",
              "dir | 4096 | 2022-11-04 09:00:12 | old files", "file | 0 | 2005-01-31 10:20:30 | MY LETTER | owner=QDOC",
              "file | 0 | 2026-06-29 00:00:00 | MYLIB.LIB/QCLSRC.FILE/A B.MBR"}},
        },
        "As400");
}

// With the detail flag the AS/400 reader logs the entry's name and its size as separate values.
TEST(As400Listing, DetailFlagLogsEachEntry)
{
    const ParsedListing parsed = parseCaseLines({"QSYS 12345 01/31/05 10:20:30 *FILE MYFILE"}, true);
    EXPECT_EQ(parsed.log.valueOf("filename"), "MYFILE");
    EXPECT_EQ(parsed.log.valueOf("fileSize"), "12345");
}

// Heading of a Tandem file list; rows before it give no entry, and the reader starts only once it
// has been seen.
constexpr const char *kTandemHeader = "File         Code             EOF  Last Modification    Owner  RWEP";

// Under the heading a row holds name, code, EOF, date, time, owner pair and rights, yet only name,
// date and time are kept. EOF 2048 is not taken as the size, and the owner stays empty. Two-digit
// years turn at 51: 50 → 2050, 51 → 1951. A name met again in any letter case is dropped, so
// ALARMS keeps its first date. An unreadable date keeps today with the row's time; an unreadable
// time gives midnight of the row's date.
TEST(TandemListing, ReadsFilesUnderTheHeading)
{
    expectCases(
        {
            {"name, date and time; no size",
             {kTandemHeader, "ALARMS        101            2048  22-Jan-09 10:31:21 255,255 oooo"},
             {"file | 0 | 2009-01-22 10:31:21 | ALARMS | owner= | group= | perms= | permType="}},
            {"a name listed again, in any letter case, gives no second entry",
             {kTandemHeader, "ALARMS 101 2048 22-Jan-09 10:31:21 255,255 oooo",
              "ALARMS 101 4096 23-Jan-09 10:31:21 255,255 oooo", "alarms 101 4096 23-Jan-09 10:31:21 255,255 oooo"},
             {"file | 0 | 2009-01-22 10:31:21 | ALARMS"}},
            {"two-digit years turn century at 51",
             {kTandemHeader, "A 101 1 3-Feb-99 23:59:59 1,1 nunu", "B 101 1 01-Jun-50 08:00:00 1,1 nunu",
              "C 101 1 01-Jun-51 08:00:00 1,1 nunu"},
             {"file | 0 | 1999-02-03 23:59:59 | A", "file | 0 | 2050-06-01 08:00:00 | B",
              "file | 0 | 1951-06-01 08:00:00 | C"}},
            {"lines before the heading, dot names and misfits give nothing",
             {"EARLY 101 1 01-Jun-26 08:00:00 1,1 nunu", kTandemHeader, ". 101 1 01-Jun-26 08:00:00 1,1 nunu",
              "X 101 1 01-Jun 08:00:00 1,1 nunu", "Y 101 1 01-Jun-26 08:00 1,1 nunu", "Z 101 1 01-Jun-26",
              "OK 101 1 01-Jun-26 08:00:00 1,1 nunu"},
             {"file | 0 | 2026-06-01 08:00:00 | OK"}},
            {"an unreadable date keeps today, an unreadable time is midnight",
             {kTandemHeader, "A 101 1 x-Jun-26 08:00:00 1,1 nunu", "B 101 1 01-Jun-26 aa:bb:cc 1,1 nunu"},
             {"file | 0 | 2026-06-29 08:00:00 | A", "file | 0 | 2026-06-01 00:00:00 | B"}},
        },
        "Tandem");
}

} // namespace
