// MVS data set lists and z/OS batch lists.

#include "ListingCases.h"

namespace {

// Heading of an MVS data set list. In the rows below, the expected size is the BlkSz column. For
// "WYNK01 3380 2003/03/12 1 15 FB 80 3120 PS ACCOUNT.DATA" that is 3120, not Used (15) or Lrecl
// (80), and the Referred date 2003/03/12 becomes midnight of that day.
constexpr const char *kMvsHeader = "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname";

// Rows are split on blanks, so the quoted "33 80" must stay one column for the date to remain the
// third one. A row marked Migrated or naming no direct-access device gives no entry, and neither
// does any row after a repeated heading.
TEST(MvsListing, ReadsDateBlockSizeAndDataSetName)
{
    expectCases(
        {
            {"referred date at midnight, block size, data set name",
             {kMvsHeader, "WYNK01 3380   2003/03/12  1   15  FB      80  3120  PS  ACCOUNT.DATA"},
             {"file | 3120 | 2003-03-12 00:00:00 | ACCOUNT.DATA | owner= | group= | perms= | permType="}},
            {"a data set never referred to is dated now",
             {kMvsHeader, "SMS001 3390   **NONE**    1   15  VB     255 27998  PO  USER.LOAD"},
             {"file | 27998 | 2026-06-29 12:00:00 | USER.LOAD"}},
            {"migrated data sets and short lines give nothing",
             {kMvsHeader, "Migrated                                                 OLD.DATA",
              "ARCIVE Not Direct Access Device                         KYLE.ARCHIVE",
              "WYNK01 3380   2003/03/12  1   15  FB      80  3120  PS  ACCOUNT.DATA"},
             {"file | 3120 | 2003-03-12 00:00:00 | ACCOUNT.DATA"}},
            {"a second heading ends the listing",
             {kMvsHeader, "WYNK01 3380   2003/03/12  1   15  FB      80  3120  PS  A.DATA", kMvsHeader,
              "WYNK01 3380   2003/03/12  1   15  FB      80  3120  PS  B.DATA"},
             {"file | 3120 | 2003-03-12 00:00:00 | A.DATA"}},
            {"a quoted column stays one field, quotes and all",
             {kMvsHeader, "WYNK01 \"33 80\" 2003/03/12 1 15 FB 80 3120 PS A.DATA"},
             {"file | 3120 | 2003-03-12 00:00:00 | A.DATA"}},
        },
        "Mvs");
}

constexpr const char *kZosHeader = "NAME USER CT=CLASS BID=BATCHID";

// The time stamp comes from the twelve digits that end the batch id, read as yymmddhhmmss:
// 230131124559 gives 2023-01-31 12:45:59. An id without such digits, like SHORT or PAYROLL.WEEKLY,
// takes the fixed current moment, and the expected size is 0 in every case here.
TEST(ZosListing, ReadsBatchIdAndItsTimeStamp)
{
    expectCases(
        {
            {"time stamp at the end of the batch id",
             {kZosHeader, "U1 A1 CT=12 BID=ABCD.X.230131124559"},
             {"file | 0 | 2023-01-31 12:45:59 | ABCD.X.230131124559 | owner= | group= | perms= | permType="}},
            {"short or unreadable ids are dated now",
             {kZosHeader, "U1 A1 CT=12 BID=SHORT", "U1 A1 CT=12 BID=PAYROLL.WEEKLY"},
             {"file | 0 | 2026-06-29 12:00:00 | SHORT", "file | 0 | 2026-06-29 12:00:00 | PAYROLL.WEEKLY"}},
            {"lines without both markers or a 4th field give nothing",
             {kZosHeader, "U1 A1 BID=NOCT.X.230131124559 X", "U1 CT=12 BID=X", "U1 A1 CT=12 BID=ABCD.X.230131124559"},
             {"file | 0 | 2023-01-31 12:45:59 | ABCD.X.230131124559"}},
            {"the list-complete reply ends the listing",
             {kZosHeader, "U1 A1 CT=12 BID=A", "226 List complete CT=0 BID=0", "U1 A1 CT=12 BID=B"},
             {"file | 0 | 2026-06-29 12:00:00 | A"}},
        },
        "Zos");
}

// The true argument turns on per-entry logging. With it, both formats log the entry's filename and
// fileSize. Without it, as the last check shows, valueOf finds no filename and gives an empty
// string.
TEST(MainframeListing, DetailFlagLogsEachEntry)
{
    const ParsedListing mvs = parseCaseLines({kMvsHeader, "WYNK01 3380 2003/03/12 1 15 FB 80 3120 PS A.DATA"}, true);
    EXPECT_EQ(mvs.log.valueOf("filename"), "A.DATA");
    EXPECT_EQ(mvs.log.valueOf("fileSize"), "3120");
    const ParsedListing zos = parseCaseLines({kZosHeader, "U1 A1 CT=12 BID=SHORT"}, true);
    EXPECT_EQ(zos.log.valueOf("filename"), "SHORT");
    EXPECT_EQ(parseCaseLines({kZosHeader, "U1 A1 CT=12 BID=SHORT"}).log.valueOf("filename"), "");
}

} // namespace
