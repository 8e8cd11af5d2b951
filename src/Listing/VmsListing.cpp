#include "Listing/ListingParsers.h"
#include "Listing/ListingText.h"

#include <algorithm>
#include <limits>
#include <string>

// OpenVMS listings (MultiNet, TCPware, the HP TCP/IP services):
//
//     Directory DISK$USERS:[ANONYMOUS]
//
//     README.TXT;1                2/3       22-NOV-1994 15:28:48  [SYSTEM]   (RWED,RWED,RE,RE)
//     A_VERY_LONG_FILE_NAME_THAT_WRAPS.DAT;12
//                                10/12      12-JAN-2025 08:00:00  [SYSTEM]   (RWED,RWED,RE,)
//
//     Total of 2 files, 12/15 blocks.
//
// A record is name, size in blocks (used/allocated), date, time, owner and
// protection. The server wraps a record whose name is too long for its column,
// after the name and sometimes once more before the owner.

namespace {

using T = ListingText;

// Servers print "No privilege" (in several letter cases) in place of the
// columns of a file the user may not read.
bool saysNoPrivilege(std::string_view line)
{
    return T::contains(T::toLower(line), "no privilege");
}

bool isVmsName(std::string_view field)
{
    return T::containsChar(field, '.') && T::containsChar(field, ';');
}

std::int64_t blocksToBytes(std::int64_t blocks)
{
    constexpr std::int64_t maxBlocks = std::numeric_limits<std::int64_t>::max() / 512;
    constexpr std::int64_t minBlocks = std::numeric_limits<std::int64_t>::min() / 512;
    if (blocks > maxBlocks)
        return std::numeric_limits<std::int64_t>::max();
    if (blocks < minBlocks)
        return std::numeric_limits<std::int64_t>::min();
    return blocks * 512;
}

// One assembled record, its lines joined with single blanks.
void readRecord(ListingState &state, std::string_view record, CallLog &log, bool detail)
{
    if (detail)
        log.value("line", record);
    const std::vector<std::string_view> fields = T::splitFields(T::trim(record));
    if (fields.size() != 6) {
        if (detail)
            log.info("Not enough fields.");
        return;
    }
    const std::string_view name = fields[0];
    if (!isVmsName(name)) {
        if (detail)
            log.info("Field 0 missing required chars.");
        return;
    }
    if (!T::bracketed(fields[4], '[', ']') || !T::bracketed(fields[5], '(', ')')) {
        if (detail)
            log.info("Missing requirements (1)");
        return;
    }
    // Some servers list hh:mm only.
    std::string time(fields[3]);
    if (std::count(time.begin(), time.end(), ':') == 1)
        time += ":00";
    const std::vector<std::string_view> dateParts = T::splitAt(fields[2], '-');
    const std::vector<std::string_view> timeParts = T::splitAt(time, ':');
    if (dateParts.size() != 3 || timeParts.size() != 3) {
        if (detail)
            log.info("Missing requirements (2)");
        return;
    }

    LocalDateTime when = state.dates.now();
    when.day = T::toInt(dateParts[0]);
    when.month = ListingDates::monthFromName(T::toLower(dateParts[1]));
    when.year = T::toInt(dateParts[2]);
    when.hour = T::toInt(timeParts[0]);
    when.minute = T::toInt(timeParts[1]);
    when.second = T::toInt(timeParts[2]); // "48.12": the hundredths are not kept
    const std::int64_t instant = state.dates.localEntryTime(when);

    // "used/allocated": the allocated blocks.
    const std::string_view sizeField = fields[1];
    const std::size_t slash = sizeField.find('/');
    const std::int64_t blocks =
        slash == std::string_view::npos ? T::toInt64(sizeField) : T::toInt64(sizeField.substr(slash + 1));

    FtpFileInfo entry;
    entry.fileSize = blocksToBytes(blocks);
    entry.isDir = name.ends_with(".DIR") || T::contains(name, ".DIR;");
    entry.isKnownFile = !entry.isDir;
    entry.owner = fields[4];
    entry.permType = "openvms";
    entry.permType += fields[5];
    entry.filename = name;
    entry.lastModTime = instant;
    entry.createTime = instant;
    entry.lastAccessTime = instant;
    if (detail) {
        log.value("fileSize", entry.fileSize);
        log.value("filename", entry.filename);
        log.info("OK");
    }
    state.appendEntry(std::move(entry));
}

} // namespace

void parseVmsListing(ListingState &state, ListingLines &lines, CallLog &log, bool detail)
{
    // The record being assembled: it begins at a line whose first field is a file
    // name and ends at the ')' that closes its protection field, however many
    // lines it wraps over. A line that neither begins nor continues a record (a
    // "%RMS-E-..." message, a heading) is passed over, so it can neither swallow
    // the next record nor be glued to it.
    std::string pending;
    std::size_t pendingFields = 0;

    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines.trimAndCollapse(i);
        const std::string_view line = lines[i];
        if (line.empty() || line.starts_with("Directory ") || line.starts_with("Total of "))
            continue;
        if (saysNoPrivilege(line)) {
            pending.clear();
            continue;
        }
        const std::vector<std::string_view> fields = T::splitFields(line);
        std::size_t searchFrom = 0;
        if (isVmsName(fields[0])) {
            // A new record; a fragment before it never found its end.
            pending.assign(line);
            pendingFields = fields.size();
        } else if (!pending.empty()) {
            pending += ' ';
            searchFrom = pending.size();
            pending += line;
            pendingFields += fields.size();
        } else {
            continue;
        }

        const std::size_t close = pending.find(')', searchFrom);
        if (close != std::string::npos) {
            readRecord(state, std::string_view(pending).substr(0, close + 1), log, detail);
            pending.clear();
            pendingFields = 0;
        } else if (pendingFields >= 6) {
            // Six fields and still no protection: no record can end here.
            pending.clear();
            pendingFields = 0;
        }
    }
}
