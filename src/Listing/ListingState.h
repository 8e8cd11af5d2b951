#pragma once

#include "Listing/EntryNameIndex.h"
#include "Listing/FtpFileInfo.h"
#include "Listing/ListingClock.h"
#include "Listing/ListingDates.h"
#include "Listing/ListingFormat.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The listing state of one FTP connection: what the last LIST listing gave, and
// the settings that the Unix/Linux parser reads. One per connection, used only
// on the thread that uses the connection; not locked.
class ListingState
{
public:
    // Entries of the last listing in line order. Emptied (with the name index) by
    // clear() before each listing. Add entries through appendEntry; an entry's name
    // must not change once it is appended.
    std::vector<FtpFileInfo> dirEntries;

    // The name pattern of the listing (the component's property).
    std::string ListPattern = "*";
    // The server ignores LIST patterns (its SYST reply contains "UNIX Type: L8
    // Version: BSD-44"): the component sends LIST without one and the Unix/Linux
    // parser applies ListPattern itself. See filterBySystReply.
    bool filterByPattern = false;

    // Format of the last LIST listing; kept until the next one is parsed. The
    // component's download step treats a size announced by an OpenVMS server as
    // not exact.
    ListingFormat listingFormat = ListingFormat::Unix;

    // Lines of the last listing that have the shape of an entry but that its reader
    // could not read, and the first of them as listed. Such a listing is not whole:
    // the entry left out would look deleted to a sync.
    std::size_t unreadableLines = 0;
    std::string firstUnreadableLine;
    void noteUnreadableLine(std::string_view line);

    // Where "now" comes from; parseDirListing fixes `dates` from it at each parse.
    ListingClock clock;
    ListingDates dates;

    // Empties dirEntries, entryNameIndex and the unreadable lines; the settings and
    // listingFormat stay.
    void clear();

    // Registers `name` at `position`: the name itself (a later entry of the same
    // name replaces the earlier), and its lower-cased form when that differs from
    // the name and is not yet a key (the first such entry wins). The MLSD and NLST
    // readers of the component use it too.
    void indexEntryName(std::string_view name, std::size_t position);

    // Registration of a finished entry: index its name at the next position, append it.
    void appendEntry(FtpFileInfo &&entry);
    // The same for an entry filled in place: appends an empty entry to fill at once.
    [[nodiscard]] FtpFileInfo &addEntry();

    // Every entry's name, and its lower-cased form, to its position in dirEntries.
    // Built on first use and brought up to date with dirEntries on every call, so a
    // listing that nobody looks up by name (the sync reads entries by position)
    // costs no index; the answers are those of registering each entry as appended.
    [[nodiscard]] const EntryNameIndex &entryNameIndex() const;

    // The name, or an earlier entry's lower-cased name, is already a key (the U1 and
    // NonStop Tandem parsers drop such entries).
    [[nodiscard]] bool hasEntryName(std::string_view name) const;

    // Position of the entry of that name (exact first, then lower-cased), or -1.
    [[nodiscard]] long long findEntry(std::string_view name) const;

    // True when a SYST reply says the server ignores LIST patterns.
    [[nodiscard]] static bool filterBySystReply(std::string_view systReply);

private:
    void indexAppendedEntries() const;

    mutable EntryNameIndex m_entryNameIndex;
    mutable std::size_t m_indexedEntries = 0; // dirEntries[0, m_indexedEntries) are in the index
};
