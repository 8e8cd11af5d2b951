/*
 * Holds the steps the column-based listing readers share. It splits a line into blank-separated
 * fields that respect quotes, reads a time of day through ListingText::scan, and finds the AS/400
 * object-type column. It also turns a filled FtpFileInfo and its local date into an entry in the
 * ListingState, converting the date with that state's ListingDates.
 */
#include "Listing/ListingColumns.h"

#include "Listing/ListingText.h"

#include <algorithm>

std::vector<std::string_view> ListingColumns::splitKeepingQuotes(std::string_view line)
{
    std::vector<std::string_view> fields;
    if (line.empty())
        return fields;
    // Each blank outside quotes ends a field, so runs of blanks give empty fields. "a  b" gives
    // "a", "", "b". An unmatched quote keeps the rest of the line in one field.
    std::size_t start = 0;
    bool inQuotes = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            inQuotes = !inQuotes;
        } else if (line[i] == ' ' && !inQuotes) {
            fields.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last field is pushed even when empty, so a line ending in a blank ends in an empty
    // field.
    fields.push_back(line.substr(start));
    return fields;
}

std::size_t ListingColumns::countOf(std::string_view text, char c)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

void ListingColumns::readTimeOfDay(std::string_view field, std::string_view pattern, LocalDateTime &when)
{
    const ListingText::Scanned time = ListingText::scan(field, pattern);
    // A partial match keeps none of its numbers: all three parts fall to 0 together.
    when.hour = time.complete ? time.numbers[0] : 0;
    when.minute = time.complete ? time.numbers[1] : 0;
    when.second = time.complete ? time.numbers[2] : 0;
}

void ListingColumns::appendFile(ListingState &state, FtpFileInfo &&entry, const LocalDateTime &when, CallLog *log,
                                bool detail)
{
    appendObject(state, std::move(entry), when, false, log, detail);
}

void ListingColumns::appendObject(ListingState &state, FtpFileInfo &&entry, const LocalDateTime &when, bool isDir,
                                  CallLog *log, bool detail)
{
    // This converts once and gives the same instant to all three times. It goes through the
    // state's date cache, which may grow or evict days.
    const std::int64_t instant = state.dates.localEntryTime(when);
    entry.lastModTime = instant;
    entry.createTime = instant;
    entry.lastAccessTime = instant;
    entry.isDir = isDir;
    entry.isSymlink = false;
    entry.isKnownFile = !isDir;
    if (detail && log) {
        log->value("filename", entry.filename);
        log->value("fileSize", entry.fileSize);
    }
    state.appendEntry(std::move(entry));
}

int ListingColumns::as400TypeColumn(const std::vector<std::string_view> &fields)
{
    const auto hasColon = [](std::string_view f) { return f.find(':') != std::string_view::npos; };
    // The longest form is tested first. "QSYS 4096 01/02/03 12:00:00 *DIR name" matches here with
    // 4, before the shorter forms could claim a '*' elsewhere.
    if (fields.size() >= 6 && fields[4].starts_with('*') && hasColon(fields[3]))
        return 4;
    if (fields.size() >= 5 && fields[3].starts_with('*') && hasColon(fields[2]))
        return 3;
    if (fields.size() >= 3 && fields[1].starts_with('*'))
        return 1;
    return -1;
}
