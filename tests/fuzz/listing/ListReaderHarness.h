#pragma once

// One run of the LIST reader on arbitrary bytes, shared by the fuzz target and by
// the regression test that replays its seeds and kept crash inputs.
// The first byte picks the options: bit 0 the TestParse path (CR LF folding, detail
// log), bit 1 pattern filtering, bit 2 the pattern "*.txt", bits 3-7 the day the
// clock stands on, so year inference runs on both sides of many dates.

#include "Listing/DirListing.h"

#include <cstdint>
#include <string>

// False when the result breaks what every caller relies on.
inline bool runListReader(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return true;
    const std::uint8_t options = data[0];
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

    ListingState state;
    state.clock = ListingClock::fixedAt(1782734400 + static_cast<std::int64_t>(options >> 3) * 11 * 86400);
    state.filterByPattern = (options & 2) != 0;
    state.ListPattern = (options & 4) ? "*.txt" : "*";
    CallLog log;
    const ListingOutcome outcome =
        (options & 1) ? testParse(state, text, log) : parseListingReply(state, text, log, false);

    if (outcome == ListingOutcome::Unrecognized && !state.dirEntries.empty())
        return false;
    // A listing with an entry line it could not read fails, and names that line.
    if ((outcome == ListingOutcome::Unreadable) != (state.unreadableLines > 0) ||
        (state.unreadableLines > 0 && state.firstUnreadableLine.empty()))
        return false;
    for (std::size_t i = 0; i < state.dirEntries.size(); ++i) {
        const FtpFileInfo &e = state.dirEntries[i];
        if (e.isDir == e.isKnownFile)
            return false;
        if (e.createTime != e.lastModTime || e.lastAccessTime != e.lastModTime)
            return false;
        // Every entry is found by its name, at its own position or a later one of that name.
        const std::optional<std::size_t> at = state.entryNameIndex().find(e.filename);
        if (!at || *at < i || *at >= state.dirEntries.size() || state.dirEntries[*at].filename != e.filename)
            return false;
    }
    return true;
}
