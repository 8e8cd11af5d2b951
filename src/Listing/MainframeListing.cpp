#include "Listing/ListingColumns.h"
#include "Listing/ListingParsers.h"
#include "Listing/ListingText.h"

// MVS and MVS z/OS listings. Both read the lines as the format tests left them
// (trimmed, blank runs collapsed) and keep a quoted field whole.

namespace {
using T = ListingText;
} // namespace

// A data set list of the MVS (z/OS) FTP server:
//
//     Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname
//     WYNK01 3380   2003/03/12  1   15  FB      80  3120  PS  ACCOUNT.DATA
//     Migrated                                                OLD.DATA
//
// The size is the block size column: MVS lists no byte count.
void parseMvsListing(ListingState &state, ListingLines &lines, CallLog &log, bool detail)
{
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // A second heading begins the listing of another volume group; it ends this one.
        if (line.starts_with("Volume Unit"))
            break;
        // A migrated data set lists only its name: nothing to read until it is recalled.
        if (line.starts_with("Migrated"))
            continue;
        const std::vector<std::string_view> fields = ListingColumns::splitKeepingQuotes(line);
        if (fields.size() <= 9 || fields[9].empty())
            continue;

        LocalDateTime when = state.dates.now();
        const T::Scanned date = T::scan(fields[2], "%04d/%02d/%02d");
        if (date.complete) {
            when.year = date.numbers[0];
            when.month = date.numbers[1];
            when.day = date.numbers[2];
            when.hour = 0;
            when.minute = 0;
            when.second = 0;
        }
        FtpFileInfo entry;
        entry.fileSize = T::toInt64(fields[7]);
        entry.filename = fields[9];
        ListingColumns::appendFile(state, std::move(entry), when, &log, detail);
    }
}

// A batch list whose lines carry "CT=" and "BID=" markers; the batch id ends in
// its creation time, yymmddhhmmss:
//
//     NAME USER CT=CLASS BID=BATCHID
//     U1 A1 CT=12 BID=ABCD.X.230131124559
void parseZosListing(ListingState &state, ListingLines &lines, CallLog &log, bool detail)
{
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!T::contains(line, "BID=") || !T::contains(line, "CT="))
            continue;
        if (line.starts_with("226 List complete"))
            break;
        const std::vector<std::string_view> fields = ListingColumns::splitKeepingQuotes(line);
        if (fields.size() < 4)
            continue;
        std::string name(fields[3]);
        const std::size_t marker = name.find("BID=");
        if (marker != std::string::npos)
            name.erase(marker, 4);
        if (name.empty())
            continue;

        LocalDateTime when = state.dates.now();
        const std::size_t lastDot = name.rfind('.');
        if (name.size() > 12 && lastDot != std::string::npos) {
            const T::Scanned stamp = T::scan(std::string_view(name).substr(lastDot + 1), "%02d%02d%02d%02d%02d%02d");
            if (stamp.complete) {
                when.year = 2000 + stamp.numbers[0];
                when.month = stamp.numbers[1];
                when.day = stamp.numbers[2];
                when.hour = stamp.numbers[3];
                when.minute = stamp.numbers[4];
                when.second = stamp.numbers[5];
            }
        }
        FtpFileInfo entry;
        entry.fileSize = 0;
        entry.filename = std::move(name);
        ListingColumns::appendFile(state, std::move(entry), when, &log, detail);
    }
}
