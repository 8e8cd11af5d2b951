// OpenVMS listings: records of name, blocks, date, time, owner and protection,
// wrapped over several lines when the name is long.

#include "ListingCases.h"

namespace {

// A complete one-line record reused across the cases below; its size reads as the allocated count
// times 512, so "1/3" gives 3 × 512 = 1536 in kLoginEntry.
constexpr const char *kLogin = "LOGIN.COM;2            1/3        4-MAR-2003 09:12:03  [FTPUSER]  (RWED,RWED,RE,)";
constexpr const char *kLoginEntry = "file | 1536 | 2003-03-04 09:12:03 | LOGIN.COM";

TEST(VmsListing, ReadsRecords)
{
    // Each case gives a description, the listing lines and the entries expected, and all are read
    // as the "Vms" format. The worked sizes use the allocated count times 512: "2/3" gives 1536, a
    // lone "1" gives 512 and "4/4" gives 2048. A time without seconds reads as ":00", and
    // "10:00:05.27" drops its hundredths. A name holding ".DIR" only as part of a longer
    // extension, or in lower case, stays a file. Directory headings and "Total of" lines yield no
    // entry. 99999999999999999999 blocks times 512 exceeds 64 bits, so the size clamps to
    // 9223372036854775807.
    expectCases(
        {
            {"blocks used/allocated, owner and protection",
             {"README.TXT;1 2/3 22-NOV-1994 15:28:48 [SYSTEM] (RWED,RWED,RE,RE)"},
             {"file | 1536 | 1994-11-22 15:28:48 | README.TXT | owner=[SYSTEM] | perms= | "
              "permType=openvms(RWED,RWED,RE,RE)"}},
            {"a folder, a time without seconds, one block count",
             {"SUB.DIR;1 1 1-JAN-2020 10:00 [USER] (RWE,RWE,,)", "OLD.DIR;3 1 1-JAN-2020 10:00:05.27 [USER] (RWE,,,)"},
             {"dir | 512 | 2020-01-01 10:00:00 | SUB", "dir | 512 | 2020-01-01 10:00:05 | OLD"}},
            {"a name that only contains .DIR is a file",
             {"MY.DIRECTORY;1 4/4 1-JAN-2020 10:00:00 [USER] (RWE,RWE,,)",
              "x.dir;1 4/4 1-JAN-2020 10:00:00 [USER] (RWE,RWE,,)"},
             {"file | 2048 | 2020-01-01 10:00:00 | MY.DIRECTORY", "file | 2048 | 2020-01-01 10:00:00 | x.dir"}},
            {"headings and totals around the records",
             {"Directory DISK$USERS:[ANONYMOUS]", "", kLogin, "", "Total of 1 file, 1/3 blocks."},
             {kLoginEntry}},
            {"a block count beyond 64 bits of bytes saturates",
             {"HUGE.DAT;1 1/99999999999999999999 1-JAN-2020 10:00:00 [USER] (RWED,,,)", kLogin},
             {"file | 9223372036854775807 | 2020-01-01 10:00:00 | HUGE.DAT", kLoginEntry}},
        },
        "Vms");
}

// Each save of a file is a version of its own ("REPORT.TXT;3"); the file is
// "REPORT.TXT" and a folder "DATA.DIR" is the folder "DATA": the names a local
// side has.
TEST(VmsListing, NamesFilesWithoutVersionAndFoldersWithoutDir)
{
    // Versions 3, 12 and 1 of REPORT.TXT collapse to one entry taken from version 12, though it is
    // listed second: 8/9 gives 9 × 512 = 4608 and the date is 5-MAR. "DATA.DIR;1" becomes the
    // folder "DATA", and "README.;2" loses its version and its trailing dot, becoming "README".
    expectCases(
        {
            {"the highest version stands for the file, wherever it is listed",
             {"REPORT.TXT;3 4/6 3-MAR-2026 10:00:00 [USER] (RWED,RWED,RE,)",
              "REPORT.TXT;12 8/9 5-MAR-2026 11:00:00 [USER] (RWED,RWED,RE,)",
              "REPORT.TXT;1 1/3 1-MAR-2026 09:00:00 [USER] (RWED,RWED,RE,)", kLogin},
             {"file | 4608 | 2026-03-05 11:00:00 | REPORT.TXT", kLoginEntry}},
            {"folders and names without an extension",
             {"DATA.DIR;1 1/3 1-JAN-2020 10:00 [USER] (RWE,RWE,,)", "README.;2 1/3 1-JAN-2020 10:00 [USER] (RWE,,,)"},
             {"dir | 1536 | 2020-01-01 10:00:00 | DATA", "file | 1536 | 2020-01-01 10:00:00 | README"}},
        },
        "Vms");
    // The two versions of A.TXT merge into one entry at index 0, so LOGIN.COM sits at index 1
    // rather than 2.
    const ParsedListing parsed =
        parseCaseLines({"A.TXT;2 1 1-JAN-2020 10:00 [U] (RWE,,,)", "A.TXT;1 1 1-JAN-2020 10:00 [U] (RWE,,,)", kLogin});
    EXPECT_EQ(parsed.state.findEntry("A.TXT"), 0);
    EXPECT_EQ(parsed.state.findEntry("LOGIN.COM"), 1);
}

// Servers cut a long owner field, losing its ']'; the protection field still ends
// the record. Dropped, the record's file (or folder and all below it) would look deleted.
TEST(VmsListing, ReadsAnOwnerFieldCutBeforeItsBracket)
{
    // The owner is kept as the server cut it, "[ACCOUNTING,JSMIT" with no ']'. The folder's name
    // line joins the line after it, where an owner also lacking its bracket still gives a 3-block
    // folder of 1536 bytes.
    expectCases(
        {
            {"one line and wrapped",
             {"BUDGET.XLS;4 10/12 14-FEB-2026 16:42:09 [ACCOUNTING,JSMIT (RWED,RWED,RE,)",
              "ARCHIVE_OF_THE_LONG_YEARS.DIR;1", "1/3 1-JAN-2020 10:00:00 [ACCOUNTING,JSMI (RWE,RWE,,)"},
             {"file | 6144 | 2026-02-14 16:42:09 | BUDGET.XLS | owner=[ACCOUNTING,JSMIT | "
              "permType=openvms(RWED,RWED,RE,)",
              "dir | 1536 | 2020-01-01 10:00:00 | ARCHIVE_OF_THE_LONG_YEARS"}},
        },
        "Vms");
}

// A long name pushes the rest of its record onto the next line, and a long owner
// can wrap it once more: every wrapped record must come out whole.
TEST(VmsListing, JoinsRecordsWrappedOverSeveralLines)
{
    // A continuation line may start with blanks, and a record may be split after its name, its
    // size or its date. 10/12 gives 12 × 512 = 6144, and 7/9 gives 4608. A lone name with a size
    // and nothing after it yields no entry, while kLogin before it is still read. A lone name
    // directly followed by a full record is dropped rather than glued to it.
    expectCases(
        {
            {"name on a line of its own",
             {"A_VERY_LONG_FILE_NAME_FOR_WRAPPING.DAT;12",
              "                     10/12        12-JAN-2025 08:00:00  [SYSTEM]    (RWED,RWED,RE,)", kLogin},
             {"file | 6144 | 2025-01-12 08:00:00 | A_VERY_LONG_FILE_NAME_FOR_WRAPPING.DAT", kLoginEntry}},
            {"three lines",
             {kLogin, "ANOTHER_VERY_LONG_FILE_NAME.TXT;1", "        7/9   5-MAR-2026 10:15:30",
              "        [ACCOUNTING,JSMITH]   (RWED,RWED,RE,)"},
             {kLoginEntry, "file | 4608 | 2026-03-05 10:15:30 | ANOTHER_VERY_LONG_FILE_NAME.TXT | "
                           "owner=[ACCOUNTING,JSMITH]"}},
            {"four lines",
             {kLogin, "LONG_NAME.TXT;1", "7/9", "5-MAR-2026 10:15:30 [JSMITH]", "(RWED,RWED,RE,)"},
             {kLoginEntry, "file | 4608 | 2026-03-05 10:15:30 | LONG_NAME.TXT"}},
            {"a fragment at the end gives nothing", {kLogin, "CUT_OFF_NAME.TXT;1", "7/9"}, {kLoginEntry}},
            {"a fragment followed by the next record",
             {"CUT_OFF_NAME.TXT;1", kLogin, "SUB.DIR;1 1 1-JAN-2020 10:00 [USER] (RWE,RWE,,)"},
             {kLoginEntry, "dir | 512 | 2020-01-01 10:00:00 | SUB"}},
        },
        "Vms");
}

// Messages the server prints among the records must neither swallow the next record
// nor be glued to it.
TEST(VmsListing, PassesOverServerMessages)
{
    // "%RMS-E-PRV, ..." has more than five fields and no ')', and is skipped without taking kLogin
    // with it. The short "%DIRECT-W-NOFILES" line does not join the three-line record after it. A
    // lone name followed by a message yields nothing. A record whose rest is "No privilege", in
    // any letter case, is dropped. "Total", "Directory" and "Grand total" lines yield no entry.
    expectCases(
        {
            {"message of more than five fields without ')'",
             {"%RMS-E-PRV, insufficient privilege or file protection violation", kLogin},
             {kLoginEntry}},
            {"short message before a record wrapped over three lines",
             {kLogin, "%DIRECT-W-NOFILES, no files found", "WRAPPED_NAME_HERE.TXT;4", "3/3 2-FEB-2026 14:00:00",
              "[FTPUSER] (RWED,RWED,,)"},
             {kLoginEntry, "file | 1536 | 2026-02-02 14:00:00 | WRAPPED_NAME_HERE.TXT"}},
            {"message after a lone name",
             {"WRAPPED_NAME_HERE.TXT;4", "%RMS-E-PRV, insufficient privilege or file protection violation", kLogin},
             {kLoginEntry}},
            {"no privilege in any letter case",
             {"SECRET.DAT;1 No privilege", kLogin, "HIDDEN.DAT;3     NO PRIVILEGE (insufficient rights)",
              "SUB.DIR;1 1 1-JAN-2020 10:00 [USER] (RWE,RWE,,)"},
             {kLoginEntry, "dir | 512 | 2020-01-01 10:00:00 | SUB"}},
            {"grand total of several directories",
             {"Directory DISK$USERS:[A]", kLogin, "Total of 1 file, 1/3 blocks.", "Directory DISK$USERS:[B]",
              "SUB.DIR;1 1 1-JAN-2020 10:00 [USER] (RWE,RWE,,)", "Total of 1 file, 1/1 block.",
              "Grand total of 2 directories, 2 files, 2/4 blocks."},
             {kLoginEntry, "dir | 512 | 2020-01-01 10:00:00 | SUB"}},
        },
        "Vms");
}

TEST(VmsListing, DetailFlagLogsEachRecordAndWhyOneIsRejected)
{
    // The second argument turns on detail logging. BAD1 has only four fields, BAD2 has an owner
    // without brackets and BAD3 has a date with slashes. None of them becomes an entry, and the
    // asserts below expect each of the three rejection messages in the log.
    const ParsedListing parsed = parseCaseLines({kLogin, "BAD1.TXT;1 2/3 22-NOV-1994 (RWED)",
                                                 "BAD2.TXT;1 2/3 22-NOV-1994 15:28:48 SYSTEM (RWED)",
                                                 "BAD3.TXT;1 2/3 22/NOV/1994 15:28:48 [SYSTEM] (RWED)"},
                                                true);
    ASSERT_EQ(parsed.state.dirEntries.size(), 1u);
    // The logged line has each run of blanks in kLogin reduced to a single space.
    EXPECT_EQ(parsed.log.valueOf("line"), "LOGIN.COM;2 1/3 4-MAR-2003 09:12:03 [FTPUSER] (RWED,RWED,RE,)");
    EXPECT_EQ(parsed.log.valueOf("filename"), "LOGIN.COM");
    EXPECT_EQ(parsed.log.valueOf("fileSize"), "1536");
    EXPECT_TRUE(parsed.log.hasInfo("OK"));
    EXPECT_TRUE(parsed.log.hasInfo("Not enough fields."));
    EXPECT_TRUE(parsed.log.hasInfo("Missing requirements (1)"));
    EXPECT_TRUE(parsed.log.hasInfo("Missing requirements (2)"));

    // With detail logging left off, no "line" value is logged, so valueOf gives an empty string.
    const ParsedListing quiet = parseCaseLines({kLogin});
    EXPECT_EQ(quiet.log.valueOf("line"), "");
}

} // namespace
