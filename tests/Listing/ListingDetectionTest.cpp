/*
 * Tests how the format of a directory listing is chosen, and what detection leaves behind for the
 * parsers. A table of sample listings goes through parseDirListing, where the first test that fits
 * decides the format. The chosen format's name must be logged unless quiet mode is on and the log
 * is not verbose. An unrecognised reply must come back as a failure with no entries. The single
 * tests in ListingDetection are shown to trim or collapse lines and to look only at a fixed number
 * of leading lines.
 */
#include "Listing/ListingDetection.h"
#include "Listing/DirListing.h"

#include "ListingFixture.h"

#include <gtest/gtest.h>

namespace {

// One detection case: the behaviour it shows, the listing lines, and the expected format by its
// fixture name.
struct DetectionCase
{
    const char *behaviour;
    std::vector<std::string> lines;
    const char *format; // as fixtures name it
};

// Runs detection and parsing, not quiet, on fresh state, and returns the fixture's name for the
// resulting format and outcome.
std::string detect(const std::vector<std::string> &source, CallLog &log)
{
    ListingState state;
    ListingLines lines = ListingLines::fromLines(source);
    const ListingOutcome outcome = parseDirListing(state, lines, log, false, false);
    return ListingFixture::formatName(state.listingFormat, outcome);
}

// Expectations follow from the order of the tests. One line with a type letter (-, d, b, c, l, p
// or s), nine permission characters and an optional +, . or @ makes the listing Unix, even among
// DOS lines or after a banner; a t is accepted only in the tenth place. Lines shorter than twelve
// characters, counting leading blanks, are not considered, and an empty or short-line listing
// gives Type1. Misfits often end as Cway, but a GXS or AS/400 marker, or seven columns that fit
// nothing, give Unrecognized.
const DetectionCase kCases[] = {
    {"empty listing is type 1", {""}, "Type1"},
    {"only short lines is type 1", {"total 0", "", "x"}, "Type1"},
    {"dos listing", {"06-29-26  09:30AM       <DIR>          Reports", "06-28-26  04:15PM   1024 a.txt"}, "Type1"},
    {"one unix line among dos lines is unix",
     {"06-29-26  09:30AM       <DIR>          Reports", "-rw-r--r-- 1 a b 5 Jan 1 2020 f"},
     "Unix"},
    {"unix line after a long line of another kind",
     {"Some banner text from the server", "drwxr-xr-x 2 a b 4 Jan 1 2020 d"},
     "Unix"},
    {"sticky bit in the tenth character is unix", {"drwxrwxrwt 2 a b 4096 Jan 1 2020 tmp"}, "Unix"},
    {"t among characters two to nine is not unix", {"-rwtr--r-- 1 a b 5 Jan 1 2020 f"}, "Cway"},
    {"plus after the permissions is unix", {"-rw-r--r--+ 1 a b 5 Jan 1 2020 f"}, "Unix"},
    {"selinux dot after the permissions is unix", {"-rw-r--r--. 1 a b 5 Jan 1 2020 f"}, "Unix"},
    {"macos at sign after the permissions is unix", {"-rw-r--r--@ 1 a b 5 Jan 1 2020 f"}, "Unix"},
    {"other character after the permissions is not unix", {"-rw-r--r--# 1 a b 5 Jan 1 2020 f"}, "Cway"},
    {"eleven characters are too short for unix", {"-rw-r--r-- "}, "Type1"},
    {"leading blanks count towards twelve then are trimmed", {"    -rw-r--r-- a"}, "Unix"},
    {"block device", {"brw-rw---- 1 root disk 8, 0 Jan 1 2020 sda"}, "Unix"},
    {"character device", {"crw-rw-rw- 1 root root 1, 3 Jan 1 2020 null"}, "Unix"},
    {"link", {"lrwxrwxrwx 1 a b 7 Jan 1 2020 bin -> usr/bin"}, "Unix"},
    {"pipe", {"prw-r--r-- 1 a b 0 Jan 1 2020 fifo"}, "Unix"},
    {"socket", {"srwxrwxrwx 1 a b 0 Jan 1 2020 sock"}, "Unix"},
    {"unknown type letter is not unix", {"xrw-r--r-- 1 a b 5 Jan 1 2020 f"}, "Cway"},
    {"vms record", {"A.TXT;1 2/3 5-MAR-2026 10:15:30 [SYSTEM] (RWED,RWED,RE,RE)"}, "Vms"},
    {"vms record wrapped after a long name",
     {"A_LONG_NAME.DAT;12", "   10/12  12-JAN-2025 08:00:00  [SYSTEM]   (RWED,RWED,RE,)"},
     "Vms"},
    {"vms owner without brackets is not vms", {"A.TXT;1 2/3 5-MAR-2026 10:15:30 SYSTEM (RWED,RWED,RE,RE)"}, "Cway"},
    {"netware", {"d [RWCEAFMS] admin 512 Jan 16 18:53 login"}, "NetWare"},
    {"netware file", {"- [RWCEAFMS] admin 512 Jan 16 18:53 a.txt"}, "NetWare"},
    {"connect enterprise outranks an edi header",
     {"Control # Sender ID", "-CR--M---- TCP A 123456 1024 Jan 15 10:30 MY BATCH", "Total number of batches listed: 1"},
     "ConnectEnterprise"},
    {"connect enterprise count must be among the last five lines",
     {"Total number of batches listed: 1", "a", "b", "c", "d", "e"},
     "Cway"},
    {"edi", {"Control #  Type  Status  Sender ID  Size", "12345 A B SENDER1 2048 0131/1230 INVOICE"}, "Edi"},
    {"mvs", {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname"}, "Mvs"},
    {"mvs header must begin the line", {"x Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname"}, "Cway"},
    {"zos", {"NAME USER CT=CLASS BID=BATCHID"}, "Zos"},
    {"zos markers need a blank before them", {"CT=CLASS BID=BATCHID"}, "Cway"},
    {"gxs", {"Filename  Sender    Class     Type  Size      Date    Time"}, "Gxs"},
    {"mem marker is never gxs",
     {"Filename  Sender    Class     Type  Size      Date    Time", "QSYS *MEM MYFILE.MBR"},
     "Unrecognized"},
    {"as400 members and files", {"QSYS *MEM MYFILE.MBR", "QSYS 12345 01/31/05 10:20:30 *FILE MYFILE"}, "As400"},
    {"as400 document", {"QDOC 4096 01/31/05 10:20:30 *DOC"}, "As400"},
    {"as400 stream file", {"250 Now in library", "OWNER 1024 01/31/05 10:20:30 *STMF a.txt"}, "As400"},
    // Five or six fields alone are no AS/400 listing: without an object type in its
    // place, these lines would be read as files named after their last word.
    {"os/2 lines are not as400",
     {"        0           DIR   12-08-25   15:30  Backups", "    18912      A          12-08-25   15:30  CONFIG.SYS"},
     "Cway"},
    {"iis lines with year-first dates are not as400",
     {"2026-06-01  09:30AM       <DIR>          My Reports", "2026-06-28  04:15PM   1024 read me.txt"},
     "Cway"},
    {"vms records without protection are not as400",
     {"README.TXT;1 2/3 22-NOV-1994 15:28:48 [SYSTEM]", "LOGIN.COM;2 1/3 4-MAR-2003 09:12:03 [FTPUSER]"},
     "Cway"},
    {"vms owner cut before its bracket is vms",
     {"A.TXT;1 2/3 5-MAR-2026 10:15:30 [ACCOUNTING,JSMI (RWED,RWED,RE,RE)"},
     "Vms"},
    {"as400 object with a blank in its name", {"OWNER 1024 01/31/05 10:20:30 *STMF annual report.txt"}, "As400"},
    {"as400 folders only", {"QSYS 77824 02/23/00 15:09:55 *DIR QDLS/"}, "As400"},
    {"only 250 replies and blank lines stay as400", {"250 Listing follows", "", "250 Done"}, "As400"},
    {"u1", {" size      date       time      name", "00001234 Jan-15-2023 13:45:01 report.txt"}, "U1"},
    {"enterprise gateway",
     {"-AR--M----  1  OWNER1  1024  5  Mar 15 10:30 NAME1", "-CR--M----  2  OWNER2  2048  7  Jun 01 09:00 NAME2"},
     "EntGateway"},
    {"enterprise gateway with an empty line before any other field count",
     {"-AR--M----  1  OWNER1  1024  5  Mar 15 10:30 NAME1", "", "something else entirely"},
     "EntGateway"},
    {"enterprise gateway ends at the transfer reply", {"226 Transfer complete", "a b"}, "EntGateway"},
    {"cway", {"OWNER X 1234 15.03 2023 10.30.00 NAME"}, "Cway"},
    {"cway takes a listing without distinguishing lines", {"550 No files found"}, "Cway"},
    {"gxs marker is never cway", {"MSGKEY Sender a b c d e"}, "Unrecognized"},
    {"tandem", {"File         Code             EOF  Last Modification    Owner  RWEP"}, "Tandem"},
    {"seven columns that fit nothing are unrecognised", {"ftp ftp 1234 Jan 5 2019 a.txt"}, "Unrecognized"},
};

// Further order the table relies on: Connect:Enterprise is checked before EDI, so its count line
// wins over an EDI header, but only in the last five lines. VMS needs a bracketed owner, though a
// bracket cut short still counts. MVS needs its header at the start of the line, and z/OS a blank
// before CT=. AS/400 needs an object type such as *MEM, *FILE, *DOC or *STMF, or a listing of only
// 250 replies and blank lines.
TEST(ParseDirListing, RecognisesEachFormatByTheFirstTestThatFits)
{
    for (const DetectionCase &c : kCases) {
        CallLog log;
        EXPECT_EQ(detect(c.lines, log), c.format) << c.behaviour;
    }
}

// The fourth argument of parseDirListing sets quiet mode. Off, the format name goes to the log as
// info. On, nothing is logged at all, unless the log is verbose, in which case the name is logged
// anyway.
TEST(ParseDirListing, WritesTheFormatNameUnlessQuiet)
{
    const std::vector<std::string> unix = {"-rw-r--r-- 1 a b 5 Jan 1 2020 f"};
    ListingState state;
    {
        CallLog log;
        ListingLines lines = ListingLines::fromLines(unix);
        ASSERT_EQ(parseDirListing(state, lines, log, false, false), ListingOutcome::Recognized);
        EXPECT_TRUE(log.hasInfo("Unix/Linux directory listing"));
    }
    {
        CallLog log;
        ListingLines lines = ListingLines::fromLines(unix);
        ASSERT_EQ(parseDirListing(state, lines, log, true, false), ListingOutcome::Recognized);
        EXPECT_TRUE(log.entries().empty());
    }
    {
        CallLog log;
        log.setVerbose(true);
        ListingLines lines = ListingLines::fromLines(unix);
        ASSERT_EQ(parseDirListing(state, lines, log, true, false), ListingOutcome::Recognized);
        EXPECT_TRUE(log.hasInfo("Unix/Linux directory listing"));
    }
}

TEST(ParseDirListing, NamesEveryFormatInTheLog)
{
    const struct
    {
        ListingFormat format;
        int code;
        const char *name;
    } formats[] = {
        {ListingFormat::Unix, 0, "Unix/Linux directory listing"},
        {ListingFormat::Type1, 1, "Type 1 directory listing"},
        {ListingFormat::NetWare, 2, "Netware directory listing"},
        {ListingFormat::Vms, 3, "OpenVMS directory listing"},
        {ListingFormat::ConnectEnterprise, 4, "Connect:Enterprise EDI directory listing"},
        {ListingFormat::Edi, 5, "EDI directory listing"},
        {ListingFormat::As400, 6, "AS/400 directory listing"},
        {ListingFormat::Gxs, 7, "GXS directory listing"},
        {ListingFormat::Mvs, 8, "MVS directory listing"},
        {ListingFormat::EntGateway, 9, "Enterprise Gateway listing"},
        {ListingFormat::U1, 10, "U1 directory listing"},
        {ListingFormat::Zos, 12, "MVS z/OS directory listing"},
        {ListingFormat::Cway, 13, "CWAY directory listing"},
        {ListingFormat::Tandem, 14, "NonStop Tandem directory listing"},
    };
    // The enum's numeric values are fixed, with 11 absent between U1 and Zos, and
    // listingFormatName must give each format its log text.
    for (const auto &f : formats) {
        EXPECT_EQ(static_cast<int>(f.format), f.code) << f.name;
        EXPECT_EQ(listingFormatName(f.format), f.name);
    }
    // And the name reaches the log for a detected listing of that format.
    CallLog log;
    // Tandem is recognised from its column header line alone, and detection logs its name as info.
    ASSERT_EQ(detect({"File         Code             EOF  Last Modification    Owner  RWEP"}, log), "Tandem");
    EXPECT_TRUE(log.hasInfo("NonStop Tandem directory listing"));
}

// An unrecognised listing is a failure the caller sees, never an empty folder:
// a sync that took it for one would delete every local copy of the remote files.
TEST(ParseDirListing, UnrecognisedListingIsAFailureWithoutEntries)
{
    ListingState state;
    state.listingFormat = ListingFormat::Vms; // from an earlier listing
    CallLog log;
    const ListingOutcome outcome = parseListingReply(state, "ftp ftp 1234 Jan 5 2019 a.txt\r\n", log, true);
    EXPECT_EQ(outcome, ListingOutcome::Unrecognized);
    EXPECT_TRUE(log.hasError("Unrecognized directory listing"));
    EXPECT_TRUE(state.dirEntries.empty());
    // After an unrecognised reply the stored format is reset to Unix; the VMS format of the
    // earlier listing is not kept.
    EXPECT_EQ(state.listingFormat, ListingFormat::Unix);

    // An empty reply is a real empty folder.
    CallLog emptyLog;
    EXPECT_EQ(parseListingReply(state, "", emptyLog, true), ListingOutcome::Recognized);
    // The empty reply is typed Type1, like the empty listing in the detection table, and no error
    // is logged.
    EXPECT_EQ(state.listingFormat, ListingFormat::Type1);
    EXPECT_FALSE(emptyLog.hasError("Unrecognized directory listing"));
}

TEST(ParseDirListing, TestsThatSeeAnotherFormatSaySo)
{
    CallLog gxsLog;
    // A GXS header followed by an AS/400 member line: the GXS test notes in the log that the
    // listing looks like AS/400 and declines, and no later test claims it.
    EXPECT_EQ(detect({"Filename Sender Class Size", "QSYS *MEM MYFILE.MBR"}, gxsLog), "Unrecognized");
    EXPECT_TRUE(gxsLog.hasInfo("Looks like an AS/400 directory listing..."));

    CallLog cwayLog;
    // A line opening with the GXS message-key marker makes the CWAY test decline with a note
    // naming GXS, so the listing stays unrecognised.
    EXPECT_EQ(detect({"MSGKEY Sender a b c d e"}, cwayLog), "Unrecognized");
    EXPECT_TRUE(cwayLog.hasInfo("Looks like a GXS directory listing..."));
    EXPECT_EQ(cwayLog.valueOf("line"), "MSGKEY Sender a b c d e"); // the tandem test logs what it examined
}

// The tests leave the lines changed, and later tests and the parsers rely on it.
TEST(ListingDetection, UnixTestTrimsEveryLineOfTwelveOrMoreWhenItFails)
{
    ListingLines lines = ListingLines::fromLines({"  short  \r", "   a longer line here   \r", "\t12345678901\t"});
    // The failed Unix test still trims blanks, tabs and CR from both ends of each line of twelve
    // or more characters. The first line, ten characters with its CR, is left exactly as it was.
    EXPECT_FALSE(ListingDetection::isUnixListing(lines));
    EXPECT_EQ(lines[0], "  short  \r");
    EXPECT_EQ(lines[1], "a longer line here");
    EXPECT_EQ(lines[2], "12345678901");
}

TEST(ListingDetection, VmsTestCollapsesLinesButLeavesTheContinuationOfAOneFieldLine)
{
    ListingLines lines =
        ListingLines::fromLines({" a   b\tc ", "LONG.NAME;1", "   rest   of\tthe record  ", "  x   y  "});
    // The VMS test collapses runs of blanks and tabs into single blanks and trims both ends. It
    // skips the line after a line of a single field, since that line continues a wrapped record
    // whose name stood alone.
    EXPECT_FALSE(ListingDetection::isVmsListing(lines));
    EXPECT_EQ(lines[0], "a b c");
    EXPECT_EQ(lines[1], "LONG.NAME;1");
    EXPECT_EQ(lines[2], "   rest   of\tthe record  "); // passed over, left as it was
    EXPECT_EQ(lines[3], "x y");
    // The NetWare test then trims the ends of the passed-over line but keeps its inner blanks and
    // tab.
    EXPECT_FALSE(ListingDetection::isNetwareListing(lines));
    EXPECT_EQ(lines[2], "rest   of\tthe record"); // the NetWare test trims it
}

TEST(ListingDetection, TestsOfTheFirstLinesStopThere)
{
    // Only the first four lines may carry the U1 header, the first five the GXS one.
    std::vector<std::string> u1 = {"a", "b", "c", "d", "size date time name"};
    ListingLines u1Lines = ListingLines::fromLines(u1);
    EXPECT_FALSE(ListingDetection::isU1Listing(u1Lines));
    u1.erase(u1.begin());
    u1Lines = ListingLines::fromLines(u1);
    EXPECT_TRUE(ListingDetection::isU1Listing(u1Lines));

    CallLog log;
    std::vector<std::string> gxs = {"a", "b", "c", "d", "e", "Filename Sender Class Size"};
    EXPECT_FALSE(ListingDetection::isGxsListing(ListingLines::fromLines(gxs), log));
    gxs.erase(gxs.begin());
    EXPECT_TRUE(ListingDetection::isGxsListing(ListingLines::fromLines(gxs), log));

    // An AS/400 marker on line 21 no longer speaks against GXS.
    std::vector<std::string> late(20, "x");
    // The header stands first, and twenty lines later comes the AS/400 member marker, past the
    // range the GXS test scans.
    late[0] = "Filename Sender Class Size";
    late.push_back("QSYS *MEM MYFILE.MBR");
    EXPECT_TRUE(ListingDetection::isGxsListing(ListingLines::fromLines(late), log));
}

} // namespace
