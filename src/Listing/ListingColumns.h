#pragma once

#include "Listing/CallLog.h"
#include "Listing/ListingState.h"

#include <string_view>
#include <vector>

// What the column parsers of the mainframe, midrange, EDI and gateway formats
// share: their fields, and how a finished line becomes a file entry.
class ListingColumns
{
public:
    // Fields split at every blank, except that a blank between double quotes does
    // not split and the quotes stay in the field. An empty line gives no field.
    [[nodiscard]] static std::vector<std::string_view> splitKeepingQuotes(std::string_view line);

    // Number of times `c` occurs in `text`.
    [[nodiscard]] static std::size_t countOf(std::string_view text, char c);

    // Hour, minute and second of `field` read by `pattern`, a ListingText::scan
    // pattern of three numbers ("%02d:%02d:%02d"); midnight when the field does not fit.
    static void readTimeOfDay(std::string_view field, std::string_view pattern, LocalDateTime &when);

    // Where an AS/400 line's object type ("*FILE", "*DIR", "*MEM") stands: column 4
    // after owner, size, date and time; column 3 after owner, date and time; column 1
    // after the owner alone. -1 when no field begins with '*' in a place whose
    // neighbours fit (a time before the type of the longer forms).
    [[nodiscard]] static int as400TypeColumn(const std::vector<std::string_view> &fields);

    // Marks `entry` a file (these formats list nothing else), gives it the instant of
    // `when` in all three times and registers it in `state`. With `detail` the log
    // gets its "filename" and "fileSize".
    static void appendFile(ListingState &state, FtpFileInfo &&entry, const LocalDateTime &when, CallLog *log = nullptr,
                           bool detail = false);
    // The same for an entry that may be a folder (an AS/400 "*DIR").
    static void appendObject(ListingState &state, FtpFileInfo &&entry, const LocalDateTime &when, bool isDir,
                             CallLog *log = nullptr, bool detail = false);
};
