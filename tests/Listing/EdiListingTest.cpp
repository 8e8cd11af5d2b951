// EDI and gateway listings: Connect:Enterprise, EDI, GXS, U1, Enterprise Gateway, CWAY.

#include "ListingCases.h"

namespace {

// Count line appended to the Connect:Enterprise cases; the detection tests show it must fall among
// the last five lines for that format to be chosen.
constexpr const char *kBatchesListed = "Total number of batches listed: 1";

// Connect:Enterprise batches carry status flags, an owner and a yearless date, read against the
// fixed now of parseCaseLines.
TEST(ConnectEnterpriseListing, ReadsBatches)
{
    // Against now at 2026-06-29 12:00, a yearless Jul 15 lies after today and goes to 2025, while
    // Jan 15 stays in 2026. A year column in place of the time gives midnight. The status column
    // becomes perms only at its full length, and an unreadable time gives 00:00. A line of eight
    // fields lacks a name and is dropped.
    expectCases(
        {
            {"status flags, owner, size, recent date, name with blanks",
             {"-CR--M----  TCP A  123456   1024 Jan 15 10:30 MY BATCH", kBatchesListed},
             {"file | 1024 | 2026-01-15 10:30:00 | MY BATCH | owner=123456 | group= | perms=-CR--M---- | "
              "permType=batchStatusFlags"}},
            {"a date after today is last year's; a year column means midnight",
             {"-CR--M---- TCP A 123456 1 Jul 15 10:30 LATER", "-CR--M---- TCP A 123456 2 Dec 24 2025 OLD",
              kBatchesListed},
             {"file | 1 | 2025-07-15 10:30:00 | LATER", "file | 2 | 2025-12-24 00:00:00 | OLD"}},
            {"short status column gives no flags; unreadable time is 00:00",
             {"-CR TCP A 123456 1 Jan 15 1:x NAME", kBatchesListed},
             {"file | 1 | 2026-01-15 00:00:00 | NAME | perms= | permType="}},
            {"eight fields give nothing", {"-CR--M---- TCP A 123456 1024 Jan 15 10:30", kBatchesListed}, {}},
        },
        "ConnectEnterprise");
}

// Header line each EDI case opens with; the detection table also finds EDI through its header.
constexpr const char *kEdiHeader = "Control #  Type  Status  Sender ID  Size  Date/Time  Filename";

TEST(EdiListing, ReadsMessagesUnderTheHeader)
{
    // Unlike Connect:Enterprise, the MMDD/HHMM stamp always takes the current year, so 1215 stays
    // in 2026 even though it lies after now. The name is type plus control number, as in
    // INVOICE.12345. A stamp like 31/12 that cannot be read falls back to the fixed now. A quoted
    // sender with a blank counts as one field, and a line with too few fields gives nothing.
    expectCases(
        {
            {"name of type and control number, this year even after today",
             {kEdiHeader, "12345 A B SENDER1 2048 0131/1230 INVOICE", "12346 A B SENDER2 512 1215/0800 ORDERS"},
             {"file | 2048 | 2026-01-31 12:30:00 | INVOICE.12345 | owner=SENDER1 | group= | perms= | permType=",
              "file | 512 | 2026-12-15 08:00:00 | ORDERS.12346 | owner=SENDER2"}},
            {"unreadable stamp is now; a quoted sender stays one field",
             {kEdiHeader, "12347 A B SENDER3 10 31/12 X", "12348 A B \"ACME CORP\" 20 0101/0000 Y",
              "12349 A B TOO FEW"},
             {"file | 10 | 2026-06-29 12:00:00 | X.12347",
              "file | 20 | 2026-01-01 00:00:00 | Y.12348 | owner=\"ACME CORP\""}},
        },
        "Edi");
}

// With detail set, parseCaseLines goes through testParse, and the log must then carry each entry's
// composed filename and its size as named values.
TEST(EdiListing, DetailFlagLogsEachEntry)
{
    const ParsedListing parsed = parseCaseLines({kEdiHeader, "12345 A B SENDER1 2048 0131/1230 INVOICE"}, true);
    EXPECT_EQ(parsed.log.valueOf("filename"), "INVOICE.12345");
    EXPECT_EQ(parsed.log.valueOf("fileSize"), "2048");
}

// Header the GXS cases open with; lines above it are not read as entries.
constexpr const char *kGxsHeader = "Filename Sender Class Flags Size Date Time";

TEST(GxsListing, ReadsMailboxUnderItsHeader)
{
    // The six-digit YYMMDD date turns the century at 50, so 75 gives 1975 and 49 gives 2049. An
    // unreadable date keeps today's date but still takes the line's time, while an unreadable time
    // gives midnight on the line's date. Lines before the header, a line opening with a reply code
    // such as 250, and a line of six fields are all skipped.
    expectCases(
        {
            {"name, sender, class, size, date and time",
             {kGxsHeader, "FILE1    SENDERA  CLASSB  X  00001234  230115  134501"},
             {"file | 1234 | 2023-01-15 13:45:01 | FILE1 | owner=SENDERA | group=CLASSB | perms= | permType="}},
            {"the century turns at 50; unreadable date keeps today, unreadable time is midnight",
             {kGxsHeader, "A S C X 1 750115 000000", "B S C X 1 490115 000000", "C S C X 1 XX 101010",
              "D S C X 1 230115 XX"},
             {"file | 1 | 1975-01-15 00:00:00 | A", "file | 1 | 2049-01-15 00:00:00 | B",
              "file | 1 | 2026-06-29 10:10:10 | C", "file | 1 | 2023-01-15 00:00:00 | D"}},
            {"lines before the header, replies and misfits give nothing",
             {"BEFORE S C X 1 230115 134501", kGxsHeader, "250 S C X 1 230115 134501", "SIX S C X 1 230115",
              "OK S C X 1 230115 134501"},
             {"file | 1 | 2023-01-15 13:45:01 | OK"}},
        },
        "Gxs");
}

// U1 header; the detection tests show it is looked for only in the first four lines.
constexpr const char *kU1Header = "size     date        time     name";

TEST(U1Listing, ReadsSizeDateTimeName)
{
    // The first entry for a name wins, so the second report.txt is dropped, yet REPORT.TXT differs
    // only in case and is kept. A <DIR> line still yields kind file with size 0, while a number
    // before <DIR> gives nothing. Dot names, ISO dates and names with a blank in sized lines are
    // skipped.
    expectCases(
        {
            {"size, date, time and name; a name listed again is dropped",
             {kU1Header, "00001234 Jan-15-2023 13:45:01 report.txt", "00009999 Jan-16-2023 13:45:01 report.txt",
              "00000001 Jan-16-2023 13:45:01 REPORT.TXT"},
             {"file | 1234 | 2023-01-15 13:45:01 | report.txt | owner= | group= | perms= | permType=",
              "file | 1 | 2023-01-16 13:45:01 | REPORT.TXT"}},
            {"a <DIR> line still gives a file of size 0",
             {kU1Header, "<DIR> Feb-01-2024 08:00:00 folder", "0 <DIR> Feb-01-2024 08:00:00 x",
              "<DIR> Feb-01-2024 08:00:00 my folder"},
             {"file | 0 | 2024-02-01 08:00:00 | folder", "file | 0 | 2024-02-01 08:00:00 | my"}},
            {"dot names and misfits give nothing; unreadable date keeps today, unreadable time is midnight",
             {kU1Header, "1 Jan-15-2023 13:45:01 .", "1 Jan-15-2023 13:45:01 ..", "1 2023-01-15 13:45 a",
              "1 Jan-15-2023 13:45:01 b c", "1 xx-yy-zz 13:45:01 d", "1 Jan-15-2023 aa:bb:cc e"},
             {"file | 1 | 2026-06-29 13:45:01 | d", "file | 1 | 2023-01-15 00:00:00 | e"}},
        },
        "U1");
}

TEST(EntGatewayListing, ReadsBatches)
{
    // Enterprise Gateway dates always take this year, so Dec 15 is 2026 despite lying after now,
    // and a bad time gives 00:00. A 226 reply, or a name split by a blank, changes the field count
    // and is dropped.
    expectCases(
        {
            {"flags, owner, size, this year's date even after today",
             {"-AR--M----  1  OWNER1  1024  5  Mar 15 10:30 NAME1", "-AR--M---- 1 OWNER2 2048 5 Dec 15 10:30 NAME2"},
             {"file | 1024 | 2026-03-15 10:30:00 | NAME1 | owner=OWNER1 | group= | perms=-AR--M---- | "
              "permType=batchStatusFlags",
              "file | 2048 | 2026-12-15 10:30:00 | NAME2"}},
            {"unreadable time is 00:00; other field counts give nothing",
             {"-AR--M---- 1 OWNER1 1 5 Mar 15 xx NAME1", "226 Transfer complete",
              "-AR--M---- 1 OWNER1 1 5 Mar 15 10:30 NAME 2"},
             {"file | 1 | 2026-03-15 00:00:00 | NAME1"}},
        },
        "EntGateway");
}

TEST(CwayListing, ReadsMessages)
{
    // CWAY reads day.month and year as separate columns, with a dotted time. When day.month cannot
    // be read, the whole date is today's and the year column is ignored, so 1999 still gives
    // 2026-06-29. A bad time gives midnight, and an extra word after the name drops the line.
    expectCases(
        {
            {"owner, size, day.month, year, time",
             {"OWNER X 1234 15.03 2023 10.30.00 NAME"},
             {"file | 1234 | 2023-03-15 10:30:00 | NAME | owner=OWNER | group= | perms= | permType="}},
            {"no day.month keeps today whatever the year says; no time is midnight",
             {"OWNER X 1234 15.03 2023 10.30.00 A", "OWNER X 1 xx.03 1999 10.30.00 B",
              "OWNER X 1 15.03 2023 xx.yy.zz C", "OWNER X 1 15.03 2023 10.30.00 D E"},
             {"file | 1234 | 2023-03-15 10:30:00 | A", "file | 1 | 2026-06-29 10:30:00 | B",
              "file | 1 | 2023-03-15 00:00:00 | C"}},
        },
        "Cway");
}

} // namespace
