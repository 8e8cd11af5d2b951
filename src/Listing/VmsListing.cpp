#include "Listing/ListingParsers.h"
#include "Listing/ListingText.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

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

// What a record gives: its entry, named without ";version", and that version.
struct VmsRecord
{
    FtpFileInfo entry;
    std::int64_t version = 0;
};

// One assembled record, its lines joined with single blanks.
std::optional<VmsRecord> readRecord(ListingState &state, std::string_view record, CallLog &log, bool detail)
{
    if (detail)
        log.value("line", record);
    const std::vector<std::string_view> fields = T::splitFields(T::trim(record));
    if (fields.size() != 6) {
        if (detail)
            log.info("Not enough fields.");
        return std::nullopt;
    }
    const std::string_view name = fields[0];
    if (!isVmsName(name)) {
        if (detail)
            log.info("Field 0 missing required chars.");
        return std::nullopt;
    }
    // A long owner field may come cut, without its ']': the protection field still
    // closes the record, and dropping it would make the file (or a folder with
    // everything in it) look deleted.
    if (!fields[4].starts_with('[') || !T::bracketed(fields[5], '(', ')')) {
        if (detail)
            log.info("Missing requirements (1)");
        return std::nullopt;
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
        return std::nullopt;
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

    // Every save of a file makes a new version, "REPORT.TXT;3"; the file itself is
    // "REPORT.TXT", which is the name the server opens (its highest version) and the
    // name a local file has. A folder is the file "DATA.DIR", changed into as "DATA".
    const std::size_t semicolon = name.find(';');
    std::string_view baseName = name.substr(0, semicolon);
    VmsRecord result;
    result.version = T::toInt64(name.substr(semicolon + 1));
    FtpFileInfo &entry = result.entry;
    entry.isDir = baseName.ends_with(".DIR");
    if (entry.isDir)
        baseName.remove_suffix(4);
    else if (baseName.ends_with('.'))
        baseName.remove_suffix(1); // "README.;1": a name without an extension
    if (baseName.empty())
        return std::nullopt;
    entry.fileSize = blocksToBytes(blocks);
    entry.isKnownFile = !entry.isDir;
    entry.owner = fields[4];
    entry.permType = "openvms";
    entry.permType += fields[5];
    entry.filename = baseName;
    entry.lastModTime = instant;
    entry.createTime = instant;
    entry.lastAccessTime = instant;
    if (detail) {
        log.value("fileSize", entry.fileSize);
        log.value("filename", entry.filename);
        log.info("OK");
    }
    return result;
}

// Keeps one entry per name: the highest version a listing gives of it.
class VersionKeeper
{
public:
    void add(ListingState &state, VmsRecord &&record)
    {
        const auto [at, isNew] = m_latest.try_emplace(record.entry.filename, Kept{state.dirEntries.size(), 0});
        if (isNew) {
            at->second.version = record.version;
            state.appendEntry(std::move(record.entry));
        } else if (record.version > at->second.version) {
            at->second.version = record.version;
            state.dirEntries[at->second.position] = std::move(record.entry); // same name: the index stays right
        }
    }

private:
    struct Kept
    {
        std::size_t position;
        std::int64_t version;
    };
    std::unordered_map<std::string, Kept> m_latest;
};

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
    VersionKeeper versions;
    const auto read = [&](std::string_view record) {
        if (std::optional<VmsRecord> r = readRecord(state, record, log, detail))
            versions.add(state, std::move(*r));
    };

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
            read(std::string_view(pending).substr(0, close + 1));
            pending.clear();
            pendingFields = 0;
        } else if (pendingFields >= 6) {
            // Six fields and still no protection: no record can end here.
            pending.clear();
            pendingFields = 0;
        }
    }
}
